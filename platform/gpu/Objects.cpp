/*
 * Builds the device's objects around native halves that the caller has already made, and turns
 * each kind of view description into one common ViewRange. Constructors take ownership of the
 * native half, copy the description and then point its debug name at the string the object holds.
 * Texture views of the shader-resource, render-target and depth-stencil kinds pass their
 * description through viewRange on the way to the View base, so that description must already
 * carry resolved counts. Nothing here creates Vulkan objects or checks arguments.
 */
#include "platform/gpu/Objects.h"

#include "platform/gpu/detail/Core.h"

namespace gpu {

Buffer::Buffer(const BufferDesc& desc, std::unique_ptr<detail::BufferNative> native)
    : NamedObject(desc.debugName), desc_(desc), native_(std::move(native)) {
    // The copied description still points at the caller's string, which may be gone after the
    // call. name_ belongs to the base class and so is ready by now; a null name becomes an empty
    // string.
    desc_.debugName = name_.c_str();
    // Goes through native_ because the parameter was emptied by the move. The native half must not
    // be null.
    native_->tracked.owner = this;
}
// Defaulted here and not in the header, where BufferNative is only declared: unique_ptr needs the
// complete type to delete it. The other defaulted destructors below are here for the same reason.
Buffer::~Buffer() = default;

Texture2D::Texture2D(const Texture2DDesc& desc, std::unique_ptr<detail::TextureNative> native)
    : NamedObject(desc.debugName), desc_(desc), native_(std::move(native)) {
    desc_.debugName = name_.c_str();
}
Texture2D::~Texture2D() = default;

// Views slice 0 alone, as a plain 2D image; the texture form of UnorderedAccessView uses it.
View::View(const char* name, Ref<Texture2D> texture, Format format, std::uint32_t firstMip,
           std::uint32_t mipCount, std::unique_ptr<detail::ViewNative> native)
    : View(name, std::move(texture), format,
           ViewRange{ViewDimension::Texture2D, firstMip, mipCount, 0, 1}, std::move(native)) {}
View::View(const char* name, Ref<Texture2D> texture, Format format, const ViewRange& range,
           std::unique_ptr<detail::ViewNative> native)
    : NamedObject(name), texture_(std::move(texture)), format_(format), range_(range),
      native_(std::move(native)) {}
// texture_ stays null, so resource() answers with the buffer. The range is a filler of one mip and
// one slice; the byte range says what is seen.
View::View(const char* name, Ref<Buffer> buffer, Format format, ResourceKind kind,
           std::uint64_t byteOffset, std::uint64_t byteSize,
           std::unique_ptr<detail::ViewNative> native)
    : NamedObject(name), buffer_(std::move(buffer)),
      format_(format), range_{ViewDimension::Buffer, 0, 1, 0, 1}, kind_(kind),
      byteOffset_(byteOffset), byteSize_(byteSize), native_(std::move(native)) {}
View::~View() = default;

ViewRange viewRange(const ShaderResourceViewDesc& d) {
    switch (d.viewDimension) {
    case ViewDimension::Texture2DArray:
        return {d.viewDimension, d.texture2DArray.mostDetailedMip, d.texture2DArray.mipLevels,
                d.texture2DArray.firstArraySlice, d.texture2DArray.arraySize};
    // Multisampled images have a single mip level, so these descriptions carry no mip fields.
    case ViewDimension::Texture2DMS:
        return {d.viewDimension, 0, 1, 0, 1};
    case ViewDimension::Texture2DMSArray:
        return {d.viewDimension, 0, 1, d.texture2DMSArray.firstArraySlice,
                d.texture2DMSArray.arraySize};
    case ViewDimension::TextureCube:
        return {d.viewDimension, d.textureCube.mostDetailedMip, d.textureCube.mipLevels, 0, 6};
    case ViewDimension::TextureCubeArray:
        // Cubes become slices: 2 cubes give 12. The all-ones count means "the rest" and passes
        // through unchanged, since multiplying it by 6 would wrap to 0xfffffffa and lose that
        // meaning.
        return {d.viewDimension, d.textureCubeArray.mostDetailedMip, d.textureCubeArray.mipLevels,
                d.textureCubeArray.first2DArrayFace,
                d.textureCubeArray.numCubes == 0xffffffffu ? 0xffffffffu
                                                           : d.textureCubeArray.numCubes * 6};
    // A dimension without a case of its own, Unknown included, is read as a plain 2D view.
    default:
        return {ViewDimension::Texture2D, d.texture2D.mostDetailedMip, d.texture2D.mipLevels, 0, 1};
    }
}

namespace {

// Render-target and depth-stencil descriptions have the same members.
template <typename Desc>
ViewRange targetRange(const Desc& d) {
    // A target is one mip level, so the mip count is 1 in each case; only the array forms choose
    // their slices.
    switch (d.viewDimension) {
    case ViewDimension::Texture2DArray:
        return {d.viewDimension, d.texture2DArray.mipSlice, 1, d.texture2DArray.firstArraySlice,
                d.texture2DArray.arraySize};
    case ViewDimension::Texture2DMS:
        return {d.viewDimension, 0, 1, 0, 1};
    case ViewDimension::Texture2DMSArray:
        return {d.viewDimension, 0, 1, d.texture2DMSArray.firstArraySlice,
                d.texture2DMSArray.arraySize};
    default:
        return {ViewDimension::Texture2D, d.texture2D.mipSlice, 1, 0, 1};
    }
}

} // namespace

ViewRange viewRange(const RenderTargetViewDesc& d) {
    return targetRange(d);
}
ViewRange viewRange(const DepthStencilViewDesc& d) {
    return targetRange(d);
}

ShaderResourceView::ShaderResourceView(const ShaderResourceViewDesc& desc, Ref<Texture2D> texture,
                                       std::unique_ptr<detail::ViewNative> native)
    : View(desc.debugName, std::move(texture), desc.format, viewRange(desc), std::move(native)),
      desc_(desc) {
    desc_.debugName = name_.c_str();
}

ShaderResourceView::ShaderResourceView(const ShaderResourceViewDesc& desc, Ref<Buffer> buffer,
                                       ResourceKind kind, std::uint64_t byteOffset,
                                       std::uint64_t byteSize,
                                       std::unique_ptr<detail::ViewNative> native)
    : View(desc.debugName, std::move(buffer), desc.format, kind, byteOffset, byteSize,
           std::move(native)),
      desc_(desc) {
    desc_.debugName = name_.c_str();
}

UnorderedAccessView::UnorderedAccessView(const UnorderedAccessViewDesc& desc,
                                         Ref<Texture2D> texture,
                                         std::unique_ptr<detail::ViewNative> native)
    : View(desc.debugName, std::move(texture), desc.format, desc.texture2D.mipSlice, 1,
           std::move(native)),
      desc_(desc) {
    desc_.debugName = name_.c_str();
}

UnorderedAccessView::UnorderedAccessView(const UnorderedAccessViewDesc& desc, Ref<Buffer> buffer,
                                         ResourceKind kind, std::uint64_t byteOffset,
                                         std::uint64_t byteSize,
                                         std::unique_ptr<detail::ViewNative> native)
    : View(desc.debugName, std::move(buffer), desc.format, kind, byteOffset, byteSize,
           std::move(native)),
      desc_(desc) {
    desc_.debugName = name_.c_str();
    // The parameter named native hides the accessor and is already moved from, hence the explicit
    // this.
    this->native().counter.tracked.owner = this;
}

RenderTargetView::RenderTargetView(const RenderTargetViewDesc& desc, Ref<Texture2D> texture,
                                   std::unique_ptr<detail::ViewNative> native)
    : View(desc.debugName, std::move(texture), desc.format, viewRange(desc), std::move(native)),
      desc_(desc) {
    desc_.debugName = name_.c_str();
}

DepthStencilView::DepthStencilView(const DepthStencilViewDesc& desc, Ref<Texture2D> texture,
                                   std::unique_ptr<detail::ViewNative> native)
    : View(desc.debugName, std::move(texture), desc.format, viewRange(desc), std::move(native)),
      desc_(desc) {
    desc_.debugName = name_.c_str();
}

SamplerState::SamplerState(const SamplerDesc& desc, std::unique_ptr<detail::SamplerNative> native)
    : NamedObject(desc.debugName), desc_(desc), native_(std::move(native)) {
    desc_.debugName = name_.c_str();
}
SamplerState::~SamplerState() = default;

// A reflection carries no debug name, so the null passed on leaves debugName() empty.
Shader::Shader(ShaderReflection reflection, std::unique_ptr<detail::ShaderNative> native)
    : NamedObject(nullptr), reflection_(std::move(reflection)), native_(std::move(native)) {}
Shader::~Shader() = default;

Query::Query(const QueryDesc& desc, std::unique_ptr<detail::QueryNative> native)
    : NamedObject(desc.debugName), desc_(desc), native_(std::move(native)) {
    desc_.debugName = name_.c_str();
}
Query::~Query() = default;

} // namespace gpu
