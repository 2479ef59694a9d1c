/*
 * Turns generated mesh data into one vertex and one index buffer on the device, and later binds
 * both for a draw issued elsewhere. uploadBuffers has to succeed before bindBuffers, which passes
 * on whatever the two members hold without checking them. The counts set during the upload tell
 * the caller how much to draw.
 */
#include "framework/BaseMesh.h"

#include <limits>

BaseMesh::~BaseMesh() {
    indexBuffer.reset();
    vertexBuffer.reset();
}

void BaseMesh::bindBuffers(gpu::DeviceContext* context, gpu::Topology topology) {
    gpu::Buffer* const buffers[] = {vertexBuffer.get()};
    const std::uint32_t stride = sizeof(MeshVertex);
    const std::uint32_t offset = 0;
    context->iaSetVertexBuffers(0, 1, buffers, &stride, &offset);
    context->iaSetIndexBuffer(indexBuffer.get(), gpu::Format::R32_UINT, 0);
    context->iaSetPrimitiveTopology(topology);
}

bool BaseMesh::uploadBuffers(gpu::Device* device, const MeshData& data) {
    // Generation already refuses meshes whose byte sizes would not fit; this keeps the casts
    // below honest for any other caller.
    constexpr std::size_t kMaxBytes = std::numeric_limits<std::uint32_t>::max();
    // Dividing the limit, rather than multiplying the size, keeps the test itself from
    // overflowing. With 32-byte vertices it admits 4294967295 / 32 = 134217727 of them, and
    // 1073741823 indices, so both counts also fit a signed 32-bit integer.
    if (data.vertices.empty() || data.indices.empty() ||
        data.vertices.size() > kMaxBytes / sizeof(MeshVertex) ||
        data.indices.size() > kMaxBytes / sizeof(std::uint32_t)) {
        return false;
    }
    vertexCount = static_cast<std::int32_t>(data.vertices.size());
    indexCount = static_cast<std::int32_t>(data.indices.size());
    // Default usage without CPU access: the geometry never changes after construction.
    const gpu::BufferDesc vertexBufferDesc{
        .byteWidth = static_cast<std::uint32_t>(sizeof(MeshVertex) * data.vertices.size()),
        .usage = gpu::Usage::Default,
        .bindFlags = gpu::BindFlag::VertexBuffer,
        .cpuAccessFlags = gpu::CpuAccess::None,
        .miscFlags = 0,
        .structureByteStride = 0,
        .debugName = "mesh vertices",
    };
    const gpu::SubresourceData vertexData{.sysMem = data.vertices.data()};
    const gpu::BufferDesc indexBufferDesc{
        .byteWidth = static_cast<std::uint32_t>(sizeof(std::uint32_t) * data.indices.size()),
        .usage = gpu::Usage::Default,
        .bindFlags = gpu::BindFlag::IndexBuffer,
        .cpuAccessFlags = gpu::CpuAccess::None,
        .miscFlags = 0,
        .structureByteStride = 0,
        .debugName = "mesh indices",
    };
    const gpu::SubresourceData indexData{.sysMem = data.indices.data()};
    // The index buffer is attempted only once the vertex buffer exists; if it then fails, the
    // vertex buffer stays held until the mesh is destroyed.
    return gpu::succeeded(device->createBuffer(vertexBufferDesc, &vertexData, &vertexBuffer)) &&
           gpu::succeeded(device->createBuffer(indexBufferDesc, &indexData, &indexBuffer));
}
