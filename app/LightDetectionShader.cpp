/*
 * Draws with one image through ImageShader. kSettings supplies both the declared bindings and the
 * constructor arguments, so the two cannot drift apart, and a caller's own pixel file replaces
 * just the file name.
 */
#include "app/LightDetectionShader.h"

namespace {
constexpr ImageShader::Settings kSettings = {.pixelFile = L"lightDetection_ps.cso",
                                             .imageCount = 1,
                                             .screenSize = false,
                                             .debugName = "LightDetectionShader"};
} // namespace

ShaderInterface LightDetectionShader::classInterface() {
    return bindingsFor(kSettings);
}

LightDetectionShader::LightDetectionShader(gpu::Device* device, win::HWND window)
    : LightDetectionShader(device, window, kSettings.pixelFile) {}

LightDetectionShader::LightDetectionShader(gpu::Device* device, win::HWND window,
                                           const wchar_t* pixelFile)
    : ImageShader(device, window, kSettings, pixelFile) {}

void LightDetectionShader::prepareDraw(gpu::DeviceContext* context, const math::Matrix& world,
                                       const math::Matrix& view, const math::Matrix& projection,
                                       gpu::ShaderResourceView* texture) {
    // The span covers the parameter itself, one element to match imageCount, so it is valid only
    // during this call.
    prepareImages(context, world, view, projection, {&texture, 1}, 0.0f, 0.0f);
}
