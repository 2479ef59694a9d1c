#pragma once
// The device's objects: buffers, 2D textures and their views, state objects, shader stage
// objects, input layouts and queries. Each is reference-counted (gpu::Ref) and carries its
// description; the Vulkan objects behind it live in a native part that only the layer sees.
// An object keeps the device's core alive, so it may be released after the device.

#include <array>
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

// The part of a texture a view sees: a mip range and an array-slice range (cube faces are
// slices), and how programs see it.
struct ViewRange {
    ViewDimension dimension = ViewDimension::Texture2D;
    std::uint32_t firstMip = 0;
    std::uint32_t mipCount = 1;
    std::uint32_t firstSlice = 0;
    std::uint32_t sliceCount = 1;
};

// How a view's elements reach a program: an image, a typed (formatted) buffer, or a storage
// buffer (structured or raw). Programs declare one of these per t and u register.
enum class ResourceKind : std::uint8_t { Texture, TypedBuffer, StorageBuffer };

// The view kinds share one shape: a texture, a format, a mip range and a slice range; or a
// buffer, a format (Unknown for structured and raw views) and a range of its bytes.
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
    std::uint32_t firstMip() const { return range_.firstMip; }
    std::uint32_t mipCount() const { return range_.mipCount; }
    std::uint32_t firstSlice() const { return range_.firstSlice; }
    std::uint32_t sliceCount() const { return range_.sliceCount; }
    ViewDimension dimension() const { return range_.dimension; }
    const ViewRange& range() const { return range_; }
    ResourceKind kind() const { return kind_; }
    std::uint64_t byteOffset() const { return byteOffset_; } // buffer views
    std::uint64_t byteSize() const { return byteSize_; }
    detail::ViewNative& native() const { return *native_; }

  protected:
    View(const char* name, Ref<Texture2D> texture, Format format, std::uint32_t firstMip,
         std::uint32_t mipCount, std::unique_ptr<detail::ViewNative> native);
    View(const char* name, Ref<Texture2D> texture, Format format, const ViewRange& range,
         std::unique_ptr<detail::ViewNative> native);
    View(const char* name, Ref<Buffer> buffer, Format format, ResourceKind kind,
         std::uint64_t byteOffset, std::uint64_t byteSize,
         std::unique_ptr<detail::ViewNative> native);

  private:
    Ref<Texture2D> texture_;
    Ref<Buffer> buffer_;
    Format format_;
    ViewRange range_;
    ResourceKind kind_ = ResourceKind::Texture;
    std::uint64_t byteOffset_ = 0;
    std::uint64_t byteSize_ = 0;
    std::unique_ptr<detail::ViewNative> native_;
};

// The range each view description names (its counts already resolved against the texture).
ViewRange viewRange(const ShaderResourceViewDesc& desc);
ViewRange viewRange(const RenderTargetViewDesc& desc);
ViewRange viewRange(const DepthStencilViewDesc& desc);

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

// The primitives a geometry program reads and writes (None for other stages).
enum class GeometryPrimitive : std::uint8_t {
    None,
    Points,
    Lines,
    LinesAdjacency,
    Triangles,
    TrianglesAdjacency,
    LineStrip,     // written
    TriangleStrip, // written
};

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
    // Per t slot the program uses: the texture type it declares, which the bound view's
    // dimension must be (Texture2D, Texture2DArray, Texture2DMS, TextureCube, ...).
    std::array<ViewDimension, kShaderResourceSlots> resourceDimensions{};
    std::uint8_t unorderedAccess = 0; // bit per u slot (compute and pixel programs)
    std::uint8_t uavCounters = 0;     // u slots whose hidden counter the program uses
    // What each used t and u slot is declared as (Texture2D, Buffer<T>, a structured or
    // byte-address buffer; their read-write forms for u).
    ResourceKind shaderResourceKinds[kShaderResourceSlots] = {};
    ResourceKind unorderedAccessKinds[kUnorderedAccessSlots] = {};
    std::vector<ShaderInput> inputs;         // vertex programs: inputs with a semantic
    std::vector<ShaderVarying> stageInputs;  // what it reads from the stage before (not vertex)
    std::vector<ShaderVarying> stageOutputs; // what it writes for the next stage; pixel: targets
    std::uint32_t outputControlPoints = 0;   // hull programs
    // Geometry programs: the primitive each invocation reads, what it writes, and at most how
    // many vertices ([maxvertexcount]).
    GeometryPrimitive geometryInput = GeometryPrimitive::None;
    GeometryPrimitive geometryOutput = GeometryPrimitive::None;
    std::uint32_t maxVertexCount = 0;
    bool writesPosition = false; // SV_Position, which the rasterizer reads from the last stage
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
