#include "framework/PlaneMesh.h"

#include <limits>

std::unique_ptr<PlaneMesh> PlaneMesh::create(gpu::Device* device, gpu::DeviceContext*,
                                             std::int32_t resolution) {
    std::unique_ptr<PlaneMesh> mesh(new PlaneMesh(resolution));
    if (device == nullptr || !mesh->PlaneMesh::createBuffers(device)) {
        return nullptr;
    }
    return mesh;
}

bool PlaneMesh::createBuffers(gpu::Device* device) {
    const MeshGeneration plane = generate(resolution);
    return plane.ok() && uploadBuffers(device, plane.data);
}

MeshGeneration PlaneMesh::generate(std::int32_t resolution) {
    if (resolution < 2) {
        return {{}, "plane resolution must be at least 2, got " + std::to_string(resolution)};
    }
    const std::uint64_t cells = std::uint64_t(resolution - 1) * std::uint64_t(resolution - 1);
    if (cells * 6 * sizeof(MeshVertex) > std::numeric_limits<std::uint32_t>::max()) {
        return {{}, "plane resolution " + std::to_string(resolution) + " is too large"};
    }
    const auto count = static_cast<std::size_t>(cells * 6);

    MeshGeneration result;
    MeshData& mesh = result.data;
    mesh.vertices.reserve(count);
    mesh.indices.reserve(count);

    const float step = 1.0f / static_cast<float>(resolution);
    const MeshVertex::Float3 up{0.0f, 1.0f, 0.0f};
    float v = 0.0f;
    for (std::int32_t j = 0; j < resolution - 1; ++j) {
        float u = 0.0f;
        const float z0 = static_cast<float>(j);
        const float z1 = static_cast<float>(j + 1);
        for (std::int32_t i = 0; i < resolution - 1; ++i) {
            const float x0 = static_cast<float>(i);
            const float x1 = static_cast<float>(i + 1);
            const MeshVertex cell[6] = {
                {{x0, 0.0f, z0}, {u, v}, up},        {{x1, 0.0f, z1}, {u + step, v + step}, up},
                {{x0, 0.0f, z1}, {u, v + step}, up}, {{x0, 0.0f, z0}, {u, v}, up},
                {{x1, 0.0f, z0}, {u + step, v}, up}, {{x1, 0.0f, z1}, {u + step, v + step}, up},
            };
            for (const MeshVertex& vertex : cell) {
                mesh.indices.push_back(static_cast<std::uint32_t>(mesh.vertices.size()));
                mesh.vertices.push_back(vertex);
            }
            u += step;
        }
        v += step;
    }
    return result;
}
