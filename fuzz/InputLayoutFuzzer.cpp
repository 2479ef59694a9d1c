// The reflection an input layout is matched against: a vertex program's inputs with their
// semantics, and the registers it uses.
#include "fuzz/CheckReflection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    gpu::ShaderReflection reflection;
    if (!reflectAndCheck(data, size, gpu::ShaderStage::Vertex, reflection)) {
        return 0;
    }
    // Layout elements are matched by upper-case name and index, so a name never carries its
    // index's digits or lower-case letters.
    for (const gpu::ShaderInput& input : reflection.inputs) {
        const std::string& name = input.semanticName;
        if (!name.empty() && std::isdigit(static_cast<unsigned char>(name.back()))) {
            std::abort();
        }
        for (const char c : name) {
            if (std::islower(static_cast<unsigned char>(c))) {
                std::abort();
            }
        }
    }
    return 0;
}
