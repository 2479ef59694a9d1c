#pragma once

#include "framework/BaseShader.h"
#include "platform/math/Matrix.h"

#include <cstdint>

// The particle system's programs: a compute program that moves the particles in their
// structured buffer (compute b0: the step, u0: the particles), and camera-facing quads drawn
// from the same buffer (vertex b0: the camera, t0: the particles) with additive blending.
class ParticleShader : public BaseShader {
  public:
    // The particles' record, as particle.hlsli has it.
    struct Particle {
        float position[3];
        float age;
        float velocity[3];
        float life;
    };
    static_assert(sizeof(Particle) == 32);
    static constexpr float kGravity = 9.8f;

    // Loads "particles_cs.cso", "particle_vs.cso" and "particle_ps.cso" from the working
    // directory.
    ParticleShader(gpu::Device* device, win::HWND window);

    // Moves the first `count` particles by `seconds`; the view is unbound again afterwards, so
    // the buffer can be read by the draw.
    void simulate(gpu::DeviceContext* context, gpu::UnorderedAccessView* particles,
                  std::uint32_t count, float seconds, std::uint32_t frame);
    // Draws the first `count` particles as quads facing the camera of `view`.
    void draw(gpu::DeviceContext* context, gpu::ShaderResourceView* particles, std::uint32_t count,
              const math::Matrix& view, const math::Matrix& projection);

  private:
    ShaderInterface bindings() const override;
    void loadPrograms(const wchar_t* vertexFile, const wchar_t* pixelFile) override;

    gpu::Ref<gpu::Buffer> simulationBuffer;
    gpu::Ref<gpu::Buffer> cameraBuffer;
    gpu::Ref<gpu::BlendState> additive;            // source plus destination
    gpu::Ref<gpu::DepthStencilState> noDepthWrite; // tested against the scene, never written
};
