#include "app/EdgeDetectionShader.h"

namespace {
// What prepareDraw binds, by stage; its programs may use less.
const ShaderInterface kBindings = {
    .vertex = StageRegisters{.constantBuffers = slots({0})},
    .pixel = StageRegisters{.constantBuffers = slots({0}),
                            .textures = slots({0}),
                            .samplers = slots({0})},
};
} // namespace

EdgeDetectionShader::EdgeDetectionShader(gpu::Device* device, win::HWND window)
    : EdgeDetectionShader(device, window, L"edgeDetection_ps.cso") {}

EdgeDetectionShader::EdgeDetectionShader(gpu::Device* device, win::HWND window,
                                         const wchar_t* pixelFile)
    : BaseShader(device, window, kBindings) {
    loadPrograms(L"text_vs.cso", pixelFile);
}

EdgeDetectionShader::~EdgeDetectionShader() {
    samplerState.reset();
    matrixBuffer.reset();
    screenBuffer.reset();
    inputLayout.reset();
}

void EdgeDetectionShader::loadPrograms(const wchar_t* vertexFile, const wchar_t* pixelFile) {
    loadMeshVertexProgram(vertexFile);
    loadPixelProgram(pixelFile);
    matrixBuffer = shaderbuffers::createConstantBuffer(device, sizeof(MatrixBufferData),
                                                       "EdgeDetectionShader matrices");
    screenBuffer = shaderbuffers::createConstantBuffer(device, sizeof(ScreenBufferData),
                                                       "EdgeDetectionShader screen");
    samplerState = shaderbuffers::createSampler(device, gpu::TextureAddressMode::Clamp,
                                                "EdgeDetectionShader sampler");
}

void EdgeDetectionShader::prepareDraw(gpu::DeviceContext* context, const math::Matrix& world,
                                      const math::Matrix& view, const math::Matrix& projection,
                                      gpu::ShaderResourceView* texture, float screenWidth,
                                      float screenHeight) {
    shaderbuffers::writeRecord(context, matrixBuffer.get(),
                               shaderbuffers::transposedMatrices(world, view, projection));
    gpu::Buffer* const matrices[] = {matrixBuffer.get()};
    context->vsSetConstantBuffers(0, 1, matrices);

    shaderbuffers::writeRecord(context, screenBuffer.get(),
                               ScreenBufferData{screenWidth, screenHeight, {0.0f, 0.0f}});
    gpu::Buffer* const screen[] = {screenBuffer.get()};
    context->psSetConstantBuffers(0, 1, screen);

    context->psSetShaderResources(0, 1, &texture);
    gpu::SamplerState* const samplers[] = {samplerState.get()};
    context->psSetSamplers(0, 1, samplers);
}
