#include "fuzz/CheckImage.h"
#include "platform/image/PngLoader.h"

#include <cstdlib>

namespace {

// Larger images are refused from their header, before any texel is decoded, so that every run
// stays cheap; size handling itself is judged by the header, which is still fuzzed.
constexpr std::uint64_t kMaxTexels = 64 * 64;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const image::LoadResult result = image::loadPng({data, size}, kMaxTexels);
    checkImage(result);
    if (result && std::uint64_t{result.image().width} * result.image().height > kMaxTexels) {
        std::abort();
    }
    return 0;
}
