/*
 * Forwards the immediate context's calls to ContextImpl and decodes pixels read back from
 * textures. Set calls go to the state tracker, and the getters read that same tracker's state
 * through stateOf, so they report bindings as the tracker left them, not the arguments last passed
 * in. Clears, maps, draws, queries and read-back go straight to ContextImpl, which also holds the
 * counters and error totals returned here. TextureReadback stands apart from the context: once
 * readTexture has filled one, its methods work from its own bytes and size.
 */
#include "platform/gpu/Context.h"

#include <algorithm>
#include <cstring>

#include "platform/gpu/detail/ContextImpl.h"
#include "platform/gpu/detail/Formats.h"

namespace gpu {

using detail::ContextState;

// The context shares ownership of the core, which therefore stays alive at least as long as the
// implementation holds it.
DeviceContext::DeviceContext(std::shared_ptr<detail::Core> core)
    : impl_(std::make_unique<detail::ContextImpl>(std::move(core))) {}
// Defaulted here and not in the header, where ContextImpl is only declared: unique_ptr needs the
// complete type to delete it.
DeviceContext::~DeviceContext() = default;

namespace {
// Gives the const getters a read-only view of the bindings. The cast lets tracker() be called on a
// const ContextImpl; the const return type keeps callers from changing state through it. The
// result is a reference to live state, so later set calls show through it.
const ContextState& stateOf(const detail::ContextImpl& impl) {
    return const_cast<detail::ContextImpl&>(impl).tracker().state();
}
} // namespace

// ---- Input assembler ------------------------------------------------------------------------

void DeviceContext::iaSetInputLayout(InputLayout* layout) {
    impl_->tracker().setInputLayout(layout);
}
void DeviceContext::iaSetVertexBuffers(std::uint32_t startSlot, std::uint32_t count,
                                       Buffer* const* buffers, const std::uint32_t* strides,
                                       const std::uint32_t* offsets) {
    impl_->tracker().setVertexBuffers(startSlot, count, buffers, strides, offsets);
}
void DeviceContext::iaSetIndexBuffer(Buffer* buffer, Format format, std::uint32_t offset) {
    impl_->tracker().setIndexBuffer(buffer, format, offset);
}
void DeviceContext::iaSetPrimitiveTopology(Topology topology) {
    impl_->tracker().setTopology(topology);
}
// `out` is written without a null test, so it is required here, unlike the outputs of the getters
// that return several values.
void DeviceContext::iaGetInputLayout(Ref<InputLayout>* out) const {
    *out = stateOf(*impl_).ia.inputLayout;
}
// Each of the three output arrays may be null to skip it. Those given need room for `count`
// entries.
void DeviceContext::iaGetVertexBuffers(std::uint32_t startSlot, std::uint32_t count,
                                       Ref<Buffer>* buffers, std::uint32_t* strides,
                                       std::uint32_t* offsets) const {
    const auto& vbs = stateOf(*impl_).ia.vertexBuffers;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Slots past the last one read as unbound: an empty reference, stride 0 and offset 0. The
        // test comes before the array is indexed, so a range that runs off the end still fills all
        // of the caller's entries.
        const bool in = startSlot + i < kVertexBufferSlots;
        if (buffers) {
            buffers[i] = in ? vbs[startSlot + i].buffer : Ref<Buffer>();
        }
        if (strides) {
            strides[i] = in ? vbs[startSlot + i].stride : 0;
        }
        if (offsets) {
            offsets[i] = in ? vbs[startSlot + i].offset : 0;
        }
    }
}
// The three outputs are independent, and a null one is skipped. The format and offset are the
// recorded ones even when the buffer reference is empty.
void DeviceContext::iaGetIndexBuffer(Ref<Buffer>* buffer, Format* format,
                                     std::uint32_t* offset) const {
    const auto& ia = stateOf(*impl_).ia;
    if (buffer) {
        *buffer = ia.indexBuffer;
    }
    if (format) {
        *format = ia.indexFormat;
    }
    if (offset) {
        *offset = ia.indexOffset;
    }
}
void DeviceContext::iaGetPrimitiveTopology(Topology* out) const {
    *out = stateOf(*impl_).ia.topology;
}

// ---- Stages ---------------------------------------------------------------------------------

void DeviceContext::setShader(ShaderStage stage, Shader* shader) {
    impl_->tracker().setShader(stage, shader);
}
void DeviceContext::setConstantBuffers(ShaderStage stage, std::uint32_t start, std::uint32_t count,
                                       Buffer* const* buffers) {
    impl_->tracker().setConstantBuffers(stage, start, count, buffers);
}
void DeviceContext::setShaderResources(ShaderStage stage, std::uint32_t start, std::uint32_t count,
                                       ShaderResourceView* const* views) {
    impl_->tracker().setShaderResources(stage, start, count, views);
}
void DeviceContext::setSamplers(ShaderStage stage, std::uint32_t start, std::uint32_t count,
                                SamplerState* const* samplers) {
    impl_->tracker().setSamplers(stage, start, count, samplers);
}
// Returns a plain pointer that carries no reference; the prefixed GetShader calls wrap it in a Ref
// before handing it out. They also cast it to the stage's own shader type without a check, so a
// caller of the generic setShader must pass a shader of the kind that belongs to `stage`.
Shader* DeviceContext::boundShader(ShaderStage stage) const {
    return stateOf(*impl_).stages[static_cast<std::size_t>(stage)].shader.get();
}

namespace {
// Shared by the getters for constant buffers, shader resources, samplers and render targets. N
// comes from the array's type, so each kind of slot is checked against its own size.
template <typename T, std::size_t N>
void copyOut(const std::array<Ref<T>, N>& slots, std::uint32_t start, std::uint32_t count,
             Ref<T>* out) {
    for (std::uint32_t i = 0; i < count; ++i) {
        // Slots past the end are written as empty, which clears whatever the caller's array held.
        // With N = 16, start 14 and count 4, `out` receives slots 14 and 15 and then two empty
        // references.
        out[i] = start + i < N ? slots[start + i] : Ref<T>();
    }
}
} // namespace

void DeviceContext::getConstantBuffers(ShaderStage stage, std::uint32_t start, std::uint32_t count,
                                       Ref<Buffer>* out) const {
    // The enumerator's value is the index into `stages`, so the order of ShaderStage and the
    // layout of that array must stay in step.
    copyOut(stateOf(*impl_).stages[static_cast<std::size_t>(stage)].constantBuffers, start, count,
            out);
}
void DeviceContext::getShaderResources(ShaderStage stage, std::uint32_t start, std::uint32_t count,
                                       Ref<ShaderResourceView>* out) const {
    copyOut(stateOf(*impl_).stages[static_cast<std::size_t>(stage)].shaderResources, start, count,
            out);
}
void DeviceContext::getSamplers(ShaderStage stage, std::uint32_t start, std::uint32_t count,
                                Ref<SamplerState>* out) const {
    copyOut(stateOf(*impl_).stages[static_cast<std::size_t>(stage)].samplers, start, count, out);
}

// ---- Rasterizer -----------------------------------------------------------------------------

void DeviceContext::rsSetState(RasterizerState* state) {
    impl_->tracker().setRasterizerState(state);
}
void DeviceContext::rsSetViewports(std::uint32_t count, const Viewport* viewports) {
    impl_->tracker().setViewports(count, viewports);
}
void DeviceContext::rsSetScissorRects(std::uint32_t count, const Rect* rects) {
    impl_->tracker().setScissorRects(count, rects);
}
void DeviceContext::rsGetState(Ref<RasterizerState>* out) const {
    *out = stateOf(*impl_).rs.state;
}
// `count` is both input and output and must not be null. `out` may be null, which turns the call
// into a query for the number bound; a caller can then size its array and call again.
void DeviceContext::rsGetViewports(std::uint32_t* count, Viewport* out) const {
    const auto& rs = stateOf(*impl_).rs;
    if (out) {
        // The copy has to come before *count is overwritten, since it still needs the caller's
        // room. With room for 1 and 3 bound, one viewport is copied and *count becomes 3; with
        // room for 4 and 1 bound, one is copied and the other three entries stay as they were.
        std::copy_n(rs.viewports.begin(), std::min(*count, rs.viewportCount), out);
    }
    *count = rs.viewportCount;
}
void DeviceContext::rsGetScissorRects(std::uint32_t* count, Rect* out) const {
    const auto& rs = stateOf(*impl_).rs;
    if (out) {
        // Works as for viewports: the smaller of the room and the number bound is copied, and a
        // returned count above the room tells the caller that the list was cut short.
        std::copy_n(rs.scissors.begin(), std::min(*count, rs.scissorCount), out);
    }
    *count = rs.scissorCount;
}

// ---- Output merger --------------------------------------------------------------------------

void DeviceContext::omSetRenderTargets(std::uint32_t count, RenderTargetView* const* views,
                                       DepthStencilView* depthStencil) {
    impl_->tracker().setRenderTargets(count, views, depthStencil);
}
void DeviceContext::omSetDepthStencilState(DepthStencilState* state, std::uint32_t stencilRef) {
    impl_->tracker().setDepthStencilState(state, stencilRef);
}
void DeviceContext::omSetBlendState(BlendState* state, const float blendFactor[4],
                                    std::uint32_t sampleMask) {
    impl_->tracker().setBlendState(state, blendFactor, sampleMask);
}
// Reads from target slot 0 on, and a `count` above the number of slots fills the rest with empty
// references. A null `views` skips the targets whatever `count` says, so the depth view can be
// asked for alone.
void DeviceContext::omGetRenderTargets(std::uint32_t count, Ref<RenderTargetView>* views,
                                       Ref<DepthStencilView>* depthStencil) const {
    const auto& om = stateOf(*impl_).om;
    if (views) {
        copyOut(om.renderTargets, 0, count, views);
    }
    if (depthStencil) {
        *depthStencil = om.depthStencil;
    }
}
void DeviceContext::omGetDepthStencilState(Ref<DepthStencilState>* state,
                                           std::uint32_t* stencilRef) const {
    const auto& om = stateOf(*impl_).om;
    if (state) {
        *state = om.depthStencilState;
    }
    if (stencilRef) {
        *stencilRef = om.stencilRef;
    }
}
void DeviceContext::omGetBlendState(Ref<BlendState>* state, float blendFactor[4],
                                    std::uint32_t* sampleMask) const {
    const auto& om = stateOf(*impl_).om;
    if (state) {
        *state = om.blendState;
    }
    if (blendFactor) {
        // The array parameter is really a pointer, so its size is not checked: the caller must
        // supply room for four floats.
        std::copy(om.blendFactor.begin(), om.blendFactor.end(), blendFactor);
    }
    if (sampleMask) {
        *sampleMask = om.sampleMask;
    }
}

// ---- Clears, maps, draws --------------------------------------------------------------------

void DeviceContext::clearRenderTargetView(RenderTargetView* view, const float color[4]) {
    impl_->clearRenderTarget(view, color);
}
void DeviceContext::clearDepthStencilView(DepthStencilView* view, ClearFlag flags, float depth,
                                          std::uint8_t stencil) {
    impl_->clearDepthStencil(view, flags, depth, stencil);
}
Result DeviceContext::map(Buffer* buffer, std::uint32_t subresource, Map type,
                          std::uint32_t /*flags*/, MappedSubresource* out) {
    // Buffers have the single subresource 0. Another index is refused before ContextImpl is
    // reached, so `out` stays untouched and the refusal shows in the returned Result, not through
    // an error code counted here.
    if (subresource != 0) {
        return Result::InvalidArg;
    }
    return impl_->map(buffer, type, out);
}
// The subresource is ignored, since map lets no index but 0 through.
void DeviceContext::unmap(Buffer* buffer, std::uint32_t /*subresource*/) {
    impl_->unmap(buffer);
}
void DeviceContext::draw(std::uint32_t vertexCount, std::uint32_t startVertex) {
    // All four direct draws share one ContextImpl call, whose arguments are count, instances,
    // first vertex or index, base vertex, first instance and whether the draw is indexed. A plain
    // draw is one instance starting at instance 0.
    impl_->draw(vertexCount, 1, startVertex, 0, 0, false);
}
void DeviceContext::drawIndexed(std::uint32_t indexCount, std::uint32_t startIndex,
                                std::int32_t baseVertex) {
    impl_->draw(indexCount, 1, startIndex, baseVertex, 0, true);
}
void DeviceContext::drawInstanced(std::uint32_t vertexCount, std::uint32_t instanceCount,
                                  std::uint32_t startVertex, std::uint32_t startInstance) {
    // The base vertex is 0 because it is an offset added to indices, and this draw has none.
    // `startVertex` takes the place that holds the first index in an indexed draw.
    impl_->draw(vertexCount, instanceCount, startVertex, 0, startInstance, false);
}
void DeviceContext::drawIndexedInstanced(std::uint32_t indexCount, std::uint32_t instanceCount,
                                         std::uint32_t startIndex, std::int32_t baseVertex,
                                         std::uint32_t startInstance) {
    impl_->draw(indexCount, instanceCount, startIndex, baseVertex, startInstance, true);
}
void DeviceContext::dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    impl_->dispatch(x, y, z);
}
void DeviceContext::flush() {
    // Direct3D's flush returns nothing: a failed submission is reported and counted
    // (ErrorCode::SubmitFailed) where it fails.
    static_cast<void>(impl_->submit());
}

// ---- Queries, labels, counters, read-back ---------------------------------------------------

void DeviceContext::begin(Query* query) {
    impl_->beginQuery(query);
}
void DeviceContext::end(Query* query) {
    impl_->endQuery(query);
}
// The flags have no effect. The result must be checked before `data` is used, because the query's
// frame may still be running on the GPU.
Result DeviceContext::getData(Query* query, void* data, std::uint32_t size,
                              std::uint32_t /*flags*/) {
    return impl_->queryData(query, data, size);
}
void DeviceContext::beginEvent(const char* label) {
    impl_->beginEvent(label);
}
void DeviceContext::endEvent() {
    impl_->endEvent();
}
// Returns a reference to the live counters, so the values move on as more is recorded. Copy the
// struct to compare two moments within a frame.
const FrameCounters& DeviceContext::frameCounters() const {
    return impl_->counters;
}
const FrameCounters& DeviceContext::lastFrameCounters() const {
    return impl_->lastCounters;
}
std::uint64_t DeviceContext::errorCount() const {
    return impl_->errors;
}
std::uint64_t DeviceContext::errorCount(ErrorCode code) const {
    const auto index = static_cast<std::size_t>(code);
    // A value outside the table, ErrorCode::Count included, reports 0 and is never used as an
    // index.
    return index < impl_->errorCounts.size() ? impl_->errorCounts[index] : 0;
}

const char* errorCodeName(ErrorCode code) {
    // Entries are found by position, so they must follow the order of ErrorCode:
    // PatchListWithoutHull has the value 3 and is the fourth name. A new code needs its name
    // inserted at the same place.
    static constexpr const char* kNames[] = {"DrawWithoutTarget",
                                             "DrawWithoutVertexProgram",
                                             "DrawWithoutTopology",
                                             "PatchListWithoutHull",
                                             "HullWithoutPatchList",
                                             "HullWithoutDomain",
                                             "DomainWithoutHull",
                                             "DrawWithoutIndexBuffer",
                                             "DrawWithoutViewport",
                                             "PipelineNotCreated",
                                             "UploadRingFull",
                                             "MapUnsupported",
                                             "DispatchWithoutProgram",
                                             "DescriptorSetFailed",
                                             "QueryNotBegun",
                                             "QueryLimit",
                                             "EventNotOpen",
                                             "ReadbackUnsupported",
                                             "SwapChainRebuild",
                                             "OtherMipsReadWhileDrawn",
                                             "ViewDimensionMismatch",
                                             "TargetSampleCountsDiffer",
                                             "CopyRefused",
                                             "GeometryInputMismatch",
                                             "DrawWithoutPosition",
                                             "ViewKindMismatch",
                                             "IndirectArgsInvalid",
                                             "StructureCountRefused",
                                             "RecordingFailed",
                                             "SubmitFailed",
                                             "FrameWaitFailed",
                                             "PresentFailed"};
    // Catches a name that was added or left out, but not two that were swapped, as it compares the
    // counts alone.
    static_assert(std::size(kNames) == static_cast<std::size_t>(ErrorCode::Count));
    const auto index = static_cast<std::size_t>(code);
    return index < std::size(kNames) ? kNames[index] : "?";
}
Result DeviceContext::readTexture(Texture2D* texture, std::uint32_t subresource, ReadAspect aspect,
                                  TextureReadback* out) {
    return impl_->readTexture(texture, subresource, aspect, out);
}

// ---- TextureReadback ------------------------------------------------------------------------

std::array<float, 4> TextureReadback::pixel(std::uint32_t x, std::uint32_t y) const {
    std::array<float, 4> out{};
    // A position outside the image gives four zeros, as does a default-constructed readback, whose
    // width and height are 0.
    if (x >= width || y >= height) {
        return out;
    }
    // Rows are packed with no padding between them. With a width of 4 and 4 bytes per pixel, pixel
    // (1, 2) starts at byte (2 * 4 + 1) * 4 = 36. The cast makes the whole product size_t, so it
    // is not limited to 32 bits where size_t is wider.
    const std::uint8_t* p = &bytes[(std::size_t(y) * width + x) * bytesPerPixel];
    switch (format) {
    case Format::R32G32B32A32_FLOAT:
        // The bytes are copied instead of read through a float pointer, because a byte vector
        // gives no right to access its contents as floats.
        std::memcpy(out.data(), p, 16);
        break;
    case Format::D32_FLOAT:
        // Depth fills the first value only; the other three keep the zeros `out` started with,
        // alpha included.
        std::memcpy(out.data(), p, 4);
        break;
    case Format::B8G8R8A8_UNORM:
    case Format::B8G8R8A8_UNORM_SRGB:
        // Blue is stored first, so bytes 0 and 2 change places: stored {0, 128, 255, 255} becomes
        // about {1.0, 0.502, 0.0, 1.0}. The sRGB format gets the same plain division, so its
        // values stay sRGB-encoded and are not converted to linear.
        out = {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, p[3] / 255.0f};
        break;
    case Format::R8_UNORM:
        // Only one byte belongs to this pixel, so the others must not be read. Green and blue
        // become 0 and alpha 1, as when a shader samples a one-channel texture.
        out = {p[0] / 255.0f, 0.0f, 0.0f, 1.0f};
        break;
    default:
        // A format without a case above is taken as four 8-bit channels in RGBA order. One with
        // another layout needs its own case.
        out = {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
        break;
    }
    return out;
}

std::array<std::uint8_t, 4> TextureReadback::rgba8(std::uint32_t x, std::uint32_t y) const {
    // Pixels that are not four bytes wide give zeros, as positions outside the image do, so R8 and
    // RGBA32F readbacks have to go through pixel().
    if (x >= width || y >= height || bytesPerPixel != 4) {
        return {};
    }
    const std::uint8_t* p = &bytes[(std::size_t(y) * width + x) * 4];
    // Returns the stored bytes with no rounding through floats, which suits exact comparisons.
    // BGRA is reordered so that callers see red first whichever of the two layouts the texture
    // has.
    if (format == Format::B8G8R8A8_UNORM || format == Format::B8G8R8A8_UNORM_SRGB) {
        return {p[2], p[1], p[0], p[3]};
    }
    return {p[0], p[1], p[2], p[3]};
}

std::uint8_t TextureReadback::stencil(std::uint32_t x, std::uint32_t y) const {
    if (x >= width || y >= height) {
        // 0 is also a valid stencil value, so a caller that must tell the two apart has to check
        // the position itself.
        return 0;
    }
    // The stencil aspect is read back as one byte per pixel, so the pixel's index is its byte
    // offset: with a width of 4, (1, 2) is byte 9. This holds for a readback made with
    // ReadAspect::Stencil, not for colour or depth bytes.
    return bytes[std::size_t(y) * width + x];
}

} // namespace gpu
