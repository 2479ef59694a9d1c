#pragma once
// Writing compiled programs: whole files only, so a reader (the program at its next start, the
// build) never sees half of one.

#include "platform/file/File.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace shaderc {

// Writes the words as a binary .cso through the file seam: to a new file beside path, then
// renamed over it; refused when path names something other than a regular file.
[[nodiscard]] file::Outcome writeProgram(const std::string& path,
                                         const std::vector<std::uint32_t>& spirv);

// Writes path the same way: `write` fills the temporary file it is given and answers whether
// it succeeded; then the temporary file is renamed over path.
bool writeReplacing(const std::filesystem::path& path,
                    const std::function<bool(const std::filesystem::path& temp)>& write,
                    std::string* error = nullptr);

// A make-style dependency file: "<output>: <source> <includes...>".
std::string dependencyFile(const std::filesystem::path& output, const std::filesystem::path& source,
                           const std::vector<std::filesystem::path>& includes);

} // namespace shaderc
