#pragma once

#include "app/ImageShader.h"

// The bright-area pass: draws the screen quad with the scene image, whose pixel program keeps
// the bright areas for the bloom pass. Vertex b0 holds the matrices, pixel t0 the image, pixel
// s0 a clamping sampler.
class LightDetectionShader : public ImageShader {
  public:
    // What the class binds, by stage: every program it loads may use less, never more.
    static ShaderInterface classInterface();

    // Loads "text_vs.cso" and "lightDetection_ps.cso" from the working directory.
    LightDetectionShader(gpu::Device* device, win::HWND window);
    // The same with another pixel program file (the vertex program stays "text_vs.cso").
    LightDetectionShader(gpu::Device* device, win::HWND window, const wchar_t* pixelFile);

    // Writes the transposed matrices and binds them, the image (borrowed) and the sampler. The
    // image must not be the bound render target; everything stays bound after the draw.
    void prepareDraw(gpu::DeviceContext* context, const math::Matrix& world,
                     const math::Matrix& view, const math::Matrix& projection,
                     gpu::ShaderResourceView* texture);
};
