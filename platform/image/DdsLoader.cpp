/*
 * Turns the bytes of a DDS file into an Image whose levels hold their own copies of the texels, or
 * into a failure with a message. loadDds checks lengths and header sizes, refuses cube maps and
 * volumes, picks the format through fromDxgi or fromLegacy, bounds the size and mip count, and
 * lets readLevels copy the chain. The order matters: u32 checks nothing itself, so each read
 * relies on an earlier length test, and readLevels relies on the bounds. loadDdsFile only puts a
 * size-limited file read in front.
 */
#include "platform/image/DdsLoader.h"

#include <optional>
#include <vector>

namespace image {
namespace {

using namespace dds;

// Byte offsets inside the file (after the four magic bytes for the header fields).
constexpr std::size_t headerStart = 4;
constexpr std::size_t offFlags = headerStart + 4;
constexpr std::size_t offHeight = headerStart + 8;
constexpr std::size_t offWidth = headerStart + 12;
constexpr std::size_t offDepth = headerStart + 20;
constexpr std::size_t offMipCount = headerStart + 24;
// The pixel format is a structure nested in the header, so its fields count from here: this is 4 +
// 72 = 76, which puts the FourCC at 84 and the red mask at 92.
constexpr std::size_t offPixelFormat = headerStart + 72;
constexpr std::size_t offPfSize = offPixelFormat;
constexpr std::size_t offPfFlags = offPixelFormat + 4;
constexpr std::size_t offPfFourCC = offPixelFormat + 8;
constexpr std::size_t offPfBitCount = offPixelFormat + 12;
constexpr std::size_t offPfRMask = offPixelFormat + 16;
constexpr std::size_t offPfGMask = offPixelFormat + 20;
constexpr std::size_t offPfBMask = offPixelFormat + 24;
constexpr std::size_t offPfAMask = offPixelFormat + 28;
constexpr std::size_t offCaps2 = headerStart + 108;
// Texel data starts here in a legacy file; with a DX10 header, that header starts here and the
// texels follow at dx10End.
constexpr std::size_t legacyEnd = headerStart + headerSize;
constexpr std::size_t offDxgiFormat = legacyEnd;
constexpr std::size_t offDimension = legacyEnd + 4;
constexpr std::size_t offMiscFlag = legacyEnd + 8;
constexpr std::size_t offArraySize = legacyEnd + 12;
constexpr std::size_t dx10End = legacyEnd + dx10HeaderSize;

// Little-endian read; callers have checked that offset + 4 lies inside the data.
std::uint32_t u32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // Each byte is widened before its shift, because a plain uint8_t would promote to signed int
    // and a top byte of 0x80 or more would reach the sign bit. The bytes 44 44 53 20 (hex) give
    // 0x20534444.
    return std::uint32_t(bytes[offset]) | std::uint32_t(bytes[offset + 1]) << 8 |
           std::uint32_t(bytes[offset + 2]) << 16 | std::uint32_t(bytes[offset + 3]) << 24;
}

// What the texels are and how the file stores them.
struct Decoded {
    gpu::Format format;
    bool forceOpaque; // BGRX: the fourth byte is padding and becomes 255
};

// Formats outside this list give nullopt, which loadDds reports as unsupported. The sRGB variants
// stay distinct here, while fromLegacy can only answer with the linear ones.
std::optional<Decoded> fromDxgi(std::uint32_t dxgi) {
    switch (dxgi) {
    case dxgiR8G8B8A8Unorm:
        return Decoded{gpu::Format::R8G8B8A8_UNORM, false};
    case dxgiR8G8B8A8UnormSrgb:
        return Decoded{gpu::Format::R8G8B8A8_UNORM_SRGB, false};
    case dxgiB8G8R8A8Unorm:
        return Decoded{gpu::Format::B8G8R8A8_UNORM, false};
    case dxgiB8G8R8A8UnormSrgb:
        return Decoded{gpu::Format::B8G8R8A8_UNORM_SRGB, false};
    case dxgiB8G8R8X8Unorm:
        return Decoded{gpu::Format::B8G8R8A8_UNORM, true};
    case dxgiB8G8R8X8UnormSrgb:
        return Decoded{gpu::Format::B8G8R8A8_UNORM_SRGB, true};
    case dxgiBC1Unorm:
        return Decoded{gpu::Format::BC1_UNORM, false};
    case dxgiBC1UnormSrgb:
        return Decoded{gpu::Format::BC1_UNORM_SRGB, false};
    case dxgiBC2Unorm:
        return Decoded{gpu::Format::BC2_UNORM, false};
    case dxgiBC2UnormSrgb:
        return Decoded{gpu::Format::BC2_UNORM_SRGB, false};
    case dxgiBC3Unorm:
        return Decoded{gpu::Format::BC3_UNORM, false};
    case dxgiBC3UnormSrgb:
        return Decoded{gpu::Format::BC3_UNORM_SRGB, false};
    case dxgiBC4Unorm:
        return Decoded{gpu::Format::BC4_UNORM, false};
    case dxgiBC4Snorm:
        return Decoded{gpu::Format::BC4_SNORM, false};
    case dxgiBC5Unorm:
        return Decoded{gpu::Format::BC5_UNORM, false};
    case dxgiBC5Snorm:
        return Decoded{gpu::Format::BC5_SNORM, false};
    case dxgiBC6HUf16:
        return Decoded{gpu::Format::BC6H_UF16, false};
    case dxgiBC6HSf16:
        return Decoded{gpu::Format::BC6H_SF16, false};
    case dxgiBC7Unorm:
        return Decoded{gpu::Format::BC7_UNORM, false};
    case dxgiBC7UnormSrgb:
        return Decoded{gpu::Format::BC7_UNORM_SRGB, false};
    default:
        return std::nullopt;
    }
}

// The legacy pixel format: a FourCC naming a block format, or 32-bit masks.
std::optional<Decoded> fromLegacy(std::span<const std::uint8_t> bytes) {
    const std::uint32_t flags = u32(bytes, offPfFlags);
    // The FourCC flag takes precedence: once it is set the masks are not looked at, and an unknown
    // code is refused rather than tried as RGB.
    if (flags & pfFourCC) {
        switch (u32(bytes, offPfFourCC)) {
        case fourCC('D', 'X', 'T', '1'):
            return Decoded{gpu::Format::BC1_UNORM, false};
        // DXT2 and DXT4 are DXT3 and DXT5 with premultiplied colour: the same blocks.
        case fourCC('D', 'X', 'T', '2'):
        case fourCC('D', 'X', 'T', '3'):
            return Decoded{gpu::Format::BC2_UNORM, false};
        case fourCC('D', 'X', 'T', '4'):
        case fourCC('D', 'X', 'T', '5'):
            return Decoded{gpu::Format::BC3_UNORM, false};
        case fourCC('A', 'T', 'I', '1'):
        case fourCC('B', 'C', '4', 'U'):
            return Decoded{gpu::Format::BC4_UNORM, false};
        case fourCC('B', 'C', '4', 'S'):
            return Decoded{gpu::Format::BC4_SNORM, false};
        case fourCC('A', 'T', 'I', '2'):
        case fourCC('B', 'C', '5', 'U'):
            return Decoded{gpu::Format::BC5_UNORM, false};
        case fourCC('B', 'C', '5', 'S'):
            return Decoded{gpu::Format::BC5_SNORM, false};
        default:
            return std::nullopt;
        }
    }
    if (!(flags & pfRgb) || u32(bytes, offPfBitCount) != 32) {
        return std::nullopt;
    }
    const std::uint32_t r = u32(bytes, offPfRMask);
    const std::uint32_t g = u32(bytes, offPfGMask);
    const std::uint32_t b = u32(bytes, offPfBMask);
    // The masks decide, as most writers fill them faithfully but not all set the alpha flag.
    const std::uint32_t a = u32(bytes, offPfAMask);
    // Green sits in the second byte in all three accepted layouts, so one test covers them and
    // only red, blue and alpha are left to tell them apart.
    if (g != 0x0000FF00) {
        return std::nullopt;
    }
    // Masks apply to the little-endian 32-bit value, so a red mask of 0x000000FF means red is the
    // first byte in the file, giving the order R, G, B, A.
    if (r == 0x000000FF && b == 0x00FF0000 && a == 0xFF000000) {
        return Decoded{gpu::Format::R8G8B8A8_UNORM, false};
    }
    if (r == 0x00FF0000 && b == 0x000000FF && a == 0xFF000000) {
        return Decoded{gpu::Format::B8G8R8A8_UNORM, false};
    }
    // Without an alpha mask the fourth byte has no defined content, hence forceOpaque. The same
    // case with red first is not accepted and falls through to nullopt.
    if (r == 0x00FF0000 && b == 0x000000FF && a == 0) {
        return Decoded{gpu::Format::B8G8R8A8_UNORM, true};
    }
    return std::nullopt;
}

// Length of a full chain down to 1x1, set by the longer side. For 8x2, largest goes 8, 4, 2, 1 and
// the answer is 4 levels: 8x2, 4x1, 2x1, 1x1.
std::uint32_t mipCountLimit(std::uint32_t width, std::uint32_t height) {
    std::uint32_t largest = width > height ? width : height;
    std::uint32_t levels = 1;
    while (largest > 1) {
        largest >>= 1;
        ++levels;
    }
    return levels;
}

// Why the DX10 header's texture is refused, or nullptr for a plain 2D texture.
const char* dx10Refusal(std::span<const std::uint8_t> bytes) {
    // Must come first, since loadDds has only made sure of the bytes up to legacyEnd.
    if (bytes.size() < dx10End) {
        return "the DX10 header is truncated";
    }
    const std::uint32_t dimension = u32(bytes, offDimension);
    if (dimension == dimensionTexture3D) {
        return "volume textures are not supported";
    }
    if (dimension != dimensionTexture2D) {
        return "only 2D textures are supported";
    }
    if (u32(bytes, offMiscFlag) & miscTextureCube) {
        return "cube maps are not supported";
    }
    // Exactly one is required, so a count of zero is refused as well.
    if (u32(bytes, offArraySize) != 1) {
        return "texture arrays are not supported";
    }
    return nullptr;
}

// Fills `levels` (sized to the mip count) from the data at `dataStart`; an error when the
// chain does not fit in the file. Sizes are bounded by maxDimension, so 64-bit sums cannot
// overflow; the data is read only after the whole chain is known to lie inside the file.
std::string readLevels(std::span<const std::uint8_t> bytes, std::uint64_t dataStart,
                       std::uint32_t width, std::uint32_t height, const Decoded& decoded,
                       std::vector<MipLevel>& levels) {
    const gpu::Format format = decoded.format;
    std::uint64_t offset = dataStart;
    for (std::uint32_t i = 0; i < levels.size(); ++i) {
        MipLevel& level = levels[i];
        // The shorter side reaches zero before the longer one and is held at 1. The shift is
        // defined only for i below 32, which holds because loadDds has limited the mip count.
        level.width = width >> i ? width >> i : 1;
        level.height = height >> i ? height >> i : 1;
        level.rowPitch = static_cast<std::uint32_t>(gpu::rowBytes(format, level.width));
        level.rowCount = static_cast<std::uint32_t>(gpu::rowCount(format, level.height));
        const std::uint64_t size = std::uint64_t{level.rowPitch} * level.rowCount;
        // Subtracting keeps the test free of overflow, and the difference cannot wrap: offset
        // starts at a header end already checked against the file size and grows only by sizes
        // that passed this test.
        if (size > bytes.size() - offset) {
            return i == 0 ? "the texel data is truncated"
                          : "mip level " + std::to_string(i) + " lies past the end of the file";
        }
        const auto* begin = bytes.data() + offset;
        level.data.assign(begin, begin + size);
        // Levels lie back to back from largest to smallest, with no padding skipped between them.
        offset += size;
        if (decoded.forceOpaque) {
            // Starts at the fourth byte and steps one texel at a time; this fits because
            // forceOpaque is only ever paired with four-byte BGRA formats.
            for (std::size_t p = 3; p < level.data.size(); p += 4) {
                level.data[p] = 0xFF;
            }
        }
    }
    return {};
}

LoadResult fail(const std::string& message) {
    return LoadResult::failure("DDS: " + message);
}

} // namespace

LoadResult loadDds(std::span<const std::uint8_t> bytes) {
    // The length is tested first so that u32 is not called on fewer than four bytes.
    if (bytes.size() < 4 || u32(bytes, 0) != magic) {
        return fail("not a DDS file");
    }
    // After this test every offset below legacyEnd can be read without another check.
    if (bytes.size() < legacyEnd) {
        return fail("the header is truncated");
    }
    if (u32(bytes, headerStart) != headerSize || u32(bytes, offPfSize) != pixelFormatSize) {
        return fail("the header has the wrong size");
    }
    const std::uint32_t flags = u32(bytes, offFlags);
    const std::uint32_t width = u32(bytes, offWidth);
    const std::uint32_t height = u32(bytes, offHeight);
    const std::uint32_t caps2 = u32(bytes, offCaps2);
    std::uint32_t mipCount = u32(bytes, offMipCount);
    // A count of zero means the writer left the field unset, so the file is taken to hold the top
    // level alone.
    if (mipCount == 0) {
        mipCount = 1;
    }

    if (caps2 & caps2Cubemap) {
        return fail("cube maps are not supported");
    }
    // The depth field counts only when its flag is set, and a flagged depth of 1 still passes as a
    // flat image.
    if ((caps2 & caps2Volume) || ((flags & flagDepth) && u32(bytes, offDepth) > 1)) {
        return fail("volume textures are not supported");
    }

    std::optional<Decoded> decoded;
    std::size_t dataStart = legacyEnd;
    // The code DX10 names no block format; it announces the extra header, which then decides the
    // format in place of the legacy fields.
    const bool dx10 = (u32(bytes, offPfFlags) & pfFourCC) &&
                      u32(bytes, offPfFourCC) == fourCC('D', 'X', '1', '0');
    if (dx10) {
        if (const char* refusal = dx10Refusal(bytes)) {
            return fail(refusal);
        }
        // Reading the format is possible here because dx10Refusal has already checked the length
        // up to dx10End.
        decoded = fromDxgi(u32(bytes, offDxgiFormat));
        dataStart = dx10End;
    } else {
        decoded = fromLegacy(bytes);
    }
    if (!decoded) {
        return fail("unsupported pixel format");
    }

    if (width == 0 || height == 0) {
        return fail("the image has no texels");
    }
    if (width > maxDimension || height > maxDimension) {
        return fail("the image is larger than " + std::to_string(maxDimension) + " texels");
    }
    // Stops a corrupt count before it sizes the vector below or drives the shifts in readLevels. A
    // 256x64 image may have at most 9 levels; fewer are accepted.
    if (mipCount > mipCountLimit(width, height)) {
        return fail("more mip levels than the size allows");
    }

    std::vector<MipLevel> levels(mipCount);
    // An empty string means success. On an error the partly filled levels are dropped, so no
    // incomplete image is returned.
    if (std::string error = readLevels(bytes, dataStart, width, height, *decoded, levels);
        !error.empty()) {
        return fail(error);
    }

    Image result;
    result.format = decoded->format;
    result.width = width;
    result.height = height;
    result.levels = std::move(levels);
    return LoadResult::success(std::move(result));
}

LoadResult loadDdsFile(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    // A read error is passed on as readFile worded it, without the DDS prefix that fail adds to
    // format errors.
    if (!readFile(path, maxDdsFileBytes, bytes, error)) {
        return LoadResult::failure(error);
    }
    // The buffer may go away on return, since readLevels has copied the texels out of it.
    return loadDds(bytes);
}

} // namespace image
