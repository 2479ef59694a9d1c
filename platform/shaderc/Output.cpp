#include "platform/shaderc/Output.h"

#include <glslang/SPIRV/GlslangToSpv.h>

#include <atomic>
#include <fstream>
#include <unistd.h>

namespace shaderc {

namespace {

// A name no other writer of the same file uses at the same time: this process and a counter.
std::filesystem::path temporaryBeside(const std::filesystem::path& path) {
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temp = path;
    temp += ".tmp" + std::to_string(::getpid()) + "." + std::to_string(counter++);
    return temp;
}

bool renameInto(const std::filesystem::path& temp, const std::filesystem::path& path,
                std::string* error) {
    std::error_code failure;
    std::filesystem::rename(temp, path, failure);
    if (failure) {
        std::filesystem::remove(temp, failure);
        if (error != nullptr) {
            *error = "cannot replace " + path.string();
        }
        return false;
    }
    return true;
}

bool fail(const std::filesystem::path& path, std::string* error) {
    if (error != nullptr) {
        *error = "cannot write " + path.string();
    }
    return false;
}

} // namespace

bool writeProgram(const std::filesystem::path& path, const std::vector<std::uint32_t>& spirv,
                  std::string* error) {
    const std::filesystem::path temp = temporaryBeside(path);
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(spirv.data()),
                  static_cast<std::streamsize>(spirv.size() * sizeof(std::uint32_t)));
        if (!out.flush()) {
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            return fail(path, error);
        }
    }
    return renameInto(temp, path, error);
}

bool writeEmbeddedProgram(const std::filesystem::path& path,
                          const std::vector<std::uint32_t>& spirv, const std::string& variable,
                          std::string* error) {
    const std::filesystem::path temp = temporaryBeside(path);
    // glslang's own hex writer: the header the command-line compiler has always produced.
    const std::vector<unsigned int> words(spirv.begin(), spirv.end());
    glslang::OutputSpvHex(words, temp.c_str(), variable.c_str());
    if (!std::filesystem::exists(temp)) {
        return fail(path, error);
    }
    return renameInto(temp, path, error);
}

std::string dependencyFile(const std::filesystem::path& output, const std::filesystem::path& source,
                           const std::vector<std::filesystem::path>& includes) {
    const auto escaped = [](const std::filesystem::path& path) {
        std::string text;
        for (const char c : path.string()) {
            if (c == ' ' || c == '#') {
                text += '\\';
            } else if (c == '$') {
                text += '$';
            }
            text += c;
        }
        return text;
    };
    std::string text = escaped(output) + ": " + escaped(source);
    for (const std::filesystem::path& include : includes) {
        text += " \\\n  " + escaped(include);
    }
    return text + "\n";
}

} // namespace shaderc
