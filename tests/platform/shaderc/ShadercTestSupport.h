#pragma once
// A scratch folder of HLSL files for the compile and watch tests.

#include "support/System.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace shaderc_test {

class ScratchDir {
  public:
    ScratchDir() : path_(testsupport::makeScratchFolder("isles-shaderc-")) {}
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

    // Writes in place, as most editors save.
    std::filesystem::path write(std::string_view name, std::string_view text) const {
        const std::filesystem::path file = path_ / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        return file;
    }
    // Writes beside the file and renames over it, as editors that keep backups save.
    std::filesystem::path replace(std::string_view name, std::string_view text) const {
        const std::filesystem::path file = path_ / name;
        std::filesystem::path temp = file;
        temp += ".new";
        std::ofstream(temp, std::ios::binary | std::ios::trunc) << text;
        std::filesystem::rename(temp, file);
        return file;
    }

  private:
    std::filesystem::path path_;
};

// A pixel program returning the colour the macro COLOUR names, from the file it includes.
inline std::string pixelProgram(std::string_view include) {
    return "#include \"" + std::string(include) +
           "\"\nfloat4 main(float4 position : SV_Position) : SV_Target\n{\n    return COLOUR;\n}\n";
}

} // namespace shaderc_test
