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

// A pixel program whose preprocessing never ends in practice, in little memory: a macro that
// doubles forty times, evaluated in an #if.
inline std::string endlessProgram() {
    std::string text = "#define A0 1\n";
    for (int i = 1; i <= 40; ++i) {
        const std::string previous = "A" + std::to_string(i - 1);
        text += "#define A" + std::to_string(i) + " (" + previous + " + " + previous + ")\n";
    }
    return text + "#if A40 > 0\n#endif\nfloat4 main() : SV_Target { return 1; }\n";
}

// A pixel program whose compile takes memory without end: the same macro as an expression.
inline std::string hungryProgram() {
    std::string text = "#define A0 1\n";
    for (int i = 1; i <= 40; ++i) {
        const std::string previous = "A" + std::to_string(i - 1);
        text += "#define A" + std::to_string(i) + " " + previous + " + " + previous + "\n";
    }
    return text + "float4 main() : SV_Target { return A40; }\n";
}

} // namespace shaderc_test
