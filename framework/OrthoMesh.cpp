#include "framework/OrthoMesh.h"

MeshGeneration OrthoMesh::generate(std::int32_t quadWidth, std::int32_t quadHeight,
                                   std::int32_t centreOffsetX, std::int32_t centreOffsetY) {
    if (quadWidth <= 0 || quadHeight <= 0) {
        return {{},
                "screen quad size must be positive, got " + std::to_string(quadWidth) + " by " +
                    std::to_string(quadHeight)};
    }
    const float left = static_cast<float>(-(quadWidth / 2)) + static_cast<float>(centreOffsetX);
    const float right = left + static_cast<float>(quadWidth);
    const float top = static_cast<float>(quadHeight / 2) + static_cast<float>(centreOffsetY);
    const float bottom = top - static_cast<float>(quadHeight);
    const MeshVertex::Float3 towardsViewer{0.0f, 0.0f, -1.0f};

    MeshGeneration result;
    result.data.vertices = {
        {{left, bottom, 0.0f}, {0.0f, 1.0f}, towardsViewer},
        {{left, top, 0.0f}, {0.0f, 0.0f}, towardsViewer},
        {{right, top, 0.0f}, {1.0f, 0.0f}, towardsViewer},
        {{right, bottom, 0.0f}, {1.0f, 1.0f}, towardsViewer},
    };
    result.data.indices = {0, 2, 1, 0, 3, 2};
    return result;
}

std::unique_ptr<OrthoMesh> OrthoMesh::create(gpu::Device* device, gpu::DeviceContext*,
                                             std::int32_t quadWidth, std::int32_t quadHeight,
                                             std::int32_t centreOffsetX,
                                             std::int32_t centreOffsetY) {
    std::unique_ptr<OrthoMesh> mesh(
        new OrthoMesh(quadWidth, quadHeight, centreOffsetX, centreOffsetY));
    if (device == nullptr || !mesh->OrthoMesh::createBuffers(device)) {
        return nullptr;
    }
    return mesh;
}

bool OrthoMesh::createBuffers(gpu::Device* device) {
    const MeshGeneration quad = generate(quadWidth, quadHeight, centreOffsetX, centreOffsetY);
    return quad.ok() && uploadBuffers(device, quad.data);
}
