#pragma once

#include "app/ShaderBuffers.h"
#include "framework/BaseShader.h"

#include <cstdint>
#include <span>

// What the texture shader and the three post-processing shaders share: the vertex program
// "text_vs.cso" with the matrices at vertex b0, and a pixel program that reads one or two
// images from pixel t0 on through one clamping sampler at pixel s0 and, where it needs it, the
// screen size at pixel b0. Each of the four is this shader with its own settings.
class ImageShader : public BaseShader {
  public:
    struct Settings {
        const wchar_t* pixelFile = nullptr; // the class's own pixel program
        std::uint32_t imageCount = 1;       // images bound from pixel t0 on: 1 or 2
        bool screenSize = false;            // a ScreenBufferData at pixel b0
        const char* debugName = nullptr;    // the class's name; names its buffers and sampler
    };

  protected:
    // What prepareImages binds with `settings`, by stage; the programs may use less.
    static ShaderInterface bindingsFor(const Settings& settings);

    // Loads "text_vs.cso" and `pixelFile` (which stands for the settings' own pixel program),
    // then makes the matrix buffer, the screen buffer when the settings ask for it, and the
    // sampler, in that order.
    ImageShader(gpu::Device* device, win::HWND window, const Settings& settings,
                const wchar_t* pixelFile);

    // Writes the transposed matrices and binds them at vertex b0; with the screen-size record,
    // writes the size in pixels and binds it at pixel b0; binds `images` (borrowed, as given,
    // one per image of the settings) from pixel t0 on and the sampler at pixel s0. Everything
    // stays bound after the draw.
    void prepareImages(gpu::DeviceContext* context, const math::Matrix& world,
                       const math::Matrix& view, const math::Matrix& projection,
                       std::span<gpu::ShaderResourceView* const> images, float screenWidth,
                       float screenHeight);

    ShaderInterface bindings() const override;
    void loadPrograms(const wchar_t* vertexFile, const wchar_t* pixelFile) override;

  private:
    Settings settings;
    // Declared in the reverse of their release order: sampler, matrices, screen size.
    gpu::Ref<gpu::Buffer> screenBuffer;       // one ScreenBufferData; none without the record
    gpu::Ref<gpu::Buffer> matrixBuffer;       // one MatrixBufferData
    gpu::Ref<gpu::SamplerState> samplerState; // the pixel program's sampler
};
