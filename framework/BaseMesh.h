#pragma once

#include "framework/MeshData.h"
#include "platform/gpu/Context.h"
#include "platform/gpu/Device.h"

#include <cstdint>

// The base of every mesh: one vertex buffer of MeshVertex records and one buffer of 32-bit
// indices, made once by the concrete class and never changed, and bound to the input assembler
// before each draw.
class BaseMesh {
  public:
    virtual ~BaseMesh();
    BaseMesh(const BaseMesh&) = delete;
    BaseMesh& operator=(const BaseMesh&) = delete;

    // Binds the vertex buffer to slot 0 (stride 32, offset 0), the index buffer (32-bit, offset
    // 0) and the topology, which is passed through unchanged.
    virtual void bindBuffers(gpu::DeviceContext* context, gpu::Topology topology);
    // The number of indices to draw.
    std::int32_t getIndexCount() const { return indexCount; }
    std::int32_t getVertexCount() const { return vertexCount; }

  protected:
    BaseMesh() = default;
    // Generates the concrete geometry and makes both buffers; false when either part fails.
    virtual bool createBuffers(gpu::Device* device) = 0;
    // Makes both buffers from generated data and sets the two counts.
    bool uploadBuffers(gpu::Device* device, const MeshData& data);

    gpu::Ref<gpu::Buffer> vertexBuffer; // MeshVertex records
    gpu::Ref<gpu::Buffer> indexBuffer;  // 32-bit indices
    std::int32_t vertexCount = 0;       // records in vertexBuffer
    std::int32_t indexCount = 0;        // indices in indexBuffer
};
