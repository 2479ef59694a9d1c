#pragma once

#include "ParticleShader.h"

#include "framework/BaseApplication.h"

#include <cstdint>
#include <memory>

// A fountain of particles that a compute program moves every frame in a structured buffer
// and that are drawn, from the same buffer, as glowing camera-facing quads. The overlay's
// "Particles" window sets how many take part.
class ParticlesApp : public BaseApplication {
  public:
    static constexpr std::uint32_t kMaxParticles = 100000;

    void setUp(win::HINSTANCE instance, win::HWND window, std::int32_t clientWidth,
               std::int32_t clientHeight, InputState* inputState, bool vsync,
               bool fullScreen) override;
    bool runFrame() override;
    bool renderFrame() override;

  private:
    // The particle buffer with its two views: read-write for the simulation, read-only for
    // the draw. Starts with the fountain already running.
    void createParticles();
    void drawParticlesWindow();

    std::unique_ptr<ParticleShader> shader;
    gpu::Ref<gpu::Buffer> particles;
    gpu::Ref<gpu::UnorderedAccessView> particlesForSimulation;
    gpu::Ref<gpu::ShaderResourceView> particlesForDrawing;
    int particleCount = static_cast<int>(kMaxParticles); // set in the overlay
    std::uint32_t frame = 0;
};
