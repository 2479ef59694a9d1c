/*
 * Draws a whole set of tiles with a single call by feeding their world matrices to the vertex
 * stage as per-instance input. The constructor runs loadPrograms, which makes the programs, the
 * input layout and both buffers; drawTiles then refills the buffers and draws from them. The
 * mesh's own vertex and index buffers must be bound before drawTiles, since it sets only vertex
 * slot 1.
 */
#include "InstancedTileShader.h"

#include "framework/ShaderBuffers.h"

#include <algorithm>
#include <cstring>

namespace {

// The instance matrices have no entry here because they arrive as vertex input, not through a
// shader register.
constexpr ShaderInterface kBindings = {
    .vertex = StageRegisters{.constantBuffers = slots({0})},
    .pixel = StageRegisters{},
};

// The mesh's vertex in slot 0; a world matrix per instance, row by row, in slot 1.
constexpr gpu::InputElementDesc row(std::uint32_t index) {
    return {.semanticName = "WORLD",
            .semanticIndex = index,
            .format = gpu::Format::R32G32B32A32_FLOAT,
            .inputSlot = 1,
            .alignedByteOffset = index * 16,
            .inputSlotClass = gpu::InputClassification::PerInstanceData,
            .instanceDataStepRate = 1};
}
// A mesh vertex takes 12 + 8 + 12 = 32 bytes. The four matrix rows start at bytes 0, 16, 32 and 48
// of an instance, so they must keep to the layout of math::Matrix.
const gpu::InputElementDesc kElements[] = {
    {.semanticName = "POSITION", .format = gpu::Format::R32G32B32_FLOAT},
    {.semanticName = "TEXCOORD", .format = gpu::Format::R32G32_FLOAT, .alignedByteOffset = 12},
    {.semanticName = "NORMAL", .format = gpu::Format::R32G32B32_FLOAT, .alignedByteOffset = 20},
    row(0),
    row(1),
    row(2),
    row(3),
};

} // namespace

InstancedTileShader::InstancedTileShader(gpu::Device* device, win::HWND window,
                                         std::uint32_t maxInstances)
    : BaseShader(device, window), maxInstances(maxInstances) {
    loadPrograms(L"tile_instanced_vs.cso", L"tile_ps.cso");
}

ShaderInterface InstancedTileShader::bindings() const {
    return kBindings;
}

void InstancedTileShader::loadPrograms(const wchar_t* vertexFile, const wchar_t* pixelFile) {
    loadVertexProgram(vertexFile, kElements, std::size(kElements));
    loadPixelProgram(pixelFile);
    cameraBuffer = makeConstantBuffer(sizeof(math::Matrix), "InstancedTileShader camera");
    gpu::Ref<gpu::Buffer> made;
    const gpu::Result result =
        device->createBuffer({.byteWidth = maxInstances * std::uint32_t(sizeof(math::Matrix)),
                              .usage = gpu::Usage::Dynamic,
                              .bindFlags = gpu::BindFlag::VertexBuffer,
                              .cpuAccessFlags = gpu::CpuAccess::Write,
                              .debugName = "InstancedTileShader instances"},
                             nullptr, &made);
    // The cause is reported here because required() is given only the handle.
    if (gpu::failed(result)) {
        shaderbuffers::sayNotMade("InstancedTileShader instances", "instance buffer", result);
    }
    instanceBuffer = required(made, "InstancedTileShader instances");
}

void InstancedTileShader::drawTiles(gpu::DeviceContext* context, const math::Matrix& viewProjection,
                                    std::span<const math::Matrix> worlds,
                                    std::uint32_t indexCount) {
    shaderbuffers::writeRecord(context, cameraBuffer.get(), math::transpose(viewProjection));
    // Matrices beyond the buffer's room are dropped: with room for 100000, a span of 120000 draws
    // the first 100000. Without this limit the copy below would run past the mapped memory.
    const std::size_t count = std::min<std::size_t>(worlds.size(), maxInstances);
    gpu::MappedSubresource mapped;
    // When the map fails there is nowhere to write the matrices, so no tile is drawn by this call.
    if (gpu::failed(context->map(instanceBuffer.get(), 0, gpu::Map::WriteDiscard, 0, &mapped))) {
        return;
    }
    std::memcpy(mapped.data, worlds.data(), count * sizeof(math::Matrix));
    context->unmap(instanceBuffer.get(), 0);
    gpu::Buffer* const camera[] = {cameraBuffer.get()};
    context->vsSetConstantBuffers(0, 1, camera);
    gpu::Buffer* const instances[] = {instanceBuffer.get()};
    const std::uint32_t stride = sizeof(math::Matrix);
    const std::uint32_t offset = 0;
    context->iaSetVertexBuffers(1, 1, instances, &stride, &offset);
    bindAndDrawIndexedInstanced(context, indexCount, std::uint32_t(count));
}
