#pragma once

#include "app/ImageShader.h"

#include <span>

// The final composite: draws the screen quad with the bright-area image and the edge image,
// whose pixel program combines them into the bloomed picture. Vertex b0 holds the matrices,
// pixel b0 the screen size, pixel t0 and t1 the two images, pixel s0 the one clamping sampler
// both are read with.
class BloomShader : public ImageShader {
  public:
    // What the class binds, by stage: every program it loads may use less, never more.
    static ShaderInterface classInterface();

    // Loads "text_vs.cso" and "bloomShader_ps.cso" from the working directory.
    BloomShader(gpu::Device* device, win::HWND window);
    // The same with another pixel program file (the vertex program stays "text_vs.cso").
    BloomShader(gpu::Device* device, win::HWND window, const wchar_t* pixelFile);

    // Writes the transposed matrices and the screen size in pixels and binds them, textures[0]
    // (the bright areas) at t0 and textures[1] (the edges) at t1, both borrowed, and the
    // sampler. Everything stays bound after the draw: unbinding the images before their targets
    // are drawn into again is the caller's business.
    void prepareDraw(gpu::DeviceContext* context, const math::Matrix& world,
                     const math::Matrix& view, const math::Matrix& projection,
                     std::span<gpu::ShaderResourceView* const, 2> textures, float screenWidth,
                     float screenHeight);
};
