#pragma once

#include "framework/BaseShader.h"
#include "framework/LightSource.h"
#include "platform/math/Matrix.h"

// A model part: its base-colour texture times its base colour, lit by an ambient and a
// directional light. Vertex b0: the matrices; pixel b0: the light and the part's colour,
// t0: the texture, s0: a wrapping sampler.
class ModelShader : public BaseShader {
  public:
    // Loads "model_vs.cso" and "model_ps.cso" from the working directory.
    ModelShader(gpu::Device* device, win::HWND window);

    void prepareDraw(gpu::DeviceContext* context, const math::Matrix& world,
                     const math::Matrix& view, const math::Matrix& projection,
                     gpu::ShaderResourceView* texture, math::Float4 baseColour,
                     const LightSource& light);

  private:
    ShaderInterface bindings() const override;
    void loadPrograms(const wchar_t* vertexFile, const wchar_t* pixelFile) override;

    gpu::Ref<gpu::Buffer> matrixBuffer;
    gpu::Ref<gpu::Buffer> surfaceBuffer;
    gpu::Ref<gpu::SamplerState> sampler;
};
