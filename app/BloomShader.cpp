/*
 * Sets up ImageShader for two images and a screen-size record. The constructors and classInterface
 * use the same kSettings, so the declared registers follow what is bound at draw time.
 */
#include "app/BloomShader.h"

namespace {
constexpr ImageShader::Settings kSettings = {.pixelFile = L"bloomShader_ps.cso",
                                             .imageCount = 2,
                                             .screenSize = true,
                                             .debugName = "BloomShader"};
} // namespace

ShaderInterface BloomShader::classInterface() {
    return bindingsFor(kSettings);
}

BloomShader::BloomShader(gpu::Device* device, win::HWND window)
    : BloomShader(device, window, kSettings.pixelFile) {}

BloomShader::BloomShader(gpu::Device* device, win::HWND window, const wchar_t* pixelFile)
    : ImageShader(device, window, kSettings, pixelFile) {}

void BloomShader::prepareDraw(gpu::DeviceContext* context, const math::Matrix& world,
                              const math::Matrix& view, const math::Matrix& projection,
                              std::span<gpu::ShaderResourceView* const, 2> textures,
                              float screenWidth, float screenHeight) {
    // The span's fixed length of 2 matches imageCount, so both declared texture slots are filled
    // by each call.
    prepareImages(context, world, view, projection, textures, screenWidth, screenHeight);
}
