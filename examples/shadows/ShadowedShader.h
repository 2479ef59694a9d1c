#pragma once

#include "framework/BaseShader.h"
#include "framework/LightSource.h"
#include "framework/ShadowMap.h"
#include "platform/math/Matrix.h"

// A mesh in one colour under an ambient and a directional light whose shadow map dims the
// directional part (3 x 3 comparisons around each point). Vertex b0: the matrices, b1: the
// light's view and projection; pixel b0: the light and the colour, t0: the shadow map, s0: its
// comparison sampler.
class ShadowedShader : public BaseShader {
  public:
    // Loads "shadowed_vs.cso" and "shadowed_ps.cso" from the working directory.
    ShadowedShader(gpu::Device* device, win::HWND window);

    struct Camera {
        math::Matrix view;
        math::Matrix projection;
    };
    void prepareDraw(gpu::DeviceContext* context, const math::Matrix& world, const Camera& camera,
                     const LightSource& light, const ShadowMap& shadowMap, math::Float4 colour);

  private:
    ShaderInterface bindings() const override;
    void loadPrograms(const wchar_t* vertexFile, const wchar_t* pixelFile) override;

    gpu::Ref<gpu::Buffer> matrixBuffer;
    gpu::Ref<gpu::Buffer> lightMatrixBuffer;
    gpu::Ref<gpu::Buffer> lightBuffer;
};
