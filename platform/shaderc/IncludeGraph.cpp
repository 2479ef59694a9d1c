/*
 * Keeps a flat set of files for each program and finds the programs a file or folder affects by
 * scanning those sets. Paths pass through key both when stored and when looked up, so a relative
 * and an absolute spelling of one file match.
 */
#include "platform/shaderc/IncludeGraph.h"

namespace shaderc {

void IncludeGraph::set(const std::string& program, const std::filesystem::path& source,
                       const std::vector<std::filesystem::path>& includes) {
    // Without this, includes the program has dropped would stay, since add only grows the set.
    filesOf_[program].clear();
    add(program, {source});
    add(program, includes);
}

void IncludeGraph::add(const std::string& program,
                       const std::vector<std::filesystem::path>& files) {
    std::set<std::filesystem::path>& known = filesOf_[program];
    for (const std::filesystem::path& file : files) {
        known.insert(key(file));
    }
}

std::vector<std::string> IncludeGraph::dependants(const std::filesystem::path& file) const {
    const std::filesystem::path wanted = key(file);
    std::vector<std::string> programs;
    for (const auto& [program, files] : filesOf_) {
        if (files.count(wanted) != 0) {
            programs.push_back(program);
        }
    }
    return programs;
}

std::vector<std::string> IncludeGraph::dependantsIn(const std::filesystem::path& folder) const {
    const std::filesystem::path wanted = key(folder);
    std::vector<std::string> programs;
    for (const auto& [program, files] : filesOf_) {
        for (const std::filesystem::path& file : files) {
            // Only the direct parent counts: /s/a/b.hlsl matches /s/a, not /s. A trailing slash on
            // the folder survives key and prevents a match.
            if (file.parent_path() == wanted) {
                programs.push_back(program);
                break;
            }
        }
    }
    return programs;
}

std::vector<std::filesystem::path> IncludeGraph::files() const {
    std::set<std::filesystem::path> all;
    for (const auto& entry : filesOf_) {
        all.insert(entry.second.begin(), entry.second.end());
    }
    return {all.begin(), all.end()};
}

// Symbolic links are not resolved: from /s, a/../b.hlsl becomes /s/b.hlsl.
std::filesystem::path IncludeGraph::key(const std::filesystem::path& file) {
    std::error_code ignored;
    return std::filesystem::absolute(file, ignored).lexically_normal();
}

} // namespace shaderc
