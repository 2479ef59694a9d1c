/*
 * Records one indexed draw per tile, changing only the world matrix between draws. prepareDraws
 * comes first, because drawTile binds neither the programs nor the camera buffer. The caller binds
 * the mesh's buffers beforehand.
 */
#include "TileShader.h"

#include "framework/ShaderBuffers.h"

namespace {

constexpr ShaderInterface kBindings = {
    .vertex = StageRegisters{.constantBuffers = slots({0, 1})},
    .pixel = StageRegisters{},
};

} // namespace

TileShader::TileShader(gpu::Device* device, win::HWND window) : BaseShader(device, window) {
    loadPrograms(L"tile_vs.cso", L"tile_ps.cso");
}

ShaderInterface TileShader::bindings() const {
    return kBindings;
}

void TileShader::loadPrograms(const wchar_t* vertexFile, const wchar_t* pixelFile) {
    loadMeshVertexProgram(vertexFile);
    loadPixelProgram(pixelFile);
    cameraBuffer = makeConstantBuffer(sizeof(math::Matrix), "TileShader camera");
    objectBuffer = makeConstantBuffer(sizeof(math::Matrix), "TileShader object");
}

void TileShader::prepareDraws(gpu::DeviceContext* context, const math::Matrix& viewProjection) {
    // The camera matrix is transposed here, whereas drawTile writes its matrix unchanged and so
    // needs it transposed by the caller.
    shaderbuffers::writeRecord(context, cameraBuffer.get(), math::transpose(viewProjection));
    gpu::Buffer* const buffers[] = {cameraBuffer.get(), objectBuffer.get()};
    context->vsSetConstantBuffers(0, 2, buffers);
    bindPrograms(context);
}

void TileShader::drawTile(gpu::DeviceContext* context, const math::Matrix& world,
                          std::uint32_t indexCount) {
    // Write-discard gives the buffer new memory for every draw; the binding stays, but is
    // sent again, as Direct3D 11 code does after a map.
    shaderbuffers::writeRecord(context, objectBuffer.get(), world);
    gpu::Buffer* const buffers[] = {objectBuffer.get()};
    // Starting at slot 1 with a count of one leaves the camera in slot 0 as prepareDraws bound it.
    context->vsSetConstantBuffers(1, 1, buffers);
    context->drawIndexed(indexCount, 0, 0);
}
