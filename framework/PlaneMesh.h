#pragma once

#include "framework/BaseMesh.h"
#include "framework/MeshData.h"

#include <cstdint>
#include <memory>

// A flat square grid in the y = 0 plane, facing up, spanning x and z from 0 to resolution - 1.
// Every triangle has its own three vertices and the index list counts through them.
class PlaneMesh : public BaseMesh {
  public:
    // The grid in device buffers; null when the resolution is refused or a buffer cannot be
    // made. The context is not used.
    static std::unique_ptr<PlaneMesh> create(gpu::Device* device, gpu::DeviceContext* context,
                                             std::int32_t resolution);

    // The grid with `resolution` lines along each axis: (resolution - 1)^2 cells of two
    // counter-clockwise (seen from +y) triangles. Texture coordinates advance by
    // 1 / resolution per cell as running sums. Refuses resolutions below 2, which give no
    // cells, and ones whose vertex buffer would not fit 32-bit byte sizes.
    static MeshGeneration generate(std::int32_t resolution);

  protected:
    bool createBuffers(gpu::Device* device) override;

  private:
    explicit PlaneMesh(std::int32_t resolution) : resolution(resolution) {}

    std::int32_t resolution; // grid lines along each axis
};
