#pragma once

#include "framework/BaseMesh.h"
#include "framework/MeshData.h"

#include <cstdint>
#include <memory>

// A unit sphere about the origin: a cube of six faces, each `resolution` by `resolution` cells,
// mapped onto the sphere in closed form. Every triangle has its own three vertices and the
// index list counts through them; each face carries the whole texture.
class SphereMesh : public BaseMesh {
  public:
    // The sphere in device buffers; null when the resolution is refused or a buffer cannot be
    // made. The context is not used.
    static std::unique_ptr<SphereMesh> create(gpu::Device* device, gpu::DeviceContext* context,
                                              std::int32_t resolution);

    // Faces in the order z = -1, z = +1, x = +1, x = -1, y = +1, y = -1; cells as two
    // counter-clockwise (seen from outside) triangles; positions and texture coordinates as
    // running sums in single precision; normals equal to the mapped positions. Refuses
    // resolutions below 1, which give no cells, and ones whose vertex buffer would not fit
    // 32-bit byte sizes.
    static MeshGeneration generate(std::int32_t resolution);

  protected:
    bool createBuffers(gpu::Device* device) override;

  private:
    explicit SphereMesh(std::int32_t resolution) : resolution(resolution) {}

    std::int32_t resolution; // cells along each edge of each cube face
};
