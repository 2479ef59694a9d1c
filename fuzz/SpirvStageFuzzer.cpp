// The check that loading a program makes: the SPIR-V header, and a module of the stage that the
// loader was asked for. Every input is read as a program of each of the six stages.
#include "fuzz/CheckReflection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (std::uint32_t s = 0; s < gpu::kShaderStageCount; ++s) {
        gpu::ShaderReflection reflection;
        reflectAndCheck(data, size, static_cast<gpu::ShaderStage>(s), reflection);
    }
    return 0;
}
