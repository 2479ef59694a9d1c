#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Small PNG and DDS files built in memory, for the loader tests: good ones of every kind the
// loaders accept, from which the tests derive broken ones.
namespace fixtures {

using Bytes = std::vector<std::uint8_t>;

struct PngDesc {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    int colourType = 0; // libpng's PNG_COLOR_TYPE_*
    int bitDepth = 8;
    bool interlaced = false;
    Bytes packedRows;                  // rows exactly as PNG stores them, without filter bytes
    std::vector<std::uint8_t> palette; // RGB triples, for palette images
    Bytes transparency;                // tRNS contents, if any
    double gamma = 0.0;                // written as gAMA when not 0
};
Bytes makePng(const PngDesc& desc);

// Recomputes the CRC of the chunk whose type starts at `typeOffset` (length before it).
void fixChunkCrc(Bytes& png, std::size_t typeOffset);
// Inserts a chunk with a correct CRC before the first chunk of type `before`; `length`
// overrides the length field (a chunk claiming more data than follows).
void insertChunk(Bytes& png, const char* type, const Bytes& data, const char* before,
                 std::uint32_t length);
void insertChunk(Bytes& png, const char* type, const Bytes& data, const char* before);
// The offset of the first chunk of the given type's type field, or 0 when there is none.
std::size_t findChunk(const Bytes& png, const char* type);

struct DdsDesc {
    std::uint32_t width = 4;
    std::uint32_t height = 4;
    std::uint32_t mipCount = 1;
    std::uint32_t flags = 0x1007; // caps, height, width, pixel format
    std::uint32_t depth = 0;
    std::uint32_t pfFlags = 0;
    std::uint32_t fourCC = 0;
    std::uint32_t bitCount = 0;
    std::uint32_t masks[4] = {0, 0, 0, 0}; // red, green, blue, alpha
    std::uint32_t caps2 = 0;
    bool dx10 = false;
    std::uint32_t dxgiFormat = 0;
    std::uint32_t dimension = 3;
    std::uint32_t miscFlag = 0;
    std::uint32_t arraySize = 1;
    Bytes data; // everything after the headers
};
Bytes makeDds(const DdsDesc& desc);

// Legacy 32-bit masked formats.
DdsDesc rgba8Dds(std::uint32_t width, std::uint32_t height);
DdsDesc bgra8Dds(std::uint32_t width, std::uint32_t height);
DdsDesc bgrx8Dds(std::uint32_t width, std::uint32_t height);
// A legacy FourCC format or a DX10 format; `elementBytes` per texel (8-bit formats) or per
// block (block formats); data for `mipCount` levels.
DdsDesc fourCCDds(const char* code, std::uint32_t width, std::uint32_t height,
                  std::uint32_t mipCount, std::uint32_t blockBytes);
DdsDesc dx10Dds(std::uint32_t dxgi, std::uint32_t width, std::uint32_t height,
                std::uint32_t mipCount, std::uint32_t elementBytes, bool blocks);

// Distinct bytes for data of the given size (no two neighbours equal), so that a misplaced
// level or row shows.
Bytes pattern(std::size_t size, std::uint8_t seed = 1);

// Bytes of the texel data for a whole chain of `mipCount` levels.
std::size_t chainBytes(std::uint32_t width, std::uint32_t height, std::uint32_t mipCount,
                       std::uint32_t elementBytes, bool blocks);

Bytes readBytes(const std::string& path);
std::string resPath(const std::string& name);

} // namespace fixtures
