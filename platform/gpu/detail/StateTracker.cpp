#include "platform/gpu/detail/StateTracker.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <string>

#include "platform/gpu/detail/Hash.h"
#include "platform/gpu/detail/Natives.h"
#include "platform/gpu/detail/Vk.h"

namespace gpu::detail {

namespace {

constexpr std::uint16_t kAllSlots = 0xffff;
constexpr std::uint8_t kAllUavSlots = 0xff;
constexpr StageDirty kAllDirty = {kAllSlots, kAllSlots, kAllSlots, kAllUavSlots};

std::uint16_t slotBits(std::uint32_t start, std::uint32_t count) {
    std::uint32_t bits = 0;
    for (std::uint32_t i = start; i < start + count && i < 16; ++i) {
        bits |= 1u << i;
    }
    return static_cast<std::uint16_t>(bits);
}

// Assigns `value` to `slot` and reports whether that changed anything.
template <typename T>
bool assign(Ref<T>& slot, T* value) {
    if (slot.get() == value) {
        return false;
    }
    slot = Ref<T>(value);
    return true;
}

constexpr std::array<ShaderStage, 5> kGraphicsStages = {ShaderStage::Vertex, ShaderStage::Hull,
                                                        ShaderStage::Domain, ShaderStage::Geometry,
                                                        ShaderStage::Pixel};

} // namespace

std::uint32_t targetSampleCount(const OutputMergerState& om) {
    for (const auto& rtv : om.renderTargets) {
        if (rtv) {
            return rtv->texture()->getDesc().sampleDesc.count;
        }
    }
    return om.depthStencil ? om.depthStencil->texture()->getDesc().sampleDesc.count : 1;
}

std::size_t PipelineKeyHash::operator()(const PipelineKey& key) const {
    return hashBytes(&key, sizeof(key));
}

void StateTracker::markStage(ShaderStage stage, StageDirty bits) {
    StageDirty& d = dirty_[static_cast<std::size_t>(stage)];
    d.constantBuffers |= bits.constantBuffers;
    d.shaderResources |= bits.shaderResources;
    d.samplers |= bits.samplers;
    d.unorderedAccess |= bits.unorderedAccess;
}

void StateTracker::setInputLayout(InputLayout* layout) {
    if (assign(state_.ia.inputLayout, layout)) {
        flags_ |= kDirtyPipeline | kDirtyVertexBuffers;
    }
}

void StateTracker::setVertexBuffers(std::uint32_t start, std::uint32_t count,
                                    Buffer* const* buffers, const std::uint32_t* strides,
                                    const std::uint32_t* offsets) {
    for (std::uint32_t i = 0; i < count && start + i < kVertexBufferSlots; ++i) {
        VertexBufferBinding& slot = state_.ia.vertexBuffers[start + i];
        Buffer* buffer = buffers ? buffers[i] : nullptr;
        const std::uint32_t stride = strides ? strides[i] : 0;
        const std::uint32_t offset = offsets ? offsets[i] : 0;
        if (buffer && isBoundForUnorderedAccess(buffer)) {
            buffer = nullptr; // Direct3D refuses an input bound as output
        }
        const auto bit = static_cast<std::uint16_t>(1u << (start + i));
        const bool tracked = buffer && buffer->native().tracked.buffer != VK_NULL_HANDLE;
        setBit(trackedVertexBuffers_, bit, tracked);
        if (assign(slot.buffer, buffer) || slot.offset != offset) {
            flags_ |= kDirtyVertexBuffers;
        }
        if (slot.stride != stride) {
            flags_ |= kDirtyVertexBuffers | kDirtyPipeline;
        }
        slot.stride = stride;
        slot.offset = offset;
    }
}

void StateTracker::setIndexBuffer(Buffer* buffer, Format format, std::uint32_t offset) {
    InputAssemblerState& ia = state_.ia;
    if (buffer && isBoundForUnorderedAccess(buffer)) {
        buffer = nullptr;
    }
    if (assign(ia.indexBuffer, buffer) || ia.indexFormat != format || ia.indexOffset != offset) {
        flags_ |= kDirtyIndexBuffer;
    }
    ia.indexFormat = format;
    ia.indexOffset = offset;
}

void StateTracker::setTopology(Topology topology) {
    if (state_.ia.topology != topology) {
        state_.ia.topology = topology;
        flags_ |= kDirtyPipeline;
    }
}

void StateTracker::setShader(ShaderStage stage, Shader* shader) {
    if (assign(state_.stages[static_cast<std::size_t>(stage)].shader, shader)) {
        flags_ |= kDirtyPipeline;
        // A program may read slots the previous one did not: they must reach it.
        markStage(stage, kAllDirty);
    }
}

void StateTracker::setConstantBuffers(ShaderStage stage, std::uint32_t start, std::uint32_t count,
                                      Buffer* const* buffers) {
    StageState& s = state_.stages[static_cast<std::size_t>(stage)];
    std::uint16_t& occupied = buffersAt_[static_cast<std::size_t>(stage)].constantBuffers;
    for (std::uint32_t i = 0; i < count && start + i < kConstantBufferSlots; ++i) {
        Buffer* buffer = buffers ? buffers[i] : nullptr;
        const std::uint16_t bit = slotBits(start + i, 1);
        setBit(occupied, bit, buffer != nullptr);
        if (assign(s.constantBuffers[start + i], buffer)) {
            markStage(stage, {bit, 0, 0});
        }
    }
}

void StateTracker::setShaderResources(ShaderStage stage, std::uint32_t start, std::uint32_t count,
                                      ShaderResourceView* const* views) {
    StageState& s = state_.stages[static_cast<std::size_t>(stage)];
    std::uint16_t& ofBuffers = buffersAt_[static_cast<std::size_t>(stage)].shaderResources;
    for (std::uint32_t i = 0; i < count && start + i < kShaderResourceSlots; ++i) {
        ShaderResourceView* view = views ? views[i] : nullptr;
        // Direct3D refuses an input that is bound as output and binds nothing instead.
        if (view && isBoundAsOutput(view->texture())) {
            refuseIfOtherMips(*view);
            view = nullptr;
        }
        if (view && isBoundForUnorderedAccess(view->resource())) {
            view = nullptr;
        }
        const std::uint16_t bit = slotBits(start + i, 1);
        setBit(ofBuffers, bit, view != nullptr && view->buffer() != nullptr);
        if (assign(s.shaderResources[start + i], view)) {
            markStage(stage, {0, bit, 0});
        }
    }
}

void StateTracker::setSamplers(ShaderStage stage, std::uint32_t start, std::uint32_t count,
                               SamplerState* const* samplers) {
    StageState& s = state_.stages[static_cast<std::size_t>(stage)];
    for (std::uint32_t i = 0; i < count && start + i < kSamplerSlots; ++i) {
        if (assign(s.samplers[start + i], samplers ? samplers[i] : nullptr)) {
            markStage(stage, {0, 0, slotBits(start + i, 1)});
        }
    }
}

void StateTracker::setRasterizerState(RasterizerState* state) {
    if (assign(state_.rs.state, state)) {
        flags_ |= kDirtyPipeline | kDirtyScissor;
    }
}

void StateTracker::setViewports(std::uint32_t count, const Viewport* viewports) {
    count = std::min(count, kViewportSlots);
    RasterizerStageState& rs = state_.rs;
    bool changed = rs.viewportCount != count;
    for (std::uint32_t i = 0; i < count; ++i) {
        changed = changed || std::memcmp(&rs.viewports[i], &viewports[i], sizeof(Viewport)) != 0;
        rs.viewports[i] = viewports[i];
    }
    rs.viewportCount = count;
    if (changed) {
        flags_ |= kDirtyViewport;
    }
}

void StateTracker::setScissorRects(std::uint32_t count, const Rect* rects) {
    count = std::min(count, kViewportSlots);
    RasterizerStageState& rs = state_.rs;
    bool changed = rs.scissorCount != count;
    for (std::uint32_t i = 0; i < count; ++i) {
        changed = changed || std::memcmp(&rs.scissors[i], &rects[i], sizeof(Rect)) != 0;
        rs.scissors[i] = rects[i];
    }
    rs.scissorCount = count;
    if (changed) {
        flags_ |= kDirtyScissor;
    }
}

void StateTracker::refuseIfOtherMips(const ShaderResourceView& view) const {
    // Direct3D tracks this per mip level; the layer tracks whole textures, so reading one mip
    // while drawing into another of the same texture is not reproduced. Say so.
    auto overlaps = [&view](const View* output) {
        return output && output->texture() == view.texture() &&
               output->firstMip() >= view.firstMip() &&
               output->firstMip() < view.firstMip() + view.mipCount() &&
               output->firstSlice() < view.firstSlice() + view.sliceCount() &&
               view.firstSlice() < output->firstSlice() + output->sliceCount();
    };
    bool any = overlaps(state_.om.depthStencil.get());
    for (const auto& rtv : state_.om.renderTargets) {
        any = any || overlaps(rtv.get());
    }
    if (!any) {
        const std::string message =
            "a texture is read at some mip levels or array slices while drawn into at others; "
            "this layer unbinds the whole texture from input (texture '" +
            view.texture()->debugName() + "')";
        errors_->reportError(ErrorCode::OtherMipsReadWhileDrawn, message.c_str());
    }
}

bool StateTracker::isBoundAsOutput(const Texture2D* texture) const {
    if (texture == nullptr) {
        return false;
    }
    for (const auto& rtv : state_.om.renderTargets) {
        if (rtv && rtv->texture() == texture) {
            return true;
        }
    }
    return state_.om.depthStencil && state_.om.depthStencil->texture() == texture;
}

void StateTracker::setRenderTargets(std::uint32_t count, RenderTargetView* const* views,
                                    DepthStencilView* depthStencil) {
    OutputMergerState& om = state_.om;
    bool changed = assign(om.depthStencil, depthStencil);
    for (std::uint32_t i = 0; i < kRenderTargetSlots; ++i) {
        RenderTargetView* view = (views && i < count) ? views[i] : nullptr;
        changed = assign(om.renderTargets[i], view) || changed;
    }
    if (!changed) {
        return;
    }
    flags_ |= kDirtyRenderTargets | kDirtyPipeline | kDirtyScissor;
    sampleCountsAgree_ = targetsAgreeOnSamples(); // checked here, not at every draw
    for (std::uint32_t s = 0; s < kShaderStageCount; ++s) {
        StageState& stage = state_.stages[s];
        for (std::uint32_t slot = 0; slot < kShaderResourceSlots; ++slot) {
            Ref<ShaderResourceView>& srv = stage.shaderResources[slot];
            if (srv && isBoundAsOutput(srv->texture())) {
                refuseIfOtherMips(*srv);
                srv = nullptr;
                markStage(static_cast<ShaderStage>(s), {0, slotBits(slot, 1), 0});
            }
        }
    }
}

void StateTracker::setDepthStencilState(DepthStencilState* state, std::uint32_t stencilRef) {
    if (assign(state_.om.depthStencilState, state)) {
        flags_ |= kDirtyPipeline;
    }
    if (state_.om.stencilRef != stencilRef) {
        state_.om.stencilRef = stencilRef;
        flags_ |= kDirtyStencilRef;
    }
}

void StateTracker::setBlendState(BlendState* state, const float* blendFactor,
                                 std::uint32_t sampleMask) {
    OutputMergerState& om = state_.om;
    if (assign(om.blendState, state) || om.sampleMask != sampleMask) {
        flags_ |= kDirtyPipeline;
    }
    om.sampleMask = sampleMask;
    const std::array<float, 4> factor =
        blendFactor
            ? std::array<float, 4>{blendFactor[0], blendFactor[1], blendFactor[2], blendFactor[3]}
            : std::array<float, 4>{1.0f, 1.0f, 1.0f, 1.0f};
    if (factor != om.blendFactor) {
        om.blendFactor = factor;
        flags_ |= kDirtyBlendFactor;
    }
}

void StateTracker::bufferRenamed(const Buffer* buffer) {
    // Only the slots that may hold it are looked at: this runs at every write-discard map.
    for (std::uint32_t s = 0; s < kShaderStageCount; ++s) {
        const StageState& stage = state_.stages[s];
        for (std::uint32_t bits = buffersAt_[s].constantBuffers; bits != 0; bits &= bits - 1) {
            const auto slot = static_cast<std::uint32_t>(std::countr_zero(bits));
            if (stage.constantBuffers[slot].get() == buffer) {
                dirty_[s].constantBuffers |= slotBits(slot, 1);
            }
        }
        // Views of a dynamic structured buffer read its current slice too.
        for (std::uint32_t bits = buffersAt_[s].shaderResources; bits != 0; bits &= bits - 1) {
            const auto slot = static_cast<std::uint32_t>(std::countr_zero(bits));
            const Ref<ShaderResourceView>& view = stage.shaderResources[slot];
            if (view && view->buffer() == buffer) {
                dirty_[s].shaderResources |= slotBits(slot, 1);
            }
        }
    }
    for (const VertexBufferBinding& vb : state_.ia.vertexBuffers) {
        if (vb.buffer.get() == buffer) {
            flags_ |= kDirtyVertexBuffers;
        }
    }
    if (state_.ia.indexBuffer.get() == buffer) {
        flags_ |= kDirtyIndexBuffer;
    }
}

bool StateTracker::skipDraw() {
    // Part of the state may have reached the command buffer: apply it all again next time.
    markAllDirty();
    return false;
}

void StateTracker::markAllDirty() {
    flags_ = kDirtyAll;
    for (StageDirty& d : dirty_) {
        d = kAllDirty;
    }
    layoutId_ = 0;
}

bool StateTracker::validate(CommitSink& sink, bool indexed) const {
    const auto& stages = state_.stages;
    const bool hull = bool(stages[static_cast<std::size_t>(ShaderStage::Hull)].shader);
    const bool domain = bool(stages[static_cast<std::size_t>(ShaderStage::Domain)].shader);
    const Topology topology = state_.ia.topology;
    if (!stages[static_cast<std::size_t>(ShaderStage::Vertex)].shader) {
        sink.reportError(ErrorCode::DrawWithoutVertexProgram, "draw without a vertex program");
        return false;
    }
    if (topology == Topology::Undefined) {
        sink.reportError(ErrorCode::DrawWithoutTopology, "draw without a primitive topology");
        return false;
    }
    if (isPatchList(topology) && !hull) {
        sink.reportError(ErrorCode::PatchListWithoutHull,
                         "a patch-list topology is drawn without a hull program; Direct3D "
                         "draws nothing and this layer refuses the draw");
        return false;
    }
    if (hull && !isPatchList(topology)) {
        sink.reportError(ErrorCode::HullWithoutPatchList,
                         "a hull program is bound but the topology is not a patch list");
        return false;
    }
    if (hull != domain) {
        sink.reportError(hull ? ErrorCode::HullWithoutDomain : ErrorCode::DomainWithoutHull,
                         hull ? "a hull program is bound without a domain program"
                              : "a domain program is bound without a hull program");
        return false;
    }
    if (!validateGeometry(sink, hull)) {
        return false;
    }
    if (indexed && !state_.ia.indexBuffer) {
        sink.reportError(ErrorCode::DrawWithoutIndexBuffer, "indexed draw without an index buffer");
        return false;
    }
    if (state_.rs.viewportCount == 0) {
        sink.reportError(ErrorCode::DrawWithoutViewport, "draw without a viewport");
        return false;
    }
    if (!sampleCountsAgree_) {
        sink.reportError(ErrorCode::TargetSampleCountsDiffer,
                         "the bound render targets and depth-stencil target have different "
                         "sample counts; Direct3D and this layer refuse the draw");
        return false;
    }
    return true;
}

bool StateTracker::targetsAgreeOnSamples() const {
    const std::uint32_t samples = targetSampleCount(state_.om);
    bool same = !state_.om.depthStencil ||
                state_.om.depthStencil->texture()->getDesc().sampleDesc.count == samples;
    for (const auto& rtv : state_.om.renderTargets) {
        same = same && (!rtv || rtv->texture()->getDesc().sampleDesc.count == samples);
    }
    return same;
}

namespace {

// The primitive kind a topology hands a geometry program.
GeometryPrimitive primitiveOf(Topology t) {
    switch (t) {
    case Topology::PointList:
        return GeometryPrimitive::Points;
    case Topology::LineList:
    case Topology::LineStrip:
        return GeometryPrimitive::Lines;
    case Topology::TriangleList:
    case Topology::TriangleStrip:
        return GeometryPrimitive::Triangles;
    case Topology::LineListAdj:
    case Topology::LineStripAdj:
        return GeometryPrimitive::LinesAdjacency;
    case Topology::TriangleListAdj:
    case Topology::TriangleStripAdj:
        return GeometryPrimitive::TrianglesAdjacency;
    default:
        return GeometryPrimitive::None;
    }
}

} // namespace

// A geometry program must read the primitives drawn (after tessellation the domain decides
// them, which the reflection does not say) and, as the last stage before the rasterizer,
// write SV_Position.
bool StateTracker::validateGeometry(CommitSink& sink, bool tessellated) const {
    const Ref<Shader>& gs = state_.stages[static_cast<std::size_t>(ShaderStage::Geometry)].shader;
    if (!gs) {
        return true;
    }
    const ShaderReflection& r = gs->reflection();
    if (!tessellated && r.geometryInput != primitiveOf(state_.ia.topology)) {
        sink.reportError(ErrorCode::GeometryInputMismatch,
                         "the geometry program reads another kind of primitive than the "
                         "topology draws; the draw is refused");
        return false;
    }
    if (!r.writesPosition) {
        sink.reportError(ErrorCode::DrawWithoutPosition,
                         "the geometry program writes no SV_Position for the rasterizer");
        return false;
    }
    return true;
}

void StateTracker::buildKey() {
    PipelineKey& k = key_;
    std::memset(&k, 0, sizeof(k));
    for (std::uint32_t s = 0; s < kShaderStageCount; ++s) {
        const Ref<Shader>& shader = state_.stages[s].shader;
        if (shader && static_cast<ShaderStage>(s) != ShaderStage::Compute) {
            k.shaders[s] = shader->uniqueId();
        }
    }
    k.inputLayout = state_.ia.inputLayout ? state_.ia.inputLayout->uniqueId() : 0;
    k.rasterizer = state_.rs.state ? state_.rs.state->uniqueId() : 0;
    k.depthStencil = state_.om.depthStencilState ? state_.om.depthStencilState->uniqueId() : 0;
    k.blend = state_.om.blendState ? state_.om.blendState->uniqueId() : 0;
    k.topology = static_cast<std::uint32_t>(state_.ia.topology);
    k.sampleMask = state_.om.sampleMask;
    for (std::uint32_t i = 0; i < kRenderTargetSlots; ++i) {
        const Ref<RenderTargetView>& rtv = state_.om.renderTargets[i];
        k.colorFormats[i] = rtv ? static_cast<std::uint32_t>(rtv->format()) : 0;
    }
    k.depthFormat =
        state_.om.depthStencil ? static_cast<std::uint32_t>(state_.om.depthStencil->format()) : 0;
    k.sampleCount = targetSampleCount(state_.om);
    if (state_.ia.inputLayout) {
        for (const InputLayoutElement& e : state_.ia.inputLayout->elements()) {
            if (e.inputSlot < kVertexBufferSlots) {
                k.strides[e.inputSlot] = state_.ia.vertexBuffers[e.inputSlot].stride;
            }
        }
    }
}

Rect StateTracker::scissorRect() const {
    const RasterizerState* rs = state_.rs.state.get();
    if (rs && rs->getDesc().scissorEnable) {
        // Direct3D's default scissor rectangle is empty: nothing passes until one is set.
        return state_.rs.scissorCount > 0 ? state_.rs.scissors[0] : Rect{};
    }
    return Rect{0, 0, INT32_MAX / 2, INT32_MAX / 2};
}

bool StateTracker::commitStage(CommitSink& sink, ShaderStage stage, bool writeAll) {
    const auto s = static_cast<std::size_t>(stage);
    const StageState& block = state_.stages[s];
    if (!block.shader) {
        return true;
    }
    const ShaderReflection& used = block.shader->reflection();
    StageDirty& d = dirty_[s];
    const std::uint32_t cbs = (writeAll ? kAllSlots : d.constantBuffers) & used.constantBuffers;
    const std::uint32_t srvs = (writeAll ? kAllSlots : d.shaderResources) & used.shaderResources;
    const std::uint32_t samplers = (writeAll ? kAllSlots : d.samplers) & used.samplers;
    for (std::uint32_t bits = cbs; bits; bits &= bits - 1) {
        const auto slot = static_cast<std::uint32_t>(std::countr_zero(bits));
        if (!sink.writeConstantBuffer(bindingFor(stage, RegisterClass::ConstantBuffer, slot),
                                      block.constantBuffers[slot].get())) {
            return false;
        }
    }
    for (std::uint32_t bits = srvs; bits; bits &= bits - 1) {
        const auto slot = static_cast<std::uint32_t>(std::countr_zero(bits));
        const ResourceKind kind = used.shaderResourceKinds[slot];
        ShaderResourceView* view = block.shaderResources[slot].get();
        if (!kindMatches(view, kind, sink)) {
            view = nullptr;
        } else if (kind == ResourceKind::Texture) {
            view = matchingView(sink, stage, slot);
        }
        if (!sink.writeShaderResource(bindingFor(stage, RegisterClass::ShaderResource, slot), view,
                                      kind)) {
            return false;
        }
    }
    if (!commitUnorderedAccess(sink, stage, writeAll)) {
        return false;
    }
    for (std::uint32_t bits = samplers; bits; bits &= bits - 1) {
        const auto slot = static_cast<std::uint32_t>(std::countr_zero(bits));
        sink.writeSampler(bindingFor(stage, RegisterClass::Sampler, slot),
                          block.samplers[slot].get());
    }
    d.constantBuffers &= static_cast<std::uint16_t>(~used.constantBuffers);
    d.shaderResources &= static_cast<std::uint16_t>(~used.shaderResources);
    d.samplers &= static_cast<std::uint16_t>(~used.samplers);
    d.unorderedAccess &= static_cast<std::uint8_t>(~used.unorderedAccess);
    return true;
}

ShaderResourceView* StateTracker::matchingView(CommitSink& sink, ShaderStage stage,
                                               std::uint32_t slot) const {
    const StageState& block = state_.stages[static_cast<std::size_t>(stage)];
    ShaderResourceView* view = block.shaderResources[slot].get();
    const ViewDimension declared = block.shader->reflection().resourceDimensions[slot];
    if (view == nullptr || view->dimension() == declared) {
        return view;
    }
    // Vulkan would read the image through a view of the wrong type; Direct3D's debug layer
    // calls this an error too. The slot reads zeros instead.
    const std::string message = "texture t" + std::to_string(slot) + " ('" +
                                view->texture()->debugName() +
                                "') is bound through a view of another dimension than the "
                                "program declares; the slot reads zeros";
    sink.reportError(ErrorCode::ViewDimensionMismatch, message.c_str());
    return nullptr;
}

bool StateTracker::prepareDispatch(CommitSink& sink, Buffer* indirect) {
    const StageState& cs = state_.stages[static_cast<std::size_t>(ShaderStage::Compute)];
    if (!cs.shader) {
        sink.reportError(ErrorCode::DispatchWithoutProgram, "dispatch without a compute program");
        return false;
    }
    passes_.endPass(sink);
    orderStageAccesses(ShaderStage::Compute, sink);
    if (indirect) {
        passes_.useBuffer(indirect->native().tracked, BufferUse::Indirect, sink);
    }
    passes_.flushBarriers(sink);
    return true;
}

// One step per concern, in the order the commands need them: what the draw reads and writes
// ordered (which may end the pass), the pass, the pipeline, the descriptors, the input buffers
// and the dynamic state.
bool StateTracker::commitForDraw(CommitSink& sink, bool indexed, Buffer* indirect) {
    if (!validate(sink, indexed)) {
        return false;
    }
    orderDrawAccesses(sink, indexed, indirect);
    passes_.beginPass(sink);
    if ((flags_ & kDirtyPipeline) && !commitPipeline(sink)) {
        return false;
    }
    if (!commitDescriptors(sink) || !commitInputBuffers(sink)) {
        return skipDraw();
    }
    commitDynamicState(sink);
    flags_ = 0;
    return true;
}

void StateTracker::orderDrawAccesses(CommitSink& sink, bool indexed, Buffer* indirect) {
    if (flags_ & kDirtyRenderTargets) {
        passes_.bindTargets(state_.om.renderTargets, state_.om.depthStencil, sink);
    }
    for (ShaderStage stage : kGraphicsStages) {
        orderStageAccesses(stage, sink);
    }
    orderInputAssembly(sink, indexed, indirect);
}

bool StateTracker::commitPipeline(CommitSink& sink) {
    buildKey();
    const PipelineBinding binding = sink.bindPipeline(key_, state_);
    if (!binding.ok) {
        return false;
    }
    if (binding.layoutId != layoutId_) {
        // A different descriptor layout disturbs everything pushed before.
        layoutId_ = binding.layoutId;
        for (StageDirty& d : dirty_) {
            d = kAllDirty;
        }
    }
    pushDescriptors_ = binding.pushDescriptors;
    return true;
}

bool StateTracker::commitDescriptors(CommitSink& sink) {
    bool anyDescriptor = false;
    for (ShaderStage stage : kGraphicsStages) {
        const auto s = static_cast<std::size_t>(stage);
        const Ref<Shader>& shader = state_.stages[s].shader;
        if (!shader) {
            continue;
        }
        const ShaderReflection& used = shader->reflection();
        const StageDirty& d = dirty_[s];
        anyDescriptor = anyDescriptor || (d.constantBuffers & used.constantBuffers) ||
                        (d.shaderResources & used.shaderResources) ||
                        (d.samplers & used.samplers) || (d.unorderedAccess & used.unorderedAccess);
    }
    if (!anyDescriptor) {
        return true;
    }
    // Without push descriptors every draw gets a whole set, so write every used slot.
    for (ShaderStage stage : kGraphicsStages) {
        if (!commitStage(sink, stage, !pushDescriptors_)) {
            return false;
        }
    }
    sink.flushDescriptors();
    return true;
}

bool StateTracker::commitInputBuffers(CommitSink& sink) {
    if ((flags_ & kDirtyVertexBuffers) && !sink.bindVertexBuffers(state_.ia)) {
        return false;
    }
    return !(flags_ & kDirtyIndexBuffer) || !state_.ia.indexBuffer ||
           sink.bindIndexBuffer(state_.ia);
}

void StateTracker::commitDynamicState(CommitSink& sink) {
    if (flags_ & kDirtyViewport) {
        sink.setViewport(state_.rs.viewports[0]);
    }
    if (flags_ & kDirtyScissor) {
        sink.setScissor(scissorRect());
    }
    if (flags_ & kDirtyStencilRef) {
        sink.setStencilRef(state_.om.stencilRef);
    }
    if (flags_ & kDirtyBlendFactor) {
        sink.setBlendFactor(state_.om.blendFactor);
    }
}

} // namespace gpu::detail
