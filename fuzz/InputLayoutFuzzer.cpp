// The reflection an input layout is matched against: a vertex program's inputs with their
// semantics, and the registers it uses.
#include "fuzz/CheckReflection.h"

#include <initializer_list>
#include <vector>

namespace {

// A vertex program with one input whose semantic is `semantic`. A change to the string inside
// a whole module seldom keeps the instruction's word count right, so inputs that are not
// SPIR-V are fuzzed this way, as semantics alone.
std::vector<std::uint8_t> moduleWithSemantic(const std::uint8_t* semantic, std::size_t size) {
    constexpr std::uint32_t kMagic = 0x07230203, kOpEntryPoint = 15, kOpTypeFloat = 22,
                            kOpTypePointer = 32, kOpVariable = 59, kOpDecorate = 71,
                            kOpDecorateString = 5632, kLocation = 30, kUserSemantic = 5635,
                            kVertex = 0, kInput = 1;
    const std::uint32_t main = 'm' | 'a' << 8 | 'i' << 16 | 'n' << 24;
    std::vector<std::uint32_t> words = {kMagic, 0x00010000, 0, 8, 0}; // ids below 8
    auto op = [&](std::uint32_t opcode, std::initializer_list<std::uint32_t> operands,
                  std::uint32_t extraWords = 0) {
        const auto count = static_cast<std::uint32_t>(1 + operands.size()) + extraWords;
        words.push_back(count << 16 | opcode);
        words.insert(words.end(), operands);
    };
    op(kOpEntryPoint, {kVertex, 1, main, 0, 2}); // entry %1 "main", interface %2
    op(kOpDecorate, {2, kLocation, 0});
    // The string and its terminating zero, in whole words.
    const std::size_t stringWords = size / 4 + 1;
    op(kOpDecorateString, {2, kUserSemantic}, static_cast<std::uint32_t>(stringWords));
    const std::size_t at = words.size();
    words.resize(at + stringWords, 0);
    if (size > 0) {
        std::memcpy(&words[at], semantic, size);
    }
    op(kOpTypeFloat, {3, 32});
    op(kOpTypePointer, {4, kInput, 3});
    op(kOpVariable, {4, 2, kInput});
    // The entry point's body: the reader refuses a module whose functions do not all end.
    constexpr std::uint32_t kOpTypeVoid = 19, kOpTypeFunction = 33, kOpFunction = 54,
                            kOpLabel = 248, kOpReturn = 253, kOpFunctionEnd = 56;
    op(kOpTypeVoid, {5});
    op(kOpTypeFunction, {6, 5});
    op(kOpFunction, {5, 1, 0, 6});
    op(kOpLabel, {7});
    op(kOpReturn, {});
    op(kOpFunctionEnd, {});
    std::vector<std::uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint32_t first = 0;
    if (size >= 4) {
        std::memcpy(&first, data, 4);
    }
    std::vector<std::uint8_t> wrapped;
    if (size < 4 || first != 0x07230203) {
        wrapped = moduleWithSemantic(data, size);
        data = wrapped.data();
        size = wrapped.size();
    }
    gpu::ShaderReflection reflection;
    if (!reflectAndCheck(data, size, gpu::ShaderStage::Vertex, reflection)) {
        return 0;
    }
    // Layout elements are matched by upper-case name and index, so a name is never empty and
    // never carries its index's digits or lower-case letters.
    for (const gpu::ShaderInput& input : reflection.inputs) {
        const std::string& name = input.semanticName;
        if (name.empty() || std::isdigit(static_cast<unsigned char>(name.back()))) {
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
