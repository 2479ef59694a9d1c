/*
 * Draws a mesh whose pixel program gets the eye's position, a mip level, a tint and the sky's
 * texture. Loading makes the buffers and the sampler once; prepareDraw then rewrites both buffers
 * and binds everything, so SkyApp can draw two spheres with different settings by calling it
 * before each draw.
 */
#include "MirrorShader.h"

#include "framework/ShaderBuffers.h"

namespace {
// As mirror_ps.hlsl reads it.
struct MirrorData {
    math::Float3 eye;
    // Fills the last 4 bytes of eye's 16-byte register, so tint starts at offset 16, where HLSL
    // packing puts a float4.
    float mipLevel;
    math::Float4 tint;
};

constexpr ShaderInterface kBindings = {
    .vertex = StageRegisters{.constantBuffers = slots({0})},
    .pixel = StageRegisters{slots({0}), slots({0}), slots({0})}, // b0, t0, s0
};
} // namespace

MirrorShader::MirrorShader(gpu::Device* device, win::HWND window) : BaseShader(device, window) {
    loadPrograms(L"mirror_vs.cso", L"mirror_ps.cso");
}

ShaderInterface MirrorShader::bindings() const {
    return kBindings;
}

void MirrorShader::loadPrograms(const wchar_t* vertexFile, const wchar_t* pixelFile) {
    loadMeshVertexProgram(vertexFile);
    loadPixelProgram(pixelFile);
    matrixBuffer = makeConstantBuffer(sizeof(MatrixBufferData), "MirrorShader matrices");
    mirrorBuffer = makeConstantBuffer(sizeof(MirrorData), "MirrorShader mirror");
    sampler = makeSampler(gpu::TextureAddressMode::Clamp, "MirrorShader sampler");
}

void MirrorShader::prepareDraw(gpu::DeviceContext* context, const math::Matrix& world,
                               const math::Matrix& view, const math::Matrix& projection,
                               const math::Float3& eye, float mipLevel, const math::Float4& tint,
                               gpu::ShaderResourceView* sky) {
    shaderbuffers::writeRecord(context, matrixBuffer.get(),
                               shaderbuffers::transposedMatrices(world, view, projection));
    // SkyApp passes level 0 for its sharp sphere and 5 for the rough one; level 5 is 1/32 of the
    // top level's side.
    shaderbuffers::writeRecord(context, mirrorBuffer.get(), MirrorData{eye, mipLevel, tint});
    gpu::Buffer* const buffers[] = {matrixBuffer.get(), mirrorBuffer.get()};
    gpu::SamplerState* const samplers[] = {sampler.get()};
    // Slots are numbered per stage, so both buffers go to slot 0, each in its own stage.
    context->vsSetConstantBuffers(0, 1, &buffers[0]);
    context->psSetConstantBuffers(0, 1, &buffers[1]);
    context->psSetShaderResources(0, 1, &sky);
    context->psSetSamplers(0, 1, samplers);
}
