// The device's views for unordered access and of buffers: shader-resource views of typed,
// structured and raw buffers, unordered-access views of the same and of 2D textures, and the
// hidden counters of append, consume and counter views.
//
// Structured and raw views are storage buffers (the view's bytes are the descriptor's range),
// typed views texel buffers (a Vulkan buffer view of the view's format), texture views storage
// images.

#include <algorithm>
#include <string>

#include "platform/gpu/Device.h"
#include "platform/gpu/detail/Core.h"
#include "platform/gpu/detail/Formats.h"

namespace gpu {

using namespace detail;

namespace {

// What a buffer view asks for, before it is checked against its buffer.
struct BufferViewRequest {
    // The public method's name, carried along so that errors found in the helpers are reported
    // under the call the user made.
    const char* call;
    Format format;
    bool raw;
    std::uint32_t firstElement;
    std::uint32_t numElements; // 0: to the end of the buffer (null descriptions only)
    // Also set for an unordered-access description whose dimension is Unknown. It lets a zero
    // numElements mean "the rest of the buffer" and rules out typed views.
    bool whole;                // a null description
};

// The bytes and kind of a buffer view, as the buffer and the adapter allow them.
struct BufferViewShape {
    ResourceKind kind = ResourceKind::StorageBuffer;
    Format format = Format::Unknown;
    // Offset and size are in bytes, already multiplied out from elements.
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// The size of one element and the kind of view: raw words, structures or typed elements.
Result elementOf(const BufferViewRequest& r, const Buffer& buffer, std::uint32_t& element,
                 BufferViewShape& out) {
    const BufferDesc& d = buffer.getDesc();
    const std::string& name = buffer.debugName();
    const bool structured = (d.miscFlags & ResourceMisc::BufferStructured) != 0;
    out.format = r.format;
    // Raw is tested before structured, so a structured buffer that also allows raw views is seen
    // as plain words when the request asks for that.
    if (r.raw) {
        if ((d.miscFlags & ResourceMisc::BufferAllowRawViews) == 0) {
            return invalid(r.call, "a raw view of a buffer that does not allow raw views", name);
        }
        if (r.format != Format::Unknown && r.format != Format::R32_UINT) {
            return invalid(r.call, "a raw view's format must be Unknown or R32_UINT", name);
        }
        // Raw views count in 32-bit words, so a first element of 64 starts at byte 256.
        element = 4;
        out.kind = ResourceKind::StorageBuffer;
    } else if (structured) {
        if (r.format != Format::Unknown) {
            return invalid(r.call, "a structured buffer's view has no format", name);
        }
        // shapeBufferView divides by this stride, so it must not be zero.
        element = d.structureByteStride;
        out.kind = ResourceKind::StorageBuffer;
    } else {
        const FormatInfo& f = formatInfo(r.format);
        // Without a description there is no format to take, and the buffer itself has none to
        // offer, so a whole view is refused here. The blockSize test keeps out formats that encode
        // several texels in one block.
        if (r.whole || r.format == Format::Unknown || f.depth || f.blockSize != 1) {
            return invalid(r.call, "a typed buffer view needs a colour format", name);
        }
        // Only typed views reach this test; raw and structured views of a dynamic buffer have
        // already taken their own branch.
        if (d.usage == Usage::Dynamic) {
            logError("%s '%s': typed views of dynamic buffers are not supported by this layer",
                     r.call, name.c_str());
            return Result::Unsupported;
        }
        element = f.blockBytes;
        out.kind = ResourceKind::TypedBuffer;
    }
    return Result::Ok;
}

// Turns a range of elements into a range of bytes and checks it. With 256 bytes, a stride of 16,
// first element 4 and 8 elements, the offset is 64 and the size 128, ending at 192, which fits. On
// failure `out` may be partly filled and must not be used.
Result shapeBufferView(const Core& core, const BufferViewRequest& r, const Buffer& buffer,
                       BufferViewShape& out) {
    std::uint32_t element = 0;
    if (Result result = elementOf(r, buffer, element, out); failed(result)) {
        return result;
    }
    const BufferDesc& d = buffer.getDesc();
    // Rounds down, so trailing bytes that do not fill an element are left out of a whole view: 100
    // bytes at a stride of 16 give 6 elements.
    const std::uint64_t elements = d.byteWidth / element;
    // The min keeps the unsigned subtraction from wrapping: first element 20 of 16 gives a count
    // of 0, which is refused below. An explicit description with zero elements is refused there
    // too.
    const std::uint64_t count = (r.whole && r.numElements == 0)
                                    ? elements - std::min<std::uint64_t>(r.firstElement, elements)
                                    : r.numElements;
    // Widened before multiplying, because element 1073741824 of 4 bytes would wrap to offset 0 in
    // 32 bits and pass the range check.
    out.offset = std::uint64_t(r.firstElement) * element;
    out.size = count * element;
    if (count == 0 || out.offset + out.size > d.byteWidth) {
        return invalid(r.call, "the element range is empty or outside the buffer",
                       buffer.debugName());
    }
    const VkPhysicalDeviceLimits& l = core.limits();
    // Vulkan sets separate offset limits for texel and storage buffers, so the kind chosen by
    // elementOf decides which one applies.
    const std::uint64_t alignment = out.kind == ResourceKind::TypedBuffer
                                        ? l.minTexelBufferOffsetAlignment
                                        : l.minStorageBufferOffsetAlignment;
    // With a limit of 64, an offset of 256 passes and one of 16 does not. The range is valid in
    // that case but the adapter cannot bind it, hence Unsupported and not an invalid argument.
    if (alignment > 1 && out.offset % alignment != 0) {
        logError("%s '%s': the first element's offset (%llu bytes) is not a multiple of the "
                 "adapter's %llu; this layer cannot view from there",
                 r.call, buffer.debugName().c_str(), static_cast<unsigned long long>(out.offset),
                 static_cast<unsigned long long>(alignment));
        return Result::Unsupported;
    }
    return Result::Ok;
}

// A Vulkan buffer view for a typed view, as a texel buffer programs read (uniform) or read and
// write (storage).
Result makeTexelView(Core& core, const Buffer& buffer, const BufferViewShape& shape, bool storage,
                     const char* call, ViewNative& native) {
    const VkFormat vk = core.vkFormat(shape.format);
    VkFormatProperties props{};
    vkGetPhysicalDeviceFormatProperties(core.physical(), vk, &props);
    // Support is looked up in bufferFeatures, which is separate from what the format can do as an
    // image. A format may well allow uniform reads but not storage access, so only the feature
    // this view needs is required.
    const VkFormatFeatureFlags needed = storage ? VK_FORMAT_FEATURE_STORAGE_TEXEL_BUFFER_BIT
                                                : VK_FORMAT_FEATURE_UNIFORM_TEXEL_BUFFER_BIT;
    if ((props.bufferFeatures & needed) != needed) {
        logError("%s '%s': this adapter cannot view a buffer as %s", call,
                 buffer.debugName().c_str(), formatInfo(shape.format).name);
        return Result::Unsupported;
    }
    VkBufferViewCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO};
    info.buffer = buffer.native().buffer;
    info.format = vk;
    info.offset = shape.offset;
    info.range = shape.size;
    return vkCheck(vkCreateBufferView(core.device(), &info, nullptr, &native.texel),
                   "vkCreateBufferView");
}

// The hidden counter: 4 device-local bytes, zeroed before the first use that reads them.
Result makeCounter(Core& core, const std::string& name, UavCounter& counter) {
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = 4;
    // Storage use lets shaders count in it; the transfer uses let commands set its value and copy
    // it out.
    info.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT |
                 VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    Result r = vkCheck(vkCreateBuffer(core.device(), &info, nullptr, &counter.tracked.buffer),
                       "vkCreateBuffer (counter)");
    if (failed(r)) {
        return r;
    }
    VkMemoryRequirements req{};
    // The size, alignment and memory types are known only once the buffer exists, so the order is
    // create, query, allocate, bind. The allocation may be larger than the 4 bytes asked for.
    vkGetBufferMemoryRequirements(core.device(), counter.tracked.buffer, &req);
    r = core.allocate(req, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, counter.memory,
                      "vkAllocateMemory (counter)");
    if (failed(r)) {
        return r;
    }
    r = vkCheck(vkBindBufferMemory(core.device(), counter.tracked.buffer, counter.memory, 0),
                "vkBindBufferMemory (counter)");
    if (failed(r)) {
        return r;
    }
    core.setName(VK_OBJECT_TYPE_BUFFER, reinterpret_cast<std::uint64_t>(counter.tracked.buffer),
                 name + " counter");
    // No command is recorded here, so the memory still holds undefined data. These two fields note
    // that a zero has yet to be written.
    counter.pending = true;
    counter.value = 0;
    return Result::Ok;
}

std::unique_ptr<ViewNative> newNative(const Buffer& buffer) {
    // Each call makes a separate ViewNative, so two views of one buffer share neither a texel view
    // nor a counter.
    auto native = std::make_unique<ViewNative>();
    native->core = buffer.native().core;
    return native;
}

} // namespace

Result Device::createShaderResourceView(Buffer* buffer, const ShaderResourceViewDesc* descIn,
                                        Ref<ShaderResourceView>* out) {
    const char* call = "createShaderResourceView";
    // Null pointers are refused without a log line, as there may be no buffer to name. On every
    // failure `out` keeps what it held, since it is assigned only at the end.
    if (buffer == nullptr || out == nullptr) {
        return Result::InvalidArg;
    }
    if (!has(buffer->getDesc().bindFlags, BindFlag::ShaderResource)) {
        return invalid(call, "the buffer lacks the shader-resource bind flag", buffer->debugName());
    }
    ShaderResourceViewDesc desc = descIn ? *descIn : ShaderResourceViewDesc{};
    // Without a description the request covers the whole buffer: 1024 bytes at a stride of 32
    // become 32 elements at offset 0.
    BufferViewRequest request{call, desc.format, false, 0, 0, descIn == nullptr};
    if (descIn && desc.viewDimension == ViewDimension::Buffer) {
        request.firstElement = desc.buffer.firstElement;
        request.numElements = desc.buffer.numElements;
    } else if (descIn && desc.viewDimension == ViewDimension::BufferEx) {
        request.firstElement = desc.bufferEx.firstElement;
        request.numElements = desc.bufferEx.numElements;
        // Only the BufferEx dimension can ask for a raw view; through the Buffer dimension `raw`
        // stays false.
        request.raw = has(desc.bufferEx.flags, BufferExFlag::Raw);
    } else if (descIn) {
        return invalid(call, "a buffer's view must have a buffer dimension", buffer->debugName());
    }
    BufferViewShape shape;
    if (Result r = shapeBufferView(*core_, request, *buffer, shape); failed(r)) {
        return r;
    }
    std::unique_ptr<ViewNative> native = newNative(*buffer);
    // Raw and structured views need no Vulkan object of their own, because their offset and size
    // go straight into the descriptor.
    if (shape.kind == ResourceKind::TypedBuffer) {
        if (Result r = makeTexelView(*core_, *buffer, shape, false, call, *native); failed(r)) {
            return r;
        }
    }
    // The stored description names the dimension the view ended up with: BufferEx without the Raw
    // flag becomes Buffer. Its element fields stay as the caller gave them, and the resolved range
    // travels in shape.
    desc.viewDimension = request.raw ? ViewDimension::BufferEx : ViewDimension::Buffer;
    *out = makeRef(new ShaderResourceView(desc, Ref<Buffer>(buffer), shape.kind, shape.offset,
                                          shape.size, std::move(native)));
    return Result::Ok;
}

Result Device::createUnorderedAccessView(Buffer* buffer, const UnorderedAccessViewDesc* descIn,
                                         Ref<UnorderedAccessView>* out) {
    const char* call = "createUnorderedAccessView";
    if (buffer == nullptr || out == nullptr) {
        return Result::InvalidArg;
    }
    if (!has(buffer->getDesc().bindFlags, BindFlag::UnorderedAccess)) {
        return invalid(call, "the buffer lacks the unordered-access bind flag",
                       buffer->debugName());
    }
    UnorderedAccessViewDesc desc = descIn ? *descIn : UnorderedAccessViewDesc{};
    // Unknown passes and is treated as a buffer view whose end may be left open.
    if (desc.viewDimension != UavDimension::Unknown && desc.viewDimension != UavDimension::Buffer) {
        return invalid(call, "a buffer's view must have the buffer dimension", buffer->debugName());
    }
    const bool raw = has(desc.buffer.flags, BufferUavFlag::Raw);
    const bool counter = has(desc.buffer.flags, BufferUavFlag::Append | BufferUavFlag::Counter);
    const bool structured = (buffer->getDesc().miscFlags & ResourceMisc::BufferStructured) != 0;
    // Checked before anything is created, so makeCounter below runs only for structured views.
    if (counter && (raw || !structured)) {
        return invalid(call, "only structured views have a counter", buffer->debugName());
    }
    // With an Unknown dimension the element fields still count. For 1024 bytes at a stride of 16,
    // first element 16 and a zero count, the view takes the remaining 48 elements: offset 256,
    // size 768.
    const bool whole = descIn == nullptr || desc.viewDimension == UavDimension::Unknown;
    const BufferViewRequest request{
        call, desc.format, raw, desc.buffer.firstElement, desc.buffer.numElements, whole};
    BufferViewShape shape;
    if (Result r = shapeBufferView(*core_, request, *buffer, shape); failed(r)) {
        return r;
    }
    std::unique_ptr<ViewNative> native = newNative(*buffer);
    if (shape.kind == ResourceKind::TypedBuffer) {
        // Passing true asks for storage texel support, as programs also write through this view.
        if (Result r = makeTexelView(*core_, *buffer, shape, true, call, *native); failed(r)) {
            return r;
        }
    }
    if (counter) {
        // The counter belongs to this view and not to the buffer, so another append view of the
        // same buffer counts separately.
        if (Result r = makeCounter(*core_, buffer->debugName(), native->counter); failed(r)) {
            return r;
        }
    }
    desc.viewDimension = UavDimension::Buffer;
    *out = makeRef(new UnorderedAccessView(desc, Ref<Buffer>(buffer), shape.kind, shape.offset,
                                           shape.size, std::move(native)));
    return Result::Ok;
}

Result Device::createUnorderedAccessView(Texture2D* texture, const UnorderedAccessViewDesc* descIn,
                                         Ref<UnorderedAccessView>* out) {
    const char* call = "createUnorderedAccessView";
    if (texture == nullptr || out == nullptr) {
        return Result::InvalidArg;
    }
    const Texture2DDesc& t = texture->getDesc();
    if (!has(t.bindFlags, BindFlag::UnorderedAccess)) {
        return invalid(call, "the texture lacks the unordered-access bind flag",
                       texture->debugName());
    }
    UnorderedAccessViewDesc desc = descIn ? *descIn : UnorderedAccessViewDesc{};
    if (desc.viewDimension != UavDimension::Unknown &&
        desc.viewDimension != UavDimension::Texture2D) {
        return invalid(call, "a 2D texture's view must have the Texture2D dimension",
                       texture->debugName());
    }
    // Filled in before the comparison below, so a description without a format always matches the
    // texture.
    if (desc.format == Format::Unknown) {
        desc.format = t.format;
    }
    // The view cannot reinterpret the texture as another format. Mip slices count from zero, so a
    // texture with 5 levels accepts 0 to 4.
    if (desc.format != t.format || desc.texture2D.mipSlice >= t.mipLevels) {
        return invalid(call, "the view's format or mip slice is not the texture's",
                       texture->debugName());
    }
    auto native = std::make_unique<ViewNative>();
    VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    info.image = texture->native().image;
    info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    info.format = core_->vkFormat(desc.format);
    // Exactly one mip level and the first array layer, whatever else the texture holds.
    info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, desc.texture2D.mipSlice, 1, 0, 1};
    if (Result r = vkCheck(vkCreateImageView(core_->device(), &info, nullptr, &native->view),
                           "vkCreateImageView");
        failed(r)) {
        return r;
    }
    native->core = texture->native().core;
    // Unknown is replaced here, so the finished view reports its real dimension.
    desc.viewDimension = UavDimension::Texture2D;
    *out = makeRef(new UnorderedAccessView(desc, Ref<Texture2D>(texture), std::move(native)));
    return Result::Ok;
}

} // namespace gpu
