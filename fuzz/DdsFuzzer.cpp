/*
 * Loads the raw input as DDS; checkImage aborts on inconsistent results.
 */
#include "fuzz/CheckImage.h"
#include "platform/image/DdsLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    checkImage(image::loadDds({data, size}));
    return 0;
}
