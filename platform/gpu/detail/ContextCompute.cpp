// The context's Vulkan half for unordered access and buffer views: their descriptors, buffer
// barriers and counter writes (as the pass tracker decides them), indirect draws and
// dispatches, structure counts and buffer read-back.

#include <cstring>

#include "platform/gpu/detail/ContextImpl.h"

namespace gpu::detail {

namespace {

// Where the GPU reads a buffer: a dynamic buffer's current slice of the upload ring, or the
// buffer itself.
VkDescriptorBufferInfo currentRange(const Buffer& buffer) {
    const BufferNative& n = buffer.native();
    if (buffer.getDesc().usage == Usage::Dynamic) {
        // A dynamic buffer's slice changes when it is renamed, so take this range after
        // ensureCurrent and use it at once; a range kept across a map can point at old contents.
        return {n.dynamic.buffer(), n.dynamic.offset(), buffer.getDesc().byteWidth};
    }
    return {n.buffer, 0, buffer.getDesc().byteWidth};
}

} // namespace

// ---- Descriptors ----------------------------------------------------------------------------

bool ContextImpl::storageRange(const View* view, VkDescriptorBufferInfo& info) {
    // Unbound: a null descriptor (robustness2): reads give zeros, writes are dropped.
    info = {VK_NULL_HANDLE, 0, VK_WHOLE_SIZE};
    if (view == nullptr) {
        return true;
    }
    Buffer& buffer = *view->buffer();
    if (!ensureCurrent(buffer)) {
        // Descriptors already collected for this call are dropped, so the next draw or dispatch
        // does not start with leftovers in its list.
        writeCount_ = 0;
        return false;
    }
    const VkDescriptorBufferInfo whole = currentRange(buffer);
    // The view's offset counts from the start of the buffer's contents, not of the VkBuffer: a
    // view at byte 256 of a slice at 4096 binds offset 4352.
    info = {whole.buffer, whole.offset + view->byteOffset(), view->byteSize()};
    return true;
}

bool ContextImpl::writeUnorderedAccess(std::uint32_t binding, UnorderedAccessView* view,
                                       ResourceKind kind) {
    return writeView(binding, view, kind, true);
}

void ContextImpl::writeUavCounter(std::uint32_t binding, UnorderedAccessView* view) {
    // The slot has to be picked before nextWrite raises writeCount_, so that the info and the
    // write pointing to it share one index and no later write reuses the slot before the flush.
    VkDescriptorBufferInfo& info = bufferInfos_[writeCount_];
    info = {VK_NULL_HANDLE, 0, VK_WHOLE_SIZE};
    if (view) {
        info = {view->native().counter.tracked.buffer, 0, 4};
    }
    nextWrite(binding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER).pBufferInfo = &info;
}

// ---- Barriers and counters (as the PassTracker decides them) --------------------------------

void ContextImpl::bufferBarriers(const std::vector<BufferBarrier>& list) {
    // The member list is refilled on each call, and its entries need to live only until
    // pipelineBarrier2 has recorded them. One dependency carries the whole list, so the barriers
    // go out in a single command.
    bufferBarriers_.clear();
    for (const BufferBarrier& b : list) {
        bufferBarriers_.push_back(bufferBarrier(b));
    }
    VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dependency.bufferMemoryBarrierCount = static_cast<std::uint32_t>(bufferBarriers_.size());
    dependency.pBufferMemoryBarriers = bufferBarriers_.data();
    core_->commands().pipelineBarrier2(core_->frames().commandBuffer(), &dependency);
}

// A fill is a transfer write that Vulkan allows only outside rendering, so the pass must have
// ended and earlier uses of the counter must have been ordered before this is called.
void ContextImpl::writeCounter(TrackedBuffer& counter, std::uint32_t value) {
    vkCmdFillBuffer(core_->frames().commandBuffer(), counter.buffer, 0, 4, value);
}

// ---- Indirect calls -------------------------------------------------------------------------

bool ContextImpl::checkIndirect(const Buffer* args, std::uint32_t offset, std::uint32_t bytes,
                                const char* call) {
    // The tests run from the null check onwards because the later ones read the buffer's
    // description; the first that fails gives the reason reported.
    const char* why = nullptr;
    if (args == nullptr) {
        why = "no argument buffer";
    } else if ((args->getDesc().miscFlags & ResourceMisc::DrawIndirectArgs) == 0) {
        // The sum is made in 64 bits: an offset of 0xFFFFFFFC plus 16 bytes would wrap to 12 in 32
        // bits and pass for a range inside the buffer.
        why = "the argument buffer lacks ResourceMisc::DrawIndirectArgs";
    } else if (offset % 4 != 0 || std::uint64_t(offset) + bytes > args->getDesc().byteWidth) {
        why = "the arguments' offset is not a multiple of 4 or runs past the buffer's end";
    }
    if (why != nullptr) {
        const std::string message = std::string(call) + ": " + why;
        reportError(ErrorCode::IndirectArgsInvalid, message.c_str());
        return false;
    }
    return true;
}

void ContextImpl::drawIndirect(Buffer* args, std::uint32_t offset, bool indexed) {
    const std::uint32_t bytes =
        indexed ? sizeof(VkDrawIndexedIndirectCommand) : sizeof(VkDrawIndirectCommand);
    // The order matters: checkIndirect rejects a null args before it is dereferenced, and
    // ensureCurrent gives a dynamic buffer its slice before the range is read below. If one step
    // fails, nothing is drawn or counted.
    if (!recording() ||
        !checkIndirect(args, offset, bytes,
                       indexed ? "drawIndexedInstancedIndirect" : "drawInstancedIndirect") ||
        !hasTarget() || !ensureCurrent(*args) || !tracker_.commitForDraw(*this, indexed, args)) {
        return;
    }
    const VkDescriptorBufferInfo range = currentRange(*args);
    VkCommandBuffer cmd = core_->frames().commandBuffer();
    if (indexed) {
        // One set of arguments is read, so the stride of 0 is never used.
        vkCmdDrawIndexedIndirect(cmd, range.buffer, range.offset + offset, 1, 0);
    } else {
        vkCmdDrawIndirect(cmd, range.buffer, range.offset + offset, 1, 0);
    }
    ++counters.draws;
}

void ContextImpl::dispatchIndirect(Buffer* args, std::uint32_t offset) {
    // There is no recording() test here because bindCompute starts with one; bad arguments are
    // therefore reported even when the frame cannot record.
    if (!checkIndirect(args, offset, sizeof(VkDispatchIndirectCommand), "dispatchIndirect") ||
        !ensureCurrent(*args) || !bindCompute(args)) {
        return;
    }
    const VkDescriptorBufferInfo range = currentRange(*args);
    vkCmdDispatchIndirect(core_->frames().commandBuffer(), range.buffer, range.offset + offset);
    ++counters.dispatches;
}

// ---- Structure counts and read-back ---------------------------------------------------------

void ContextImpl::copyStructureCount(Buffer* destination, std::uint32_t offset,
                                     UnorderedAccessView* source) {
    // The tests for null come first, as the rest read through both pointers. The end of the 4
    // bytes is computed in 64 bits so that a large offset cannot wrap round.
    const bool ok = destination && source && source->hasCounter() &&
                    destination->getDesc().usage == Usage::Default && offset % 4 == 0 &&
                    std::uint64_t(offset) + 4 <= destination->getDesc().byteWidth;
    if (!ok) {
        reportError(ErrorCode::StructureCountRefused,
                    "copyStructureCount needs a view with a counter and 4 aligned bytes of a "
                    "default-usage buffer");
        return;
    }
    if (!recording()) {
        return;
    }
    UavCounter& counter = source->native().counter;
    // Copies are not allowed inside rendering, so the pass ends first. Both uses are then declared
    // before the single flush, which puts the barriers for the counter and the destination ahead
    // of the copy.
    passes().endPass(*this);
    passes().writeCounter(counter, *this); // an initial count asked for comes first
    passes().useBuffer(counter.tracked, BufferUse::CopySrc, *this);
    passes().useBuffer(destination->native().tracked, BufferUse::CopyDst, *this);
    passes().flushBarriers(*this);
    const VkBufferCopy copy{0, offset, 4};
    vkCmdCopyBuffer(core_->frames().commandBuffer(), counter.tracked.buffer,
                    destination->native().buffer, 1, &copy);
}

Result ContextImpl::readBuffer(Buffer* buffer, std::vector<std::uint8_t>* out) {
    if (buffer == nullptr || out == nullptr) {
        return Result::InvalidArg;
    }
    if (buffer->getDesc().usage == Usage::Dynamic) {
        reportError(ErrorCode::ReadbackUnsupported,
                    "readBuffer: a dynamic buffer's contents are the CPU's own");
        return Result::Unsupported;
    }
    if (!recording()) {
        return Result::Fail; // reported when the frame's commands could not be begun
    }
    const VkDeviceSize size = buffer->getDesc().byteWidth;
    // The host buffer is made before the pass is ended, so a failed allocation returns with the
    // pass untouched and no copy recorded.
    HostBuffer host;
    Result r =
        HostBuffer::create(*core_, size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, "read-back", host);
    if (failed(r)) {
        return r;
    }
    passes().endPass(*this);
    passes().useBuffer(buffer->native().tracked, BufferUse::CopySrc, *this);
    passes().flushBarriers(*this);
    const VkBufferCopy copy{0, 0, size};
    vkCmdCopyBuffer(core_->frames().commandBuffer(), buffer->native().buffer, host.buffer(), 1,
                    &copy);
    // The frame so far goes with the copy, as with readTexture.
    ++counters.readbackSubmits;
    r = submit();
    // The wait comes before any return, even after a failed submit, because host is destroyed on
    // leaving and the GPU must be done with it. It also makes the copied bytes ready to read
    // below.
    const Result waited = core_->frames().waitIdle();
    if (failed(r) || failed(waited)) {
        return failed(r) ? r : waited;
    }
    out->assign(host.mapped(), host.mapped() + size);
    return Result::Ok;
}

} // namespace gpu::detail
