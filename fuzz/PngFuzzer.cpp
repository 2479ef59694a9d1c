#include "fuzz/CheckImage.h"
#include "platform/image/PngLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    checkImage(image::loadPng({data, size}));
    return 0;
}
