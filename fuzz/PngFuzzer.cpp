#include "fuzz/CheckImage.h"
#include "platform/image/PngLoader.h"

#include <zlib.h>

#include <cstdlib>
#include <vector>

namespace {

// Larger images are refused from their header, before any texel is decoded, so that every run
// stays cheap; size handling itself is judged by the header, which is still fuzzed.
constexpr std::uint64_t kMaxTexels = 64 * 64;

// Rewrites the CRC of every whole chunk to match its contents. Otherwise nearly every change
// inside a chunk is refused by the CRC check before the decoder sees it, and the fuzzer cannot
// tell (libpng is not instrumented), so it would spend its time on files refused early.
void fixChunkCrcs(std::vector<std::uint8_t>& png) {
    auto bigEndian = [&](std::size_t at) {
        return std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 |
               std::uint32_t{png[at + 2]} << 8 | png[at + 3];
    };
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        const std::uint32_t length = bigEndian(at);
        if (length > png.size() - at - 12) {
            return;
        }
        const std::uint32_t crc =
            static_cast<std::uint32_t>(crc32(0, png.data() + at + 4, length + 4));
        const std::size_t crcAt = at + 8 + length;
        for (int i = 0; i < 4; ++i) {
            png[crcAt + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        }
        at = crcAt + 4;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> png(data, data + size);
    fixChunkCrcs(png);
    const image::LoadResult result = image::loadPng(png, kMaxTexels);
    checkImage(result);
    if (result && std::uint64_t{result.image().width} * result.image().height > kMaxTexels) {
        std::abort();
    }
    return 0;
}
