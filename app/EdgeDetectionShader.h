#pragma once

#include "app/ImageShader.h"

// The edge pass: draws the screen quad with the scene image, whose pixel program finds the edges
// in it. Vertex b0 holds the matrices, pixel b0 the screen size, pixel t0 the image, pixel s0 a
// clamping sampler.
class EdgeDetectionShader : public ImageShader {
  public:
    // What the class binds, by stage: every program it loads may use less, never more.
    static ShaderInterface classInterface();

    // Loads "text_vs.cso" and "edgeDetection_ps.cso" from the working directory.
    EdgeDetectionShader(gpu::Device* device, win::HWND window);
    // The same with another pixel program file (the vertex program stays "text_vs.cso").
    EdgeDetectionShader(gpu::Device* device, win::HWND window, const wchar_t* pixelFile);

    // Writes the transposed matrices and the screen size in pixels and binds them, the image
    // (borrowed) at t0 only, and the sampler. Everything stays bound after the draw.
    void prepareDraw(gpu::DeviceContext* context, const math::Matrix& world,
                     const math::Matrix& view, const math::Matrix& projection,
                     gpu::ShaderResourceView* texture, float screenWidth, float screenHeight);
};
