/*
 * Prepares the whole pipeline for a tessellated surface. Loading creates the programs, three
 * constant buffers and one sampler; each prepareDraw then rewrites the buffers and binds them with
 * the caller's textures, rasterizer state and patch topology. The running time is kept in the
 * object, so successive draws with one shader advance the same clock.
 */
#include "app/ManipulationShader.h"

#include <algorithm>

namespace {
// What prepareDraw binds, by stage; its programs may use less.
constexpr ShaderInterface kBindings = {
    .vertex = StageRegisters{.constantBuffers = slots({0})},
    .hull = StageRegisters{},
    .domain = StageRegisters{.constantBuffers = slots({0, 1}),
                             .textures = slots({0, 1}),
                             .samplers = slots({0})},
    .pixel = StageRegisters{.constantBuffers = slots({0}),
                            .textures = slots({0}),
                            .samplers = slots({0})},
};

// The result points into `file` when that is not empty, so the string must outlive its use; here
// the constructor's argument lives until the delegated constructor has finished loading.
const wchar_t* fileOr(const std::wstring& file, const wchar_t* ownFile) {
    return file.empty() ? ownFile : file.c_str();
}
} // namespace

ShaderInterface ManipulationShader::classInterface() {
    return kBindings;
}

ManipulationShader::ManipulationShader(gpu::Device* device, win::HWND window)
    : ManipulationShader(device, window, TerrainPrograms{}) {}

ManipulationShader::ManipulationShader(gpu::Device* device, win::HWND window,
                                       const TerrainPrograms& programs)
    : ManipulationShader(device, window, fileOr(programs.vertex, L"manipulation_vs.cso"),
                         fileOr(programs.hull, L"manipulation_hs.cso"),
                         fileOr(programs.domain, L"manipulation_ds.cso"),
                         fileOr(programs.pixel, L"manipulation_ps.cso")) {}

ManipulationShader::ManipulationShader(gpu::Device* device, win::HWND window,
                                       const wchar_t* vertexFile, const wchar_t* hullFile,
                                       const wchar_t* domainFile, const wchar_t* pixelFile)
    : BaseShader(device, window) {
    // Called during construction, this virtual call runs this class's version, even if a derived
    // class overrides it.
    loadPrograms(vertexFile, pixelFile);
    loadHullProgram(hullFile);
    loadDomainProgram(domainFile);
    // Time counts from the end of loading.
    timer = FrameTimer();
}

ShaderInterface ManipulationShader::bindings() const {
    return kBindings;
}

void ManipulationShader::loadPrograms(const wchar_t* vertexFile, const wchar_t* pixelFile) {
    loadMeshVertexProgram(vertexFile);
    loadPixelProgram(pixelFile);
    matrixBuffer = makeConstantBuffer(sizeof(MatrixBufferData), "ManipulationShader matrices");
    samplerState = makeSampler(gpu::TextureAddressMode::Wrap, "ManipulationShader sampler");
    // The size is fixed at 432 bytes: 16 for ambient and count, 3 x 32 for directional and 10 x 32
    // for point lights. All ten point entries are therefore uploaded even when fewer are in use.
    lightBuffer = makeConstantBuffer(sizeof(LightBufferData), "ManipulationShader lights");
    timerBuffer = makeConstantBuffer(sizeof(TimerBufferData), "ManipulationShader timer");
}

// Splits the list by index. Six lights give one ambient colour, three directional lights and two
// point lights (4 and 5), with a count of 2. Sixteen lights would give twelve point lights, so the
// count stops at 10 and lights 14 and 15 are dropped.
LightBufferData ManipulationShader::packLights(const std::vector<LightSource>& lights) {
    // Static, so the reference the lambda returns for a missing index stays valid.
    static const LightSource kNoLight{};
    const auto light = [&](std::size_t i) -> const LightSource& {
        return i < lights.size() ? lights[i] : kNoLight;
    };
    // Value-initialised so that the point entries the loop below does not reach stay zero.
    LightBufferData data{};
    // The ambient colour's fourth component is dropped, as the record keeps the point light count
    // in that place.
    const math::Float4 ambient = light(0).getAmbient();
    data.ambient = {ambient.x, ambient.y, ambient.z};
    for (std::size_t i = 0; i < 3; ++i) {
        data.directionalLights[i] = {light(i + 1).getDiffuse(), light(i + 1).getDirection(), 0.0f};
    }
    // The size is unsigned, so it is tested before 4 is subtracted. With 3 lights a bare
    // subtraction would wrap to a huge number, be cut to 10, and send the loop past the end of the
    // list.
    const std::size_t pointLights =
        std::min<std::size_t>(lights.size() > 4 ? lights.size() - 4 : 0, kMaxPointLights);
    for (std::size_t j = 0; j < pointLights; ++j) {
        const LightSource& point = lights[j + 4];
        data.pointLights[j] = {point.getDiffuse(), point.getPosition(),
                               point.getSpecularExponent()};
    }
    data.pointLightCount = static_cast<float>(pointLights);
    return data;
}

void ManipulationShader::prepareDraw(gpu::DeviceContext* context, const math::Matrix& world,
                                     const math::Matrix& view, const math::Matrix& projection,
                                     std::span<gpu::ShaderResourceView* const, 3> textures,
                                     const std::vector<LightSource>& lights,
                                     gpu::RasterizerState* rasterizerState, int drawFactor) {
    shaderbuffers::writeRecord(context, matrixBuffer.get(),
                               shaderbuffers::transposedMatrices(world, view, projection));

    // The time is a sum of the steps between calls, not of whole frames. Drawing an underside and
    // then a top in one frame adds two steps, so the clock keeps real time instead of running at
    // double speed.
    timer.tick();
    elapsedTime += timer.getFrameSeconds();
    // The draw factor goes over as a float because the record holds floats; the two zeros pad it
    // to 16 bytes.
    shaderbuffers::writeRecord(
        context, timerBuffer.get(),
        TimerBufferData{elapsedTime, static_cast<float>(drawFactor), {0.0f, 0.0f}});

    gpu::Buffer* const matrices[] = {matrixBuffer.get()};
    gpu::Buffer* const timing[] = {timerBuffer.get()};
    // The domain program needs the matrices too, so one buffer serves both stages, and the timer
    // takes the domain's next slot.
    context->vsSetConstantBuffers(0, 1, matrices);
    context->dsSetConstantBuffers(0, 1, matrices);
    context->dsSetConstantBuffers(1, 1, timing);

    shaderbuffers::writeRecord(context, lightBuffer.get(), packLights(lights));
    gpu::Buffer* const lighting[] = {lightBuffer.get()};
    context->psSetConstantBuffers(0, 1, lighting);

    gpu::SamplerState* const samplers[] = {samplerState.get()};
    // The first two textures go to the domain stage and the third to the pixel stage, so the
    // caller's order decides which one shapes the surface and which one paints it.
    context->dsSetShaderResources(0, 2, textures.data());
    context->dsSetSamplers(0, 1, samplers);
    context->psSetShaderResources(0, 1, &textures[2]);
    context->psSetSamplers(0, 1, samplers);

    context->rsSetState(rasterizerState);
    // Direct3D requires a patch topology while a hull program is bound. Binding a mesh after this
    // call would put the mesh's own topology back, so the mesh must be bound first.
    context->iaSetPrimitiveTopology(gpu::Topology::PatchList3);
}
