#pragma once

#include "framework/MeshData.h"

#include <cstdint>

// A flat square grid in the y = 0 plane, facing up, spanning x and z from 0 to resolution - 1.
// Every triangle has its own three vertices and the index list counts through them.
class PlaneMesh {
  public:
    // The grid with `resolution` lines along each axis: (resolution - 1)^2 cells of two
    // counter-clockwise (seen from +y) triangles. Texture coordinates advance by
    // 1 / resolution per cell as running sums. Refuses resolutions below 2, which give no
    // cells, and ones whose vertex buffer would not fit 32-bit byte sizes.
    static MeshGeneration generate(std::int32_t resolution);
};
