#pragma once

#include "platform/image/Image.h"

#include <cstdint>
#include <span>
#include <string>

namespace image {

// Reads a DDS file holding one 2D texture: the legacy header, or the legacy header followed by
// the DX10 extension. Formats: 32-bit RGBA, BGRA and BGRX (delivered as BGRA with alpha 255),
// and BC1 to BC7, with the sRGB variants the DX10 extension can name. The image gets every mip
// level the file has (a full or a partial chain). Cube maps, volumes, arrays and other formats
// are refused. Every size, count and offset is checked against the length of the data before
// it is read; the pitch field of the header is not trusted, rows are taken as packed.
LoadResult loadDds(std::span<const std::uint8_t> bytes);
LoadResult loadDdsFile(const std::string& path);

// File layout constants, shared with the writer of the generated textures and with the tests.
namespace dds {
inline constexpr std::uint32_t magic = 0x20534444; // "DDS "
inline constexpr std::uint32_t headerSize = 124;
inline constexpr std::uint32_t pixelFormatSize = 32;
inline constexpr std::uint32_t dx10HeaderSize = 20;

inline constexpr std::uint32_t flagCaps = 0x1;
inline constexpr std::uint32_t flagHeight = 0x2;
inline constexpr std::uint32_t flagWidth = 0x4;
inline constexpr std::uint32_t flagPitch = 0x8;
inline constexpr std::uint32_t flagPixelFormat = 0x1000;
inline constexpr std::uint32_t flagMipCount = 0x20000;
inline constexpr std::uint32_t flagLinearSize = 0x80000;
inline constexpr std::uint32_t flagDepth = 0x800000;

inline constexpr std::uint32_t pfAlphaPixels = 0x1;
inline constexpr std::uint32_t pfFourCC = 0x4;
inline constexpr std::uint32_t pfRgb = 0x40;

inline constexpr std::uint32_t capsComplex = 0x8;
inline constexpr std::uint32_t capsTexture = 0x1000;
inline constexpr std::uint32_t capsMipmap = 0x400000;
inline constexpr std::uint32_t caps2Cubemap = 0x200;
inline constexpr std::uint32_t caps2Volume = 0x200000;

inline constexpr std::uint32_t dimensionTexture1D = 2;
inline constexpr std::uint32_t dimensionTexture2D = 3;
inline constexpr std::uint32_t dimensionTexture3D = 4;
inline constexpr std::uint32_t miscTextureCube = 0x4;

constexpr std::uint32_t fourCC(char a, char b, char c, char d) {
    return std::uint32_t(std::uint8_t(a)) | std::uint32_t(std::uint8_t(b)) << 8 |
           std::uint32_t(std::uint8_t(c)) << 16 | std::uint32_t(std::uint8_t(d)) << 24;
}

// The DXGI format numbers this reader knows.
enum DxgiFormat : std::uint32_t {
    dxgiR8G8B8A8Unorm = 28,
    dxgiR8G8B8A8UnormSrgb = 29,
    dxgiBC1Unorm = 71,
    dxgiBC1UnormSrgb = 72,
    dxgiBC2Unorm = 74,
    dxgiBC2UnormSrgb = 75,
    dxgiBC3Unorm = 77,
    dxgiBC3UnormSrgb = 78,
    dxgiBC4Unorm = 80,
    dxgiBC4Snorm = 81,
    dxgiBC5Unorm = 83,
    dxgiBC5Snorm = 84,
    dxgiB8G8R8A8Unorm = 87,
    dxgiB8G8R8X8Unorm = 88,
    dxgiB8G8R8A8UnormSrgb = 91,
    dxgiB8G8R8X8UnormSrgb = 93,
    dxgiBC6HUf16 = 95,
    dxgiBC6HSf16 = 96,
    dxgiBC7Unorm = 98,
    dxgiBC7UnormSrgb = 99,
};
} // namespace dds

} // namespace image
