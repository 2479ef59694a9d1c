#include "platform/gpu/Objects.h"

#include "platform/gpu/detail/Core.h"

namespace gpu {

Buffer::Buffer(const BufferDesc& desc, std::unique_ptr<detail::BufferNative> native)
    : NamedObject(desc.debugName), desc_(desc), native_(std::move(native)) {
    desc_.debugName = name_.c_str();
}
Buffer::~Buffer() = default;

Texture2D::Texture2D(const Texture2DDesc& desc, std::unique_ptr<detail::TextureNative> native)
    : NamedObject(desc.debugName), desc_(desc), native_(std::move(native)) {
    desc_.debugName = name_.c_str();
}
Texture2D::~Texture2D() = default;

View::View(const char* name, Ref<Texture2D> texture, Format format, std::uint32_t firstMip,
           std::uint32_t mipCount, std::unique_ptr<detail::ViewNative> native)
    : NamedObject(name), texture_(std::move(texture)), format_(format), firstMip_(firstMip),
      mipCount_(mipCount), native_(std::move(native)) {}
View::~View() = default;

ShaderResourceView::ShaderResourceView(const ShaderResourceViewDesc& desc, Ref<Texture2D> texture,
                                       std::unique_ptr<detail::ViewNative> native)
    : View(desc.debugName, std::move(texture), desc.format, desc.texture2D.mostDetailedMip,
           desc.texture2D.mipLevels, std::move(native)),
      desc_(desc) {
    desc_.debugName = name_.c_str();
}

RenderTargetView::RenderTargetView(const RenderTargetViewDesc& desc, Ref<Texture2D> texture,
                                   std::unique_ptr<detail::ViewNative> native)
    : View(desc.debugName, std::move(texture), desc.format, desc.texture2D.mipSlice, 1,
           std::move(native)),
      desc_(desc) {
    desc_.debugName = name_.c_str();
}

DepthStencilView::DepthStencilView(const DepthStencilViewDesc& desc, Ref<Texture2D> texture,
                                   std::unique_ptr<detail::ViewNative> native)
    : View(desc.debugName, std::move(texture), desc.format, desc.texture2D.mipSlice, 1,
           std::move(native)),
      desc_(desc) {
    desc_.debugName = name_.c_str();
}

SamplerState::SamplerState(const SamplerDesc& desc, std::unique_ptr<detail::SamplerNative> native)
    : NamedObject(desc.debugName), desc_(desc), native_(std::move(native)) {
    desc_.debugName = name_.c_str();
}
SamplerState::~SamplerState() = default;

Shader::Shader(ShaderReflection reflection, std::unique_ptr<detail::ShaderNative> native)
    : NamedObject(nullptr), reflection_(std::move(reflection)), native_(std::move(native)) {}
Shader::~Shader() = default;

Query::Query(const QueryDesc& desc, std::unique_ptr<detail::QueryNative> native)
    : NamedObject(desc.debugName), desc_(desc), native_(std::move(native)) {
    desc_.debugName = name_.c_str();
}
Query::~Query() = default;

} // namespace gpu
