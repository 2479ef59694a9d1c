#pragma once

#include "framework/BaseShader.h"
#include "framework/LightSource.h"

// A textured mesh lit by an ambient and a directional light. Vertex b0: the matrices; pixel
// b0: the light, t0: the texture, s0: a wrapping sampler.
class LitShader : public BaseShader {
  public:
    // Loads "lit_vs.cso" and "lit_ps.cso" from the working directory.
    LitShader(gpu::Device* device, win::HWND window);

    void prepareDraw(gpu::DeviceContext* context, const math::Matrix& world,
                     const math::Matrix& view, const math::Matrix& projection,
                     gpu::ShaderResourceView* texture, const LightSource& light);

  private:
    ShaderInterface bindings() const override;
    void loadPrograms(const wchar_t* vertexFile, const wchar_t* pixelFile) override;

    gpu::Ref<gpu::Buffer> matrixBuffer;
    gpu::Ref<gpu::Buffer> lightBuffer;
    gpu::Ref<gpu::SamplerState> sampler;
};
