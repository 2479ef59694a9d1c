#pragma once

#include "framework/BaseMesh.h"
#include "framework/MeshData.h"

#include <cstdint>
#include <memory>

// A screen-space rectangle in pixels, origin at the screen centre, x right and y up, drawn
// with an orthographic projection the size of the target.
class OrthoMesh : public BaseMesh {
  public:
    // The rectangle in device buffers; null when the size is refused or a buffer cannot be
    // made. The context is not used.
    static std::unique_ptr<OrthoMesh> create(gpu::Device* device, gpu::DeviceContext* context,
                                             std::int32_t quadWidth, std::int32_t quadHeight,
                                             std::int32_t centreOffsetX,
                                             std::int32_t centreOffsetY);

    // Four vertices at z = 0 facing the viewer (normal (0, 0, -1)) and the indices 0, 2, 1,
    // 0, 3, 2. The left edge is -(quadWidth / 2) + centreOffsetX with integer halving, so an
    // odd width puts its extra pixel on the right and an odd height at the bottom. Texture
    // row v = 0 lies at the top edge. Refuses widths and heights that are not positive.
    static MeshGeneration generate(std::int32_t quadWidth, std::int32_t quadHeight,
                                   std::int32_t centreOffsetX, std::int32_t centreOffsetY);

  protected:
    bool createBuffers(gpu::Device* device) override;

  private:
    OrthoMesh(std::int32_t quadWidth, std::int32_t quadHeight, std::int32_t centreOffsetX,
              std::int32_t centreOffsetY)
        : quadWidth(quadWidth), quadHeight(quadHeight), centreOffsetX(centreOffsetX),
          centreOffsetY(centreOffsetY) {}

    std::int32_t quadWidth;     // width in pixels
    std::int32_t quadHeight;    // height in pixels
    std::int32_t centreOffsetX; // from the screen centre, pixels, positive to the right
    std::int32_t centreOffsetY; // from the screen centre, pixels, positive upwards
};
