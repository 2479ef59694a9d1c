/*
 * Produces a C++ header from SPIR-V words by giving writeReplacing a callback that has glslang's
 * hex writer fill the temporary file.
 */
#include "platform/shaderc/EmbeddedOutput.h"

#include "platform/shaderc/Output.h"

#include <glslang/SPIRV/GlslangToSpv.h>

namespace shaderc {

bool writeEmbeddedProgram(const std::filesystem::path& path,
                          const std::vector<std::uint32_t>& spirv, const std::string& variable,
                          std::string* error) {
    // The callback's answer is whether the temporary file exists once the writer has run, so that
    // decides success here.
    return writeReplacing(
        path,
        [&](const std::filesystem::path& temp) {
            // glslang's own hex writer: the header the command-line compiler has always
            // produced.
            const std::vector<unsigned int> words(spirv.begin(), spirv.end());
            glslang::OutputSpvHex(words, temp.string().c_str(), variable.c_str());
            return std::filesystem::exists(temp);
        },
        error);
}

} // namespace shaderc
