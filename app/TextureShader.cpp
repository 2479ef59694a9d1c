/*
 * Draws with one texture through ImageShader, with kSettings as the common source for the declared
 * bindings and the constructor, so that both name the same single image.
 */
#include "app/TextureShader.h"

namespace {
constexpr ImageShader::Settings kSettings = {.pixelFile = L"text_ps.cso",
                                             .imageCount = 1,
                                             .screenSize = false,
                                             .debugName = "TextureShader"};
} // namespace

ShaderInterface TextureShader::classInterface() {
    return bindingsFor(kSettings);
}

TextureShader::TextureShader(gpu::Device* device, win::HWND window)
    : ImageShader(device, window, kSettings, kSettings.pixelFile) {}

void TextureShader::prepareDraw(gpu::DeviceContext* context, const math::Matrix& world,
                                const math::Matrix& view, const math::Matrix& projection,
                                gpu::ShaderResourceView* texture) {
    // Wraps the parameter's address as a one-element span, matching imageCount; it must not be
    // kept beyond the call.
    prepareImages(context, world, view, projection, {&texture, 1}, 0.0f, 0.0f);
}
