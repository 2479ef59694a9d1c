#pragma once
// Writing compiled programs: whole files only, so a reader (the program at its next start, the
// build) never sees half of one.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace shaderc {

// Writes the words as a binary .cso: to a temporary file beside path, then renamed over it.
bool writeProgram(const std::filesystem::path& path, const std::vector<std::uint32_t>& spirv,
                  std::string* error = nullptr);

// Writes path the same way: `write` fills the temporary file it is given and answers whether
// it succeeded; then the temporary file is renamed over path.
bool writeReplacing(const std::filesystem::path& path,
                    const std::function<bool(const std::filesystem::path& temp)>& write,
                    std::string* error = nullptr);

// A make-style dependency file: "<output>: <source> <includes...>".
std::string dependencyFile(const std::filesystem::path& output, const std::filesystem::path& source,
                           const std::vector<std::filesystem::path>& includes);

} // namespace shaderc
