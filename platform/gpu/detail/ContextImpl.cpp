/*
 * Records draws, dispatches, clears, maps and read-backs into the frame's Vulkan command buffer. A
 * draw or dispatch asks the state tracker to commit its state, and the tracker works through the
 * bind, write and barrier methods here. Descriptor writes gather in writes_, counted by
 * writeCount_, until flushDescriptors sends them with the layout_ and bindPoint_ of the pipeline
 * bound last, so the pipeline has to come first. Dynamic buffers need a current slice of the
 * upload ring before their address is used. Submitting closes the frame, opens the next and marks
 * the state dirty; a read-back submits in the same way and then waits for the GPU.
 */
#include "platform/gpu/detail/ContextImpl.h"

#include <algorithm>
#include <cstring>

#include "platform/gpu/detail/Formats.h"

// Sections: construction, sink (state to commands), passes and barriers, clears, maps,
// draws and dispatch, queries and labels, submission and read-back.

namespace gpu::detail {

namespace {

// Where a draw reads a buffer: a dynamic buffer's current slice of the upload ring, or the
// buffer itself.
struct BufferRange {
    VkBuffer buffer;
    VkDeviceSize offset;
};

// Call ensureCurrent on a dynamic buffer first: this only reports the slice it has and does not
// place one.
BufferRange where(const Buffer& buffer) {
    const BufferNative& n = buffer.native();
    if (buffer.getDesc().usage == Usage::Dynamic) {
        return {n.dynamic.buffer(), n.dynamic.offset()};
    }
    return {n.buffer, 0};
}

} // namespace

// ---- Construction ---------------------------------------------------------------------------

ContextImpl::ContextImpl(std::shared_ptr<Core> core) : core_(std::move(core)) {}

ContextImpl::~ContextImpl() {
    if (core_->frames().isRecording()) {
        // Open passes have to be closed before the submit, since a command buffer cannot be ended
        // while rendering is active.
        passes().endFrame(*this);
        // A failure is reported and counted by the frame queue; there is no caller to tell.
        static_cast<void>(core_->frames().submit(*this));
    }
}

void ContextImpl::reportError(ErrorCode code, const char* message) {
    ++errors;
    ++errorCounts[static_cast<std::size_t>(code)];
    logError("%s", message);
}

// ---- Passes, barriers, clears and labels (as the PassTracker decides them) ------------------

void ContextImpl::imageBarriers(const std::vector<ImageBarrier>& list) {
    barriers_.clear();
    for (const ImageBarrier& b : list) {
        const TextureNative& n = b.texture->native();
        // The barrier covers the aspects stored with the texture, so depth and stencil of a
        // combined format change layout together.
        barriers_.push_back(imageBarrier(n.image, n.aspects, b.from, b.to));
    }
    core_->recordBarriers(core_->frames().commandBuffer(), barriers_.data(),
                          static_cast<std::uint32_t>(barriers_.size()));
}

void ContextImpl::beginRendering(const PassInfo& pass) {
    auto attachment = [](const View& view, VkImageLayout layout, const AttachmentLoad& load) {
        VkRenderingAttachmentInfo a{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        a.imageView = view.native().view;
        a.imageLayout = layout;
        // Depth and stencil come through here separately, each with its own load, so one can be
        // cleared while the other keeps its contents.
        a.loadOp = load.clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
        // Contents are stored whatever the pass does, because a later pass that begins with a load
        // reads them back.
        a.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        a.clearValue = load.value;
        return a;
    };
    std::array<VkRenderingAttachmentInfo, kRenderTargetSlots> colors{};
    std::uint32_t colorCount = 0;
    for (std::uint32_t i = 0; i < kRenderTargetSlots; ++i) {
        // The braces above leave sType zero, which Vulkan does not accept, so each slot is set up
        // even when no target is bound to it. Its null view makes the slot discard what a shader
        // writes there.
        colors[i] = VkRenderingAttachmentInfo{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        if (pass.colors[i]) {
            colors[i] = attachment(*pass.colors[i], VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                                   pass.colorLoads[i]);
            // The count reaches to the highest bound slot and is not the number of targets: with
            // slots 0 and 2 bound it is 3, and slot 1 goes along as a null attachment. Shader
            // outputs thus keep their slot numbers.
            colorCount = i + 1;
        }
    }
    VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    VkRenderingAttachmentInfo stencil{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    const bool hasStencil = pass.depth && formatInfo(pass.depth->format()).stencil;
    if (pass.depth) {
        const VkImageLayout layout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        depth = attachment(*pass.depth, layout, pass.depthLoad);
        stencil = attachment(*pass.depth, layout, pass.stencilLoad);
    }
    VkRenderingInfo info{VK_STRUCTURE_TYPE_RENDERING_INFO};
    info.renderArea = {{0, 0}, pass.extent};
    info.layerCount = pass.layers;
    info.colorAttachmentCount = colorCount;
    info.pColorAttachments = colors.data();
    info.pDepthAttachment = pass.depth ? &depth : nullptr;
    // A depth-only format has no stencil aspect to attach, so the stencil structure filled in
    // above is then left out.
    info.pStencilAttachment = hasStencil ? &stencil : nullptr;
    core_->commands().beginRendering(core_->frames().commandBuffer(), &info);
    ++counters.passes;
}

void ContextImpl::endRendering() {
    core_->commands().endRendering(core_->frames().commandBuffer());
}

// Clears whole mips and slices with a transfer command. The caller must have ended the pass and
// moved the image to the transfer-destination layout, which both clear commands below name.
void ContextImpl::clearImage(Texture2D& texture, const PendingClear& clear) {
    const TextureNative& t = texture.native();
    VkCommandBuffer cmd = core_->frames().commandBuffer();
    if (clear.color) {
        const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, clear.firstMip,
                                            clear.mipCount, clear.firstSlice, clear.sliceCount};
        vkCmdClearColorImage(cmd, t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &clear.colorValue,
                             1, &range);
        return;
    }
    // Only the aspects asked for enter the range, so clearing depth alone leaves the stencil
    // values as they are, though a value for both is passed.
    const VkImageSubresourceRange range{
        VkImageAspectFlags(clear.depth ? VK_IMAGE_ASPECT_DEPTH_BIT : 0) |
            VkImageAspectFlags(clear.stencil ? VK_IMAGE_ASPECT_STENCIL_BIT : 0),
        clear.firstMip, clear.mipCount, clear.firstSlice, clear.sliceCount};
    const VkClearDepthStencilValue value{clear.depthValue, clear.stencilValue};
    vkCmdClearDepthStencilImage(cmd, t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &value, 1,
                                &range);
}

// Clears one attachment inside a running pass, where clearImage's transfer commands are not
// allowed. colorIndex counts the pass's colour slots, and the rectangle spans the given extent and
// layers from 0.
void ContextImpl::clearAttachment(const AttachmentClear& clear, VkExtent2D extent) {
    const VkClearAttachment a{clear.aspects, clear.colorIndex, clear.value};
    const VkClearRect rect{{{0, 0}, extent}, 0, clear.layers};
    vkCmdClearAttachments(core_->frames().commandBuffer(), 1, &a, 1, &rect);
}

void ContextImpl::beginLabel(const char* label) {
    // The tracker keeps its labels open even when the frame cannot record.
    if (core_->commands().beginLabel && recording()) {
        VkDebugUtilsLabelEXT l{VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT};
        l.pLabelName = label;
        core_->commands().beginLabel(core_->frames().commandBuffer(), &l);
    }
}

void ContextImpl::endLabel() {
    if (core_->commands().endLabel && core_->frames().isRecording()) {
        core_->commands().endLabel(core_->frames().commandBuffer());
    }
}

void ContextImpl::prepareCopyFrom(Texture2D& texture) {
    passes().copyFrom(texture, *this);
}

// ---- Sink: state to commands ----------------------------------------------------------------

PipelineBinding ContextImpl::bindPipeline(const PipelineKey& key, const ContextState& state) {
    // The cache's running total is compared before and after the lookup: 5 then 6 counts one new
    // pipeline, and a hit adds 0.
    const std::uint64_t before = core_->pipelines().created();
    const CachedPipeline p = core_->pipelines().graphics(key, state);
    counters.pipelinesCreated += core_->pipelines().created() - before;
    if (p.pipeline == VK_NULL_HANDLE) {
        reportError(ErrorCode::PipelineNotCreated,
                    "could not create a pipeline for this draw (see the message above)");
        return {};
    }
    vkCmdBindPipeline(core_->frames().commandBuffer(), VK_PIPELINE_BIND_POINT_GRAPHICS, p.pipeline);
    ++counters.pipelineBinds;
    // flushDescriptors needs these two to place the descriptors gathered after this call, so they
    // must change together with the bound pipeline.
    layout_ = p.layout;
    bindPoint_ = VK_PIPELINE_BIND_POINT_GRAPHICS;
    return {true, p.layout->id, p.layout->push};
}

// Makes sure that the GPU can read the buffer's contents in this frame. Other usages have memory
// of their own and pass at once; a dynamic buffer is placed in the upload ring, which can fail
// when the ring is full. Callers then have to give up the draw or dispatch, as there is no valid
// address to bind.
bool ContextImpl::ensureCurrent(Buffer& buffer) {
    if (buffer.getDesc().usage != Usage::Dynamic) {
        return true;
    }
    return takeSlice(buffer, false,
                     "the upload ring is full: raise DeviceOptions::uploadRingBytesPerFrame");
}

bool ContextImpl::takeSlice(Buffer& buffer, bool discard, const char* whenFull) {
    DynamicContents& contents = buffer.native().dynamic;
    // With discard the buffer gets a new slice of its full byteWidth, without it the present
    // contents are placed. Both give the number of bytes for the counter, or no value when the
    // ring has no room.
    const std::optional<std::uint64_t> bytes =
        discard ? core_->uploads().rename(contents, buffer.getDesc().byteWidth)
                : core_->uploads().place(contents);
    if (!bytes) {
        reportError(ErrorCode::UploadRingFull, whenFull);
        return false;
    }
    counters.uploadBytes += *bytes;
    return true;
}

// Every descriptor write of a draw or dispatch starts here: the next entry of this draw's list.
VkWriteDescriptorSet& ContextImpl::nextWrite(std::uint32_t binding, VkDescriptorType type) {
    // The entry is reset in full, as it may still hold the pointers and the set of an earlier
    // draw. dstSet stays null here: pushed descriptors do not use it, and flushDescriptors fills
    // it in otherwise.
    VkWriteDescriptorSet& w = writes_[writeCount_++];
    w = VkWriteDescriptorSet{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    w.dstBinding = binding;
    w.descriptorCount = 1;
    w.descriptorType = type;
    return w;
}

bool ContextImpl::writeConstantBuffer(std::uint32_t binding, Buffer* buffer) {
    if (buffer && !ensureCurrent(*buffer)) {
        // Writes gathered before the failure are dropped, or they would head the list of the next
        // draw.
        writeCount_ = 0;
        return false;
    }
    // The info is stored under the index that nextWrite takes a few lines below. Vulkan reads it
    // through a pointer only at the flush, so it must be a member and not a local.
    VkDescriptorBufferInfo& info = bufferInfos_[writeCount_];
    // Unbound: Direct3D reads zeros. Not a null descriptor, which crashes lavapipe's draws.
    info = {core_->zeroBuffer(), 0, Core::kZeroBufferBytes};
    if (buffer) {
        const BufferRange range = where(*buffer);
        info = {range.buffer, range.offset, buffer->getDesc().byteWidth};
    }
    nextWrite(binding, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER).pBufferInfo = &info;
    return true;
}

bool ContextImpl::writeShaderResource(std::uint32_t binding, ShaderResourceView* view,
                                      ResourceKind kind) {
    return writeView(binding, view, kind, false);
}

// A view's descriptor: programs read it (t) or read and write it (u), as its kind says.
bool ContextImpl::writeView(std::uint32_t binding, const View* view, ResourceKind kind,
                            bool readWrite) {
    if (kind == ResourceKind::StorageBuffer) {
        VkDescriptorBufferInfo& info = bufferInfos_[writeCount_];
        if (!storageRange(view, info)) {
            return false;
        }
        nextWrite(binding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER).pBufferInfo = &info;
    } else if (kind == ResourceKind::TypedBuffer) {
        // This relies on C++17's order of evaluation: in the assignment below the right side comes
        // first, so &texelViews_[writeCount_] still uses this index although nextWrite raises the
        // count in the same statement. Splitting that statement would point the write at the next
        // entry.
        texelViews_[writeCount_] = view ? view->native().texel : VK_NULL_HANDLE;
        nextWrite(binding, readWrite ? VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER
                                     : VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER)
            .pTexelBufferView = &texelViews_[writeCount_];
    } else {
        VkDescriptorImageInfo& info = imageInfos_[writeCount_];
        // The layout named here must be the one the image is in when the GPU reads the descriptor:
        // general for read-write views, shader-read-only for the others. An unbound view becomes a
        // null descriptor.
        info = {VK_NULL_HANDLE, view ? view->native().view : VK_NULL_HANDLE,
                readWrite ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        nextWrite(binding,
                  readWrite ? VK_DESCRIPTOR_TYPE_STORAGE_IMAGE : VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE)
            .pImageInfo = &info;
    }
    return true;
}

void ContextImpl::writeSampler(std::uint32_t binding, SamplerState* sampler) {
    VkDescriptorImageInfo& info = imageInfos_[writeCount_];
    // Unbound: Direct3D's default sampler. (Every used binding is written: an unwritten
    // sampler crashes some drivers.)
    info = {sampler ? sampler->native().sampler : core_->defaultSampler(), VK_NULL_HANDLE,
            VK_IMAGE_LAYOUT_UNDEFINED};
    nextWrite(binding, VK_DESCRIPTOR_TYPE_SAMPLER).pImageInfo = &info;
}

void ContextImpl::flushDescriptors() {
    // Without writes there is nothing to place, and without a layout there is nowhere to place it.
    // The count goes back to 0 on each way out of this method, so the next draw starts at the
    // first entry.
    if (writeCount_ == 0 || layout_ == nullptr) {
        writeCount_ = 0;
        return;
    }
    VkCommandBuffer cmd = core_->frames().commandBuffer();
    // A layout made for push descriptors takes the writes straight into the command buffer, with
    // no set to allocate. The other kind needs a set, and a new one is taken for each flush
    // because sets bound by earlier draws may still be read by the GPU.
    if (layout_->push) {
        core_->commands().pushDescriptorSet(cmd, bindPoint_, layout_->pipeline, 0, writeCount_,
                                            writes_.data());
        ++counters.descriptorPushes;
    } else {
        const VkDescriptorSet set =
            core_->frames().descriptors().allocate(core_->device(), layout_->set, layout_->counts);
        if (set == VK_NULL_HANDLE) {
            reportError(ErrorCode::DescriptorSetFailed,
                        "a descriptor set for this draw could not be allocated");
            writeCount_ = 0;
            return;
        }
        for (std::uint32_t i = 0; i < writeCount_; ++i) {
            writes_[i].dstSet = set;
        }
        // The set is filled before it is bound, as an ordinary set may not be updated once a
        // recorded command uses it.
        vkUpdateDescriptorSets(core_->device(), writeCount_, writes_.data(), 0, nullptr);
        vkCmdBindDescriptorSets(cmd, bindPoint_, layout_->pipeline, 0, 1, &set, 0, nullptr);
        ++counters.descriptorSets;
    }
    writeCount_ = 0;
}

bool ContextImpl::bindVertexBuffers(const InputAssemblerState& ia) {
    std::array<VkBuffer, kVertexBufferSlots> buffers{};
    std::array<VkDeviceSize, kVertexBufferSlots> offsets{};
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < kVertexBufferSlots; ++i) {
        const VertexBufferBinding& vb = ia.vertexBuffers[i];
        if (!vb.buffer) {
            continue; // a null buffer reads zeros (robustness2)
        }
        if (!ensureCurrent(*vb.buffer)) {
            return false;
        }
        const BufferRange range = where(*vb.buffer);
        buffers[i] = range.buffer;
        offsets[i] = range.offset + vb.offset;
        // The count runs to the highest bound slot: with slots 0 and 3 in use it is 4, and slots 1
        // and 2 are bound as null handles so that slot 3 keeps its number.
        count = i + 1;
    }
    // Vulkan requires at least one binding in this call, and a draw that makes its vertices in the
    // shader may have none.
    if (count > 0) {
        vkCmdBindVertexBuffers(core_->frames().commandBuffer(), 0, count, buffers.data(),
                               offsets.data());
    }
    return true;
}

bool ContextImpl::bindIndexBuffer(const InputAssemblerState& ia) {
    // The caller must have made sure that an index buffer is bound, as it is dereferenced without
    // a test.
    Buffer& buffer = *ia.indexBuffer;
    if (!ensureCurrent(buffer)) {
        return false;
    }
    const BufferRange range = where(buffer);
    vkCmdBindIndexBuffer(
        core_->frames().commandBuffer(), range.buffer, range.offset + ia.indexOffset,
        ia.indexFormat == Format::R16_UINT ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
    return true;
}

void ContextImpl::setViewport(const Viewport& vIn) {
    // A viewport larger than the adapter allows is cut to the largest one: it lies beyond any
    // target the adapter can draw into anyway.
    const VkPhysicalDeviceLimits& limits = core_->limits();
    Viewport v = vIn;
    // The size is cut before the position because the clamps below use the cut size. With a
    // largest width of 16384 and bounds of -32768 to 32767, the left edge may then be at most
    // 16383, which keeps the right edge within bounds.
    v.width = std::min(v.width, static_cast<float>(limits.maxViewportDimensions[0]));
    v.height = std::min(v.height, static_cast<float>(limits.maxViewportDimensions[1]));
    v.topLeftX = std::clamp(v.topLeftX, limits.viewportBoundsRange[0],
                            limits.viewportBoundsRange[1] - v.width);
    v.topLeftY = std::clamp(v.topLeftY, limits.viewportBoundsRange[0],
                            limits.viewportBoundsRange[1] - v.height);
    // Negative height: Direct3D's y-up clip space with row 0 at the top.
    const VkViewport vk{v.topLeftX, v.topLeftY + v.height, v.width, -v.height, v.minDepth,
                        v.maxDepth};
    vkCmdSetViewport(core_->frames().commandBuffer(), 0, 1, &vk);
}

void ContextImpl::setScissor(const Rect& r) {
    // Vulkan refuses negative scissor offsets. The size is measured from the clamped edge, so left
    // -10 and right 100 give offset 0 and width 100, not 110; a rectangle that is inverted or
    // wholly off to the left gets width 0 and draws nothing.
    const std::int32_t left = std::max(0, r.left);
    const std::int32_t top = std::max(0, r.top);
    const VkRect2D vk{{left, top},
                      {static_cast<std::uint32_t>(std::max(0, r.right - left)),
                       static_cast<std::uint32_t>(std::max(0, r.bottom - top))}};
    vkCmdSetScissor(core_->frames().commandBuffer(), 0, 1, &vk);
}

void ContextImpl::setStencilRef(std::uint32_t reference) {
    vkCmdSetStencilReference(core_->frames().commandBuffer(), VK_STENCIL_FACE_FRONT_AND_BACK,
                             reference);
}

void ContextImpl::setBlendFactor(const std::array<float, 4>& factor) {
    vkCmdSetBlendConstants(core_->frames().commandBuffer(), factor.data());
}

// ---- Clears ---------------------------------------------------------------------------------

void ContextImpl::clearRenderTarget(RenderTargetView* view, const float color[4]) {
    // The clear goes to the pass tracker and not straight to the command buffer, since it can take
    // several forms: a load operation in beginRendering, clearImage outside a pass or
    // clearAttachment within one.
    if (view != nullptr && recording()) {
        passes().clearColor(*view, {{color[0], color[1], color[2], color[3]}}, *this);
    }
}

void ContextImpl::clearDepthStencil(DepthStencilView* view, ClearFlag flags, float depth,
                                    std::uint8_t stencil) {
    if (view != nullptr && recording()) {
        passes().clearDepthStencil(*view, has(flags, ClearFlag::Depth),
                                   has(flags, ClearFlag::Stencil), depth, stencil, *this);
    }
}

// ---- Maps -----------------------------------------------------------------------------------

Result ContextImpl::map(Buffer* buffer, Map type, MappedSubresource* out) {
    if (buffer == nullptr || out == nullptr) {
        return Result::InvalidArg;
    }
    BufferNative& n = buffer->native();
    const BufferDesc& desc = buffer->getDesc();
    if (desc.usage != Usage::Dynamic) {
        reportError(ErrorCode::MapUnsupported,
                    "map: only dynamic buffers can be mapped by this layer");
        return Result::Unsupported;
    }
    // Reading is refused because the memory handed out is a slice of the upload ring, meant for
    // the CPU to fill.
    if (type != Map::WriteDiscard && type != Map::WriteNoOverwrite) {
        reportError(ErrorCode::MapUnsupported,
                    "map: dynamic buffers take write-discard or write-no-overwrite only");
        return Result::Unsupported;
    }
    // Write-discard renames: a fresh slice; draws recorded earlier keep reading the old one.
    const bool discard = type == Map::WriteDiscard;
    if (!takeSlice(*buffer, discard,
                   "map: the upload ring is full for this frame (raise "
                   "DeviceOptions::uploadRingBytesPerFrame)")) {
        return Result::OutOfMemory;
    }
    // Bindings made earlier still point at the old slice, so the tracker has to hear of the change
    // before the next draw.
    if (discard) {
        tracker_.bufferRenamed(buffer);
    }
    // Set only once a slice is held, so an unmap after a failed map finds the flag clear and does
    // nothing.
    n.mapped = true;
    out->data = core_->uploads().cpuAddress(n.dynamic);
    // A buffer is a single row and a single slice, so both pitches are its full size.
    out->rowPitch = desc.byteWidth;
    out->depthPitch = desc.byteWidth;
    return Result::Ok;
}

void ContextImpl::unmap(Buffer* buffer) {
    // Without a matching map there are no new contents to keep, so a second unmap has no effect.
    if (buffer == nullptr || !buffer->native().mapped) {
        return;
    }
    BufferNative& n = buffer->native();
    // Keep the contents for later frames, whose ring regions are not this one.
    core_->uploads().keep(n.dynamic);
    n.mapped = false;
}

// ---- Draws and dispatch ---------------------------------------------------------------------

bool ContextImpl::hasTarget() {
    const OutputMergerState& om = tracker_.state().om;
    // One bound target of either kind is enough, so depth-only draws pass.
    if (!om.depthStencil && std::none_of(om.renderTargets.begin(), om.renderTargets.end(),
                                         [](const auto& rtv) { return bool(rtv); })) {
        reportError(ErrorCode::DrawWithoutTarget,
                    "draw without a render target or depth-stencil target");
        return false;
    }
    return true;
}

void ContextImpl::draw(std::uint32_t count, std::uint32_t instances, std::uint32_t first,
                       std::int32_t baseVertex, std::uint32_t firstInstance, bool indexed) {
    // The cheap tests come before the commit, so a draw without a target reports its error and
    // leaves the tracked state uncommitted.
    if (!recording() || !hasTarget() || !tracker_.commitForDraw(*this, indexed)) {
        return;
    }
    VkCommandBuffer cmd = core_->frames().commandBuffer();
    if (indexed) {
        vkCmdDrawIndexed(cmd, count, instances, first, baseVertex, firstInstance);
    } else {
        // baseVertex has no meaning without indices and is left out; first is then the first
        // vertex instead of the first index.
        vkCmdDraw(cmd, count, instances, first, firstInstance);
    }
    ++counters.draws;
}

// Prepares everything a dispatch needs and returns true when the caller may record it.
// prepareDispatch runs first, then the pipeline is bound, and commitStage gathers the descriptors
// that flushDescriptors places with that pipeline's layout. The argument buffer of an indirect
// dispatch is passed along, null for a direct one.
bool ContextImpl::bindCompute(Buffer* indirect) {
    if (!recording() || !tracker_.prepareDispatch(*this, indirect)) {
        return false;
    }
    // The dereference relies on prepareDispatch having refused a dispatch with no compute shader
    // bound.
    const Shader& cs =
        *tracker_.state().stages[static_cast<std::size_t>(ShaderStage::Compute)].shader;
    const CachedPipeline p = core_->pipelines().compute(cs);
    if (p.pipeline == VK_NULL_HANDLE) {
        reportError(ErrorCode::PipelineNotCreated, "could not create the compute pipeline");
        return false;
    }
    vkCmdBindPipeline(core_->frames().commandBuffer(), VK_PIPELINE_BIND_POINT_COMPUTE, p.pipeline);
    ++counters.pipelineBinds;
    layout_ = p.layout;
    bindPoint_ = VK_PIPELINE_BIND_POINT_COMPUTE;
    const bool placed = tracker_.commitStage(*this, ShaderStage::Compute, true);
    // When commitStage fails, some bindings have no descriptor, so nothing is flushed and false
    // keeps the caller from dispatching.
    if (placed) {
        flushDescriptors();
    }
    // The graphics pipeline and its descriptors must be bound again for the next draw.
    bindPoint_ = VK_PIPELINE_BIND_POINT_GRAPHICS;
    // Only the members are reset. The compute pipeline stays bound in the command buffer, so the
    // dispatch recorded after this returns still uses it.
    layout_ = nullptr;
    tracker_.markAllDirty();
    return placed;
}

void ContextImpl::dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    if (bindCompute(nullptr)) {
        vkCmdDispatch(core_->frames().commandBuffer(), x, y, z);
        ++counters.dispatches;
    }
}

// ---- Submission and read-back ---------------------------------------------------------------

Result ContextImpl::submit(const SubmitSync& sync) {
    // The passes must be closed before the submit and opened again after it, around the change of
    // command buffer. A new command buffer inherits no bound state, so everything is marked dirty,
    // whether or not the submit succeeded.
    passes().endFrame(*this);
    const Result r = core_->frames().submit(*this, sync);
    passes().beginFrame(*this);
    tracker_.markAllDirty();
    // deviceWaits() is a running total, so the frame's share is the difference: 7 now and 5 at the
    // last submit give 2. This has to be stored before the counters are copied to lastCounters and
    // cleared.
    counters.deviceWaits = core_->frames().deviceWaits() - waitsBefore_;
    waitsBefore_ = core_->frames().deviceWaits();
    lastCounters = counters;
    counters = FrameCounters{};
    return r;
}

Result ContextImpl::copyToHost(Texture2D& texture, const VkBufferImageCopy& copy, VkDeviceSize size,
                               HostBuffer& out) {
    if (!recording()) {
        return Result::Fail; // reported when the frame's commands could not be begun
    }
    Result r = HostBuffer::create(*core_, size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, "read-back", out);
    if (failed(r)) {
        return r;
    }
    // This has to leave the image in the transfer-source layout, outside any pass, as the copy
    // below names that layout.
    passes().copyFrom(texture, *this);
    vkCmdCopyImageToBuffer(core_->frames().commandBuffer(), texture.native().image,
                           VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, out.buffer(), 1, &copy);
    // The frame so far goes with the copy: its counters end here, marked as cut short.
    ++counters.readbackSubmits;
    r = submit();
    // The wait runs even when the submit failed, so the caller can release the host buffer without
    // the GPU still writing to it. Of two failures the submit's is returned, being the earlier.
    const Result waited = core_->frames().waitIdle();
    return failed(r) ? r : waited;
}

Result ContextImpl::readTexture(Texture2D* texture, std::uint32_t subresource, ReadAspect aspect,
                                TextureReadback* out) {
    if (texture == nullptr || out == nullptr ||
        subresource >= texture->getDesc().mipLevels * texture->getDesc().arraySize) {
        return Result::InvalidArg;
    }
    // Subresources count through the mips of one slice before the next slice: with 10 mips, number
    // 23 is mip 3 of slice 2.
    const std::uint32_t mip = subresource % texture->getDesc().mipLevels;
    const std::uint32_t slice = subresource / texture->getDesc().mipLevels;
    const Format format = storageFormat(*texture);
    const FormatInfo& info = formatInfo(format);
    if (info.blockSize != 1 || texture->getDesc().sampleDesc.count > 1) {
        reportError(ErrorCode::ReadbackUnsupported,
                    "readTexture: compressed and multisampled textures cannot be read back "
                    "(resolve a multisampled one first)");
        return Result::Unsupported;
    }
    const VkExtent2D extent = mipExtent(texture->getDesc(), mip);
    const VkFormat vk = core_->vkFormat(format);
    VkImageAspectFlags vkAspect = VK_IMAGE_ASPECT_COLOR_BIT;
    std::uint32_t bytesPerPixel = info.blockBytes;
    if (aspect != ReadAspect::Color) {
        if (!info.depth || (aspect == ReadAspect::Stencil && !info.stencil)) {
            return Result::InvalidArg;
        }
        vkAspect =
            aspect == ReadAspect::Depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_STENCIL_BIT;
        // These are the sizes Vulkan uses in a buffer for a single aspect: stencil takes 1 byte,
        // 16-bit depth 2, and both 24-bit and float depth 4, even where the image packs depth and
        // stencil together.
        bytesPerPixel = aspect == ReadAspect::Stencil ? 1 : (vk == VK_FORMAT_D16_UNORM) ? 2 : 4;
    }
    // The cast makes the whole product 64-bit. Rows are packed without padding, because the copy's
    // row length stays 0: 640 by 480 of 16-bit depth is 614400 bytes.
    const VkDeviceSize size = VkDeviceSize(extent.width) * extent.height * bytesPerPixel;
    VkBufferImageCopy copy{};
    copy.imageSubresource = {vkAspect, mip, slice, 1};
    copy.imageExtent = {extent.width, extent.height, 1};
    HostBuffer host;
    const Result r = copyToHost(*texture, copy, size, host);
    if (failed(r)) {
        return r;
    }
    out->width = extent.width;
    out->height = extent.height;
    out->bytesPerPixel = bytesPerPixel;
    if (aspect == ReadAspect::Depth) {
        // Depth comes out as 4-byte floats whatever the image stored, so bytesPerPixel is set
        // again: the 2 used for sizing a 16-bit copy would be wrong for these bytes.
        out->bytes = unpackDepth(vk, host.mapped(), static_cast<std::size_t>(size));
        out->bytesPerPixel = 4;
    } else {
        out->bytes.assign(host.mapped(), host.mapped() + size);
    }
    // The format describes the bytes handed out and not the texture, so that width, bytesPerPixel
    // and format agree for the caller.
    out->format = aspect == ReadAspect::Color   ? format
                  : aspect == ReadAspect::Depth ? Format::D32_FLOAT
                                                : Format::R8_UNORM;
    return Result::Ok;
}

} // namespace gpu::detail
