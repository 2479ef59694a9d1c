// The device's resource calls: buffers, 2D textures and their views, and the device object's
// own bookkeeping.

#include <algorithm>
#include <cstring>

#include "platform/gpu/Context.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/detail/Core.h"
#include "platform/gpu/detail/DeviceStates.h"
#include "platform/gpu/detail/Formats.h"
#include "platform/gpu/detail/HostBuffer.h"

namespace gpu {

using namespace detail;

Device::Device(std::shared_ptr<detail::Core> core)
    : core_(std::move(core)), states_(std::make_unique<StateCache>()) {
    context_ = makeRef(new DeviceContext(core_));
}

Device::~Device() = default;

void Device::getImmediateContext(Ref<DeviceContext>* out) {
    *out = context_;
}
const std::string& Device::adapterName() const {
    return core_->adapterName();
}
SizeLimit Device::largestTargetSize() const {
    return core_->largestTargetSize();
}
std::uint64_t Device::validationMessageCount() const {
    return core_->validationMessages();
}
bool Device::validationEnabled() const {
    return core_->validation();
}
bool Device::synchronizationValidationEnabled() const {
    return core_->validation() && core_->synchronizationValidation();
}
Format Device::depthStencilFormatInUse() const {
    return core_->features().depth24Stencil8 == VK_FORMAT_D24_UNORM_S8_UINT
               ? Format::D24_UNORM_S8_UINT
               : Format::D32_FLOAT_S8X24_UINT;
}

namespace {

Result invalid(const char* call, const char* why, const std::string& name) {
    logError("%s%s%s%s: %s", call, name.empty() ? "" : " '", name.c_str(), name.empty() ? "" : "'",
             why);
    return Result::InvalidArg;
}

Result unsupported(const char* call, const char* why, const std::string& name) {
    logError("%s%s%s%s: %s is not supported by this layer", call, name.empty() ? "" : " '",
             name.c_str(), name.empty() ? "" : "'", why);
    return Result::Unsupported;
}

// A temporary host-visible buffer for a creation-time upload of `size` bytes.
Result createStaging(Core& core, VkDeviceSize size, HostBuffer& out) {
    return HostBuffer::create(core, std::max<VkDeviceSize>(size, 4),
                              VK_BUFFER_USAGE_TRANSFER_SRC_BIT, "upload staging", out);
}

} // namespace

// ---- Buffers --------------------------------------------------------------------------------

namespace {

// Structured, raw, shader-resource, unordered-access and indirect-argument buffers, as Direct3D
// allows them.
Result checkViewableBuffer(const BufferDesc& desc, const std::string& name) {
    const std::uint32_t misc = desc.miscFlags;
    const bool structured = (misc & ResourceMisc::BufferStructured) != 0;
    const bool raw = (misc & ResourceMisc::BufferAllowRawViews) != 0;
    const bool views = has(desc.bindFlags, BindFlag::ShaderResource | BindFlag::UnorderedAccess);
    const std::uint32_t stride = desc.structureByteStride;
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
    if (raw && (!views || desc.byteWidth % 4 != 0)) {
        return invalid("createBuffer", "raw views need a view binding and a size in 4-byte words",
                       name);
    }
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
    if (desc.byteWidth == 0) {
        return invalid("createBuffer", "byte width is zero", name);
    }
    const bool constant = has(desc.bindFlags, BindFlag::ConstantBuffer);
    if (constant && (desc.byteWidth % 16 != 0 || desc.byteWidth > 65536)) {
        return invalid("createBuffer",
                       "a constant buffer's size must be a multiple of 16, at "
                       "most 65536",
                       name);
    }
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
    if (desc.usage == Usage::Dynamic && !has(desc.cpuAccessFlags, CpuAccess::Write)) {
        return invalid("createBuffer", "a dynamic buffer needs CPU write access", name);
    }
    return Result::Ok;
}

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
    HostBuffer staging;
    const Result r = createStaging(core, size, staging);
    if (failed(r)) {
        return r;
    }
    std::memcpy(staging.mapped(), bytes, size);
    return core.frames().runOnce([&](VkCommandBuffer cmd) {
        const VkBufferCopy copy{0, 0, size};
        vkCmdCopyBuffer(cmd, staging.buffer(), target, 1, &copy);
    });
}

} // namespace

Result Device::createBuffer(const BufferDesc& desc, const SubresourceData* initialData,
                            Ref<Buffer>* out) {
    const std::string name = desc.debugName ? desc.debugName : "";
    if (out == nullptr) {
        return invalid("createBuffer", "byte width is zero", name);
    }
    if (Result r = checkBufferDesc(desc, initialData, name); failed(r)) {
        return r;
    }
    auto native = std::make_unique<BufferNative>();
    native->core = core_;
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
    r = core_->allocate(req, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, native->memory,
                        "vkAllocateMemory (buffer)");
    if (failed(r)) {
        return r;
    }
    vkBindBufferMemory(core_->device(), native->buffer, native->memory, 0);
    native->tracked.buffer = native->buffer;
    core_->setName(VK_OBJECT_TYPE_BUFFER, reinterpret_cast<std::uint64_t>(native->buffer), name);
    if (initialData && initialData->sysMem) {
        r = uploadToBuffer(*core_, native->buffer, initialData->sysMem, desc.byteWidth);
    } else {
        // A buffer never written reads as zeros, as images do (programs may read before any
        // write: counters, tallies).
        const VkBuffer buffer = native->buffer;
        r = core_->frames().runOnce(
            [&](VkCommandBuffer cmd) { vkCmdFillBuffer(cmd, buffer, 0, VK_WHOLE_SIZE, 0); });
    }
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
    const SizeLimit largest = core.largestTargetSize();
    const std::uint32_t largestImage = core.limits().maxImageDimension2D;
    const bool target =
        has(desc.bindFlags, BindFlag::RenderTarget) || has(desc.bindFlags, BindFlag::DepthStencil);
    if (desc.width > largestImage || desc.height > largestImage ||
        (target && (desc.width > largest.width || desc.height > largest.height))) {
        const std::string why = std::to_string(desc.width) + " x " + std::to_string(desc.height) +
                                " is larger than the adapter's largest " +
                                (target ? "target, " : "image, ") +
                                std::to_string(target ? largest.width : largestImage) + " x " +
                                std::to_string(target ? largest.height : largestImage);
        return invalid("createTexture2D", why.c_str(), name);
    }
    return Result::Ok;
}

// What Direct3D refuses, or this layer does not do, for a texture description; fills in the
// full mip chain when `mipLevels` is 0.
Result checkTextureDesc(Texture2DDesc& desc, const SubresourceData* initialData,
                        const std::string& name) {
    const FormatInfo& fi = formatInfo(desc.format);
    if (desc.width == 0 || desc.height == 0 || fi.vk == VK_FORMAT_UNDEFINED) {
        return invalid("createTexture2D", "zero size or unknown format", name);
    }
    if (desc.arraySize > 1) {
        return unsupported("createTexture2D", "a texture array", name);
    }
    if (desc.sampleDesc.count > 1) {
        return unsupported("createTexture2D", "multisampling", name);
    }
    if (desc.usage == Usage::Dynamic || desc.usage == Usage::Staging) {
        return unsupported("createTexture2D", "dynamic or staging texture usage", name);
    }
    if (desc.usage == Usage::Immutable && (initialData == nullptr || !initialData->sysMem)) {
        return invalid("createTexture2D", "an immutable texture needs initial data", name);
    }
    std::uint32_t fullChain = 1;
    while ((std::max(desc.width, desc.height) >> fullChain) > 0) {
        ++fullChain;
    }
    if (desc.mipLevels == 0) {
        desc.mipLevels = fullChain;
    }
    if (desc.mipLevels > fullChain) {
        return invalid("createTexture2D", "more mip levels than the size allows", name);
    }
    desc.arraySize = 1;
    if (fi.depth && has(desc.bindFlags, BindFlag::RenderTarget)) {
        return invalid("createTexture2D", "a depth format cannot be a render target", name);
    }
    if (!fi.depth && has(desc.bindFlags, BindFlag::DepthStencil)) {
        return invalid("createTexture2D", "only depth formats can be depth-stencil targets", name);
    }
    if (has(desc.bindFlags, BindFlag::UnorderedAccess) && desc.usage != Usage::Default) {
        return invalid("createTexture2D", "unordered access needs default usage", name);
    }
    return Result::Ok;
}

// The image usage for the bind flags, and the format features that usage needs.
VkImageUsageFlags imageUsage(BindFlag bindFlags, VkFormatFeatureFlags& needed) {
    VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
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

Result createImage(Core& core, const Texture2DDesc& desc, VkImageUsageFlags usage,
                   const std::string& name, TextureNative& native) {
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = native.format;
    info.extent = {desc.width, desc.height, 1};
    info.mipLevels = desc.mipLevels;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = usage;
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
    vkBindImageMemory(core.device(), native.image, native.memory, 0);
    core.setName(VK_OBJECT_TYPE_IMAGE, reinterpret_cast<std::uint64_t>(native.image), name);
    return Result::Ok;
}

// Packs every level tightly into `staging`, row by row from its pitch; one copy per level.
Result packLevels(const Texture2DDesc& desc, const SubresourceData* initialData,
                  const std::string& name, HostBuffer& staging,
                  std::vector<VkBufferImageCopy>& copies) {
    VkDeviceSize offset = 0;
    for (std::uint32_t m = 0; m < desc.mipLevels; ++m) {
        const SubresourceData& level = initialData[m];
        const std::uint32_t w = std::max(1u, desc.width >> m);
        const std::uint32_t h = std::max(1u, desc.height >> m);
        const std::uint64_t row = rowBytes(desc.format, w);
        const std::uint64_t rows = rowCount(desc.format, h);
        const std::uint64_t pitch = level.sysMemPitch ? level.sysMemPitch : row;
        if (level.sysMem == nullptr || pitch < row) {
            return invalid("createTexture2D",
                           "initial data is missing or its row pitch is "
                           "too small",
                           name);
        }
        for (std::uint64_t y = 0; y < rows; ++y) {
            std::memcpy(staging.mapped() + offset + y * row,
                        static_cast<const std::uint8_t*>(level.sysMem) + y * pitch, row);
        }
        VkBufferImageCopy copy{};
        copy.bufferOffset = offset;
        copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, m, 0, 1};
        copy.imageExtent = {w, h, 1};
        copies.push_back(copy);
        offset += row * rows;
    }
    return Result::Ok;
}

// Uploads every level and leaves the texture ready for its next use.
Result uploadLevels(Core& core, const Texture2DDesc& desc, const SubresourceData* initialData,
                    const std::string& name, TextureNative& native) {
    VkDeviceSize total = 0;
    for (std::uint32_t m = 0; m < desc.mipLevels; ++m) {
        total +=
            levelBytes(desc.format, std::max(1u, desc.width >> m), std::max(1u, desc.height >> m));
    }
    HostBuffer staging;
    Result r = createStaging(core, total, staging);
    if (failed(r)) {
        return r;
    }
    std::vector<VkBufferImageCopy> copies;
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
        core.recordBarrier(cmd, image, native.aspects, ImageUse::Undefined, ImageUse::CopyDst);
        vkCmdCopyBufferToImage(cmd, staging.buffer(), image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                               static_cast<std::uint32_t>(copies.size()), copies.data());
        if (sampled) {
            core.recordBarrier(cmd, image, native.aspects, ImageUse::CopyDst, ImageUse::Sampled);
        }
    });
    if (failed(r)) {
        return r;
    }
    // The copy into an unsampled texture still has to be ordered before its next use.
    native.state = {after, !sampled};
    return Result::Ok;
}

} // namespace

Result Device::createTexture2D(const Texture2DDesc& descIn, const SubresourceData* initialData,
                               Ref<Texture2D>* out) {
    Texture2DDesc desc = descIn;
    const std::string name = desc.debugName ? desc.debugName : "";
    if (out == nullptr) {
        return invalid("createTexture2D", "zero size or unknown format", name);
    }
    if (Result r = checkTextureDesc(desc, initialData, name); failed(r)) {
        return r;
    }
    if (Result r = checkTextureSize(*core_, desc, name); failed(r)) {
        return r;
    }
    const FormatInfo& fi = formatInfo(desc.format);
    const VkFormat vkFormat = core_->vkFormat(desc.format);
    VkFormatFeatureFlags needed = 0;
    const VkImageUsageFlags usage = imageUsage(desc.bindFlags, needed);
    VkFormatProperties props{};
    vkGetPhysicalDeviceFormatProperties(core_->physical(), vkFormat, &props);
    if ((props.optimalTilingFeatures & needed) != needed) {
        logError("createTexture2D '%s': this adapter cannot use format %s for these bind flags",
                 name.c_str(), fi.name);
        return Result::Unsupported;
    }

    auto native = std::make_unique<TextureNative>();
    native->core = core_;
    native->format = vkFormat;
    native->aspects = aspectsOf(desc.format);
    native->mipLevels = desc.mipLevels;
    Result r = createImage(*core_, desc, usage, name, *native);
    if (failed(r)) {
        return r;
    }
    if (initialData && initialData->sysMem) {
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

Result makeView(Core& core, Texture2D& texture, Format format, VkImageAspectFlags aspects,
                std::uint32_t firstMip, std::uint32_t mipCount, const char* name,
                std::unique_ptr<ViewNative>& out) {
    auto native = std::make_unique<ViewNative>();
    VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    info.image = texture.native().image;
    info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    info.format = core.vkFormat(format);
    info.subresourceRange = {aspects, firstMip, mipCount, 0, 1};
    const Result r = vkCheck(vkCreateImageView(core.device(), &info, nullptr, &native->view),
                             "vkCreateImageView");
    if (failed(r)) {
        return r;
    }
    native->core = texture.native().core;
    core.setName(VK_OBJECT_TYPE_IMAGE_VIEW, reinterpret_cast<std::uint64_t>(native->view),
                 name ? name : texture.debugName());
    out = std::move(native);
    return Result::Ok;
}

// The view's format must be the texture's (no typeless reinterpretation here).
Result checkViewFormat(const char* call, Texture2D* texture, Format& format) {
    if (format == Format::Unknown) {
        format = texture->getDesc().format;
    }
    if (format != texture->getDesc().format) {
        return unsupported(call, "a view format other than the texture's", texture->debugName());
    }
    return Result::Ok;
}

} // namespace

Result Device::createShaderResourceView(Texture2D* texture, const ShaderResourceViewDesc* descIn,
                                        Ref<ShaderResourceView>* out) {
    if (texture == nullptr || out == nullptr) {
        return Result::InvalidArg;
    }
    ShaderResourceViewDesc desc = descIn ? *descIn : ShaderResourceViewDesc{};
    if (!has(texture->getDesc().bindFlags, BindFlag::ShaderResource)) {
        return invalid("createShaderResourceView",
                       "the texture lacks the shader-resource bind flag", texture->debugName());
    }
    if (Result r = checkViewFormat("createShaderResourceView", texture, desc.format); failed(r)) {
        return r;
    }
    const std::uint32_t mips = texture->getDesc().mipLevels;
    if (desc.texture2D.mostDetailedMip >= mips) {
        return invalid("createShaderResourceView", "mip range outside the texture",
                       texture->debugName());
    }
    desc.texture2D.mipLevels =
        std::min(desc.texture2D.mipLevels, mips - desc.texture2D.mostDetailedMip);
    if (desc.texture2D.mipLevels == 0) {
        desc.texture2D.mipLevels = mips - desc.texture2D.mostDetailedMip;
    }
    // A depth texture is sampled through its depth aspect.
    const VkImageAspectFlags aspects =
        formatInfo(desc.format).depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
    std::unique_ptr<ViewNative> native;
    Result r = makeView(*core_, *texture, desc.format, aspects, desc.texture2D.mostDetailedMip,
                        desc.texture2D.mipLevels, desc.debugName, native);
    if (failed(r)) {
        return r;
    }
    *out = makeRef(new ShaderResourceView(desc, Ref<Texture2D>(texture), std::move(native)));
    return Result::Ok;
}

Result Device::createRenderTargetView(Texture2D* texture, const RenderTargetViewDesc* descIn,
                                      Ref<RenderTargetView>* out) {
    if (texture == nullptr || out == nullptr) {
        return Result::InvalidArg;
    }
    RenderTargetViewDesc desc = descIn ? *descIn : RenderTargetViewDesc{};
    if (!has(texture->getDesc().bindFlags, BindFlag::RenderTarget)) {
        return invalid("createRenderTargetView", "the texture lacks the render-target bind flag",
                       texture->debugName());
    }
    if (Result r = checkViewFormat("createRenderTargetView", texture, desc.format); failed(r)) {
        return r;
    }
    if (desc.texture2D.mipSlice >= texture->getDesc().mipLevels) {
        return invalid("createRenderTargetView", "mip slice outside the texture",
                       texture->debugName());
    }
    std::unique_ptr<ViewNative> native;
    Result r = makeView(*core_, *texture, desc.format, VK_IMAGE_ASPECT_COLOR_BIT,
                        desc.texture2D.mipSlice, 1, desc.debugName, native);
    if (failed(r)) {
        return r;
    }
    *out = makeRef(new RenderTargetView(desc, Ref<Texture2D>(texture), std::move(native)));
    return Result::Ok;
}

Result Device::createDepthStencilView(Texture2D* texture, const DepthStencilViewDesc* descIn,
                                      Ref<DepthStencilView>* out) {
    if (texture == nullptr || out == nullptr) {
        return Result::InvalidArg;
    }
    DepthStencilViewDesc desc = descIn ? *descIn : DepthStencilViewDesc{};
    if (!has(texture->getDesc().bindFlags, BindFlag::DepthStencil)) {
        return invalid("createDepthStencilView", "the texture lacks the depth-stencil bind flag",
                       texture->debugName());
    }
    if (Result r = checkViewFormat("createDepthStencilView", texture, desc.format); failed(r)) {
        return r;
    }
    if (any(desc.flags)) {
        return unsupported("createDepthStencilView", "read-only depth-stencil views",
                           texture->debugName());
    }
    if (desc.texture2D.mipSlice >= texture->getDesc().mipLevels) {
        return invalid("createDepthStencilView", "mip slice outside the texture",
                       texture->debugName());
    }
    std::unique_ptr<ViewNative> native;
    Result r = makeView(*core_, *texture, desc.format, aspectsOf(desc.format),
                        desc.texture2D.mipSlice, 1, desc.debugName, native);
    if (failed(r)) {
        return r;
    }
    *out = makeRef(new DepthStencilView(desc, Ref<Texture2D>(texture), std::move(native)));
    return Result::Ok;
}

} // namespace gpu
