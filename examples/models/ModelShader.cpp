/*
 * Supplies the matrices, lighting, colour and texture for one model part at a time. prepareDraw
 * fills two constant buffers and binds them with the texture and sampler, but draws nothing; the
 * caller follows it with bindAndDraw. Successive parts reuse the same buffers, so each part must
 * be prepared and drawn before the next is prepared.
 */
#include "ModelShader.h"

#include "framework/ShaderBuffers.h"

namespace {

// As model_ps.hlsl reads it.
struct SurfaceData {
    math::Float4 ambient;
    math::Float4 diffuse;
    math::Float4 baseColour;
    math::Float3 direction; // the way the light shines
    float padding;
};
// Three Float4 fields take 48 bytes, and the direction with its padding takes 12 + 4, giving 64. A
// constant buffer's size must be a multiple of 16 bytes.
static_assert(sizeof(SurfaceData) == 64);

// Vertex and pixel stages have separate register slots, so both can use constant slot 0 for
// different buffers.
constexpr ShaderInterface kBindings = {
    .vertex = StageRegisters{.constantBuffers = slots({0})},
    .pixel = StageRegisters{.constantBuffers = slots({0}),
                            .textures = slots({0}),
                            .samplers = slots({0})},
};

} // namespace

ModelShader::ModelShader(gpu::Device* device, win::HWND window) : BaseShader(device, window) {
    loadPrograms(L"model_vs.cso", L"model_ps.cso");
}

ShaderInterface ModelShader::bindings() const {
    return kBindings;
}

void ModelShader::loadPrograms(const wchar_t* vertexFile, const wchar_t* pixelFile) {
    loadMeshVertexProgram(vertexFile);
    loadPixelProgram(pixelFile);
    matrixBuffer = makeConstantBuffer(sizeof(MatrixBufferData), "ModelShader matrices");
    surfaceBuffer = makeConstantBuffer(sizeof(SurfaceData), "ModelShader surface");
    sampler = makeSampler(gpu::TextureAddressMode::Wrap, "ModelShader sampler");
}

void ModelShader::prepareDraw(gpu::DeviceContext* context, const math::Matrix& world,
                              const math::Matrix& view, const math::Matrix& projection,
                              gpu::ShaderResourceView* texture, math::Float4 baseColour,
                              const LightSource& light) {
    shaderbuffers::writeRecord(context, matrixBuffer.get(),
                               shaderbuffers::transposedMatrices(world, view, projection));
    // The light is written again with every part because it shares a record with the base colour,
    // which can differ between parts.
    shaderbuffers::writeRecord(context, surfaceBuffer.get(),
                               SurfaceData{light.getAmbient(), light.getDiffuse(), baseColour,
                                           light.getDirection(), 0.0f});
    gpu::Buffer* const matrices[] = {matrixBuffer.get()};
    gpu::Buffer* const surface[] = {surfaceBuffer.get()};
    gpu::SamplerState* const samplers[] = {sampler.get()};
    context->vsSetConstantBuffers(0, 1, matrices);
    context->psSetConstantBuffers(0, 1, surface);
    context->psSetShaderResources(0, 1, &texture);
    context->psSetSamplers(0, 1, samplers);
}
