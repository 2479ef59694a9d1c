#pragma once

#include "framework/BaseShader.h"
#include "platform/math/Matrix.h"

// Draws a mesh's depth as the light sees it, with no pixel program: the shadow pass. Vertex
// b0: the world matrix and the light's view and projection.
class DepthShader : public BaseShader {
  public:
    // Loads "depth_vs.cso" from the working directory.
    DepthShader(gpu::Device* device, win::HWND window);

    void prepareDraw(gpu::DeviceContext* context, const math::Matrix& world,
                     const math::Matrix& lightView, const math::Matrix& lightProjection);

  private:
    // The shadow pass has no pixel program: `pixelFile` is unused.
    ShaderInterface bindings() const override;
    void loadPrograms(const wchar_t* vertexFile, const wchar_t* pixelFile) override;

    gpu::Ref<gpu::Buffer> matrixBuffer;
};
