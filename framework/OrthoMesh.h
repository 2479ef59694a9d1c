#pragma once

#include "framework/MeshData.h"

#include <cstdint>

// A screen-space rectangle in pixels, origin at the screen centre, x right and y up, drawn
// with an orthographic projection the size of the target.
class OrthoMesh {
  public:
    // Four vertices at z = 0 facing the viewer (normal (0, 0, -1)) and the indices 0, 2, 1,
    // 0, 3, 2. The left edge is -(quadWidth / 2) + centreOffsetX with integer halving, so an
    // odd width puts its extra pixel on the right and an odd height at the bottom. Texture
    // row v = 0 lies at the top edge. Refuses widths and heights that are not positive.
    static MeshGeneration generate(std::int32_t quadWidth, std::int32_t quadHeight,
                                   std::int32_t centreOffsetX, std::int32_t centreOffsetY);
};
