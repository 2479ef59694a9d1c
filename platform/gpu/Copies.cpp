// The immediate context's copies: updateSubresource, copyResource, copySubresourceRegion,
// resolveSubresource and generateMips. Each is checked as Direct3D checks it (a refusal is
// logged and counted as CopyRefused, and nothing happens) and recorded in order with the
// draws: a texture is ordered by the pass tracker like any other use; a buffer write is
// fenced by one memory barrier on each side, since buffers carry no tracked state.
//
// Sections: the context's calls, helpers, buffers, textures, resolve and mips.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu/Context.h"
#include "platform/gpu/detail/ContextImpl.h"
#include "platform/gpu/detail/Formats.h"

namespace gpu {

// ---- The context's calls --------------------------------------------------------------------

void DeviceContext::updateSubresource(Buffer* dst, std::uint32_t dstSubresource, const Box* dstBox,
                                      const void* data, std::uint32_t, std::uint32_t) {
    // A buffer is one row of bytes, so both pitches go unnamed and unused here. The byte count
    // comes from the box's left and right alone.
    impl_->updateBuffer(dst, dstSubresource, dstBox, data);
}
void DeviceContext::updateSubresource(Texture2D* dst, std::uint32_t dstSubresource,
                                      const Box* dstBox, const void* data, std::uint32_t rowPitch,
                                      std::uint32_t) {
    // The depth pitch is dropped because a box on a Texture2D is one slice deep. The row pitch
    // goes on, and a value of 0 there means rows packed end to end.
    impl_->updateTexture(dst, dstSubresource, dstBox, data, rowPitch);
}
void DeviceContext::copyResource(Buffer* dst, Buffer* src) {
    impl_->copyWholeBuffer(dst, src);
}
void DeviceContext::copyResource(Texture2D* dst, Texture2D* src) {
    impl_->copyWholeTexture(dst, src);
}
void DeviceContext::copySubresourceRegion(Buffer* dst, std::uint32_t dstSubresource,
                                          std::uint32_t dstX, std::uint32_t, std::uint32_t,
                                          Buffer* src, std::uint32_t srcSubresource,
                                          const Box* srcBox) {
    // Only dstX places the range, as a buffer has no second or third dimension; the y and z
    // arguments are ignored rather than refused.
    impl_->copyBuffer(dst, dstSubresource, dstX, src, srcSubresource, srcBox);
}
void DeviceContext::copySubresourceRegion(Texture2D* dst, std::uint32_t dstSubresource,
                                          std::uint32_t dstX, std::uint32_t dstY,
                                          std::uint32_t dstZ, Texture2D* src,
                                          std::uint32_t srcSubresource, const Box* srcBox) {
    // dstZ is passed on, unlike in the buffer overload, so that copyTexture can refuse any value
    // but 0.
    impl_->copyTexture(dst, dstSubresource, dstX, dstY, dstZ, src, srcSubresource, srcBox);
}
void DeviceContext::resolveSubresource(Texture2D* dst, std::uint32_t dstSubresource, Texture2D* src,
                                       std::uint32_t srcSubresource, Format format) {
    impl_->resolve(dst, dstSubresource, src, srcSubresource, format);
}
void DeviceContext::generateMips(ShaderResourceView* view) {
    impl_->generateMips(view);
}

namespace detail {

// ---- Helpers --------------------------------------------------------------------------------

namespace {

// The stages that a barrier around a buffer copy waits for and holds back. The list is wide
// because nothing here knows how a buffer was last used or will be used next. If buffers come to
// be used in another stage, it must be added here, or that use is not ordered against copies.
constexpr VkPipelineStageFlags2 kBufferStages =
    VK_PIPELINE_STAGE_2_VERTEX_ATTRIBUTE_INPUT_BIT | VK_PIPELINE_STAGE_2_INDEX_INPUT_BIT |
    VK_PIPELINE_STAGE_2_DRAW_INDIRECT_BIT | VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT |
    VK_PIPELINE_STAGE_2_TESSELLATION_CONTROL_SHADER_BIT |
    VK_PIPELINE_STAGE_2_TESSELLATION_EVALUATION_SHADER_BIT |
    VK_PIPELINE_STAGE_2_GEOMETRY_SHADER_BIT | VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT |
    VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
// Used only on the receiving side of the barrier after a copy. Reads never appear as a source
// access, because a read leaves nothing to make available.
constexpr VkAccessFlags2 kBufferReads =
    VK_ACCESS_2_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_2_INDEX_READ_BIT |
    VK_ACCESS_2_INDIRECT_COMMAND_READ_BIT | VK_ACCESS_2_UNIFORM_READ_BIT |
    VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_TRANSFER_READ_BIT;
constexpr VkAccessFlags2 kBufferWrites =
    VK_ACCESS_2_TRANSFER_WRITE_BIT | VK_ACCESS_2_SHADER_WRITE_BIT;

// A texel rectangle of one subresource.
struct Region {
    // Counted in texels of the subresource's own mip level, also for block-compressed formats,
    // with x and y at the top left.
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
};

// The mip level and array slice of a subresource index; false past the last one.
bool split(const Texture2DDesc& d, std::uint32_t subresource, std::uint32_t& mip,
           std::uint32_t& slice) {
    // Subresources run through all mips of slice 0, then those of slice 1. With 4 mip levels,
    // index 6 gives mip 6 % 4 = 2 and slice 6 / 4 = 1, which is refused when the array has one
    // slice. The remainder keeps mip in range, so only the slice needs a test. mipLevels must not
    // be 0.
    mip = subresource % d.mipLevels;
    slice = subresource / d.mipLevels;
    return slice < d.arraySize;
}

// The box as a region inside `extent` (null: all of it); false when it is empty, reaches
// outside, or is not one slice deep.
bool boxRegion(const Box* box, VkExtent2D extent, Region& out) {
    if (box == nullptr) {
        out = {0, 0, extent.width, extent.height};
        return true;
    }
    // Testing left < right and top < bottom first keeps the subtractions below from wrapping, and
    // together with the tests on right and bottom it also proves left and top inside. In a 64x32
    // level, a box from 16 to 48 across and 0 to 32 down becomes {16, 0, 32, 32}.
    if (box->left >= box->right || box->top >= box->bottom || box->right > extent.width ||
        box->bottom > extent.height || box->front != 0 || box->back != 1) {
        return false;
    }
    out = {box->left, box->top, box->right - box->left, box->bottom - box->top};
    return true;
}

// Block-compressed regions start on a block and end on one or at the subresource's edge.
bool blockAligned(Format format, const Region& r, VkExtent2D extent) {
    // With a block size of 1 every test passes. With 4x4 blocks in a level 10 texels wide, x = 8
    // and width = 2 pass because 8 + 2 reaches the edge, while x = 4 and width = 2 fail. The sums
    // are 32-bit, so callers check that the region lies inside the extent before calling.
    const std::uint32_t b = formatLayout(format).blockSize;
    return r.x % b == 0 && r.y % b == 0 && (r.width % b == 0 || r.x + r.width == extent.width) &&
           (r.height % b == 0 || r.y + r.height == extent.height);
}

// Formats a copy may go between: the same, or colour formats with the same texel size.
bool copyCompatible(Format a, Format b) {
    // An image copy moves raw bytes, so different colour formats may mix when their texels are
    // equally large. The block size must match too: an 8-byte 4x4 block and an 8-byte single texel
    // hold the same bytes, but one width and height could not describe both sides. A depth format
    // pairs only with itself.
    const FormatLayout& la = formatLayout(a);
    const FormatLayout& lb = formatLayout(b);
    return a == b || (!la.depth && !lb.depth && la.blockBytes == lb.blockBytes &&
                      la.blockSize == lb.blockSize);
}

// The one usage test for the destinations of updates, copies and resolves, so a new usage is
// refused until it is allowed here. Sources are not tested: copyBuffer may read a dynamic or an
// immutable buffer.
bool writable(Usage usage) {
    return usage == Usage::Default;
}

} // namespace

// The result is always false. Callers here ignore it and return by themselves, so each refusal
// must come before anything is staged or recorded.
bool ContextImpl::refuse(const char* call, const char* why) {
    const std::string message = std::string(call) + ": " + why;
    reportError(ErrorCode::CopyRefused, message.c_str());
    return false;
}

// Called in pairs around one vkCmdCopyBuffer, after the open pass has been ended. The barrier
// names no buffer and so covers them all, which is why the same call serves source and destination
// alike.
void ContextImpl::bufferWriteBarrier(bool before) {
    VkMemoryBarrier2 b{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
    if (before) {
        // Earlier reads finish, earlier writes are made available, before the copy writes.
        b.srcStageMask = kBufferStages;
        // Only writes are listed. For earlier reads the stage mask is enough: the copy then waits
        // for them and cannot overwrite data still being read.
        b.srcAccessMask = kBufferWrites;
        b.dstStageMask = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
        // The read bit is for the copy's source, which a shader or an earlier copy may have just
        // written.
        b.dstAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT | VK_ACCESS_2_TRANSFER_READ_BIT;
    } else {
        b.srcStageMask = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
        b.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
        b.dstStageMask = kBufferStages;
        // Writes are included beside reads, so a later shader write or copy into the same buffer
        // also lands after this one.
        b.dstAccessMask = kBufferReads | kBufferWrites;
    }
    VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dependency.memoryBarrierCount = 1;
    dependency.pMemoryBarriers = &b;
    core_->commands().pipelineBarrier2(core_->frames().commandBuffer(), &dependency);
}

// Reserves `size` bytes in this frame's upload ring and returns where the CPU writes them;
// `buffer` and `offset` say where the GPU reads the same bytes. The caller fills them before
// recording its copy. On null the two outputs are left as they were and the caller must stop. A
// full ring is reported, a frame that is not recording is passed over silently.
std::uint8_t* ContextImpl::stage(std::uint64_t size, VkBuffer& buffer, VkDeviceSize& offset) {
    if (!recording()) {
        return nullptr; // the update is skipped with the rest of the frame
    }
    DynamicContents slice;
    if (!core_->uploads().rename(slice, size)) {
        reportError(ErrorCode::UploadRingFull,
                    "an update found no room in this frame's upload ring (raise "
                    "DeviceOptions::uploadRingBytesPerFrame)");
        return nullptr;
    }
    // Counted only once the space is held, so updates that failed do not add to the total.
    counters.uploadBytes += size;
    buffer = slice.buffer();
    offset = slice.offset();
    return core_->uploads().cpuAddress(slice);
}

// ---- Buffers --------------------------------------------------------------------------------

void ContextImpl::updateBuffer(Buffer* dst, std::uint32_t subresource, const Box* box,
                               const void* data) {
    constexpr const char* call = "updateSubresource";
    // The null tests stand first because everything after them reads the buffer's description.
    if (dst == nullptr || data == nullptr || subresource != 0) {
        refuse(call, "no buffer, no data, or a subresource other than 0");
        return;
    }
    const std::uint32_t width = dst->getDesc().byteWidth;
    // Without a box the range is the whole buffer. With one, only left and right are read, in
    // bytes; top, bottom, front and back have no effect.
    const std::uint32_t left = box ? box->left : 0;
    const std::uint32_t right = box ? box->right : width;
    // In a buffer of 256 bytes, a box from 64 to 128 writes 64 bytes at offset 64, and one from
    // 200 to 300 is refused. Since left < right is required, right - left cannot wrap below.
    if (!writable(dst->getDesc().usage) || left >= right || right > width) {
        refuse(call, "the buffer is not of default usage, or the box is empty or outside it");
        return;
    }
    VkBuffer staging = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    // Staging comes before the pass is ended, so an update that finds no room leaves the open pass
    // undisturbed.
    std::uint8_t* cpu = stage(right - left, staging, offset);
    if (cpu == nullptr) {
        return;
    }
    // `data` points at the first byte of the box, not of the buffer. The bytes are copied now, so
    // the caller may reuse its memory as soon as the call returns.
    std::memcpy(cpu, data, right - left);
    // Vulkan does not allow a buffer copy inside rendering, so the pass must end before the
    // barriers and the copy are recorded.
    passes().endPass(*this);
    bufferWriteBarrier(true);
    const VkBufferCopy copy{offset, left, right - left};
    vkCmdCopyBuffer(core_->frames().commandBuffer(), staging, dst->native().buffer, 1, &copy);
    bufferWriteBarrier(false);
}

void ContextImpl::copyBuffer(Buffer* dst, std::uint32_t dstSubresource, std::uint32_t dstX,
                             Buffer* src, std::uint32_t srcSubresource, const Box* srcBox) {
    constexpr const char* call = "copySubresourceRegion";
    if (dst == nullptr || src == nullptr || dstSubresource != 0 || srcSubresource != 0) {
        refuse(call, "no buffer, or a subresource other than 0");
        return;
    }
    // Held in 64 bits so that dstX + size cannot wrap around and slip past the bounds test. If
    // left exceeds right, size itself is meaningless, but the first half of the test below has
    // then already refused the copy.
    const std::uint64_t left = srcBox ? srcBox->left : 0;
    const std::uint64_t right = srcBox ? srcBox->right : src->getDesc().byteWidth;
    const std::uint64_t size = right - left;
    if (left >= right || right > src->getDesc().byteWidth ||
        dstX + size > dst->getDesc().byteWidth) {
        refuse(call, "the range is empty or reaches outside a buffer");
        return;
    }
    // Vulkan forbids overlapping ranges in a buffer copy. The ranges are half-open: copying bytes
    // 0 to 64 to offset 32 is refused (0 < 96 and 32 < 64), while offset 64 only touches the range
    // and passes, as 64 < 64 is false.
    if (dst == src && left < dstX + size && dstX < right) {
        refuse(call, "the source and destination ranges overlap");
        return;
    }
    if (!writable(dst->getDesc().usage)) {
        refuse(call, "the destination is not of default usage (immutable or dynamic)");
        return;
    }
    // A dynamic source is read where its contents are this frame.
    if (src->getDesc().usage == Usage::Dynamic && !ensureCurrent(*src)) {
        // There are no current contents to read, so the copy is dropped without going through
        // refuse.
        return;
    }
    // Taken after ensureCurrent, so buffer and offset belong to the contents just made current. A
    // dynamic buffer's bytes start at an offset in a larger buffer: with base 4096 and left 16 the
    // copy reads from byte 4112. Other buffers start at 0.
    const bool dynamic = src->getDesc().usage == Usage::Dynamic;
    const VkBuffer from = dynamic ? src->native().dynamic.buffer() : src->native().buffer;
    const VkDeviceSize base = dynamic ? src->native().dynamic.offset() : 0;
    if (!recording()) {
        return;
    }
    passes().endPass(*this);
    bufferWriteBarrier(true);
    const VkBufferCopy copy{base + left, dstX, size};
    vkCmdCopyBuffer(core_->frames().commandBuffer(), from, dst->native().buffer, 1, &copy);
    bufferWriteBarrier(false);
}

void ContextImpl::copyWholeBuffer(Buffer* dst, Buffer* src) {
    // Equal sizes let a null box cover both buffers exactly. The destination's usage and a dynamic
    // source are left to copyBuffer to handle.
    if (dst == nullptr || src == nullptr || dst == src ||
        dst->getDesc().byteWidth != src->getDesc().byteWidth) {
        refuse("copyResource", "two different buffers of the same size are needed");
        return;
    }
    copyBuffer(dst, 0, 0, src, 0, nullptr);
}

// ---- Textures -------------------------------------------------------------------------------

void ContextImpl::updateTexture(Texture2D* dst, std::uint32_t subresource, const Box* box,
                                const void* data, std::uint32_t rowPitch) {
    constexpr const char* call = "updateSubresource";
    std::uint32_t mip = 0, slice = 0;
    Region r;
    // The order matters: the pointers are tested before use, and split sets `mip` before mipExtent
    // reads it. The box is checked against that level's extent, not the top level's.
    if (dst == nullptr || data == nullptr || !split(dst->getDesc(), subresource, mip, slice) ||
        !boxRegion(box, mipExtent(dst->getDesc(), mip), r)) {
        refuse(call, "no texture or data, or a subresource or box outside the texture");
        return;
    }
    const Texture2DDesc& d = dst->getDesc();
    // Depth is kept out because the copy below addresses the colour aspect only, and Vulkan cannot
    // copy a buffer into a multisampled image.
    if (!writable(d.usage) || formatLayout(d.format).depth || d.sampleDesc.count > 1) {
        refuse(call, "the texture is immutable, dynamic, depth-stencil or multisampled");
        return;
    }
    if (!blockAligned(d.format, r, mipExtent(d, mip))) {
        refuse(call, "a compressed texture's box must start and end on 4x4 blocks");
        return;
    }
    // `row` is the bytes the box needs in one row, `pitch` the distance between rows in the
    // caller's memory. A box 100 texels wide with 4-byte texels has a row of 400; a pitch of 512
    // then skips 112 bytes after each row, and a pitch of 0 means 400. A smaller pitch would make
    // rows overlap and is refused.
    const std::uint64_t row = rowBytes(d.format, r.width);
    const std::uint64_t rows = rowCount(d.format, r.height);
    const std::uint64_t pitch = rowPitch ? rowPitch : row;
    if (pitch < row) {
        refuse(call, "the row pitch is smaller than a row of the box");
        return;
    }
    VkBuffer staging = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    std::uint8_t* cpu = stage(row * rows, staging, offset);
    if (cpu == nullptr) {
        return;
    }
    // Rows are packed tightly while they are copied: the source advances by `pitch`, the
    // destination by `row`. The ring thus holds no padding, and the image copy can leave its row
    // length at 0, which Vulkan takes as tightly packed.
    for (std::uint64_t y = 0; y < rows; ++y) {
        std::memcpy(cpu + y * row, static_cast<const std::uint8_t*>(data) + y * pitch, row);
    }
    // The tracker must have the image in the transfer destination layout before the copy that
    // names this layout is recorded.
    passes().copyTo(*dst, *this);
    VkBufferImageCopy copy{};
    copy.bufferOffset = offset;
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, mip, slice, 1};
    copy.imageOffset = {static_cast<std::int32_t>(r.x), static_cast<std::int32_t>(r.y), 0};
    copy.imageExtent = {r.width, r.height, 1};
    vkCmdCopyBufferToImage(core_->frames().commandBuffer(), staging, dst->native().image,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
}

namespace {

// Why Direct3D refuses a copy from `src` into `dst` (either way round), or null.
const char* copyRefusal(const Texture2DDesc& dst, const Texture2DDesc& src) {
    // Shared by the region copy and the whole copy, so both follow the same rules. The first rule
    // broken gives the reason; the strings are literals and need no owner.
    if (!writable(dst.usage)) {
        return "the destination is not of default usage (immutable or dynamic)";
    }
    if (!copyCompatible(dst.format, src.format)) {
        return "the formats differ in texel size, or are different depth formats";
    }
    // Equal counts above one are accepted, so a 4-sample texture may be copied into another
    // 4-sample one.
    if (dst.sampleDesc.count != src.sampleDesc.count) {
        return "the sample counts differ (resolveSubresource goes from many to one)";
    }
    return nullptr;
}

} // namespace

void ContextImpl::copyTexture(Texture2D* dst, std::uint32_t dstSubresource, std::uint32_t dstX,
                              std::uint32_t dstY, std::uint32_t dstZ, Texture2D* src,
                              std::uint32_t srcSubresource, const Box* srcBox) {
    constexpr const char* call = "copySubresourceRegion";
    std::uint32_t dstMip = 0, dstSlice = 0, srcMip = 0, srcSlice = 0;
    Region r;
    // Each split fills in a mip level that a later term or line relies on, so the order of these
    // terms must stay.
    if (dst == nullptr || src == nullptr || dstZ != 0 ||
        !split(dst->getDesc(), dstSubresource, dstMip, dstSlice) ||
        !split(src->getDesc(), srcSubresource, srcMip, srcSlice) ||
        !boxRegion(srcBox, mipExtent(src->getDesc(), srcMip), r)) {
        refuse(call, "no texture, or a subresource or box outside a texture");
        return;
    }
    const Texture2DDesc& dd = dst->getDesc();
    const Texture2DDesc& sd = src->getDesc();
    const VkExtent2D dstExtent = mipExtent(dd, dstMip);
    const VkExtent2D srcExtent = mipExtent(sd, srcMip);
    if (const char* why = copyRefusal(dd, sd)) {
        refuse(call, why);
        return;
    }
    // The sums are widened because dstX = 4294967295 with a width of 2 would wrap to 1 in 32 bits
    // and look valid. Both sides are tested for alignment against their own extent: the last 2
    // texels of a source 10 wide are a legal partial block there, but not at x = 8 in a
    // destination 16 wide.
    if (std::uint64_t(dstX) + r.width > dstExtent.width ||
        std::uint64_t(dstY) + r.height > dstExtent.height ||
        !blockAligned(sd.format, r, srcExtent) ||
        !blockAligned(dd.format, {dstX, dstY, r.width, r.height}, dstExtent)) {
        refuse(call, "the region reaches outside the destination or is not block-aligned");
        return;
    }
    // Depth-stencil and multisampled textures copy whole subresources only, as in Direct3D.
    const bool whole = srcBox == nullptr && dstX == 0 && dstY == 0 &&
                       dstExtent.width == srcExtent.width && dstExtent.height == srcExtent.height;
    // `whole` requires a null box, so a box that happens to span the entire level does not count
    // as whole.
    if ((formatLayout(dd.format).depth || dd.sampleDesc.count > 1) && !whole) {
        refuse(call, "depth-stencil and multisampled textures copy whole subresources only");
        return;
    }
    // Different subresources of one texture may be copied, such as mip 0 of one slice into mip 0
    // of the next.
    if (dst == src && dstSubresource == srcSubresource) {
        refuse(call, "a copy from a subresource into itself");
        return;
    }
    if (!recording()) {
        return;
    }
    // Within one texture the image is source and destination at once, and the general layout
    // allows both. Two textures each get the transfer layout for their role, matching what the
    // tracker was asked for.
    VkImageLayout srcLayout = VK_IMAGE_LAYOUT_GENERAL;
    VkImageLayout dstLayout = VK_IMAGE_LAYOUT_GENERAL;
    if (dst == src) {
        passes().copyWithin(*dst, *this);
    } else {
        passes().copyFrom(*src, *this);
        passes().copyTo(*dst, *this);
        srcLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        dstLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    }
    // The destination's aspects serve both sides: depth formats only get here when they are equal,
    // and all other copies are colour to colour.
    const VkImageAspectFlags aspects = dst->native().aspects;
    VkImageCopy copy{};
    copy.srcSubresource = {aspects, srcMip, srcSlice, 1};
    copy.srcOffset = {static_cast<std::int32_t>(r.x), static_cast<std::int32_t>(r.y), 0};
    copy.dstSubresource = {aspects, dstMip, dstSlice, 1};
    copy.dstOffset = {static_cast<std::int32_t>(dstX), static_cast<std::int32_t>(dstY), 0};
    copy.extent = {r.width, r.height, 1};
    vkCmdCopyImage(core_->frames().commandBuffer(), src->native().image, srcLayout,
                   dst->native().image, dstLayout, 1, &copy);
}

void ContextImpl::copyWholeTexture(Texture2D* dst, Texture2D* src) {
    constexpr const char* call = "copyResource";
    if (dst == nullptr || src == nullptr || dst == src) {
        refuse(call, "two different textures are needed");
        return;
    }
    const Texture2DDesc& dd = dst->getDesc();
    const Texture2DDesc& sd = src->getDesc();
    // With these four equal, the two textures have the same subresources with the same extents, so
    // one description fits both sides.
    if (dd.width != sd.width || dd.height != sd.height || dd.mipLevels != sd.mipLevels ||
        dd.arraySize != sd.arraySize) {
        refuse(call, "the textures differ in size, mip levels or array size");
        return;
    }
    if (const char* why = copyRefusal(dd, sd)) {
        refuse(call, why);
        return;
    }
    if (!recording()) {
        return;
    }
    passes().copyFrom(*src, *this);
    passes().copyTo(*dst, *this);
    // One region per mip level, each covering all array slices: 10 levels and 6 slices give 10
    // regions instead of 60. Vulkan reads the array while recording, so it may go away when this
    // method returns.
    std::vector<VkImageCopy> copies(dd.mipLevels);
    for (std::uint32_t m = 0; m < dd.mipLevels; ++m) {
        const VkExtent2D e = mipExtent(dd, m);
        copies[m] = VkImageCopy{};
        copies[m].srcSubresource = {dst->native().aspects, m, 0, dd.arraySize};
        copies[m].dstSubresource = copies[m].srcSubresource;
        copies[m].extent = {e.width, e.height, 1};
    }
    vkCmdCopyImage(core_->frames().commandBuffer(), src->native().image,
                   VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst->native().image,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, static_cast<std::uint32_t>(copies.size()),
                   copies.data());
}

// ---- Resolve and mips -----------------------------------------------------------------------

void ContextImpl::resolve(Texture2D* dst, std::uint32_t dstSubresource, Texture2D* src,
                          std::uint32_t srcSubresource, Format format) {
    constexpr const char* call = "resolveSubresource";
    std::uint32_t dstMip = 0, dstSlice = 0, srcMip = 0, srcSlice = 0;
    if (dst == nullptr || src == nullptr ||
        !split(dst->getDesc(), dstSubresource, dstMip, dstSlice) ||
        !split(src->getDesc(), srcSubresource, srcMip, srcSlice)) {
        refuse(call, "no texture, or a subresource outside a texture");
        return;
    }
    const Texture2DDesc& dd = dst->getDesc();
    const Texture2DDesc& sd = src->getDesc();
    const VkExtent2D extent = mipExtent(dd, dstMip);
    const VkExtent2D srcExtent = mipExtent(sd, srcMip);
    // The sample counts must differ here, which also rules out the same texture on both sides, so
    // no general-layout case is needed as in copyTexture.
    if (sd.sampleDesc.count == 1 || dd.sampleDesc.count != 1 || !writable(dd.usage)) {
        refuse(call, "the source must be multisampled, the destination single-sample and of "
                     "default usage");
        return;
    }
    // Sizes are compared per subresource, not per texture: mip 1 of a 512x512 destination can take
    // a 256x256 source. Format::Unknown means the textures' own format; any other value must equal
    // it.
    if (extent.width != srcExtent.width || extent.height != srcExtent.height ||
        dd.format != sd.format || (format != Format::Unknown && format != sd.format) ||
        formatLayout(sd.format).depth) {
        refuse(call, "the subresources differ in size or format, or are depth (which Direct3D "
                     "does not resolve)");
        return;
    }
    if (!recording()) {
        return;
    }
    passes().copyFrom(*src, *this);
    passes().copyTo(*dst, *this);
    VkImageResolve region{};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, srcMip, srcSlice, 1};
    region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, dstMip, dstSlice, 1};
    region.extent = {extent.width, extent.height, 1};
    vkCmdResolveImage(core_->frames().commandBuffer(), src->native().image,
                      VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst->native().image,
                      VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
}

void ContextImpl::generateMips(ShaderResourceView* view) {
    constexpr auto generate = ResourceMisc::GenerateMips;
    if (view == nullptr || (view->texture()->getDesc().miscFlags & generate) == 0) {
        refuse("generateMips", "the view's texture was not created with the generate-mips flag");
        return;
    }
    if (view->mipCount() < 2 || !recording()) {
        return; // one level: nothing below it; or a frame that cannot record
    }
    Texture2D& texture = *view->texture();
    const Texture2DDesc& d = texture.getDesc();
    // Every level stays in the one layout that is both source and destination; between levels
    // one barrier makes the level just written readable by the next blit.
    passes().copyWithin(texture, *this);
    VkCommandBuffer cmd = core_->frames().commandBuffer();
    const TextureNative& n = texture.native();
    // The view's first level is the source and is not written. With firstMip 2 and mipCount 3 the
    // loop fills levels 3 and 4, each from the level above it, so the levels must be made in
    // rising order.
    for (std::uint32_t m = view->firstMip() + 1; m < view->firstMip() + view->mipCount(); ++m) {
        const VkExtent2D from = mipExtent(d, m - 1);
        const VkExtent2D to = mipExtent(d, m);
        VkImageBlit blit{};
        blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, m - 1, view->firstSlice(),
                               view->sliceCount()};
        // srcOffsets[0] stays at zero from the initialisation, so each blit reads one full level
        // and fills the next one, in all of the view's slices at once.
        blit.srcOffsets[1] = {static_cast<std::int32_t>(from.width),
                              static_cast<std::int32_t>(from.height), 1};
        blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, m, view->firstSlice(),
                               view->sliceCount()};
        blit.dstOffsets[1] = {static_cast<std::int32_t>(to.width),
                              static_cast<std::int32_t>(to.height), 1};
        // The first blit needs no barrier, as copyWithin has already ordered it after earlier
        // work. A view of 4 levels thus takes three blits and two barriers.
        if (m > view->firstMip() + 1) {
            core_->recordBarrier(cmd, n.image, n.aspects, ImageUse::CopyWithin,
                                 ImageUse::CopyWithin);
        }
        // When both sizes halve exactly, as from 256 to 128, linear filtering samples midway
        // between four texels, so each new texel is their average.
        vkCmdBlitImage(cmd, n.image, VK_IMAGE_LAYOUT_GENERAL, n.image, VK_IMAGE_LAYOUT_GENERAL, 1,
                       &blit, VK_FILTER_LINEAR);
    }
}

} // namespace detail
} // namespace gpu
