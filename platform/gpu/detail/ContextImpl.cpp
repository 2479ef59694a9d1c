#include "platform/gpu/detail/ContextImpl.h"

#include <algorithm>
#include <cstring>

#include "platform/gpu/detail/Formats.h"

// Sections: construction, sink (state to commands), passes and barriers, clears, maps,
// draws and dispatch, queries and labels, submission and read-back.

namespace gpu::detail {

namespace {

VkExtent2D mipExtent(const Texture2D& texture, std::uint32_t mip) {
    const Texture2DDesc& d = texture.getDesc();
    return {std::max(1u, d.width >> mip), std::max(1u, d.height >> mip)};
}

} // namespace

// ---- Construction ---------------------------------------------------------------------------

ContextImpl::ContextImpl(std::shared_ptr<Core> core) : core_(std::move(core)) {
    core_->immediate = this;
}

ContextImpl::~ContextImpl() {
    if (core_->immediate == this) {
        core_->immediate = nullptr;
    }
    if (core_->isRecording()) {
        endPass();
        core_->submitFrame();
    }
}

void ContextImpl::reportError(const char* message) {
    ++errors;
    logError("%s", message);
}

// ---- Sink -----------------------------------------------------------------------------------

void ContextImpl::setRenderTargets(const OutputMergerState& om) {
    endPass();
    pass_ = Attachments{};
    pass_.colors = om.renderTargets;
    pass_.depth = om.depthStencil;
    VkExtent2D extent{UINT32_MAX, UINT32_MAX};
    auto fit = [&extent](const View* view) {
        if (view) {
            const VkExtent2D e = mipExtent(*view->texture(), view->firstMip());
            extent.width = std::min(extent.width, e.width);
            extent.height = std::min(extent.height, e.height);
        }
    };
    for (const auto& c : pass_.colors) {
        fit(c.get());
    }
    fit(pass_.depth.get());
    pass_.extent = extent.width == UINT32_MAX ? VkExtent2D{0, 0} : extent;
}

void ContextImpl::syncRenderTargets() {
    if (tracker_.dirtyFlags() & kDirtyRenderTargets) {
        setRenderTargets(tracker_.state().om);
        tracker_.acknowledge(kDirtyRenderTargets);
    }
}

void ContextImpl::useShaderResource(ShaderResourceView& view) {
    TextureNative& t = view.texture()->native();
    if (t.layout != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) {
        if (pass_.open) {
            endPass();
        }
        transition(t, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }
}

bool ContextImpl::anyPendingClear() const {
    return pass_.clearDepth || pass_.clearStencil ||
           std::any_of(pass_.clearColor.begin(), pass_.clearColor.end(), [](bool b) { return b; });
}

void ContextImpl::beginPass() {
    if (pass_.open) {
        return;
    }
    for (const auto& c : pass_.colors) {
        if (c) {
            transition(c->texture()->native(), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        }
    }
    if (pass_.depth) {
        transition(pass_.depth->texture()->native(),
                   VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
    }
    flushBarriers();
    VkCommandBuffer cmd = core_->commandBuffer();

    std::array<VkRenderingAttachmentInfo, kRenderTargetSlots> colors{};
    std::uint32_t colorCount = 0;
    for (std::uint32_t i = 0; i < kRenderTargetSlots; ++i) {
        VkRenderingAttachmentInfo& a = colors[i];
        a.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
        if (!pass_.colors[i]) {
            continue;
        }
        colorCount = i + 1;
        a.imageView = pass_.colors[i]->native().view;
        a.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        a.loadOp = pass_.clearColor[i] ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
        a.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        a.clearValue.color = pass_.colorValue[i];
        pass_.clearColor[i] = false;
    }
    VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    VkRenderingAttachmentInfo stencil{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    const bool hasStencil = pass_.depth && formatInfo(pass_.depth->format()).stencil;
    if (pass_.depth) {
        depth.imageView = pass_.depth->native().view;
        depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        depth.loadOp = pass_.clearDepth ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
        depth.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        depth.clearValue.depthStencil = {pass_.depthValue, pass_.stencilValue};
        stencil = depth;
        // Depth and stencil load separately: clearing depth leaves stencil as it was.
        stencil.loadOp =
            pass_.clearStencil ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
        pass_.clearDepth = pass_.clearStencil = false;
    }
    VkRenderingInfo info{VK_STRUCTURE_TYPE_RENDERING_INFO};
    info.renderArea = {{0, 0}, pass_.extent};
    info.layerCount = 1;
    info.colorAttachmentCount = colorCount;
    info.pColorAttachments = colors.data();
    info.pDepthAttachment = pass_.depth ? &depth : nullptr;
    info.pStencilAttachment = hasStencil ? &stencil : nullptr;
    if (core_->cmdBeginLabel) {
        const View* first = pass_.colors[0] ? static_cast<const View*>(pass_.colors[0].get())
                                            : static_cast<const View*>(pass_.depth.get());
        const std::string& name = first ? first->texture()->debugName() : std::string();
        VkDebugUtilsLabelEXT label{VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT};
        label.pLabelName = name.empty() ? "pass" : name.c_str();
        core_->cmdBeginLabel(cmd, &label);
    }
    vkCmdBeginRendering(cmd, &info);
    pass_.open = true;
    ++counters.passes;
}

void ContextImpl::endPass() {
    if (!pass_.open && anyPendingClear()) {
        beginPass(); // a clear with no draw after it still has to happen
    }
    if (pass_.open) {
        VkCommandBuffer cmd = core_->commandBuffer();
        vkCmdEndRendering(cmd);
        if (core_->cmdEndLabel) {
            core_->cmdEndLabel(cmd);
        }
        pass_.open = false;
    }
    flushBarriers();
}

void ContextImpl::transition(TextureNative& t, VkImageLayout layout) {
    if (t.layout == layout) {
        return;
    }
    if (barrierCount_ == barriers_.size()) {
        flushBarriers();
    }
    VkImageMemoryBarrier2& b = barriers_[barrierCount_++];
    b = VkImageMemoryBarrier2{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    b.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    b.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
    b.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    b.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    b.oldLayout = t.layout;
    b.newLayout = layout;
    b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = t.image;
    b.subresourceRange = {t.aspects, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
    t.layout = layout;
}

void ContextImpl::flushBarriers() {
    if (barrierCount_ == 0) {
        return;
    }
    VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.imageMemoryBarrierCount = barrierCount_;
    dep.pImageMemoryBarriers = barriers_.data();
    vkCmdPipelineBarrier2(core_->commandBuffer(), &dep);
    barrierCount_ = 0;
}

PipelineBinding ContextImpl::bindPipeline(const PipelineKey& key, const ContextState& state) {
    const std::uint64_t before = core_->pipelines->created();
    const CachedPipeline p = core_->pipelines->graphics(key, state);
    counters.pipelinesCreated += core_->pipelines->created() - before;
    if (p.pipeline == VK_NULL_HANDLE) {
        reportError("could not create a pipeline for this draw (see the message above)");
        return {};
    }
    vkCmdBindPipeline(core_->commandBuffer(), VK_PIPELINE_BIND_POINT_GRAPHICS, p.pipeline);
    ++counters.pipelineBinds;
    layout_ = p.layout;
    bindPoint_ = VK_PIPELINE_BIND_POINT_GRAPHICS;
    return {true, p.layout->id, p.layout->push};
}

bool ContextImpl::ensureCurrent(Buffer& buffer) {
    BufferNative& n = buffer.native();
    if (buffer.getDesc().usage != Usage::Dynamic || n.currentSerial == core_->serial()) {
        return true;
    }
    // The slice belongs to an earlier frame whose region may be reused: copy the contents
    // into this frame's region.
    const auto offset = core_->ring.allocate(buffer.getDesc().byteWidth);
    if (!offset) {
        reportError("the upload ring is full: raise DeviceOptions::uploadRingBytesPerFrame");
        return false;
    }
    std::memcpy(core_->ring.cpuAddress(*offset), n.shadow.data(), n.shadow.size());
    n.current = core_->ringBuffer;
    n.currentOffset = *offset;
    n.currentSerial = core_->serial();
    counters.uploadBytes += n.shadow.size();
    return true;
}

void ContextImpl::writeConstantBuffer(std::uint32_t binding, Buffer* buffer) {
    VkDescriptorBufferInfo& info = bufferInfos_[writeCount_];
    // Unbound: Direct3D reads zeros. Not a null descriptor, which crashes lavapipe's draws.
    info = {core_->zeroBuffer, 0, Core::kZeroBufferBytes};
    if (buffer && ensureCurrent(*buffer)) {
        const BufferNative& n = buffer->native();
        const bool dynamic = buffer->getDesc().usage == Usage::Dynamic;
        info.buffer = dynamic ? n.current : n.buffer;
        info.offset = dynamic ? n.currentOffset : 0;
        info.range = buffer->getDesc().byteWidth;
    }
    VkWriteDescriptorSet& w = writes_[writeCount_++];
    w = VkWriteDescriptorSet{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    w.dstBinding = binding;
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    w.pBufferInfo = &info;
}

void ContextImpl::writeShaderResource(std::uint32_t binding, ShaderResourceView* view) {
    VkDescriptorImageInfo& info = imageInfos_[writeCount_];
    info = {VK_NULL_HANDLE, view ? view->native().view : VK_NULL_HANDLE,
            VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet& w = writes_[writeCount_++];
    w = VkWriteDescriptorSet{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    w.dstBinding = binding;
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    w.pImageInfo = &info;
}

void ContextImpl::writeSampler(std::uint32_t binding, SamplerState* sampler) {
    VkDescriptorImageInfo& info = imageInfos_[writeCount_];
    // Unbound: Direct3D's default sampler. (Every used binding is written: an unwritten
    // sampler crashes some drivers.)
    info = {sampler ? sampler->native().sampler : core_->defaultSampler, VK_NULL_HANDLE,
            VK_IMAGE_LAYOUT_UNDEFINED};
    VkWriteDescriptorSet& w = writes_[writeCount_++];
    w = VkWriteDescriptorSet{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    w.dstBinding = binding;
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
    w.pImageInfo = &info;
}

void ContextImpl::flushDescriptors() {
    if (writeCount_ == 0 || layout_ == nullptr) {
        writeCount_ = 0;
        return;
    }
    VkCommandBuffer cmd = core_->commandBuffer();
    if (layout_->push) {
        core_->cmdPushDescriptorSet(cmd, bindPoint_, layout_->pipeline, 0, writeCount_,
                                    writes_.data());
        ++counters.descriptorPushes;
    } else {
        VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        alloc.descriptorPool = core_->frame().descriptors;
        alloc.descriptorSetCount = 1;
        alloc.pSetLayouts = &layout_->set;
        VkDescriptorSet set = VK_NULL_HANDLE;
        if (failed(vkCheck(vkAllocateDescriptorSets(core_->device, &alloc, &set),
                           "vkAllocateDescriptorSets (per-frame pool)"))) {
            ++errors;
            writeCount_ = 0;
            return;
        }
        for (std::uint32_t i = 0; i < writeCount_; ++i) {
            writes_[i].dstSet = set;
        }
        vkUpdateDescriptorSets(core_->device, writeCount_, writes_.data(), 0, nullptr);
        vkCmdBindDescriptorSets(cmd, bindPoint_, layout_->pipeline, 0, 1, &set, 0, nullptr);
        ++counters.descriptorSets;
    }
    writeCount_ = 0;
}

void ContextImpl::bindVertexBuffers(const InputAssemblerState& ia) {
    std::array<VkBuffer, kVertexBufferSlots> buffers{};
    std::array<VkDeviceSize, kVertexBufferSlots> offsets{};
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < kVertexBufferSlots; ++i) {
        const VertexBufferBinding& vb = ia.vertexBuffers[i];
        if (!vb.buffer || !ensureCurrent(*vb.buffer)) {
            continue; // a null buffer reads zeros (robustness2)
        }
        const BufferNative& n = vb.buffer->native();
        const bool dynamic = vb.buffer->getDesc().usage == Usage::Dynamic;
        buffers[i] = dynamic ? n.current : n.buffer;
        offsets[i] = (dynamic ? n.currentOffset : 0) + vb.offset;
        count = i + 1;
    }
    if (count > 0) {
        vkCmdBindVertexBuffers(core_->commandBuffer(), 0, count, buffers.data(), offsets.data());
    }
}

void ContextImpl::bindIndexBuffer(const InputAssemblerState& ia) {
    Buffer& buffer = *ia.indexBuffer;
    if (!ensureCurrent(buffer)) {
        return;
    }
    const BufferNative& n = buffer.native();
    const bool dynamic = buffer.getDesc().usage == Usage::Dynamic;
    vkCmdBindIndexBuffer(core_->commandBuffer(), dynamic ? n.current : n.buffer,
                         (dynamic ? n.currentOffset : 0) + ia.indexOffset,
                         ia.indexFormat == Format::R16_UINT ? VK_INDEX_TYPE_UINT16
                                                            : VK_INDEX_TYPE_UINT32);
}

void ContextImpl::setViewport(const Viewport& v) {
    // Negative height: Direct3D's y-up clip space with row 0 at the top.
    const VkViewport vk{v.topLeftX, v.topLeftY + v.height, v.width, -v.height, v.minDepth,
                        v.maxDepth};
    vkCmdSetViewport(core_->commandBuffer(), 0, 1, &vk);
}

void ContextImpl::setScissor(const Rect& r) {
    const std::int32_t left = std::max(0, r.left);
    const std::int32_t top = std::max(0, r.top);
    const VkRect2D vk{{left, top},
                      {static_cast<std::uint32_t>(std::max(0, r.right - left)),
                       static_cast<std::uint32_t>(std::max(0, r.bottom - top))}};
    vkCmdSetScissor(core_->commandBuffer(), 0, 1, &vk);
}

void ContextImpl::setStencilRef(std::uint32_t reference) {
    vkCmdSetStencilReference(core_->commandBuffer(), VK_STENCIL_FACE_FRONT_AND_BACK, reference);
}

void ContextImpl::setBlendFactor(const std::array<float, 4>& factor) {
    vkCmdSetBlendConstants(core_->commandBuffer(), factor.data());
}

// ---- Clears ---------------------------------------------------------------------------------

int ContextImpl::attachmentIndex(const RenderTargetView* view) const {
    for (std::uint32_t i = 0; i < kRenderTargetSlots; ++i) {
        if (pass_.colors[i].get() == view) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void ContextImpl::clearRenderTarget(RenderTargetView* view, const float color[4]) {
    if (view == nullptr) {
        return;
    }
    syncRenderTargets();
    const VkClearColorValue value{{color[0], color[1], color[2], color[3]}};
    const int index = attachmentIndex(view);
    if (index >= 0 && pass_.open) {
        VkClearAttachment a{VK_IMAGE_ASPECT_COLOR_BIT, static_cast<std::uint32_t>(index), {}};
        a.clearValue.color = value;
        const VkClearRect rect{{{0, 0}, pass_.extent}, 0, 1};
        vkCmdClearAttachments(core_->commandBuffer(), 1, &a, 1, &rect);
        return;
    }
    if (index >= 0) {
        pass_.clearColor[index] = true; // folded into the pass's load operation
        pass_.colorValue[index] = value;
        return;
    }
    endPass();
    TextureNative& t = view->texture()->native();
    transition(t, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    flushBarriers();
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, view->firstMip(), 1, 0, 1};
    vkCmdClearColorImage(core_->commandBuffer(), t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                         &value, 1, &range);
}

void ContextImpl::clearDepthStencil(DepthStencilView* view, ClearFlag flags, float depth,
                                    std::uint8_t stencil) {
    if (view == nullptr) {
        return;
    }
    syncRenderTargets();
    const bool hasStencil = formatInfo(view->format()).stencil;
    const bool clearDepth = has(flags, ClearFlag::Depth);
    const bool clearStencil = has(flags, ClearFlag::Stencil) && hasStencil;
    VkImageAspectFlags aspects = (clearDepth ? VK_IMAGE_ASPECT_DEPTH_BIT : 0) |
                                 (clearStencil ? VK_IMAGE_ASPECT_STENCIL_BIT : 0);
    if (aspects == 0) {
        return;
    }
    if (pass_.depth.get() == view && pass_.open) {
        VkClearAttachment a{aspects, 0, {}};
        a.clearValue.depthStencil = {depth, stencil};
        const VkClearRect rect{{{0, 0}, pass_.extent}, 0, 1};
        vkCmdClearAttachments(core_->commandBuffer(), 1, &a, 1, &rect);
        return;
    }
    if (pass_.depth.get() == view) {
        if (clearDepth) {
            pass_.clearDepth = true;
            pass_.depthValue = depth;
        }
        if (clearStencil) {
            pass_.clearStencil = true;
            pass_.stencilValue = stencil;
        }
        return;
    }
    endPass();
    TextureNative& t = view->texture()->native();
    if (t.layout == VK_IMAGE_LAYOUT_UNDEFINED && !clearStencil && hasStencil) {
        // Keep the stencil defined: a never-written image is all zeros to Direct3D.
        aspects |= VK_IMAGE_ASPECT_STENCIL_BIT;
        stencil = 0;
    }
    transition(t, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    flushBarriers();
    const VkClearDepthStencilValue value{depth, stencil};
    const VkImageSubresourceRange range{aspects, view->firstMip(), 1, 0, 1};
    vkCmdClearDepthStencilImage(core_->commandBuffer(), t.image,
                                VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &value, 1, &range);
}

// ---- Maps -----------------------------------------------------------------------------------

Result ContextImpl::map(Buffer* buffer, Map type, MappedSubresource* out) {
    if (buffer == nullptr || out == nullptr) {
        return Result::InvalidArg;
    }
    BufferNative& n = buffer->native();
    const BufferDesc& desc = buffer->getDesc();
    if (desc.usage != Usage::Dynamic) {
        reportError("map: only dynamic buffers can be mapped by this layer");
        return Result::Unsupported;
    }
    if (type == Map::WriteDiscard) {
        // Renaming: a fresh slice; draws recorded earlier keep reading the old one.
        const auto offset = core_->ring.allocate(desc.byteWidth);
        if (!offset) {
            reportError("map: the upload ring is full for this frame (raise "
                        "DeviceOptions::uploadRingBytesPerFrame)");
            return Result::OutOfMemory;
        }
        n.current = core_->ringBuffer;
        n.currentOffset = *offset;
        n.currentSerial = core_->serial();
        tracker_.bufferRenamed(buffer);
        counters.uploadBytes += desc.byteWidth;
    } else if (type == Map::WriteNoOverwrite) {
        if (!ensureCurrent(*buffer)) {
            return Result::OutOfMemory;
        }
    } else {
        reportError("map: dynamic buffers take write-discard or write-no-overwrite only");
        return Result::Unsupported;
    }
    n.mapped = true;
    out->data = core_->ring.cpuAddress(n.currentOffset);
    out->rowPitch = desc.byteWidth;
    out->depthPitch = desc.byteWidth;
    return Result::Ok;
}

void ContextImpl::unmap(Buffer* buffer) {
    if (buffer == nullptr || !buffer->native().mapped) {
        return;
    }
    BufferNative& n = buffer->native();
    // Keep the contents for later frames, whose ring regions are not this one.
    std::memcpy(n.shadow.data(), core_->ring.cpuAddress(n.currentOffset), n.shadow.size());
    n.mapped = false;
}

// ---- Draws and dispatch ---------------------------------------------------------------------

void ContextImpl::draw(std::uint32_t count, std::uint32_t instances, std::uint32_t first,
                       std::int32_t baseVertex, std::uint32_t firstInstance, bool indexed) {
    const OutputMergerState& om = tracker_.state().om;
    if (!om.depthStencil && std::none_of(om.renderTargets.begin(), om.renderTargets.end(),
                                         [](const auto& rtv) { return bool(rtv); })) {
        reportError("draw without a render target or depth-stencil target");
        return;
    }
    if (!tracker_.commitForDraw(*this, indexed)) {
        return;
    }
    VkCommandBuffer cmd = core_->commandBuffer();
    if (indexed) {
        vkCmdDrawIndexed(cmd, count, instances, first, baseVertex, firstInstance);
    } else {
        vkCmdDraw(cmd, count, instances, first, firstInstance);
    }
    ++counters.draws;
}

void ContextImpl::dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    const StageState& cs = tracker_.state().stages[static_cast<std::size_t>(ShaderStage::Compute)];
    if (!cs.shader) {
        reportError("dispatch without a compute program");
        return;
    }
    endPass();
    for (std::uint32_t bits = cs.shader->reflection().shaderResources; bits; bits &= bits - 1) {
        if (ShaderResourceView* v = cs.shaderResources[std::countr_zero(bits)].get()) {
            useShaderResource(*v);
        }
    }
    flushBarriers();
    const CachedPipeline p = core_->pipelines->compute(*cs.shader);
    if (p.pipeline == VK_NULL_HANDLE) {
        reportError("could not create the compute pipeline");
        return;
    }
    VkCommandBuffer cmd = core_->commandBuffer();
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, p.pipeline);
    ++counters.pipelineBinds;
    layout_ = p.layout;
    bindPoint_ = VK_PIPELINE_BIND_POINT_COMPUTE;
    tracker_.commitStage(*this, ShaderStage::Compute, true);
    flushDescriptors();
    vkCmdDispatch(cmd, x, y, z);
    ++counters.dispatches;
    // The graphics pipeline and its descriptors must be bound again for the next draw.
    bindPoint_ = VK_PIPELINE_BIND_POINT_GRAPHICS;
    layout_ = nullptr;
    tracker_.markAllDirty();
}

// ---- Submission and read-back ---------------------------------------------------------------

Result ContextImpl::submit(const SubmitSync& sync) {
    endPass();
    const Result r = core_->submitFrame(sync);
    tracker_.markAllDirty();
    lastCounters = counters;
    counters = FrameCounters{};
    return r;
}

Result ContextImpl::readTexture(Texture2D* texture, std::uint32_t mip, ReadAspect aspect,
                                TextureReadback* out) {
    if (texture == nullptr || out == nullptr || mip >= texture->native().mipLevels) {
        return Result::InvalidArg;
    }
    const Format format = texture->getDesc().format;
    const FormatInfo& info = formatInfo(format);
    if (info.blockSize != 1) {
        reportError("readTexture: compressed textures cannot be read back");
        return Result::Unsupported;
    }
    const VkExtent2D extent = mipExtent(*texture, mip);
    VkImageAspectFlags vkAspect = VK_IMAGE_ASPECT_COLOR_BIT;
    std::uint32_t bytesPerPixel = info.blockBytes;
    if (aspect != ReadAspect::Color) {
        if (!info.depth || (aspect == ReadAspect::Stencil && !info.stencil)) {
            return Result::InvalidArg;
        }
        vkAspect =
            aspect == ReadAspect::Depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_STENCIL_BIT;
        const VkFormat vk = core_->vkFormat(format);
        bytesPerPixel = aspect == ReadAspect::Stencil ? 1 : (vk == VK_FORMAT_D16_UNORM) ? 2 : 4;
    }
    const VkDeviceSize size = VkDeviceSize(extent.width) * extent.height * bytesPerPixel;

    VkBufferCreateInfo bi{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bi.size = size;
    bi.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    VkBuffer staging = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    Result r = vkCheck(vkCreateBuffer(core_->device, &bi, nullptr, &staging),
                       "vkCreateBuffer (read-back)");
    if (failed(r)) {
        return r;
    }
    VkMemoryRequirements req{};
    vkGetBufferMemoryRequirements(core_->device, staging, &req);
    r = core_->allocate(req,
                        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                        memory, "vkAllocateMemory (read-back)");
    if (succeeded(r)) {
        vkBindBufferMemory(core_->device, staging, memory, 0);
        endPass();
        TextureNative& t = texture->native();
        transition(t, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        flushBarriers();
        VkBufferImageCopy copy{};
        copy.imageSubresource = {vkAspect, mip, 0, 1};
        copy.imageExtent = {extent.width, extent.height, 1};
        vkCmdCopyImageToBuffer(core_->commandBuffer(), t.image,
                               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, staging, 1, &copy);
        r = submit();
        core_->waitIdle();
        void* mapped = nullptr;
        if (succeeded(r)) {
            r = vkCheck(vkMapMemory(core_->device, memory, 0, size, 0, &mapped),
                        "vkMapMemory (read-back)");
        }
        if (succeeded(r)) {
            out->width = extent.width;
            out->height = extent.height;
            out->format = format;
            out->bytesPerPixel = bytesPerPixel;
            out->bytes.assign(static_cast<std::uint8_t*>(mapped),
                              static_cast<std::uint8_t*>(mapped) + size);
            if (aspect == ReadAspect::Depth &&
                core_->vkFormat(format) == VK_FORMAT_D24_UNORM_S8_UINT) {
                // 24-bit depth arrives in the low bits of each word: make it a float.
                for (std::size_t i = 0; i + 4 <= out->bytes.size(); i += 4) {
                    std::uint32_t word = 0;
                    std::memcpy(&word, &out->bytes[i], 4);
                    const float value = float(word & 0xffffffu) / float(0xffffff);
                    std::memcpy(&out->bytes[i], &value, 4);
                }
            }
            if (aspect == ReadAspect::Depth && core_->vkFormat(format) == VK_FORMAT_D16_UNORM) {
                std::vector<std::uint8_t> floats(size * 2);
                for (std::size_t i = 0; i < size / 2; ++i) {
                    std::uint16_t v = 0;
                    std::memcpy(&v, &out->bytes[i * 2], 2);
                    const float value = float(v) / 65535.0f;
                    std::memcpy(&floats[i * 4], &value, 4);
                }
                out->bytes = std::move(floats);
                out->bytesPerPixel = 4;
            }
            out->format = aspect == ReadAspect::Color   ? format
                          : aspect == ReadAspect::Depth ? Format::D32_FLOAT
                                                        : Format::R8_UNORM;
        }
    }
    vkDestroyBuffer(core_->device, staging, nullptr);
    vkFreeMemory(core_->device, memory, nullptr);
    return r;
}

} // namespace gpu::detail
