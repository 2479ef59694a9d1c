/*
 * Lights a textured mesh with one light. The constructor loads the programs and makes the buffers
 * and sampler; each prepareDraw overwrites both buffers and binds them, so consecutive meshes can
 * share one shader as long as each is drawn before the next is prepared.
 */
#include "LitShader.h"

#include "framework/ShaderBuffers.h"

namespace {
// As lit_ps.hlsl reads it.
struct LightData {
    // The members take 16 + 16 + 12 + 4 = 48 bytes. The padding fills the last 16-byte row, as
    // Direct3D wants constant buffer sizes in multiples of 16.
    math::Float4 ambient;
    math::Float4 diffuse;
    math::Float3 direction; // the way the light shines
    float padding;
};

constexpr ShaderInterface kBindings = {
    .vertex = StageRegisters{.constantBuffers = slots({0})},
    .pixel = StageRegisters{slots({0}), slots({0}), slots({0})}, // b0, t0, s0
};
} // namespace

LitShader::LitShader(gpu::Device* device, win::HWND window) : BaseShader(device, window) {
    // Inside the constructor the virtual call resolves to this class's own loadPrograms.
    loadPrograms(L"lit_vs.cso", L"lit_ps.cso");
}

ShaderInterface LitShader::bindings() const {
    return kBindings;
}

void LitShader::loadPrograms(const wchar_t* vertexFile, const wchar_t* pixelFile) {
    loadMeshVertexProgram(vertexFile);
    loadPixelProgram(pixelFile);
    matrixBuffer = makeConstantBuffer(sizeof(MatrixBufferData), "LitShader matrices");
    lightBuffer = makeConstantBuffer(sizeof(LightData), "LitShader light");
    sampler = makeSampler(gpu::TextureAddressMode::Wrap, "LitShader sampler");
}

void LitShader::prepareDraw(gpu::DeviceContext* context, const math::Matrix& world,
                            const math::Matrix& view, const math::Matrix& projection,
                            gpu::ShaderResourceView* texture, const LightSource& light) {
    shaderbuffers::writeRecord(context, matrixBuffer.get(),
                               shaderbuffers::transposedMatrices(world, view, projection));
    shaderbuffers::writeRecord(
        context, lightBuffer.get(),
        LightData{light.getAmbient(), light.getDiffuse(), light.getDirection(), 0.0f});
    // Both buffers go to slot 0, but of different stages: the matrices to the vertex program, the
    // light to the pixel program.
    gpu::Buffer* const buffers[] = {matrixBuffer.get(), lightBuffer.get()};
    gpu::SamplerState* const samplers[] = {sampler.get()};
    context->vsSetConstantBuffers(0, 1, &buffers[0]);
    context->psSetConstantBuffers(0, 1, &buffers[1]);
    context->psSetShaderResources(0, 1, &texture);
    context->psSetSamplers(0, 1, samplers);
}
