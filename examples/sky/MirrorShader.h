#pragma once

#include "framework/BaseShader.h"
#include "platform/math/Matrix.h"

// A mesh that mirrors the sky cube: vertex b0 the matrices; pixel b0 the eye, the mip level
// to read (roughness) and a tint, t0 the cube, s0 a trilinear sampler.
class MirrorShader : public BaseShader {
  public:
    // Loads "mirror_vs.cso" and "mirror_ps.cso" from the working directory.
    MirrorShader(gpu::Device* device, win::HWND window);

    void prepareDraw(gpu::DeviceContext* context, const math::Matrix& world,
                     const math::Matrix& view, const math::Matrix& projection,
                     const math::Float3& eye, float mipLevel, const math::Float4& tint,
                     gpu::ShaderResourceView* sky);

  private:
    ShaderInterface bindings() const override;
    void loadPrograms(const wchar_t* vertexFile, const wchar_t* pixelFile) override;

    gpu::Ref<gpu::Buffer> matrixBuffer;
    gpu::Ref<gpu::Buffer> mirrorBuffer;
    gpu::Ref<gpu::SamplerState> sampler;
};
