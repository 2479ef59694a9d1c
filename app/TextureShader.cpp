#include "app/TextureShader.h"

namespace {
// What prepareDraw binds, by stage; its programs may use less.
const ShaderInterface kBindings = {
    .vertex = StageRegisters{.constantBuffers = slots({0})},
    .pixel = StageRegisters{.textures = slots({0}), .samplers = slots({0})},
};
} // namespace

TextureShader::TextureShader(gpu::Device* device, win::HWND window)
    : BaseShader(device, window, kBindings) {
    loadPrograms(L"text_vs.cso", L"text_ps.cso");
}

TextureShader::~TextureShader() {
    samplerState.reset();
    matrixBuffer.reset();
    inputLayout.reset();
}

void TextureShader::loadPrograms(const wchar_t* vertexFile, const wchar_t* pixelFile) {
    loadMeshVertexProgram(vertexFile);
    loadPixelProgram(pixelFile);
    matrixBuffer = shaderbuffers::createConstantBuffer(device, sizeof(MatrixBufferData),
                                                       "TextureShader matrices");
    samplerState = shaderbuffers::createSampler(device, gpu::TextureAddressMode::Clamp,
                                                "TextureShader sampler");
}

void TextureShader::prepareDraw(gpu::DeviceContext* context, const math::Matrix& world,
                                const math::Matrix& view, const math::Matrix& projection,
                                gpu::ShaderResourceView* texture) {
    shaderbuffers::writeRecord(context, matrixBuffer.get(),
                               shaderbuffers::transposedMatrices(world, view, projection));
    gpu::Buffer* const buffers[] = {matrixBuffer.get()};
    context->vsSetConstantBuffers(0, 1, buffers);
    context->psSetShaderResources(0, 1, &texture);
    gpu::SamplerState* const samplers[] = {samplerState.get()};
    context->psSetSamplers(0, 1, samplers);
}
