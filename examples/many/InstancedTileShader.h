#pragma once

#include "framework/BaseShader.h"
#include "platform/math/Matrix.h"

#include <cstdint>
#include <span>

// Every tile in one instanced draw: the camera record (vertex b0) and a per-instance vertex
// buffer (slot 1) of world matrices, rewritten whole each frame through a write-discard map.
class InstancedTileShader : public BaseShader {
  public:
    // Loads "tile_instanced_vs.cso" and "tile_ps.cso" from the working directory; room for
    // `maxInstances` world matrices.
    InstancedTileShader(gpu::Device* device, win::HWND window, std::uint32_t maxInstances);

    // Writes the camera record and the matrices (at most maxInstances, as the programs read
    // them: rows, not transposed), binds everything and draws one instance per matrix.
    void drawTiles(gpu::DeviceContext* context, const math::Matrix& viewProjection,
                   std::span<const math::Matrix> worlds, std::uint32_t indexCount);

  private:
    ShaderInterface bindings() const override;
    void loadPrograms(const wchar_t* vertexFile, const wchar_t* pixelFile) override;

    std::uint32_t maxInstances;
    gpu::Ref<gpu::Buffer> cameraBuffer;
    gpu::Ref<gpu::Buffer> instanceBuffer;
};
