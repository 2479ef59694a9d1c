/*
 * Puts finished files in place and builds the text of dependency rules. writeReplacing lets its
 * callback fill a temporary file and then renames that over the target, so a failed write leaves
 * the old file as it was. writeProgram leaves the same job to file::writeWhole, and dependencyFile
 * only returns text.
 */
#include "platform/shaderc/Output.h"

#include <atomic>
#include <random>

namespace shaderc {

namespace {

// A name no other writer of the same file uses at the same time: a random number drawn once
// per process, and a counter.
std::filesystem::path temporaryBeside(const std::filesystem::path& path) {
    static const unsigned process = std::random_device{}();
    // Atomic, so that threads writing at the same time draw different numbers.
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temp = path;
    // Added to the file name itself, as in "a.cso.tmp123.0", so the temporary file is in the
    // target's own folder and the rename does not cross file systems.
    temp += ".tmp" + std::to_string(process) + "." + std::to_string(counter++);
    return temp;
}

bool renameInto(const std::filesystem::path& temp, const std::filesystem::path& path,
                std::string* error) {
    std::error_code failure;
    std::filesystem::rename(temp, path, failure);
    if (failure) {
        // Overwrites the rename's error code, which has been tested by now and is not part of the
        // message.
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

bool writeReplacing(const std::filesystem::path& path,
                    const std::function<bool(const std::filesystem::path& temp)>& write,
                    std::string* error) {
    const std::filesystem::path temp = temporaryBeside(path);
    if (!write(temp)) {
        std::error_code ignored;
        // The callback may have failed before it created the file; the error code overload keeps
        // that from throwing.
        std::filesystem::remove(temp, ignored);
        return fail(path, error);
    }
    return renameInto(temp, path, error);
}

file::Outcome writeProgram(const std::string& path, const std::vector<std::uint32_t>& spirv) {
    return file::writeWhole(path, {reinterpret_cast<const std::uint8_t*>(spirv.data()),
                                   spirv.size() * sizeof(std::uint32_t)});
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
        // The backslash before the line break continues the rule, giving each include its own
        // line.
        text += " \\\n  " + escaped(include);
    }
    return text + "\n";
}

} // namespace shaderc
