#pragma once

#include "framework/BaseShader.h"
#include "platform/math/Matrix.h"

// Tiles drawn one draw each: the camera record once a frame (vertex b0), then for every tile
// its world matrix through a write-discard map of a 64-byte buffer (vertex b1) and a draw.
class TileShader : public BaseShader {
  public:
    // Loads "tile_vs.cso" and "tile_ps.cso" from the working directory.
    TileShader(gpu::Device* device, win::HWND window);

    // Writes the camera record and binds the programs and both buffers.
    void prepareDraws(gpu::DeviceContext* context, const math::Matrix& viewProjection);
    // One tile: `world` is written as the programs read it, then `indexCount` indices drawn.
    void drawTile(gpu::DeviceContext* context, const math::Matrix& world, std::uint32_t indexCount);

  private:
    ShaderInterface bindings() const override;
    void loadPrograms(const wchar_t* vertexFile, const wchar_t* pixelFile) override;

    gpu::Ref<gpu::Buffer> cameraBuffer;
    gpu::Ref<gpu::Buffer> objectBuffer;
};
