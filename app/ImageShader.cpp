/*
 * Loads a vertex and a pixel program, makes the buffers and sampler they read, and binds all of
 * these before a draw, steered by one Settings value. The settings are stored before loadPrograms
 * runs, because it reads them to decide whether to make screenBuffer; prepareImages tests the same
 * flag, so it uses that buffer only if it was made.
 */
#include "app/ImageShader.h"

#include <string>

ShaderInterface ImageShader::bindingsFor(const Settings& settings) {
    // The texture mask has one bit per image from t0 up: an imageCount of 1 gives 2 - 1 = 1, t0
    // alone, and 2 gives 4 - 1 = 3, t0 and t1.
    return {
        .vertex = StageRegisters{.constantBuffers = slots({0})},
        .pixel =
            StageRegisters{.constantBuffers = settings.screenSize ? slots({0}) : std::uint16_t{0},
                           .textures = static_cast<std::uint16_t>((1u << settings.imageCount) - 1),
                           .samplers = slots({0})},
    };
}

ImageShader::ImageShader(gpu::Device* device, win::HWND window, const Settings& settings,
                         const wchar_t* pixelFile)
    : BaseShader(device, window), settings(settings) {
    loadPrograms(L"text_vs.cso", pixelFile);
}

ShaderInterface ImageShader::bindings() const {
    return bindingsFor(settings);
}

void ImageShader::loadPrograms(const wchar_t* vertexFile, const wchar_t* pixelFile) {
    loadMeshVertexProgram(vertexFile);
    loadPixelProgram(pixelFile);
    const std::string name = settings.debugName;
    matrixBuffer = makeConstantBuffer(sizeof(MatrixBufferData), name + " matrices");
    if (settings.screenSize) {
        screenBuffer = makeConstantBuffer(sizeof(ScreenBufferData), name + " screen");
    }
    samplerState = makeSampler(gpu::TextureAddressMode::Clamp, name + " sampler");
}

void ImageShader::prepareImages(gpu::DeviceContext* context, const math::Matrix& world,
                                const math::Matrix& view, const math::Matrix& projection,
                                std::span<gpu::ShaderResourceView* const> images, float screenWidth,
                                float screenHeight) {
    shaderbuffers::writeRecord(context, matrixBuffer.get(),
                               shaderbuffers::transposedMatrices(world, view, projection));
    gpu::Buffer* const matrices[] = {matrixBuffer.get()};
    context->vsSetConstantBuffers(0, 1, matrices);

    if (settings.screenSize) {
        // The two zeros fill the record up to four floats, 16 bytes, since constant buffers are
        // sized in multiples of 16.
        shaderbuffers::writeRecord(context, screenBuffer.get(),
                                   ScreenBufferData{screenWidth, screenHeight, {0.0f, 0.0f}});
        gpu::Buffer* const screen[] = {screenBuffer.get()};
        context->psSetConstantBuffers(0, 1, screen);
    }

    context->psSetShaderResources(0, static_cast<std::uint32_t>(images.size()), images.data());
    gpu::SamplerState* const samplers[] = {samplerState.get()};
    context->psSetSamplers(0, 1, samplers);
}
