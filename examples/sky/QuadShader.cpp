/*
 * Draws a quad with whichever pixel program the constructor is given, so SkyApp makes three of
 * these, and each prepareDraw supplies that program's basis and image.
 */
#include "QuadShader.h"

#include "framework/ShaderBuffers.h"

namespace {
// The vertex program gets no constants, so neither camera nor world matrix moves the quad.
constexpr ShaderInterface kBindings = {
    .vertex = StageRegisters{},
    .pixel = StageRegisters{slots({0}), slots({0}), slots({0})}, // b0, t0, s0
};
} // namespace

QuadShader::QuadShader(gpu::Device* device, win::HWND window, const wchar_t* pixelFile)
    : BaseShader(device, window) {
    loadPrograms(L"quad_vs.cso", pixelFile);
}

ShaderInterface QuadShader::bindings() const {
    return kBindings;
}

void QuadShader::loadPrograms(const wchar_t* vertexFile, const wchar_t* pixelFile) {
    loadMeshVertexProgram(vertexFile);
    loadPixelProgram(pixelFile);
    basisBuffer = makeConstantBuffer(sizeof(Basis), "QuadShader basis");
    sampler = makeSampler(gpu::TextureAddressMode::Clamp, "QuadShader sampler");
}

void QuadShader::prepareDraw(gpu::DeviceContext* context, const Basis& basis,
                             gpu::ShaderResourceView* image) {
    // Written without transposing, since these are four separate vectors and not a matrix.
    shaderbuffers::writeRecord(context, basisBuffer.get(), basis);
    gpu::Buffer* const buffers[] = {basisBuffer.get()};
    gpu::SamplerState* const samplers[] = {sampler.get()};
    context->psSetConstantBuffers(0, 1, buffers);
    // The image may be null: SkyApp passes none while it draws the cube's faces, which leaves t0
    // empty.
    context->psSetShaderResources(0, 1, &image);
    context->psSetSamplers(0, 1, samplers);
}
