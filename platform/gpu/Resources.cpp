// The device's resource calls: buffers, 2D textures and their views.

#include <algorithm>
#include <cstring>

#include "platform/gpu/Device.h"
#include "platform/gpu/detail/Core.h"
#include "platform/gpu/detail/Formats.h"
#include "platform/gpu/detail/HostBuffer.h"
#include "platform/gpu/detail/TypelessFormats.h"

namespace gpu {

using namespace detail;

namespace {

// A temporary host-visible buffer for a creation-time upload of `size` bytes.
Result createStaging(Core& core, VkDeviceSize size, HostBuffer& out) {
    // Vulkan refuses a buffer of size zero. The floor also lifts tiny uploads: a single one-byte
    // texel asks for 1 byte and gets 4.
    return HostBuffer::create(core, std::max<VkDeviceSize>(size, 4),
                              VK_BUFFER_USAGE_TRANSFER_SRC_BIT, "upload staging", out);
}

} // namespace

// ---- Buffers --------------------------------------------------------------------------------

namespace {

// Structured, raw, shader-resource, unordered-access and indirect-argument buffers, as Direct3D
// allows them.
Result checkViewableBuffer(const BufferDesc& desc, const std::string& name) {
    // checkBufferDesc runs this for each buffer that passes its earlier tests. One with neither
    // misc flags nor view bindings, such as a plain vertex buffer, matches none of the conditions
    // and falls through to Ok.
    const std::uint32_t misc = desc.miscFlags;
    const bool structured = (misc & ResourceMisc::BufferStructured) != 0;
    const bool raw = (misc & ResourceMisc::BufferAllowRawViews) != 0;
    const bool views = has(desc.bindFlags, BindFlag::ShaderResource | BindFlag::UnorderedAccess);
    const std::uint32_t stride = desc.structureByteStride;
    // Zero is tested first because the remainder by stride at the end would otherwise divide by
    // zero. A stride of 12 with a width of 120 passes as 10 elements; a width of 100 fails, since
    // it would end in a partial element.
    if (structured &&
        (stride == 0 || stride % 4 != 0 || stride > 2048 || desc.byteWidth % stride != 0)) {
        return invalid("createBuffer",
                       "a structured buffer's stride must be a multiple of 4 up to 2048 that "
                       "divides its byte width",
                       name);
    }
    if (structured && (raw || (misc & ResourceMisc::DrawIndirectArgs) != 0 ||
                       has(desc.bindFlags, BindFlag::VertexBuffer | BindFlag::IndexBuffer |
                                               BindFlag::ConstantBuffer))) {
        return invalid("createBuffer",
                       "a structured buffer cannot also be raw, indirect arguments, vertices, "
                       "indices or constants",
                       name);
    }
    // Raw views address whole 4-byte words, so a width of 10 would leave two bytes that no word
    // covers. Without a view binding the raw flag would have nothing to apply to.
    if (raw && (!views || desc.byteWidth % 4 != 0)) {
        return invalid("createBuffer", "raw views need a view binding and a size in 4-byte words",
                       name);
    }
    // A program writes such a buffer on the GPU. Immutable contents must not change, and a dynamic
    // buffer gets no Vulkan buffer of its own in createBuffer.
    if (has(desc.bindFlags, BindFlag::UnorderedAccess) && desc.usage != Usage::Default) {
        return invalid("createBuffer", "unordered access needs default usage", name);
    }
    if (views && has(desc.bindFlags, BindFlag::ConstantBuffer)) {
        return unsupported("createBuffer", "a constant buffer that is also viewed", name);
    }
    return Result::Ok;
}

// What Direct3D refuses, or this layer does not do, for a buffer description.
Result checkBufferDesc(const BufferDesc& desc, const SubresourceData* initialData,
                       const std::string& name) {
    // Zero must be caught here, since 0 is a multiple of 16, of 4 and of every stride, and would
    // slip through the size tests that follow.
    if (desc.byteWidth == 0) {
        return invalid("createBuffer", "byte width is zero", name);
    }
    const bool constant = has(desc.bindFlags, BindFlag::ConstantBuffer);
    // Constants are laid out in 16-byte registers, so 20 bytes is refused and 32 accepted. The
    // ceiling of 65536 is 4096 such registers.
    if (constant && (desc.byteWidth % 16 != 0 || desc.byteWidth > 65536)) {
        return invalid("createBuffer",
                       "a constant buffer's size must be a multiple of 16, at "
                       "most 65536",
                       name);
    }
    // Nothing can write an immutable buffer after creation, so without data it could never hold
    // anything useful. The pointer is tested before its sysMem is read.
    if (desc.usage == Usage::Immutable && (initialData == nullptr || !initialData->sysMem)) {
        return invalid("createBuffer", "an immutable buffer needs initial data", name);
    }
    if (desc.usage == Usage::Staging) {
        return unsupported("createBuffer", "staging usage", name);
    }
    if (has(desc.bindFlags, BindFlag::StreamOutput)) {
        return unsupported("createBuffer", "stream-output binding of a buffer", name);
    }
    if (Result r = checkViewableBuffer(desc, name); failed(r)) {
        return r;
    }
    // The CPU is what fills a dynamic buffer after creation, so one without write access would be
    // stuck with its first contents.
    if (desc.usage == Usage::Dynamic && !has(desc.cpuAccessFlags, CpuAccess::Write)) {
        return invalid("createBuffer", "a dynamic buffer needs CPU write access", name);
    }
    return Result::Ok;
}

// Both transfer bits are set whatever the bind flags say: createBuffer itself needs the
// destination bit, as it either uploads the initial data or fills the new buffer. Dynamic buffers
// return earlier and never get here.
VkBufferUsageFlags bufferUsage(const BufferDesc& desc) {
    VkBufferUsageFlags usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    if (has(desc.bindFlags, BindFlag::VertexBuffer)) {
        usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    }
    if (has(desc.bindFlags, BindFlag::IndexBuffer)) {
        usage |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    }
    if (has(desc.bindFlags, BindFlag::ConstantBuffer)) {
        usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    }
    // Structured and raw views are storage buffers, typed ones texel buffers.
    if (has(desc.bindFlags, BindFlag::ShaderResource)) {
        // Both bits are needed because the kind of view is chosen later, view by view, while a
        // Vulkan buffer's usage is fixed when it is created.
        usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT;
    }
    if (has(desc.bindFlags, BindFlag::UnorderedAccess)) {
        usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT;
    }
    if ((desc.miscFlags & ResourceMisc::DrawIndirectArgs) != 0) {
        usage |= VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT;
    }
    return usage;
}

// Copies `bytes` into `target` through a staging buffer, waiting for the copy.
Result uploadToBuffer(Core& core, VkBuffer target, const void* bytes, VkDeviceSize size) {
    // This local buffer is destroyed on return, so the copy must have finished by then; runOnce
    // has to wait for the GPU and not merely submit.
    HostBuffer staging;
    const Result r = createStaging(core, size, staging);
    if (failed(r)) {
        return r;
    }
    // Reads the full `size` bytes, so the caller's data must be at least that long. createBuffer
    // passes the whole byte width.
    std::memcpy(staging.mapped(), bytes, size);
    return core.frames().runOnce([&](VkCommandBuffer cmd) {
        const VkBufferCopy copy{0, 0, size};
        vkCmdCopyBuffer(cmd, staging.buffer(), target, 1, &copy);
    });
}

} // namespace

// Checks the description, makes the native half, gives it a buffer with memory, sets the contents
// and only then wraps it in a Buffer. `out` is assigned on success alone, so a failed call leaves
// the caller's handle as it was. Each early return drops the native half, and what it already
// holds goes with it.
Result Device::createBuffer(const BufferDesc& desc, const SubresourceData* initialData,
                            Ref<Buffer>* out) {
    // Taken before the first check so that every refusal can name the buffer; a null name becomes
    // an empty string.
    const std::string name = desc.debugName ? desc.debugName : "";
    if (out == nullptr) {
        return invalid("createBuffer", "no place for the buffer (a null output pointer)", name);
    }
    if (Result r = checkBufferDesc(desc, initialData, name); failed(r)) {
        return r;
    }
    auto native = std::make_unique<BufferNative>();
    native->core = core_;
    // Leaves before any Vulkan buffer is made, so usage bits, memory and the initial fill below do
    // not apply to dynamic buffers. Missing initial data is passed on as null.
    if (desc.usage == Usage::Dynamic) {
        // Lives in the upload ring; placed there at first use or map.
        native->dynamic.start(desc.byteWidth, initialData ? initialData->sysMem : nullptr);
        *out = makeRef(new Buffer(desc, std::move(native)));
        return Result::Ok;
    }

    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = desc.byteWidth;
    info.usage = bufferUsage(desc);
    Result r =
        vkCheck(vkCreateBuffer(core_->device(), &info, nullptr, &native->buffer), "vkCreateBuffer");
    if (failed(r)) {
        return r;
    }
    VkMemoryRequirements req{};
    vkGetBufferMemoryRequirements(core_->device(), native->buffer, &req);
    // Device-local memory need not be visible to the CPU, which is why initial data goes through a
    // staging copy and is not written directly.
    r = core_->allocate(req, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, native->memory,
                        "vkAllocateMemory (buffer)");
    if (failed(r)) {
        return r;
    }
    r = vkCheck(vkBindBufferMemory(core_->device(), native->buffer, native->memory, 0),
                "vkBindBufferMemory (buffer)");
    if (failed(r)) {
        return r; // the native half gives back the buffer and its memory, never used
    }
    // The tracking record keeps its own copy of the handle. Its owner is filled in later, by the
    // Buffer constructor, because the object does not exist yet.
    native->tracked.buffer = native->buffer;
    core_->setName(VK_OBJECT_TYPE_BUFFER, reinterpret_cast<std::uint64_t>(native->buffer), name);
    // A description whose sysMem is null counts as no data and takes the other branch.
    if (initialData && initialData->sysMem) {
        r = uploadToBuffer(*core_, native->buffer, initialData->sysMem, desc.byteWidth);
    } else {
        // A buffer never written reads as zeros, as images do (programs may read before any
        // write: counters, tallies).
        const VkBuffer buffer = native->buffer;
        r = core_->frames().runOnce(
            [&](VkCommandBuffer cmd) { vkCmdFillBuffer(cmd, buffer, 0, VK_WHOLE_SIZE, 0); });
    }
    // Covers both branches: a buffer whose first contents could not be recorded or run is not
    // handed out.
    if (failed(r)) {
        return r;
    }
    *out = makeRef(new Buffer(desc, std::move(native)));
    return Result::Ok;
}

// ---- Textures -------------------------------------------------------------------------------

namespace {

// As Direct3D refuses textures above its largest size; a target must also fit a viewport.
Result checkTextureSize(const detail::Core& core, const Texture2DDesc& desc,
                        const std::string& name) {
    // Runs after checkTextureDesc, so sizes are known to be nonzero. The target limit has a width
    // and a height of its own, while one number bounds both sides of an ordinary image.
    const SizeLimit largest = core.largestTargetSize();
    const std::uint32_t largestImage = core.limits().maxImageDimension2D;
    const bool target =
        has(desc.bindFlags, BindFlag::RenderTarget) || has(desc.bindFlags, BindFlag::DepthStencil);
    if (desc.width > largestImage || desc.height > largestImage ||
        (target && (desc.width > largest.width || desc.height > largest.height))) {
        // For a target the message quotes the target limits, even when the size is beyond the
        // image limit as well.
        const std::string why = std::to_string(desc.width) + " x " + std::to_string(desc.height) +
                                " is larger than the adapter's largest " +
                                (target ? "target, " : "image, ") +
                                std::to_string(target ? largest.width : largestImage) + " x " +
                                std::to_string(target ? largest.height : largestImage);
        return invalid("createTexture2D", why.c_str(), name);
    }
    if (desc.arraySize > core.limits().maxImageArrayLayers) {
        return invalid("createTexture2D", "more array slices than the adapter allows", name);
    }
    return Result::Ok;
}

// Misc flags are plain integers, unlike the bind flags, so they need this overload. A `flag` with
// several bits is answered true when at least one of them is set.
bool has(std::uint32_t miscFlags, std::uint32_t flag) {
    return (miscFlags & flag) != 0;
}

// Array slices, cube faces, multisampling and the misc flags, as Direct3D checks them.
Result checkSlicesAndSamples(const Texture2DDesc& desc, const SubresourceData* initialData,
                             const std::string& name) {
    constexpr std::uint32_t known = ResourceMisc::GenerateMips | ResourceMisc::TextureCube;
    // Any bit outside the known mask is refused here, so a caller learns that a flag has no effect
    // instead of having it ignored.
    if ((desc.miscFlags & ~known) != 0) {
        return unsupported("createTexture2D", "misc flags other than generate-mips and cube", name);
    }
    // Has to come before the cube test: 0 is a multiple of 6 and would pass there as a cube with
    // no faces.
    if (desc.arraySize == 0) {
        return invalid("createTexture2D", "array size 0", name);
    }
    // An array size of 12 makes two cubes; 8 is refused because it leaves two faces over. Vulkan
    // also demands equal width and height for a cube-compatible image.
    if (has(desc.miscFlags, ResourceMisc::TextureCube) &&
        (desc.arraySize % 6 != 0 || desc.width != desc.height)) {
        return invalid("createTexture2D", "a cube needs square faces and six slices per cube",
                       name);
    }
    // The two flags are asked for one by one, since both must be present.
    if (has(desc.miscFlags, ResourceMisc::GenerateMips) &&
        (!has(desc.bindFlags, BindFlag::RenderTarget) ||
         !has(desc.bindFlags, BindFlag::ShaderResource))) {
        return invalid("createTexture2D",
                       "generate-mips needs the render-target and shader-resource bind flags",
                       name);
    }
    const std::uint32_t samples = desc.sampleDesc.count;
    // A power of two shares no bits with the number below it: 8 & 7 is 0 and passes, 6 & 5 is 4
    // and fails. Zero would pass that trick, so it is tested on its own.
    if (samples == 0 || samples > 32 || (samples & (samples - 1)) != 0 ||
        desc.sampleDesc.quality != 0) {
        return invalid("createTexture2D",
                       "a sample count that is not 1, 2, 4, 8, 16 or 32, or "
                       "a quality level other than 0",
                       name);
    }
    // Runs before a mip count of 0 is expanded, so a multisampled texture must ask for exactly 1
    // level; asking for the full chain with 0 is refused. Any initialData pointer is refused too,
    // even one whose sysMem is null.
    if (samples > 1 && (desc.mipLevels != 1 || initialData != nullptr ||
                        has(desc.miscFlags, ResourceMisc::TextureCube) ||
                        has(desc.miscFlags, ResourceMisc::GenerateMips))) {
        return invalid("createTexture2D",
                       "a multisampled texture has one mip level, no initial data, no cube and "
                       "no generated mips",
                       name);
    }
    return Result::Ok;
}

// What Direct3D refuses, or this layer does not do, for a texture description; fills in the
// full mip chain when `mipLevels` is 0.
Result checkTextureDesc(Texture2DDesc& desc, const SubresourceData* initialData,
                        const std::string& name) {
    // A typeless depth texture is checked as the image it is made as.
    const FormatInfo& fi = formatInfo(storageFormat(desc.format, desc.bindFlags));
    // Tested before the general unknown-format case below, which would otherwise catch it and
    // answer with a less exact reason.
    if (isTypeless(desc.format) && fi.vk == VK_FORMAT_UNDEFINED) {
        return unsupported("createTexture2D", "R24G8_TYPELESS without the depth-stencil bind flag",
                           name);
    }
    if (desc.width == 0 || desc.height == 0 || fi.vk == VK_FORMAT_UNDEFINED) {
        return invalid("createTexture2D", "zero size or unknown format", name);
    }
    if (desc.format == Format::R24_UNORM_X8_TYPELESS) {
        return invalid("createTexture2D", "R24_UNORM_X8_TYPELESS names views, not textures", name);
    }
    if (Result r = checkSlicesAndSamples(desc, initialData, name); failed(r)) {
        return r;
    }
    if (desc.usage == Usage::Dynamic || desc.usage == Usage::Staging) {
        return unsupported("createTexture2D", "dynamic or staging texture usage", name);
    }
    if (desc.usage == Usage::Immutable && (initialData == nullptr || !initialData->sysMem)) {
        return invalid("createTexture2D", "an immutable texture needs initial data", name);
    }
    // Counts levels until the longer side shrinks to nothing. For 256 x 64, 256 >> 8 is still 1
    // and 256 >> 9 is 0, so the chain has 9 levels; a 1 x 1 texture has 1.
    std::uint32_t fullChain = 1;
    while ((std::max(desc.width, desc.height) >> fullChain) > 0) {
        ++fullChain;
    }
    // Writes into the caller's description. createTexture2D passes its own copy, and the image,
    // the upload and the finished Texture2D all rely on the real count from here on.
    if (desc.mipLevels == 0) {
        desc.mipLevels = fullChain;
    }
    if (desc.mipLevels > fullChain) {
        return invalid("createTexture2D", "more mip levels than the size allows", name);
    }
    // Asks the storage format, not the one in the description, so a typeless depth texture is
    // judged as the depth image it becomes.
    if (fi.depth && has(desc.bindFlags, BindFlag::RenderTarget)) {
        return invalid("createTexture2D", "a depth format cannot be a render target", name);
    }
    if (!fi.depth && has(desc.bindFlags, BindFlag::DepthStencil)) {
        return invalid("createTexture2D", "only depth formats can be depth-stencil targets", name);
    }
    // Immutable is what this still catches, as dynamic and staging usage were refused above.
    if (has(desc.bindFlags, BindFlag::UnorderedAccess) && desc.usage != Usage::Default) {
        return invalid("createTexture2D", "unordered access needs default usage", name);
    }
    return Result::Ok;
}

// The image usage for the bind flags, and the format features that usage needs.
VkImageUsageFlags imageUsage(BindFlag bindFlags, VkFormatFeatureFlags& needed) {
    // Copies in both directions are allowed for every image, whatever its bind flags; uploadLevels
    // depends on the destination bit.
    VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    // The output is overwritten, not added to. A caller with further needs, such as mip
    // generation, must add them after this call.
    needed = 0;
    if (has(bindFlags, BindFlag::ShaderResource)) {
        usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
        needed |= VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
    }
    if (has(bindFlags, BindFlag::RenderTarget)) {
        usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
        needed |= VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT;
    }
    if (has(bindFlags, BindFlag::DepthStencil)) {
        usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
        needed |= VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
    }
    if (has(bindFlags, BindFlag::UnorderedAccess)) {
        usage |= VK_IMAGE_USAGE_STORAGE_BIT;
        needed |= VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT;
    }
    return usage;
}

// A level is read as a blit source and the next one written as a blit destination, and Vulkan asks
// for a separate feature bit before a blit may filter linearly. createTexture2D demands all three
// up front.
constexpr VkFormatFeatureFlags kMipGenerationFeatures =
    VK_FORMAT_FEATURE_BLIT_SRC_BIT | VK_FORMAT_FEATURE_BLIT_DST_BIT |
    VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT;

// The sample counts the adapter has for this format and use (1 always among them).
VkSampleCountFlags sampleCounts(const Core& core, VkFormat format, VkImageUsageFlags usage) {
    VkImageFormatProperties props{};
    // An error here means the adapter cannot do this combination of format and usage, so only the
    // single-sample count is reported.
    if (vkGetPhysicalDeviceImageFormatProperties(core.physical(), format, VK_IMAGE_TYPE_2D,
                                                 VK_IMAGE_TILING_OPTIMAL, usage, 0,
                                                 &props) != VK_SUCCESS) {
        return VK_SAMPLE_COUNT_1_BIT;
    }
    return props.sampleCounts | VK_SAMPLE_COUNT_1_BIT;
}

// Sample-count bits equal the counts they stand for, so doubling c visits each one: a mask of 13
// (1 + 4 + 8) gives "1, 4, 8".
std::string countList(VkSampleCountFlags counts) {
    std::string list;
    for (std::uint32_t c = 1; c <= 64; c *= 2) {
        if (counts & c) {
            list += (list.empty() ? "" : ", ") + std::to_string(c);
        }
    }
    return list;
}

// A sample count the adapter lacks for this format and these bind flags is refused, naming the
// counts it has (Direct3D answers 0 quality levels for it).
Result checkSampleCount(const Core& core, const Texture2DDesc& desc, VkImageUsageFlags usage,
                        const std::string& name) {
    const VkSampleCountFlags counts = sampleCounts(core, core.vkFormat(desc.format), usage);
    // The count can be used directly as a mask because VK_SAMPLE_COUNT_4_BIT is 4, and so on. This
    // needs a power of two, which checkSlicesAndSamples has already ensured.
    if ((counts & desc.sampleDesc.count) == 0) {
        const std::string why = "sample count " + std::to_string(desc.sampleDesc.count) +
                                " is not available for " + formatName(desc.format) +
                                " with these bind flags on this adapter (it has " +
                                countList(counts) + ")";
        return invalid("createTexture2D", why.c_str(), name);
    }
    return Result::Ok;
}

// Makes the image, then finds, allocates and binds its memory, in the order Vulkan requires.
// Handles are stored in `native` as they appear, so an early return leaves them with their owner.
// The caller must have set native.format beforehand.
Result createImage(Core& core, const Texture2DDesc& desc, VkImageUsageFlags usage,
                   const std::string& name, TextureNative& native) {
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = native.format;
    info.extent = {desc.width, desc.height, 1};
    info.mipLevels = desc.mipLevels;
    info.arrayLayers = desc.arraySize;
    // The cast is valid because the count has been checked to be a power of two from 1 to 32.
    info.samples = static_cast<VkSampleCountFlagBits>(desc.sampleDesc.count);
    if (has(desc.miscFlags, ResourceMisc::TextureCube)) {
        // Vulkan refuses cube views of an image created without this flag, and it cannot be added
        // later.
        info.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    }
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = usage;
    // The image has no usable contents or layout yet, so a barrier must move it to a real layout
    // before its first use. uploadLevels does this when there is data.
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    Result r =
        vkCheck(vkCreateImage(core.device(), &info, nullptr, &native.image), "vkCreateImage");
    if (failed(r)) {
        return r;
    }
    VkMemoryRequirements req{};
    vkGetImageMemoryRequirements(core.device(), native.image, &req);
    r = core.allocate(req, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, native.memory,
                      "vkAllocateMemory (texture)");
    if (failed(r)) {
        return r;
    }
    r = vkCheck(vkBindImageMemory(core.device(), native.image, native.memory, 0),
                "vkBindImageMemory (texture)");
    if (failed(r)) {
        return r;
    }
    core.setName(VK_OBJECT_TYPE_IMAGE, reinterpret_cast<std::uint64_t>(native.image), name);
    return Result::Ok;
}

// Packs every subresource tightly into `staging`, row by row from its pitch; one copy each.
// The data is ordered as Direct3D's subresources: slice 0's mips, then slice 1's.
Result packLevels(const Texture2DDesc& desc, const SubresourceData* initialData,
                  const std::string& name, HostBuffer& staging,
                  std::vector<VkBufferImageCopy>& copies) {
    VkDeviceSize offset = 0;
    // One index runs over all subresources. With 3 mips and 2 slices, index 4 is mip 1 (4 % 3) of
    // slice 1 (4 / 3). `initialData` must therefore have mipLevels * arraySize entries.
    for (std::uint32_t i = 0; i < desc.mipLevels * desc.arraySize; ++i) {
        const std::uint32_t m = i % desc.mipLevels;
        const SubresourceData& level = initialData[i];
        const auto [w, h] = mipExtent(desc, m);
        const std::uint64_t row = rowBytes(desc.format, w);
        const std::uint64_t rows = rowCount(desc.format, h);
        // A pitch of 0 means the source rows are tightly packed.
        const std::uint64_t pitch = level.sysMemPitch ? level.sysMemPitch : row;
        // Checked for each subresource before its rows are read, since a pitch smaller than a row
        // would make the rows overlap. The copies gathered so far go unused, because uploadLevels
        // returns before recording them.
        if (level.sysMem == nullptr || pitch < row) {
            return invalid("createTexture2D",
                           "initial data is missing or its row pitch is "
                           "too small",
                           name);
        }
        // Source rows are `pitch` apart and staging rows only `row`. With 400-byte rows and a
        // pitch of 512, row 2 is read at byte 1024 and written at 800 past this level's offset.
        for (std::uint64_t y = 0; y < rows; ++y) {
            std::memcpy(staging.mapped() + offset + y * row,
                        static_cast<const std::uint8_t*>(level.sysMem) + y * pitch, row);
        }
        // The row length and image height stay zero, which tells Vulkan that the staging data is
        // tightly packed, as the loop above left it.
        VkBufferImageCopy copy{};
        copy.bufferOffset = offset;
        // The colour aspect is right here because createTexture2D refuses initial data for depth
        // textures before it comes to an upload.
        copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, m, i / desc.mipLevels, 1};
        copy.imageExtent = {w, h, 1};
        copies.push_back(copy);
        // The next subresource starts directly after this one, without padding. The sum must not
        // exceed the size that uploadLevels gave the staging buffer.
        offset += row * rows;
    }
    return Result::Ok;
}

// Uploads every level and leaves the texture ready for its next use.
Result uploadLevels(Core& core, const Texture2DDesc& desc, const SubresourceData* initialData,
                    const std::string& name, TextureNative& native) {
    // Must cover exactly what packLevels writes. A 4 x 4 texture with 4-byte texels and 3 mips
    // takes 64 + 16 + 4 = 84 bytes per slice, so two slices take 168.
    VkDeviceSize total = 0;
    for (std::uint32_t m = 0; m < desc.mipLevels; ++m) {
        const VkExtent2D size = mipExtent(desc, m);
        total += desc.arraySize * levelBytes(desc.format, size.width, size.height);
    }
    HostBuffer staging;
    Result r = createStaging(core, total, staging);
    if (failed(r)) {
        return r;
    }
    std::vector<VkBufferImageCopy> copies;
    // The data is packed before any command is recorded, so bad initial data costs no GPU work.
    r = packLevels(desc, initialData, name, staging, copies);
    if (failed(r)) {
        return r;
    }
    const VkImage image = native.image;
    // A texture that programs read is left ready to sample; any other stays where the
    // copy left it (a sampled layout needs the sampled usage).
    const bool sampled = has(desc.bindFlags, BindFlag::ShaderResource);
    const ImageUse after = sampled ? ImageUse::Sampled : ImageUse::CopyDst;
    r = core.frames().runOnce([&](VkCommandBuffer cmd) {
        // Starting from Undefined lets the driver discard the old contents, which is fine for a
        // new image. The copy needs the transfer-destination layout that this barrier sets up.
        core.recordBarrier(cmd, image, native.aspects, ImageUse::Undefined, ImageUse::CopyDst);
        vkCmdCopyBufferToImage(cmd, staging.buffer(), image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                               static_cast<std::uint32_t>(copies.size()), copies.data());
        // Makes the copy visible to sampling and changes the layout in the same submission. The
        // tracked state set after the run has to agree with the layout chosen here.
        if (sampled) {
            core.recordBarrier(cmd, image, native.aspects, ImageUse::CopyDst, ImageUse::Sampled);
        }
    });
    if (failed(r)) {
        return r;
    }
    // The copy into an unsampled texture still has to be ordered before its next use.
    native.tracked.state = {after, !sampled};
    return Result::Ok;
}

} // namespace

// Answers through `levels`: 1 when the count can be used and 0 when it cannot, matching
// createTexture2D, which accepts quality level 0 alone. An unsupported count is still a successful
// call; only a null pointer or an unknown format is an error.
Result Device::checkMultisampleQualityLevels(Format format, std::uint32_t sampleCount,
                                             std::uint32_t* levels) const {
    if (levels == nullptr || formatInfo(format).vk == VK_FORMAT_UNDEFINED) {
        return Result::InvalidArg;
    }
    const bool depth = formatInfo(format).depth;
    VkFormatFeatureFlags needed = 0;
    // Assumes a target that programs also sample. That can be stricter than a texture needs when
    // it is bound only as a target.
    const VkImageUsageFlags usage = imageUsage(
        (depth ? BindFlag::DepthStencil : BindFlag::RenderTarget) | BindFlag::ShaderResource,
        needed);
    VkFormatProperties props{};
    vkGetPhysicalDeviceFormatProperties(core_->physical(), core_->vkFormat(format), &props);
    // Every needed feature must be present, so the masked bits are compared with the whole set and
    // not just with zero.
    const bool usable = (props.optimalTilingFeatures & needed) == needed;
    *levels = usable && (sampleCounts(*core_, core_->vkFormat(format), usage) & sampleCount) &&
                      sampleCount > 0 && (sampleCount & (sampleCount - 1)) == 0
                  ? 1
                  : 0;
    return Result::Ok;
}

// Works in stages: description, size, format features and sample count are checked first, then the
// image is made and any data uploaded. `out` is written only at the very end, so a failure leaves
// it alone. Without initial data no command is run, and the image stays in its undefined layout
// until something uses it.
Result Device::createTexture2D(const Texture2DDesc& descIn, const SubresourceData* initialData,
                               Ref<Texture2D>* out) {
    // A copy, because checkTextureDesc replaces a mip count of 0 with the real one, and getDesc()
    // later reports that number.
    Texture2DDesc desc = descIn;
    const std::string name = desc.debugName ? desc.debugName : "";
    if (out == nullptr) {
        return invalid("createTexture2D", "no place for the texture (a null output pointer)", name);
    }
    if (Result r = checkTextureDesc(desc, initialData, name); failed(r)) {
        return r;
    }
    // Comes after checkTextureDesc, so the array size and the dimensions are already known not to
    // be zero.
    if (Result r = checkTextureSize(*core_, desc, name); failed(r)) {
        return r;
    }
    // The format the image is really made in. It can differ from the description's for typeless
    // depth textures, so features, image format and aspects are all taken from it.
    const Format storage = storageFormat(desc.format, desc.bindFlags);
    const FormatInfo& fi = formatInfo(storage);
    const VkFormat vkFormat = core_->vkFormat(storage);
    VkFormatFeatureFlags needed = 0;
    const VkImageUsageFlags usage = imageUsage(desc.bindFlags, needed);
    VkFormatProperties props{};
    vkGetPhysicalDeviceFormatProperties(core_->physical(), vkFormat, &props);
    if (has(desc.miscFlags, ResourceMisc::GenerateMips)) {
        needed |= kMipGenerationFeatures; // each level is a filtered blit of the one above
    }
    // One missing feature is enough to refuse. Asking first gives a clear message in place of an
    // image that breaks Vulkan's rules.
    if ((props.optimalTilingFeatures & needed) != needed) {
        logError("createTexture2D '%s': this adapter cannot use format %s for these bind flags",
                 name.c_str(), fi.name);
        return Result::Unsupported;
    }
    if (Result r = checkSampleCount(*core_, desc, usage, name); failed(r)) {
        return r;
    }

    // The fields are filled before createImage, which reads the format from here.
    auto native = std::make_unique<TextureNative>();
    native->core = core_;
    native->format = vkFormat;
    native->aspects = aspectsOf(storage);
    native->storage = storage;
    native->mipLevels = desc.mipLevels;
    Result r = createImage(*core_, desc, usage, name, *native);
    if (failed(r)) {
        return r;
    }
    // Only the first entry is looked at here; packLevels checks the remaining ones and refuses the
    // texture if one is missing.
    if (initialData && initialData->sysMem) {
        // Since immutable usage demands initial data, this also means that an immutable depth
        // texture cannot be created.
        if (fi.depth) {
            return unsupported("createTexture2D", "initial data for a depth texture", name);
        }
        r = uploadLevels(*core_, desc, initialData, name, *native);
        if (failed(r)) {
            return r;
        }
    }
    *out = makeRef(new Texture2D(desc, std::move(native)));
    return Result::Ok;
}

// ---- Views ----------------------------------------------------------------------------------

namespace {

// Multisampled dimensions share the types of the plain ones, as Vulkan takes the sample count from
// the image and not from the view.
VkImageViewType viewType(ViewDimension dimension) {
    switch (dimension) {
    case ViewDimension::Texture2DArray:
    case ViewDimension::Texture2DMSArray:
        return VK_IMAGE_VIEW_TYPE_2D_ARRAY;
    case ViewDimension::TextureCube:
        return VK_IMAGE_VIEW_TYPE_CUBE;
    case ViewDimension::TextureCubeArray:
        return VK_IMAGE_VIEW_TYPE_CUBE_ARRAY;
    default:
        return VK_IMAGE_VIEW_TYPE_2D;
    }
}

// Expects a range that resolveRange has settled, since the counts go to Vulkan unchanged. `out` is
// set only on success.
Result makeView(Core& core, Texture2D& texture, Format format, VkImageAspectFlags aspects,
                const ViewRange& range, const char* name, std::unique_ptr<ViewNative>& out) {
    auto native = std::make_unique<ViewNative>();
    VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    info.image = texture.native().image;
    info.viewType = viewType(range.dimension);
    info.format = core.vkFormat(format);
    info.subresourceRange = {aspects, range.firstMip, range.mipCount, range.firstSlice,
                             range.sliceCount};
    const Result r = vkCheck(vkCreateImageView(core.device(), &info, nullptr, &native->view),
                             "vkCreateImageView");
    if (failed(r)) {
        return r;
    }
    native->core = texture.native().core;
    // An unnamed view borrows its texture's name, so debugging tools still show where it belongs.
    core.setName(VK_OBJECT_TYPE_IMAGE_VIEW, reinterpret_cast<std::uint64_t>(native->view),
                 name ? name : texture.debugName());
    out = std::move(native);
    return Result::Ok;
}

// Resolves "all from here on" counts against the texture and checks the view's dimension and
// ranges against it, as Direct3D does: multisampled dimensions for multisampled textures only,
// cube dimensions for cube textures only, ranges inside the texture.
const char* resolveRange(const Texture2DDesc& t, const Core& core, ViewRange& r) {
    // Returns null when the range is good and otherwise the reason for refusal. `r` is changed in
    // place and may be half resolved after a refusal, so a caller must not use it then.
    const bool ms = t.sampleDesc.count > 1;
    const bool msView =
        r.dimension == ViewDimension::Texture2DMS || r.dimension == ViewDimension::Texture2DMSArray;
    const bool cubeView =
        r.dimension == ViewDimension::TextureCube || r.dimension == ViewDimension::TextureCubeArray;
    // Comparing the two flags catches both mistakes at once: a plain view of a multisampled
    // texture and a multisampled view of a plain one.
    if (r.dimension == ViewDimension::Unknown || ms != msView) {
        return ms ? "a multisampled texture needs a Texture2DMS or Texture2DMSArray view"
                  : "a view dimension of a multisampled texture on a single-sample one";
    }
    if (cubeView && !has(t.miscFlags, ResourceMisc::TextureCube)) {
        return "a cube view of a texture created without the texture-cube flag";
    }
    if (r.dimension == ViewDimension::TextureCubeArray && !core.features().cubeArrays) {
        return "a cube-array view, which this adapter lacks (imageCubeArray)";
    }
    // Has to come before the subtractions below, which are unsigned and would wrap to huge counts
    // if a range started past the end.
    if (r.firstMip >= t.mipLevels || r.firstSlice >= t.arraySize) {
        return "mip or slice range outside the texture";
    }
    // Too large a mip count is trimmed, not refused. With 10 levels and a first mip of 3, counts
    // of 20 or all-ones become 7, a count of 2 stays 2, and 0 becomes 7 in the next step.
    r.mipCount = std::min(r.mipCount, t.mipLevels - r.firstMip);
    if (r.mipCount == 0) {
        r.mipCount = t.mipLevels - r.firstMip;
    }
    const std::uint32_t rest = t.arraySize - r.firstSlice;
    if (r.sliceCount == 0xffffffffu) {
        // A cube view takes whole cubes only: with 18 slices and a start at 4, 14 remain and 12
        // are used.
        r.sliceCount = cubeView ? rest - rest % 6 : rest;
    }
    // Explicit slice counts are refused when too large, unlike mip counts. A count of zero also
    // arises when a cube-array view asks for the rest and fewer than six slices remain.
    if (r.sliceCount == 0 || r.sliceCount > rest || (cubeView && r.sliceCount % 6 != 0)) {
        return "slice range outside the texture (or not whole cubes)";
    }
    return nullptr;
}

// Every slice, single- or many-sampled, as the texture is.
ViewDimension flatDimension(const Texture2DDesc& t) {
    const bool ms = t.sampleDesc.count > 1;
    // Cube textures count as arrays here, so a default target view of a cube covers its six faces
    // as slices.
    if (t.arraySize > 1) {
        return ms ? ViewDimension::Texture2DMSArray : ViewDimension::Texture2DArray;
    }
    return ms ? ViewDimension::Texture2DMS : ViewDimension::Texture2D;
}

// A null description views the whole texture, as Direct3D does: its dimension follows the
// texture (cube, array, multisampled).
ShaderResourceViewDesc wholeTextureView(const Texture2D& texture, const ShaderResourceViewDesc*) {
    // The unnamed pointer is null and serves only to pick the overload. Being an exact
    // non-template match, this one wins over the template below for shader-resource descriptions.
    const Texture2DDesc& t = texture.getDesc();
    ShaderResourceViewDesc d;
    if (has(t.miscFlags, ResourceMisc::TextureCube)) {
        // Six slices are one cube and twelve are a cube array; the array kind later needs the
        // adapter's cubeArrays feature.
        d.viewDimension =
            t.arraySize > 6 ? ViewDimension::TextureCubeArray : ViewDimension::TextureCube;
    } else {
        d.viewDimension = flatDimension(t);
    }
    return d;
}

// A target view of the whole texture: mip 0, every slice.
template <typename Desc>
Desc wholeTextureView(const Texture2D& texture, const Desc*) {
    Desc desc;
    desc.viewDimension = flatDimension(texture.getDesc());
    // Both array members get the count, though viewRange reads just the one that the dimension
    // names.
    desc.texture2DArray.arraySize = texture.getDesc().arraySize;
    desc.texture2DMSArray.arraySize = texture.getDesc().arraySize;
    return desc;
}

// The view's format must be the texture's, or for a typeless depth texture the one its kind
// of view takes (depth-stencil: the depth format; shader-resource: the format depth is read as).
Result checkViewFormat(const char* call, Texture2D* texture, ViewKind kind, Format& format) {
    // `format` is read and written: for a texture with a full format, Unknown is replaced by that
    // format, so the finished description names a real one.
    const Format own = texture->getDesc().format;
    const Format wanted = viewFormatOf(own, storageFormat(*texture), kind);
    // A typeless texture has no format of its own to fall back on, so its views have to name one.
    if (format == Format::Unknown && !isTypeless(own)) {
        format = own;
    }
    if (isTypeless(own) && format != wanted) {
        const std::string why =
            std::string("a view of a ") + formatName(own) + " texture " +
            (wanted == Format::Unknown
                 ? "of this kind is not possible"
                 : std::string("names ") + formatName(wanted) + ", not " + formatName(format));
        return invalid(call, why.c_str(), texture->debugName());
    }
    // For ordinary formats a mismatch is reported as unsupported, not invalid, because Direct3D
    // may allow such a cast within a format family while this layer does not.
    if (format != wanted) {
        return unsupported(call, "a view format other than the texture's", texture->debugName());
    }
    return Result::Ok;
}

// Writes a resolved range back into the member the dimension names, so the view's description
// says what it sees.
void storeRange(ShaderResourceViewDesc& d, const ViewRange& r) {
    // Each member is written whatever the dimension, so the View constructor can run viewRange on
    // the description again and get the resolved range back.
    d.texture2D = {r.firstMip, r.mipCount};
    d.texture2DArray = {r.firstMip, r.mipCount, r.firstSlice, r.sliceCount};
    d.texture2DMSArray = {r.firstSlice, r.sliceCount};
    d.textureCube = {r.firstMip, r.mipCount};
    // Slices turn back into cubes. For cube-array views resolveRange has ensured a multiple of 6,
    // so 12 slices become 2 cubes and viewRange makes 12 of them again.
    d.textureCubeArray = {r.firstMip, r.mipCount, r.firstSlice, r.sliceCount / 6};
}

template <typename Desc>
void storeRange(Desc& d, const ViewRange& r) {
    // The mip count is dropped because a target description has no field for it; targetRange
    // supplies 1.
    d.texture2D = {r.firstMip};
    d.texture2DArray = {r.firstMip, r.firstSlice, r.sliceCount};
    d.texture2DMSArray = {r.firstSlice, r.sliceCount};
}

// What a view kind asks of its texture, and what Vulkan view it becomes.
struct ViewRules {
    const char* call;
    BindFlag flag;
    ViewKind kind;
    const char* lacksFlag;
};

// Only the pointer's type matters, as it selects the overload. It is never followed, so a null
// description works too.
constexpr ViewRules rulesFor(const ShaderResourceViewDesc*) {
    return {"createShaderResourceView", BindFlag::ShaderResource, ViewKind::ShaderResource,
            "the texture lacks the shader-resource bind flag"};
}
constexpr ViewRules rulesFor(const RenderTargetViewDesc*) {
    return {"createRenderTargetView", BindFlag::RenderTarget, ViewKind::RenderTarget,
            "the texture lacks the render-target bind flag"};
}
constexpr ViewRules rulesFor(const DepthStencilViewDesc*) {
    return {"createDepthStencilView", BindFlag::DepthStencil, ViewKind::DepthStencil,
            "the texture lacks the depth-stencil bind flag"};
}

// What Direct3D has and this layer refuses, per kind (nothing but read-only depth).
const char* refusedFeature(const ShaderResourceViewDesc&) {
    return nullptr;
}
const char* refusedFeature(const RenderTargetViewDesc&) {
    return nullptr;
}
const char* refusedFeature(const DepthStencilViewDesc& desc) {
    // Any flag on a depth-stencil view asks for read-only access to depth or stencil.
    return any(desc.flags) ? "read-only depth-stencil views" : nullptr;
}

// The Vulkan view's format and aspects. A depth texture is sampled through its depth aspect,
// in the image's own format.
struct ViewFormat {
    Format format;
    VkImageAspectFlags aspects;
};

ViewFormat vulkanViewFormat(const Texture2D& texture, const ShaderResourceViewDesc& desc) {
    const Format storage = storageFormat(texture);
    // For a depth image the format named in the description is passed over in favour of the
    // image's own, because Vulkan does not let a depth image be viewed in another format. Sampling
    // also allows one aspect at a time, so stencil is left out.
    if (formatInfo(storage).depth) {
        return {storage, VK_IMAGE_ASPECT_DEPTH_BIT};
    }
    return {desc.format, VK_IMAGE_ASPECT_COLOR_BIT};
}
ViewFormat vulkanViewFormat(const Texture2D&, const RenderTargetViewDesc& desc) {
    return {desc.format, VK_IMAGE_ASPECT_COLOR_BIT};
}
ViewFormat vulkanViewFormat(const Texture2D&, const DepthStencilViewDesc& desc) {
    // Unlike the sampled view, an attachment takes every aspect that its format has.
    return {desc.format, aspectsOf(desc.format)};
}

// The one step every texture view goes through: the description (a null one views the whole
// texture), the bind flag, the format, the dimension and range checked as Direct3D checks
// them, the resolved range written back into the description, and the Vulkan view.
template <typename ViewT, typename Desc>
Result createTextureView(Core& core, Texture2D* texture, const Desc* descIn, Ref<ViewT>* out) {
    // The view made at the end holds its own reference to the texture, so the caller may drop
    // theirs. `out` is assigned only once everything has succeeded.
    if (texture == nullptr || out == nullptr) {
        return Result::InvalidArg;
    }
    const ViewRules rules = rulesFor(descIn);
    // Everything below works on this copy; the caller's description is never changed.
    Desc desc = descIn ? *descIn : wholeTextureView(*texture, descIn);
    if (const char* what = refusedFeature(desc)) {
        return unsupported(rules.call, what, texture->debugName());
    }
    // Comes before the format check, so a texture created without the right binding is refused for
    // that reason first.
    if (!has(texture->getDesc().bindFlags, rules.flag)) {
        return invalid(rules.call, rules.lacksFlag, texture->debugName());
    }
    // May fill in desc.format, which vulkanViewFormat and the finished view both read later.
    if (Result r = checkViewFormat(rules.call, texture, rules.kind, desc.format); failed(r)) {
        return r;
    }
    ViewRange range = viewRange(desc);
    if (const char* why = resolveRange(texture->getDesc(), core, range)) {
        return invalid(rules.call, why, texture->debugName());
    }
    // Must happen before the view is constructed, as its base class derives its range from this
    // description and would otherwise keep counts that still mean "the rest".
    storeRange(desc, range);
    const ViewFormat format = vulkanViewFormat(*texture, desc);
    std::unique_ptr<ViewNative> native;
    if (Result r =
            makeView(core, *texture, format.format, format.aspects, range, desc.debugName, native);
        failed(r)) {
        return r;
    }
    *out = makeRef(new ViewT(desc, Ref<Texture2D>(texture), std::move(native)));
    return Result::Ok;
}

} // namespace

// The description's type selects the rules, defaults and range conversion inside the shared
// template, so the three calls differ only in their types.
Result Device::createShaderResourceView(Texture2D* texture, const ShaderResourceViewDesc* desc,
                                        Ref<ShaderResourceView>* out) {
    return createTextureView(*core_, texture, desc, out);
}

Result Device::createRenderTargetView(Texture2D* texture, const RenderTargetViewDesc* desc,
                                      Ref<RenderTargetView>* out) {
    return createTextureView(*core_, texture, desc, out);
}

Result Device::createDepthStencilView(Texture2D* texture, const DepthStencilViewDesc* desc,
                                      Ref<DepthStencilView>* out) {
    return createTextureView(*core_, texture, desc, out);
}

} // namespace gpu
