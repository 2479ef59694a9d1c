#pragma once
// Which programs depend on which files: each program's source and every file it included (or
// tried to: a refused include counts). The lists are flat, so an include cycle in the files is
// no cycle here; the compile and findIncludes refuse it (Compiler.h).

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace shaderc {

class IncludeGraph {
  public:
    // Replaces the files the program depends on.
    void set(const std::string& program, const std::filesystem::path& source,
             const std::vector<std::filesystem::path>& includes);
    // Adds files to the program's (a failed compile may not have reached them all).
    void add(const std::string& program, const std::vector<std::filesystem::path>& files);

    // The programs a change of file recompiles, by name.
    std::vector<std::string> dependants(const std::filesystem::path& file) const;
    // The programs that depend on a file in the folder.
    std::vector<std::string> dependantsIn(const std::filesystem::path& folder) const;
    // Every file some program depends on.
    std::vector<std::filesystem::path> files() const;

    // The form in which files are compared: absolute and lexically normal.
    static std::filesystem::path key(const std::filesystem::path& file);

  private:
    std::map<std::string, std::set<std::filesystem::path>> filesOf_;
};

} // namespace shaderc
