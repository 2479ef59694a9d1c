#pragma once
// Compiled programs as C++ headers, for programs built into a library: the build's shader step
// only (glslang's writer).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace shaderc {

// Writes a C++ header defining `const uint32_t <variable>[]` with the words, through a
// temporary file like writeProgram.
bool writeEmbeddedProgram(const std::filesystem::path& path,
                          const std::vector<std::uint32_t>& spirv, const std::string& variable,
                          std::string* error = nullptr);

} // namespace shaderc
