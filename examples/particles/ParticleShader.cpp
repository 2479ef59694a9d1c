/*
 * Keeps the particles on the GPU: a compute program updates their buffer, and a vertex program
 * reads the same buffer to build quads. For each frame, simulate comes before draw so that the
 * picture shows the new state. The two use different views of the buffer, which cannot be bound
 * for reading and writing at once, so each method unbinds its view before it returns. The caller
 * owns the buffer and passes the same count to both.
 */
#include "ParticleShader.h"

#include "framework/ShaderBuffers.h"

namespace {

// As particles_cs.hlsl and particle_vs.hlsl read them.
struct SimulationData {
    // Four fields of 4 bytes fill one 16-byte constant register, so no padding is needed.
    float deltaTime;
    std::uint32_t frame;
    std::uint32_t count;
    float gravity;
};
// Each Float3 is followed by a float to fill a 16-byte register, as the shader's packing rules
// expect. The order of the fields therefore matters as much as their types.
struct CameraData {
    math::Matrix viewProjection; // transposed, as every matrix written for the programs
    math::Float3 right;
    float size;
    math::Float3 up;
    float padding;
};

constexpr ShaderInterface kBindings = {
    .vertex = StageRegisters{.constantBuffers = slots({0}), .textures = slots({0})},
    .pixel = StageRegisters{},
    .compute = StageRegisters{.constantBuffers = slots({0}), .unorderedAccess = slots({0})},
};

} // namespace

ParticleShader::ParticleShader(gpu::Device* device, win::HWND window) : BaseShader(device, window) {
    loadPrograms(L"particle_vs.cso", L"particle_ps.cso");
}

ShaderInterface ParticleShader::bindings() const {
    return kBindings;
}

void ParticleShader::loadPrograms(const wchar_t* vertexFile, const wchar_t* pixelFile) {
    // The quads come from the vertex and instance numbers: no input layout elements.
    loadVertexProgram(vertexFile, nullptr, 0);
    loadPixelProgram(pixelFile);
    loadComputeProgram(L"particles_cs.cso");
    simulationBuffer = makeConstantBuffer(sizeof(SimulationData), "particle simulation");
    cameraBuffer = makeConstantBuffer(sizeof(CameraData), "particle camera");
    // Adding source to destination gives the same sum in whatever order the particles are drawn,
    // so they need no sorting.
    gpu::BlendDesc blend;
    blend.renderTarget[0] = {.blendEnable = true,
                             .srcBlend = gpu::Blend::One,
                             .destBlend = gpu::Blend::One,
                             .srcBlendAlpha = gpu::Blend::One,
                             .destBlendAlpha = gpu::Blend::One};
    blend.debugName = "additive";
    // required() checks the handle: a failed creation must leave it empty.
    if (gpu::failed(device->createBlendState(blend, &additive))) {
        additive = nullptr;
    }
    additive = required(additive, "the additive blend state");
    // Without depth writes, a near particle does not hide those behind it that are drawn later,
    // and their light still adds up.
    if (gpu::failed(device->createDepthStencilState(
            {.depthWriteMask = gpu::DepthWriteMask::Zero, .debugName = "particles: no depth write"},
            &noDepthWrite))) {
        noDepthWrite = nullptr;
    }
    noDepthWrite = required(noDepthWrite, "the particles' depth state");
}

void ParticleShader::simulate(gpu::DeviceContext* context, gpu::UnorderedAccessView* particles,
                              std::uint32_t count, float seconds, std::uint32_t frame) {
    shaderbuffers::writeRecord(context, simulationBuffer.get(),
                               SimulationData{seconds, frame, count, kGravity});
    gpu::Buffer* const constants[] = {simulationBuffer.get()};
    context->csSetConstantBuffers(0, 1, constants);
    context->csSetUnorderedAccessViews(0, 1, &particles, nullptr);
    // The division rounds up so that a partly filled last group still runs: 256 particles give 1
    // group, 257 give 2 and 1000 give 4. A count of zero gives no groups.
    dispatch(context, (count + 255) / 256, 1, 1);
    // Bound for writing, the buffer could not be bound for reading (Direct3D's rule).
    gpu::UnorderedAccessView* const none[] = {nullptr};
    context->csSetUnorderedAccessViews(0, 1, none, nullptr);
}

void ParticleShader::draw(gpu::DeviceContext* context, gpu::ShaderResourceView* particles,
                          std::uint32_t count, const math::Matrix& view,
                          const math::Matrix& projection) {
    // The view's columns are the camera's axes in the world (row vectors times the view).
    const CameraData camera{math::transpose(math::multiply(view, projection)),
                            {view[0][0], view[1][0], view[2][0]},
                            0.06f,
                            {view[0][1], view[1][1], view[2][1]},
                            0.0f};
    shaderbuffers::writeRecord(context, cameraBuffer.get(), camera);
    gpu::Buffer* const constants[] = {cameraBuffer.get()};
    context->vsSetConstantBuffers(0, 1, constants);
    context->vsSetShaderResources(0, 1, &particles);
    // The null blend factor is unused by these blend modes, and the full mask lets every sample be
    // written.
    context->omSetBlendState(additive.get(), nullptr, 0xffffffffu);
    context->omSetDepthStencilState(noDepthWrite.get(), 0);
    context->iaSetPrimitiveTopology(gpu::Topology::TriangleList);
    // Six vertices make the two triangles of a quad, and each particle is one instance.
    bindAndDrawInstanced(context, 6, count);
    // Releasing the read view lets the next simulate bind the buffer for writing.
    gpu::ShaderResourceView* const none[] = {nullptr};
    context->vsSetShaderResources(0, 1, none);
}
