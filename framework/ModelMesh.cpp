#include "framework/ModelMesh.h"

std::unique_ptr<ModelMesh> ModelMesh::create(gpu::Device* device, const model::Mesh& mesh) {
    std::unique_ptr<ModelMesh> result(new ModelMesh(mesh));
    const bool made = device != nullptr && result->ModelMesh::createBuffers(device);
    result->source = nullptr;
    return made ? std::move(result) : nullptr;
}

MeshData ModelMesh::generate(const model::Mesh& mesh) {
    MeshData data;
    data.vertices.reserve(mesh.vertices.size());
    for (const model::Vertex& v : mesh.vertices) {
        data.vertices.push_back({.position = {v.position.x, v.position.y, v.position.z},
                                 .texCoord = {v.texCoord.x, v.texCoord.y},
                                 .normal = {v.normal.x, v.normal.y, v.normal.z}});
    }
    data.indices = mesh.indices;
    return data;
}

bool ModelMesh::createBuffers(gpu::Device* device) {
    return source != nullptr && uploadBuffers(device, generate(*source));
}
