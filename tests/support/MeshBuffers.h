/*
 * Uploads a MeshData into a vertex and an index buffer and sets them on a device context for an
 * indexed draw. createMesh fills a MeshBuffers, which bindMesh then reads; the draw call stays
 * with the test, which takes its count from indexCount.
 */
#pragma once
// A mesh's geometry uploaded for the GPU tests of the framework and the demo's classes.

#include "framework/MeshData.h"
#include "platform/gpu/Context.h"
#include "platform/gpu/Device.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace testsupport {

struct MeshBuffers {
    gpu::Ref<gpu::Buffer> vertices;
    gpu::Ref<gpu::Buffer> indices;
    std::uint32_t indexCount = 0;
};

inline MeshBuffers createMesh(gpu::Device* device, const MeshData& data) {
    MeshBuffers mesh;
    const gpu::SubresourceData vertexData{data.vertices.data()};
    // EXPECT rather than ASSERT, because a fatal assertion needs a void function: a failed
    // creation marks the test as failed and the code goes on. The width is in bytes, not elements;
    // below, 36 indices make 144.
    EXPECT_EQ(device->createBuffer({.byteWidth = static_cast<std::uint32_t>(data.vertices.size() *
                                                                            sizeof(MeshVertex)),
                                    .bindFlags = gpu::BindFlag::VertexBuffer},
                                   &vertexData, &mesh.vertices),
              gpu::Result::Ok);
    const gpu::SubresourceData indexData{data.indices.data()};
    EXPECT_EQ(device->createBuffer({.byteWidth = static_cast<std::uint32_t>(data.indices.size() *
                                                                            sizeof(std::uint32_t)),
                                    .bindFlags = gpu::BindFlag::IndexBuffer},
                                   &indexData, &mesh.indices),
              gpu::Result::Ok);
    mesh.indexCount = static_cast<std::uint32_t>(data.indices.size());
    return mesh;
}

// Binds the mesh's buffers with a triangle-list topology, as a mesh does before a draw.
inline void bindMesh(gpu::DeviceContext* context, const MeshBuffers& mesh) {
    gpu::Buffer* const buffers[] = {mesh.vertices.get()};
    // The vertices lie back to back, so the stride is the same sizeof(MeshVertex) that sized the
    // buffer in createMesh.
    const std::uint32_t strides[] = {sizeof(MeshVertex)};
    const std::uint32_t offsets[] = {0};
    context->iaSetVertexBuffers(0, 1, buffers, strides, offsets);
    // The format has to match the 32-bit indices that createMesh uploads.
    context->iaSetIndexBuffer(mesh.indices.get(), gpu::Format::R32_UINT, 0);
    context->iaSetPrimitiveTopology(gpu::Topology::TriangleList);
}

} // namespace testsupport
