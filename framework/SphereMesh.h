#pragma once

#include "framework/MeshData.h"

#include <cstdint>

// A unit sphere about the origin: a cube of six faces, each `resolution` by `resolution` cells,
// mapped onto the sphere in closed form. Every triangle has its own three vertices and the
// index list counts through them; each face carries the whole texture.
class SphereMesh {
  public:
    // Faces in the order z = -1, z = +1, x = +1, x = -1, y = +1, y = -1; cells as two
    // counter-clockwise (seen from outside) triangles; positions and texture coordinates as
    // running sums in single precision; normals equal to the mapped positions. Refuses
    // resolutions below 1, which give no cells, and ones whose vertex buffer would not fit
    // 32-bit byte sizes.
    static MeshGeneration generate(std::int32_t resolution);
};
