/*
 * Sets up ImageShader for one image and a screen-size record, with kSettings as the single source
 * for both the declared registers and the bindings made at draw time.
 */
#include "app/EdgeDetectionShader.h"

namespace {
constexpr ImageShader::Settings kSettings = {.pixelFile = L"edgeDetection_ps.cso",
                                             .imageCount = 1,
                                             .screenSize = true,
                                             .debugName = "EdgeDetectionShader"};
} // namespace

ShaderInterface EdgeDetectionShader::classInterface() {
    return bindingsFor(kSettings);
}

EdgeDetectionShader::EdgeDetectionShader(gpu::Device* device, win::HWND window)
    : EdgeDetectionShader(device, window, kSettings.pixelFile) {}

EdgeDetectionShader::EdgeDetectionShader(gpu::Device* device, win::HWND window,
                                         const wchar_t* pixelFile)
    : ImageShader(device, window, kSettings, pixelFile) {}

void EdgeDetectionShader::prepareDraw(gpu::DeviceContext* context, const math::Matrix& world,
                                      const math::Matrix& view, const math::Matrix& projection,
                                      gpu::ShaderResourceView* texture, float screenWidth,
                                      float screenHeight) {
    // Wraps the single pointer as a list of one. The span refers to this function's own parameter,
    // so it is valid only until the call returns and must not be kept.
    prepareImages(context, world, view, projection, {&texture, 1}, screenWidth, screenHeight);
}
