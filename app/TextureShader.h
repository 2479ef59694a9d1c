#pragma once

#include "app/ImageShader.h"

// Draws a mesh with one texture, unlit: the islands' light-marker spheres. Vertex b0 holds the
// matrices, pixel t0 the texture, pixel s0 a clamping sampler.
class TextureShader : public ImageShader {
  public:
    // What the class binds, by stage: every program it loads may use less, never more.
    static ShaderInterface classInterface();

    // Loads "text_vs.cso" and "text_ps.cso" from the working directory.
    TextureShader(gpu::Device* device, win::HWND window);

    // Writes the transposed matrices and binds them, the texture (borrowed; may be empty) and
    // the sampler. Everything stays bound after the draw.
    void prepareDraw(gpu::DeviceContext* context, const math::Matrix& world,
                     const math::Matrix& view, const math::Matrix& projection,
                     gpu::ShaderResourceView* texture);
};
