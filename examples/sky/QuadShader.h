#pragma once

#include "framework/BaseShader.h"
#include "platform/math/Matrix.h"

// The screen quad through one of the pixel programs that work on a direction basis or an
// image: the sky's faces, the background and the post pass. Pixel b0: the basis; t0: the
// cube or the scene image; s0: a clamping trilinear sampler.
class QuadShader : public BaseShader {
  public:
    // Four directions handed to the pixel program as they are (w is ignored).
    struct Basis {
        math::Float4 forward;
        math::Float4 right;
        math::Float4 up;
        math::Float4 extra;
    };

    // Loads "quad_vs.cso" and `pixelFile` from the working directory.
    QuadShader(gpu::Device* device, win::HWND window, const wchar_t* pixelFile);

    void prepareDraw(gpu::DeviceContext* context, const Basis& basis,
                     gpu::ShaderResourceView* image);

  private:
    ShaderInterface bindings() const override;
    void loadPrograms(const wchar_t* vertexFile, const wchar_t* pixelFile) override;

    gpu::Ref<gpu::Buffer> basisBuffer;
    gpu::Ref<gpu::SamplerState> sampler;
};
