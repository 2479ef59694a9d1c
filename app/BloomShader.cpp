#include "app/BloomShader.h"

namespace {
// What prepareDraw binds, by stage; its programs may use less.
const ShaderInterface kBindings = {
    .vertex = StageRegisters{.constantBuffers = slots({0})},
    .pixel = StageRegisters{.constantBuffers = slots({0}),
                            .textures = slots({0, 1}),
                            .samplers = slots({0})},
};
} // namespace

BloomShader::BloomShader(gpu::Device* device, win::HWND window)
    : BloomShader(device, window, L"bloomShader_ps.cso") {}

BloomShader::BloomShader(gpu::Device* device, win::HWND window, const wchar_t* pixelFile)
    : BaseShader(device, window, kBindings) {
    loadPrograms(L"text_vs.cso", pixelFile);
}

BloomShader::~BloomShader() {
    samplerState.reset();
    matrixBuffer.reset();
    screenBuffer.reset();
    inputLayout.reset();
}

void BloomShader::loadPrograms(const wchar_t* vertexFile, const wchar_t* pixelFile) {
    loadMeshVertexProgram(vertexFile);
    loadPixelProgram(pixelFile);
    matrixBuffer = shaderbuffers::createConstantBuffer(device, sizeof(MatrixBufferData),
                                                       "BloomShader matrices");
    screenBuffer =
        shaderbuffers::createConstantBuffer(device, sizeof(ScreenBufferData), "BloomShader screen");
    samplerState =
        shaderbuffers::createSampler(device, gpu::TextureAddressMode::Clamp, "BloomShader sampler");
}

void BloomShader::prepareDraw(gpu::DeviceContext* context, const math::Matrix& world,
                              const math::Matrix& view, const math::Matrix& projection,
                              std::span<gpu::ShaderResourceView* const, 2> textures,
                              float screenWidth, float screenHeight) {
    shaderbuffers::writeRecord(context, matrixBuffer.get(),
                               shaderbuffers::transposedMatrices(world, view, projection));
    gpu::Buffer* const matrices[] = {matrixBuffer.get()};
    context->vsSetConstantBuffers(0, 1, matrices);

    shaderbuffers::writeRecord(context, screenBuffer.get(),
                               ScreenBufferData{screenWidth, screenHeight, {0.0f, 0.0f}});
    gpu::Buffer* const screen[] = {screenBuffer.get()};
    context->psSetConstantBuffers(0, 1, screen);

    context->psSetShaderResources(0, 1, &textures[0]);
    context->psSetShaderResources(1, 1, &textures[1]);
    gpu::SamplerState* const samplers[] = {samplerState.get()};
    context->psSetSamplers(0, 1, samplers);
}
