// The GPU layer's value types that need no graphics API: format layouts and names, result
// names. Apart from the rest of the layer (isles_gpu_types) so that code that only describes
// data, such as the image decoders, can use them without linking Vulkan.

#include "platform/gpu/Types.h"

#include <array>
#include <cstddef>

namespace gpu {

namespace {

// Describes each format by one table entry, built at compile time and indexed by the enum's
// numeric value. The size and name queries all go through one lookup, which substitutes a
// zero-byte "Unknown" layout for values outside the table, so none of them needs its own range
// check. Sizes are counted in blocks, with an uncompressed texel treated as a 1x1 block, so one
// formula serves both kinds. The table size relies on Count staying the last enumerator and on the
// values running from 0 without gaps.
constexpr std::size_t kFormatCount = static_cast<std::size_t>(Format::Count);

constexpr std::array<FormatLayout, kFormatCount> makeLayouts() {
    // Entries start from FormatLayout's defaults, so a format without a set call below, as
    // Format::Unknown, keeps 0 bytes, block size 1 and the name "Unknown". A new enumerator
    // compiles without its call but would then measure as 0 bytes.
    std::array<FormatLayout, kFormatCount> t{};
    auto set = [&t](Format f, std::uint32_t bytes, const char* name, std::uint32_t block = 1,
                    bool depth = false, bool stencil = false) {
        t[static_cast<std::size_t>(f)] = FormatLayout{bytes, block, depth, stencil, name};
    };
    set(Format::R32G32B32A32_FLOAT, 16, "R32G32B32A32_FLOAT");
    set(Format::R32G32B32A32_UINT, 16, "R32G32B32A32_UINT");
    set(Format::R32G32B32_FLOAT, 12, "R32G32B32_FLOAT");
    set(Format::R16G16B16A16_FLOAT, 8, "R16G16B16A16_FLOAT");
    set(Format::R16G16B16A16_UNORM, 8, "R16G16B16A16_UNORM");
    set(Format::R32G32_FLOAT, 8, "R32G32_FLOAT");
    set(Format::R10G10B10A2_UNORM, 4, "R10G10B10A2_UNORM");
    set(Format::R11G11B10_FLOAT, 4, "R11G11B10_FLOAT");
    set(Format::R8G8B8A8_UNORM, 4, "R8G8B8A8_UNORM");
    set(Format::R8G8B8A8_UNORM_SRGB, 4, "R8G8B8A8_UNORM_SRGB");
    set(Format::R8G8B8A8_UINT, 4, "R8G8B8A8_UINT");
    set(Format::R16G16_FLOAT, 4, "R16G16_FLOAT");
    set(Format::R32_FLOAT, 4, "R32_FLOAT");
    set(Format::R32_UINT, 4, "R32_UINT");
    set(Format::R16_FLOAT, 2, "R16_FLOAT");
    set(Format::R16_UINT, 2, "R16_UINT");
    set(Format::R8G8_UNORM, 2, "R8G8_UNORM");
    set(Format::R8_UNORM, 1, "R8_UNORM");
    set(Format::B8G8R8A8_UNORM, 4, "B8G8R8A8_UNORM");
    set(Format::B8G8R8A8_UNORM_SRGB, 4, "B8G8R8A8_UNORM_SRGB");
    set(Format::D32_FLOAT_S8X24_UINT, 8, "D32_FLOAT_S8X24_UINT", 1, true, true);
    set(Format::D32_FLOAT, 4, "D32_FLOAT", 1, true);
    set(Format::D24_UNORM_S8_UINT, 4, "D24_UNORM_S8_UINT", 1, true, true);
    set(Format::D16_UNORM, 2, "D16_UNORM", 1, true);
    set(Format::BC1_UNORM, 8, "BC1_UNORM", 4);
    set(Format::BC1_UNORM_SRGB, 8, "BC1_UNORM_SRGB", 4);
    set(Format::BC2_UNORM, 16, "BC2_UNORM", 4);
    set(Format::BC2_UNORM_SRGB, 16, "BC2_UNORM_SRGB", 4);
    set(Format::BC3_UNORM, 16, "BC3_UNORM", 4);
    set(Format::BC3_UNORM_SRGB, 16, "BC3_UNORM_SRGB", 4);
    set(Format::BC4_UNORM, 8, "BC4_UNORM", 4);
    set(Format::BC4_SNORM, 8, "BC4_SNORM", 4);
    set(Format::BC5_UNORM, 16, "BC5_UNORM", 4);
    set(Format::BC5_SNORM, 16, "BC5_SNORM", 4);
    set(Format::BC6H_UF16, 16, "BC6H_UF16", 4);
    set(Format::BC6H_SF16, 16, "BC6H_SF16", 4);
    set(Format::BC7_UNORM, 16, "BC7_UNORM", 4);
    set(Format::BC7_UNORM_SRGB, 16, "BC7_UNORM_SRGB", 4);
    set(Format::R24G8_TYPELESS, 4, "R24G8_TYPELESS", 1, true, true);
    set(Format::R24_UNORM_X8_TYPELESS, 4, "R24_UNORM_X8_TYPELESS", 1, true);
    set(Format::R32_TYPELESS, 4, "R32_TYPELESS");
    return t;
}

constexpr auto kLayouts = makeLayouts();
constexpr FormatLayout kUnknown{};

} // namespace

const FormatLayout& formatLayout(Format format) {
    const auto index = static_cast<std::size_t>(format);
    // Count itself also fails this test. Both results have static storage, so the reference stays
    // valid for the whole run.
    return index < kLayouts.size() ? kLayouts[index] : kUnknown;
}

const char* formatName(Format format) {
    return formatLayout(format).name;
}

std::uint64_t rowBytes(Format format, std::uint32_t width) {
    const FormatLayout& layout = formatLayout(format);
    // Rounds up to whole blocks: a BC1 row 10 texels wide gives (10 + 3) / 4 = 3 blocks, so 24
    // bytes. Widening before the addition keeps widths near the 32-bit limit from wrapping. The
    // divisor is at least 1 even for unknown formats.
    const std::uint64_t blocks = (std::uint64_t{width} + layout.blockSize - 1) / layout.blockSize;
    return blocks * layout.blockBytes;
}

std::uint64_t rowCount(Format format, std::uint32_t height) {
    const FormatLayout& layout = formatLayout(format);
    return (std::uint64_t{height} + layout.blockSize - 1) / layout.blockSize;
}

std::uint64_t levelBytes(Format format, std::uint32_t width, std::uint32_t height) {
    // Rows are tightly packed, with no pitch alignment, for one slice and one sample: BC1 at 10x6
    // is 24 bytes x 2 rows = 48. Unknown formats give 0.
    return rowBytes(format, width) * rowCount(format, height);
}

const char* resultName(Result r) {
    switch (r) {
    case Result::Ok:
        return "Ok";
    case Result::InvalidArg:
        return "InvalidArg";
    case Result::OutOfMemory:
        return "OutOfMemory";
    case Result::Unsupported:
        return "Unsupported";
    case Result::NotFound:
        return "NotFound";
    case Result::DeviceLost:
        return "DeviceLost";
    case Result::Fail:
        return "Fail";
    case Result::WasStillDrawing:
        return "WasStillDrawing";
    }
    // Reached only by a value cast from outside the enumerators. Having no default case lets
    // compilers warn when a new Result is not named here.
    return "?";
}

} // namespace gpu
