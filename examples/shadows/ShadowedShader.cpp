/*
 * Draws a lit mesh from two viewpoints' matrices at once: the camera's place it on screen, the
 * light's find the same point in the shadow map. The constructor loads both programs and makes
 * three constant buffers, which prepareDraw refills and binds together with the map. ShadowsApp
 * calls it for each object after the shadow pass has filled that map, and follows each call with
 * bindAndDraw.
 */
#include "ShadowedShader.h"

#include "framework/ShaderBuffers.h"

namespace {
// As shadowed_vs.hlsl and shadowed_ps.hlsl read them.
struct LightMatrixData {
    math::Matrix view;
    math::Matrix projection;
};
struct LightData {
    math::Float4 ambient;
    math::Float4 diffuse;
    math::Float4 colour;
    math::Float3 direction; // the way the light shines
    // One texel's step in texture coordinates: 1/1024 for the map ShadowsApp makes.
    float texelSize;
};
// Three Float4 take 48 bytes, direction 12 and texelSize 4, which gives 64; constant buffer sizes
// are multiples of 16.
static_assert(sizeof(LightData) == 64);

constexpr ShaderInterface kBindings = {
    .vertex = StageRegisters{.constantBuffers = slots({0, 1})},
    .pixel = StageRegisters{slots({0}), slots({0}), slots({0})}, // b0, t0, s0
};
} // namespace

ShadowedShader::ShadowedShader(gpu::Device* device, win::HWND window) : BaseShader(device, window) {
    loadPrograms(L"shadowed_vs.cso", L"shadowed_ps.cso");
}

ShaderInterface ShadowedShader::bindings() const {
    return kBindings;
}

void ShadowedShader::loadPrograms(const wchar_t* vertexFile, const wchar_t* pixelFile) {
    loadMeshVertexProgram(vertexFile);
    loadPixelProgram(pixelFile);
    matrixBuffer = makeConstantBuffer(sizeof(MatrixBufferData), "ShadowedShader matrices");
    lightMatrixBuffer =
        makeConstantBuffer(sizeof(LightMatrixData), "ShadowedShader light matrices");
    lightBuffer = makeConstantBuffer(sizeof(LightData), "ShadowedShader light");
}

void ShadowedShader::prepareDraw(gpu::DeviceContext* context, const math::Matrix& world,
                                 const Camera& camera, const LightSource& light,
                                 const ShadowMap& shadowMap, math::Float4 colour) {
    shaderbuffers::writeRecord(
        context, matrixBuffer.get(),
        shaderbuffers::transposedMatrices(world, camera.view, camera.projection));
    // These must be the matrices the shadow pass drew with, or points would be compared with the
    // wrong texels. They are transposed like the camera's.
    shaderbuffers::writeRecord(context, lightMatrixBuffer.get(),
                               LightMatrixData{math::transpose(light.getViewMatrix()),
                                               math::transpose(light.getOrthoMatrix())});
    shaderbuffers::writeRecord(context, lightBuffer.get(),
                               LightData{light.getAmbient(), light.getDiffuse(), colour,
                                         light.getDirection(),
                                         1.0f / static_cast<float>(shadowMap.getSize())});
    gpu::Buffer* const vertexBuffers[] = {matrixBuffer.get(), lightMatrixBuffer.get()};
    gpu::Buffer* const pixelBuffers[] = {lightBuffer.get()};
    gpu::ShaderResourceView* const views[] = {shadowMap.getDepthView()};
    gpu::SamplerState* const samplers[] = {shadowMap.getComparisonSampler()};
    // Array order sets the slots: the object's matrices go to b0, the light's to b1.
    context->vsSetConstantBuffers(0, 2, vertexBuffers);
    context->psSetConstantBuffers(0, 1, pixelBuffers);
    context->psSetShaderResources(0, 1, views);
    context->psSetSamplers(0, 1, samplers);
}
