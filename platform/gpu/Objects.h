#pragma once
// The device's objects: buffers, 2D textures and their views, state objects, shader stage
// objects, input layouts and queries. Each is reference-counted (gpu::Ref) and carries its
// description; the Vulkan objects behind it live in a native part that only the layer sees.
// An object keeps the device's core alive, so it may be released after the device.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/Ref.h"
#include "platform/gpu/Types.h"

namespace gpu {

namespace detail {
struct BufferNative;
struct TextureNative;
struct ViewNative;
struct SamplerNative;
struct ShaderNative;
struct QueryNative;
} // namespace detail

// Keeps a description's debug name alive with the object.
class NamedObject : public Object {
  public:
    const std::string& debugName() const { return name_; }

  protected:
    explicit NamedObject(const char* name) : name_(name ? name : "") {}
    std::string name_;
};

class Buffer final : public NamedObject {
  public:
    Buffer(const BufferDesc& desc, std::unique_ptr<detail::BufferNative> native);
    ~Buffer() override;
    const BufferDesc& getDesc() const { return desc_; }
    detail::BufferNative& native() const { return *native_; }

  private:
    BufferDesc desc_;
    std::unique_ptr<detail::BufferNative> native_;
};

class Texture2D final : public NamedObject {
  public:
    Texture2D(const Texture2DDesc& desc, std::unique_ptr<detail::TextureNative> native);
    ~Texture2D() override;
    const Texture2DDesc& getDesc() const { return desc_; }
    detail::TextureNative& native() const { return *native_; }

  private:
    Texture2DDesc desc_;
    std::unique_ptr<detail::TextureNative> native_;
};

// How a view's elements reach a program: an image, a typed (formatted) buffer, or a storage
// buffer (structured or raw). Programs declare one of these per t and u register.
enum class ResourceKind : std::uint8_t { Texture, TypedBuffer, StorageBuffer };

// The view kinds share one shape: a texture, a format and a mip range; or a buffer, a format
// (Unknown for structured and raw views) and a range of its bytes.
class View : public NamedObject {
  public:
    ~View() override;
    Texture2D* texture() const { return texture_.get(); } // null for a buffer's view
    Buffer* buffer() const { return buffer_.get(); }      // null for a texture's view
    // What the view is of: bindings that overlap compare these.
    const Object* resource() const {
        return texture_ ? static_cast<const Object*>(texture_.get()) : buffer_.get();
    }
    Format format() const { return format_; }
    std::uint32_t firstMip() const { return firstMip_; }
    std::uint32_t mipCount() const { return mipCount_; }
    ResourceKind kind() const { return kind_; }
    std::uint64_t byteOffset() const { return byteOffset_; } // buffer views
    std::uint64_t byteSize() const { return byteSize_; }
    detail::ViewNative& native() const { return *native_; }

  protected:
    View(const char* name, Ref<Texture2D> texture, Format format, std::uint32_t firstMip,
         std::uint32_t mipCount, std::unique_ptr<detail::ViewNative> native);
    View(const char* name, Ref<Buffer> buffer, Format format, ResourceKind kind,
         std::uint64_t byteOffset, std::uint64_t byteSize,
         std::unique_ptr<detail::ViewNative> native);

  private:
    Ref<Texture2D> texture_;
    Ref<Buffer> buffer_;
    Format format_;
    std::uint32_t firstMip_ = 0;
    std::uint32_t mipCount_ = 1;
    ResourceKind kind_ = ResourceKind::Texture;
    std::uint64_t byteOffset_ = 0;
    std::uint64_t byteSize_ = 0;
    std::unique_ptr<detail::ViewNative> native_;
};

class ShaderResourceView final : public View {
  public:
    ShaderResourceView(const ShaderResourceViewDesc& desc, Ref<Texture2D> texture,
                       std::unique_ptr<detail::ViewNative> native);
    ShaderResourceView(const ShaderResourceViewDesc& desc, Ref<Buffer> buffer, ResourceKind kind,
                       std::uint64_t byteOffset, std::uint64_t byteSize,
                       std::unique_ptr<detail::ViewNative> native);
    const ShaderResourceViewDesc& getDesc() const { return desc_; }

  private:
    ShaderResourceViewDesc desc_;
};

class RenderTargetView final : public View {
  public:
    RenderTargetView(const RenderTargetViewDesc& desc, Ref<Texture2D> texture,
                     std::unique_ptr<detail::ViewNative> native);
    const RenderTargetViewDesc& getDesc() const { return desc_; }

  private:
    RenderTargetViewDesc desc_;
};

// Read-write access for compute and pixel programs (u registers): a 2D texture's mip level, or
// a buffer's elements, with a hidden counter when created with BufferUavFlag::Append or Counter.
class UnorderedAccessView final : public View {
  public:
    UnorderedAccessView(const UnorderedAccessViewDesc& desc, Ref<Texture2D> texture,
                        std::unique_ptr<detail::ViewNative> native);
    UnorderedAccessView(const UnorderedAccessViewDesc& desc, Ref<Buffer> buffer, ResourceKind kind,
                        std::uint64_t byteOffset, std::uint64_t byteSize,
                        std::unique_ptr<detail::ViewNative> native);
    const UnorderedAccessViewDesc& getDesc() const { return desc_; }
    bool hasCounter() const {
        return has(desc_.buffer.flags, BufferUavFlag::Append | BufferUavFlag::Counter);
    }

  private:
    UnorderedAccessViewDesc desc_;
};

class DepthStencilView final : public View {
  public:
    DepthStencilView(const DepthStencilViewDesc& desc, Ref<Texture2D> texture,
                     std::unique_ptr<detail::ViewNative> native);
    const DepthStencilViewDesc& getDesc() const { return desc_; }

  private:
    DepthStencilViewDesc desc_;
};

class SamplerState final : public NamedObject {
  public:
    SamplerState(const SamplerDesc& desc, std::unique_ptr<detail::SamplerNative> native);
    ~SamplerState() override;
    const SamplerDesc& getDesc() const { return desc_; }
    detail::SamplerNative& native() const { return *native_; }

  private:
    SamplerDesc desc_;
    std::unique_ptr<detail::SamplerNative> native_;
};

// Rasterizer, depth-stencil and blend states are pure descriptions: they become part of a
// pipeline key, so they need no Vulkan object of their own.
class RasterizerState final : public NamedObject {
  public:
    explicit RasterizerState(const RasterizerDesc& desc)
        : NamedObject(desc.debugName), desc_(desc) {
        desc_.debugName = name_.c_str();
    }
    const RasterizerDesc& getDesc() const { return desc_; }

  private:
    RasterizerDesc desc_;
};

class DepthStencilState final : public NamedObject {
  public:
    explicit DepthStencilState(const DepthStencilDesc& desc)
        : NamedObject(desc.debugName), desc_(desc) {
        desc_.debugName = name_.c_str();
    }
    const DepthStencilDesc& getDesc() const { return desc_; }

  private:
    DepthStencilDesc desc_;
};

class BlendState final : public NamedObject {
  public:
    explicit BlendState(const BlendDesc& desc) : NamedObject(desc.debugName), desc_(desc) {
        desc_.debugName = name_.c_str();
    }
    const BlendDesc& getDesc() const { return desc_; }

  private:
    BlendDesc desc_;
};

// What the layer reads from a shader's byte code.
struct ShaderInput {
    std::string semanticName; // upper case, without the trailing index
    std::uint32_t semanticIndex = 0;
    std::uint32_t location = 0;
};

// A value handed from one stage to the next. Stages meet by location, so a reader's location
// must be written by the stage before it; the semantic (where the module keeps one) tells
// whether both mean the same value.
enum class VaryingType : std::uint8_t { Float, Int, UInt, Other };

struct ShaderVarying {
    std::uint32_t location = 0;
    std::uint32_t component = 0;
    std::uint32_t locationCount = 1; // matrices and arrays take several
    std::string semanticName;        // upper case, without the index; empty when none is kept
    std::uint32_t semanticIndex = 0;
    VaryingType type = VaryingType::Float;
    std::uint32_t components = 1; // 1 for a scalar, else the vector's size
    bool perPatch = false;        // hull outputs and domain inputs once per patch
};

struct ShaderReflection {
    ShaderStage stage = ShaderStage::Vertex;
    std::uint16_t constantBuffers = 0; // bit per b slot the program uses
    std::uint16_t shaderResources = 0; // bit per t slot
    std::uint16_t samplers = 0;        // bit per s slot
    std::uint8_t unorderedAccess = 0;  // bit per u slot (compute and pixel programs)
    std::uint8_t uavCounters = 0;      // u slots whose hidden counter the program uses
    // What each used t and u slot is declared as (Texture2D, Buffer<T>, a structured or
    // byte-address buffer; their read-write forms for u).
    ResourceKind shaderResourceKinds[kShaderResourceSlots] = {};
    ResourceKind unorderedAccessKinds[kUnorderedAccessSlots] = {};
    std::vector<ShaderInput> inputs;         // vertex programs: inputs with a semantic
    std::vector<ShaderVarying> stageInputs;  // what it reads from the stage before (not vertex)
    std::vector<ShaderVarying> stageOutputs; // what it writes for the next stage; pixel: targets
    std::uint32_t outputControlPoints = 0;   // hull programs
    std::string entryPoint = "main";
};

class Shader : public NamedObject {
  public:
    ~Shader() override;
    ShaderStage stage() const { return reflection_.stage; }
    const ShaderReflection& reflection() const { return reflection_; }
    detail::ShaderNative& native() const { return *native_; }

  protected:
    Shader(ShaderReflection reflection, std::unique_ptr<detail::ShaderNative> native);

  private:
    ShaderReflection reflection_;
    std::unique_ptr<detail::ShaderNative> native_;
};

// One type per stage, as in Direct3D, so a pixel program cannot be bound as a vertex program.
template <ShaderStage S>
class StageShader final : public Shader {
  public:
    static constexpr ShaderStage kStage = S;
    StageShader(ShaderReflection reflection, std::unique_ptr<detail::ShaderNative> native)
        : Shader(std::move(reflection), std::move(native)) {}
};
using VertexShader = StageShader<ShaderStage::Vertex>;
using HullShader = StageShader<ShaderStage::Hull>;
using DomainShader = StageShader<ShaderStage::Domain>;
using GeometryShader = StageShader<ShaderStage::Geometry>;
using PixelShader = StageShader<ShaderStage::Pixel>;
using ComputeShader = StageShader<ShaderStage::Compute>;

struct InputLayoutElement {
    std::string semanticName; // upper case
    std::uint32_t semanticIndex = 0;
    Format format = Format::Unknown;
    std::uint32_t inputSlot = 0;
    std::uint32_t offset = 0; // resolved: never kAppendAlignedElement
    InputClassification inputSlotClass = InputClassification::PerVertexData;
    std::uint32_t instanceDataStepRate = 0;
};

class InputLayout final : public Object {
  public:
    explicit InputLayout(std::vector<InputLayoutElement> elements)
        : elements_(std::move(elements)) {}
    const std::vector<InputLayoutElement>& elements() const { return elements_; }

  private:
    std::vector<InputLayoutElement> elements_;
};

class Query final : public NamedObject {
  public:
    Query(const QueryDesc& desc, std::unique_ptr<detail::QueryNative> native);
    ~Query() override;
    const QueryDesc& getDesc() const { return desc_; }
    detail::QueryNative& native() const { return *native_; }

  private:
    QueryDesc desc_;
    std::unique_ptr<detail::QueryNative> native_;
};

} // namespace gpu
