/*
 * Loads a vertex program alone, then refills and binds its one constant buffer ahead of each draw.
 */
#include "DepthShader.h"

#include "framework/ShaderBuffers.h"

namespace {
constexpr ShaderInterface kBindings = {
    .vertex = StageRegisters{.constantBuffers = slots({0})},
};
} // namespace

DepthShader::DepthShader(gpu::Device* device, win::HWND window) : BaseShader(device, window) {
    // Called from the constructor, this runs the class's own loadPrograms; an override in a
    // further derived class would not be reached.
    loadPrograms(L"depth_vs.cso", nullptr);
}

ShaderInterface DepthShader::bindings() const {
    return kBindings;
}

void DepthShader::loadPrograms(const wchar_t* vertexFile, const wchar_t*) {
    loadMeshVertexProgram(vertexFile);
    matrixBuffer = makeConstantBuffer(sizeof(MatrixBufferData), "DepthShader matrices");
}

void DepthShader::prepareDraw(gpu::DeviceContext* context, const math::Matrix& world,
                              const math::Matrix& lightView, const math::Matrix& lightProjection) {
    // The next call overwrites these matrices, so each object's draw is issued before the next
    // object is prepared.
    shaderbuffers::writeRecord(
        context, matrixBuffer.get(),
        shaderbuffers::transposedMatrices(world, lightView, lightProjection));
    gpu::Buffer* const buffers[] = {matrixBuffer.get()};
    context->vsSetConstantBuffers(0, 1, buffers);
}
