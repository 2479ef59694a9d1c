#pragma once
// The GPU layer's value types, named after Direct3D 11's concepts: results, formats, usages,
// bind flags, and the plain description structs that creation calls take. Each description's
// default member values are Direct3D's defaults where it has one, so call sites name only what
// differs, with designated initialisers. Every description has an optional debug name.
//
// Sections: results, formats, resource enums, state enums, descriptions, context values.

#include <cfloat>
#include <cstdint>
#include <type_traits>

#include "platform/gpu/ShaderBindings.h"

namespace gpu {

// ---- Results --------------------------------------------------------------------------------

enum class [[nodiscard]] Result : std::int32_t{
    Ok = 0,
    InvalidArg,  // a description or argument Direct3D would refuse
    OutOfMemory, // a heap, the upload ring or a descriptor pool is exhausted
    Unsupported, // valid Direct3D, but this layer or this adapter cannot do it
    NotFound,    // enumeration past the end
    DeviceLost,  // the Vulkan device failed
    Fail,        // any other Vulkan failure (logged with its result name)
    WasStillDrawing,
};
inline constexpr bool succeeded(Result r) {
    return r == Result::Ok;
}
inline constexpr bool failed(Result r) {
    return r != Result::Ok;
}
const char* resultName(Result r);

// ---- Bit-flag helper ------------------------------------------------------------------------

template <typename E>
struct EnableBitOps : std::false_type {};
template <typename E>
requires EnableBitOps<E>::value constexpr E operator|(E a, E b) {
    return static_cast<E>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
template <typename E>
requires EnableBitOps<E>::value constexpr E operator&(E a, E b) {
    return static_cast<E>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
template <typename E>
requires EnableBitOps<E>::value constexpr bool any(E flags) {
    return static_cast<std::uint32_t>(flags) != 0;
}
template <typename E>
requires EnableBitOps<E>::value constexpr bool has(E flags, E bit) {
    return (static_cast<std::uint32_t>(flags) & static_cast<std::uint32_t>(bit)) != 0;
}

// ---- Formats --------------------------------------------------------------------------------

enum class Format : std::uint32_t {
    Unknown = 0,
    R32G32B32A32_FLOAT,
    R32G32B32A32_UINT,
    R32G32B32_FLOAT,
    R16G16B16A16_FLOAT,
    R16G16B16A16_UNORM,
    R32G32_FLOAT,
    R10G10B10A2_UNORM,
    R11G11B10_FLOAT,
    R8G8B8A8_UNORM,
    R8G8B8A8_UNORM_SRGB,
    R8G8B8A8_UINT,
    R16G16_FLOAT,
    R32_FLOAT,
    R32_UINT,
    R16_FLOAT,
    R16_UINT,
    R8G8_UNORM,
    R8_UNORM,
    B8G8R8A8_UNORM,
    B8G8R8A8_UNORM_SRGB,
    D32_FLOAT_S8X24_UINT,
    D32_FLOAT,
    D24_UNORM_S8_UINT,
    D16_UNORM,
    BC1_UNORM,
    BC1_UNORM_SRGB,
    BC2_UNORM,
    BC2_UNORM_SRGB,
    BC3_UNORM,
    BC3_UNORM_SRGB,
    BC4_UNORM,
    BC4_SNORM,
    BC5_UNORM,
    BC5_SNORM,
    BC6H_UF16,
    BC6H_SF16,
    BC7_UNORM,
    BC7_UNORM_SRGB,
    // Depth textures that programs also sample: the texture is typeless, its depth-stencil
    // view names the depth format and its shader-resource view the sampled one.
    R24G8_TYPELESS,        // depth views D24_UNORM_S8_UINT, sampled as R24_UNORM_X8_TYPELESS
    R24_UNORM_X8_TYPELESS, // the depth of an R24G8_TYPELESS texture, read as a float
    R32_TYPELESS,          // depth views D32_FLOAT, sampled as R32_FLOAT
    Count,
};
const char* formatName(Format format);

// How a format's data is laid out in memory.
struct FormatLayout {
    std::uint32_t blockBytes = 0; // bytes per texel, or per 4x4 block when compressed
    std::uint32_t blockSize = 1;  // 1, or 4 for block-compressed formats
    bool depth = false;
    bool stencil = false;
    const char* name = "Unknown";
};
const FormatLayout& formatLayout(Format format);
// A row is a row of texels, or of 4x4 blocks (partial blocks included) for block formats:
// the bytes of one row, the rows of a level of that height, and the bytes of a whole level.
std::uint64_t rowBytes(Format format, std::uint32_t width);
std::uint64_t rowCount(Format format, std::uint32_t height);
std::uint64_t levelBytes(Format format, std::uint32_t width, std::uint32_t height);

// ---- Resource enums -------------------------------------------------------------------------

enum class Usage : std::uint32_t { Default, Immutable, Dynamic, Staging };

enum class BindFlag : std::uint32_t {
    None = 0,
    VertexBuffer = 0x1,
    IndexBuffer = 0x2,
    ConstantBuffer = 0x4,
    ShaderResource = 0x8,
    StreamOutput = 0x10,
    RenderTarget = 0x20,
    DepthStencil = 0x40,
    UnorderedAccess = 0x80,
};
template <>
struct EnableBitOps<BindFlag> : std::true_type {};

enum class CpuAccess : std::uint32_t { None = 0, Write = 0x10000, Read = 0x20000 };
template <>
struct EnableBitOps<CpuAccess> : std::true_type {};

enum class Map : std::uint32_t { Read = 1, Write, ReadWrite, WriteDiscard, WriteNoOverwrite };

// How a view sees its resource (values as Direct3D's shader-resource view dimensions).
// Shader-resource views take any of them; render-target and depth-stencil views take the 2D,
// 2D-array and multisampled ones (a cube face is a 2D-array slice).
enum class ViewDimension : std::uint32_t {
    Unknown = 0,
    Texture2D = 4,
    Texture2DArray = 5,
    Texture2DMS = 6,
    Texture2DMSArray = 7,
    TextureCube = 9,
    TextureCubeArray = 10,
    Buffer = 1,    // a typed or structured buffer's elements
    BufferEx = 11, // the same, or raw (BufferExFlag::Raw): 32-bit words of a byte-address buffer
};

// A subresource's index: mip levels of slice 0 first, then those of slice 1, and so on.
constexpr std::uint32_t calcSubresource(std::uint32_t mipSlice, std::uint32_t arraySlice,
                                        std::uint32_t mipLevels) {
    return mipSlice + arraySlice * mipLevels;
}

// Resource miscFlags (Direct3D's values): the ones textures and buffers take here.
struct ResourceMisc {
    static constexpr std::uint32_t GenerateMips = 0x1;         // textures: generateMips
    static constexpr std::uint32_t TextureCube = 0x4;          // textures: cube views
    static constexpr std::uint32_t DrawIndirectArgs = 0x10;    // arguments of indirect calls
    static constexpr std::uint32_t BufferAllowRawViews = 0x20; // byte-address views
    static constexpr std::uint32_t BufferStructured = 0x40;    // elements of structureByteStride
};

// Views of buffers through unordered access: the element kinds and the hidden counter.
enum class UavDimension : std::uint32_t { Unknown = 0, Buffer = 1, Texture2D = 4 };
enum class BufferUavFlag : std::uint32_t { None = 0, Raw = 0x1, Append = 0x2, Counter = 0x4 };
template <>
struct EnableBitOps<BufferUavFlag> : std::true_type {};
enum class BufferExFlag : std::uint32_t { None = 0, Raw = 0x1 };
template <>
struct EnableBitOps<BufferExFlag> : std::true_type {};
// csSetUnorderedAccessViews' initial count that keeps a counter's value.
inline constexpr std::uint32_t kKeepUavCount = 0xffffffffu;
// omSetRenderTargetsAndUnorderedAccessViews' counts that keep what is bound.
inline constexpr std::uint32_t kKeepRenderTargetsAndDepthStencil = 0xffffffffu;
inline constexpr std::uint32_t kKeepUnorderedAccessViews = 0xffffffffu;

enum class DsvFlag : std::uint32_t { None = 0, ReadOnlyDepth = 1, ReadOnlyStencil = 2 };
template <>
struct EnableBitOps<DsvFlag> : std::true_type {};

enum class ClearFlag : std::uint32_t { Depth = 1, Stencil = 2 };
template <>
struct EnableBitOps<ClearFlag> : std::true_type {};

// ---- State enums ----------------------------------------------------------------------------

// Filter values keep Direct3D's bit layout: mip linear 0x1, mag linear 0x4, min linear 0x10,
// anisotropic 0x55, comparison 0x80.
enum class Filter : std::uint32_t {
    MinMagMipPoint = 0x00,
    MinMagPointMipLinear = 0x01,
    MinPointMagLinearMipPoint = 0x04,
    MinPointMagMipLinear = 0x05,
    MinLinearMagMipPoint = 0x10,
    MinLinearMagPointMipLinear = 0x11,
    MinMagLinearMipPoint = 0x14,
    MinMagMipLinear = 0x15,
    Anisotropic = 0x55,
    ComparisonMinMagMipPoint = 0x80,
    ComparisonMinMagMipLinear = 0x95,
    ComparisonAnisotropic = 0xd5,
};

enum class TextureAddressMode : std::uint32_t { Wrap = 1, Mirror, Clamp, Border, MirrorOnce };

enum class ComparisonFunc : std::uint32_t {
    Never = 1,
    Less,
    Equal,
    LessEqual,
    Greater,
    NotEqual,
    GreaterEqual,
    Always,
};

enum class FillMode : std::uint32_t { Wireframe = 2, Solid = 3 };
enum class CullMode : std::uint32_t { None = 1, Front, Back };

enum class DepthWriteMask : std::uint32_t { Zero = 0, All = 1 };

enum class StencilOp : std::uint32_t {
    Keep = 1,
    Zero,
    Replace,
    IncrSat,
    DecrSat,
    Invert,
    Incr,
    Decr,
};

enum class Blend : std::uint32_t {
    Zero = 1,
    One,
    SrcColor,
    InvSrcColor,
    SrcAlpha,
    InvSrcAlpha,
    DestAlpha,
    InvDestAlpha,
    DestColor,
    InvDestColor,
    SrcAlphaSat,
    BlendFactor = 14,
    InvBlendFactor,
    Src1Color,
    InvSrc1Color,
    Src1Alpha,
    InvSrc1Alpha,
};

enum class BlendOp : std::uint32_t { Add = 1, Subtract, RevSubtract, Min, Max };

enum class ColorWrite : std::uint8_t { Red = 1, Green = 2, Blue = 4, Alpha = 8, All = 15 };

enum class InputClassification : std::uint32_t { PerVertexData, PerInstanceData };
inline constexpr std::uint32_t kAppendAlignedElement = 0xffffffffu;

// Primitive topologies with Direct3D's numbering (patch lists are 33 + control points - 1).
enum class Topology : std::uint32_t {
    Undefined = 0,
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
    // With the neighbours of each primitive, for geometry programs that read them.
    LineListAdj = 10,
    LineStripAdj = 11,
    TriangleListAdj = 12,
    TriangleStripAdj = 13,
    PatchList1 = 33,
    PatchList2,
    PatchList3,
    PatchList4,
    PatchList5,
    PatchList6,
    PatchList7,
    PatchList8,
    PatchList9,
    PatchList10,
    PatchList11,
    PatchList12,
    PatchList13,
    PatchList14,
    PatchList15,
    PatchList16,
    PatchList17,
    PatchList18,
    PatchList19,
    PatchList20,
    PatchList21,
    PatchList22,
    PatchList23,
    PatchList24,
    PatchList25,
    PatchList26,
    PatchList27,
    PatchList28,
    PatchList29,
    PatchList30,
    PatchList31,
    PatchList32,
};
constexpr bool isPatchList(Topology t) {
    return t >= Topology::PatchList1 && t <= Topology::PatchList32;
}
constexpr std::uint32_t patchControlPoints(Topology t) {
    return isPatchList(t) ? static_cast<std::uint32_t>(t) - 32 : 0;
}

enum class FeatureLevel : std::uint32_t { Level_11_0 = 0xb000, Level_11_1 = 0xb100 };

enum class CreateDeviceFlag : std::uint32_t { None = 0, Debug = 0x2 };
template <>
struct EnableBitOps<CreateDeviceFlag> : std::true_type {};

enum class QueryType : std::uint32_t { Event, Timestamp, TimestampDisjoint, PipelineStatistics };

// ---- Limits ---------------------------------------------------------------------------------

inline constexpr std::uint32_t kVertexBufferSlots = 16;
inline constexpr std::uint32_t kRenderTargetSlots = 8;
inline constexpr std::uint32_t kViewportSlots = 16;

// ---- Descriptions ---------------------------------------------------------------------------

struct SubresourceData {
    const void* sysMem = nullptr;
    std::uint32_t sysMemPitch = 0;      // bytes per row (per row of blocks when compressed)
    std::uint32_t sysMemSlicePitch = 0; // unused for 2D textures
};

// A region of a subresource: texels [left, right) x [top, bottom) x [front, back); bytes
// [left, right) of a buffer.
struct Box {
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t front = 0;
    std::uint32_t right = 0;
    std::uint32_t bottom = 1;
    std::uint32_t back = 1;
};

struct BufferDesc {
    std::uint32_t byteWidth = 0;
    Usage usage = Usage::Default;
    BindFlag bindFlags = BindFlag::None;
    CpuAccess cpuAccessFlags = CpuAccess::None;
    std::uint32_t miscFlags = 0;
    std::uint32_t structureByteStride = 0;
    const char* debugName = nullptr;
};

struct SampleDesc {
    std::uint32_t count = 1;
    std::uint32_t quality = 0;
};

struct Texture2DDesc {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t mipLevels = 1; // 0 means the full chain, as in Direct3D
    std::uint32_t arraySize = 1;
    Format format = Format::Unknown;
    SampleDesc sampleDesc = {};
    Usage usage = Usage::Default;
    BindFlag bindFlags = BindFlag::None;
    CpuAccess cpuAccessFlags = CpuAccess::None;
    std::uint32_t miscFlags = 0; // ResourceMisc bits
    const char* debugName = nullptr;
};

// View descriptions: the member named after `viewDimension` is the one read (Direct3D keeps
// them in a union; here each has its own defaults).
struct ShaderResourceViewDesc {
    Format format = Format::Unknown; // Unknown: the texture's format
    ViewDimension viewDimension = ViewDimension::Texture2D;
    struct {
        std::uint32_t mostDetailedMip = 0;
        std::uint32_t mipLevels = 0xffffffffu; // all from mostDetailedMip on
    } texture2D{};
    struct {
        std::uint32_t mostDetailedMip = 0;
        std::uint32_t mipLevels = 0xffffffffu;
        std::uint32_t firstArraySlice = 0;
        std::uint32_t arraySize = 0xffffffffu; // all from firstArraySlice on
    } texture2DArray{};
    struct {
        std::uint32_t firstArraySlice = 0;
        std::uint32_t arraySize = 0xffffffffu;
    } texture2DMSArray{};
    struct {
        std::uint32_t mostDetailedMip = 0;
        std::uint32_t mipLevels = 0xffffffffu;
    } textureCube{};
    struct {
        std::uint32_t mostDetailedMip = 0;
        std::uint32_t mipLevels = 0xffffffffu;
        std::uint32_t first2DArrayFace = 0;
        std::uint32_t numCubes = 0xffffffffu;
    } textureCubeArray{};
    struct {
        std::uint32_t firstElement = 0;
        std::uint32_t numElements = 0;
    } buffer{}; // ViewDimension::Buffer
    struct {
        std::uint32_t firstElement = 0;
        std::uint32_t numElements = 0;
        BufferExFlag flags = BufferExFlag::None;
    } bufferEx{}; // ViewDimension::BufferEx
    const char* debugName = nullptr;
};

// A buffer's elements are typed (format), structures (a structured buffer, format Unknown) or
// 32-bit words (Raw, format R32_TYPELESS in Direct3D: here R32_UINT or Unknown).
struct UnorderedAccessViewDesc {
    Format format = Format::Unknown;
    UavDimension viewDimension = UavDimension::Unknown; // Unknown: the resource's own kind
    struct {
        std::uint32_t firstElement = 0;
        std::uint32_t numElements = 0; // 0 with a null description: the whole buffer
        BufferUavFlag flags = BufferUavFlag::None;
    } buffer{};
    struct {
        std::uint32_t mipSlice = 0;
    } texture2D{};
    const char* debugName = nullptr;
};

struct RenderTargetViewDesc {
    Format format = Format::Unknown;
    ViewDimension viewDimension = ViewDimension::Texture2D;
    struct {
        std::uint32_t mipSlice = 0;
    } texture2D{};
    struct {
        std::uint32_t mipSlice = 0;
        std::uint32_t firstArraySlice = 0;
        std::uint32_t arraySize = 1;
    } texture2DArray{};
    struct {
        std::uint32_t firstArraySlice = 0;
        std::uint32_t arraySize = 1;
    } texture2DMSArray{};
    const char* debugName = nullptr;
};

struct DepthStencilViewDesc {
    Format format = Format::Unknown;
    ViewDimension viewDimension = ViewDimension::Texture2D;
    DsvFlag flags = DsvFlag::None;
    struct {
        std::uint32_t mipSlice = 0;
    } texture2D{};
    struct {
        std::uint32_t mipSlice = 0;
        std::uint32_t firstArraySlice = 0;
        std::uint32_t arraySize = 1;
    } texture2DArray{};
    struct {
        std::uint32_t firstArraySlice = 0;
        std::uint32_t arraySize = 1;
    } texture2DMSArray{};
    const char* debugName = nullptr;
};

struct SamplerDesc {
    Filter filter = Filter::MinMagMipLinear;
    TextureAddressMode addressU = TextureAddressMode::Clamp;
    TextureAddressMode addressV = TextureAddressMode::Clamp;
    TextureAddressMode addressW = TextureAddressMode::Clamp;
    float mipLodBias = 0.0f;
    std::uint32_t maxAnisotropy = 1;
    ComparisonFunc comparisonFunc = ComparisonFunc::Never;
    float borderColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float minLod = -FLT_MAX;
    float maxLod = FLT_MAX;
    const char* debugName = nullptr;
};

struct RasterizerDesc {
    FillMode fillMode = FillMode::Solid;
    CullMode cullMode = CullMode::Back;
    bool frontCounterClockwise = false;
    std::int32_t depthBias = 0;
    float depthBiasClamp = 0.0f;
    float slopeScaledDepthBias = 0.0f;
    bool depthClipEnable = true;
    bool scissorEnable = false;
    bool multisampleEnable = false;
    bool antialiasedLineEnable = false;
    const char* debugName = nullptr;
};

struct DepthStencilOpDesc {
    StencilOp stencilFailOp = StencilOp::Keep;
    StencilOp stencilDepthFailOp = StencilOp::Keep;
    StencilOp stencilPassOp = StencilOp::Keep;
    ComparisonFunc stencilFunc = ComparisonFunc::Always;
};

struct DepthStencilDesc {
    bool depthEnable = true;
    DepthWriteMask depthWriteMask = DepthWriteMask::All;
    ComparisonFunc depthFunc = ComparisonFunc::Less;
    bool stencilEnable = false;
    std::uint8_t stencilReadMask = 0xff;
    std::uint8_t stencilWriteMask = 0xff;
    DepthStencilOpDesc frontFace = {};
    DepthStencilOpDesc backFace = {};
    const char* debugName = nullptr;
};

struct RenderTargetBlendDesc {
    bool blendEnable = false;
    Blend srcBlend = Blend::One;
    Blend destBlend = Blend::Zero;
    BlendOp blendOp = BlendOp::Add;
    Blend srcBlendAlpha = Blend::One;
    Blend destBlendAlpha = Blend::Zero;
    BlendOp blendOpAlpha = BlendOp::Add;
    std::uint8_t renderTargetWriteMask = static_cast<std::uint8_t>(ColorWrite::All);
};

struct BlendDesc {
    bool alphaToCoverageEnable = false;
    bool independentBlendEnable = false;
    RenderTargetBlendDesc renderTarget[kRenderTargetSlots] = {};
    const char* debugName = nullptr;
};

// A width and a height in pixels.
struct SizeLimit {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct InputElementDesc {
    const char* semanticName = nullptr;
    std::uint32_t semanticIndex = 0;
    Format format = Format::Unknown;
    std::uint32_t inputSlot = 0;
    std::uint32_t alignedByteOffset = 0;
    InputClassification inputSlotClass = InputClassification::PerVertexData;
    std::uint32_t instanceDataStepRate = 0;
};

struct QueryDesc {
    QueryType query = QueryType::Event;
    const char* debugName = nullptr;
};

// ---- Context values -------------------------------------------------------------------------

struct Viewport {
    float topLeftX = 0.0f;
    float topLeftY = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float minDepth = 0.0f;
    float maxDepth = 1.0f;
};

struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

struct MappedSubresource {
    void* data = nullptr;
    std::uint32_t rowPitch = 0;
    std::uint32_t depthPitch = 0;
};

// getData's flag: do not submit pending work to answer. The layer never submits for a query (a
// query answers once its frame has been presented or flushed and has finished), so this only
// says what the caller relies on.
inline constexpr std::uint32_t kGetDataDoNotFlush = 0x1;

// Results of the two query kinds that return structures.
struct QueryDataTimestampDisjoint {
    std::uint64_t frequency = 0; // ticks per second
    bool disjoint = false;
};
struct QueryDataPipelineStatistics {
    std::uint64_t iaVertices = 0;
    std::uint64_t iaPrimitives = 0;
    std::uint64_t vsInvocations = 0;
    std::uint64_t gsInvocations = 0;
    std::uint64_t gsPrimitives = 0;
    std::uint64_t cInvocations = 0;
    std::uint64_t cPrimitives = 0;
    std::uint64_t psInvocations = 0;
    std::uint64_t hsInvocations = 0;
    std::uint64_t dsInvocations = 0;
    std::uint64_t csInvocations = 0;
};
// How many counters a pipeline-statistics query answers: the fields above, in their order.
inline constexpr std::uint32_t kPipelineStatisticsCount = 11;
static_assert(sizeof(QueryDataPipelineStatistics) ==
                  kPipelineStatisticsCount * sizeof(std::uint64_t),
              "one 64-bit field per counter, nothing else");

} // namespace gpu
