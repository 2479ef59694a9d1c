#pragma once
// The run directory's record of where its compiled programs come from, written by the build
// (cmake/IslesShaders.cmake) as kManifestName beside the .cso files: one line per program,
// tab-separated,
//
//     <file>  <stage>  <entry>  <source>  <include dir>  [<define>...]
//
// e.g. "text_vs.cso  vs  main  /src/shaders/text_vs.hlsl  /src/shaders". Lines starting with
// '#' and empty lines are comments.
//
// The record is a file opened by name, and a reload writes the files it names: it is read through
// the file seam within kMaxManifestBytes, and a line is refused (the others kept) unless it is
// well formed and its <file> a plain .cso file name, so that a reload writes only in the run
// directory, and only programs. Sources and include folders may be anywhere: they are only read.

#include "platform/shaderc/Compiler.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace shaderc {

inline constexpr std::string_view kManifestName = "shader-sources.txt";
// The demo's record is 1.3 kB for 11 programs; 256 KiB holds a project of a thousand programs.
inline constexpr std::uint64_t kMaxManifestBytes = std::uint64_t{256} << 10;

struct ProgramSource {
    std::string file; // the compiled file's name in the run directory, e.g. "text_vs.cso"
    CompileRequest request;
    int line = 0; // the record's line that names it
};

// A record as read: the programs of its good lines, and what is wrong with each other one.
struct Manifest {
    std::vector<ProgramSource> programs;
    // One line each, naming the record's line: "line 13: expected at least 5 tab-separated
    // fields"; from readManifest, the record's path first. A record refused whole (not a regular
    // file, too large) is one problem and no programs.
    std::vector<std::string> problems;
};

// Whether a recorded program name is a plain .cso file name: no folder (no separator, not "."
// or ".."), a name before the extension, the extension ".cso".
bool isProgramFileName(std::string_view name);

Manifest parseManifest(std::string_view text);
std::string formatManifest(const std::vector<ProgramSource>& programs);

// Reads <runDir>/shader-sources.txt; no programs and no problem when there is none.
Manifest readManifest(const std::filesystem::path& runDir);

// The same programs with their sources taken from another folder: each source's directory,
// and an include directory equal to it, becomes dir.
std::vector<ProgramSource> relocate(std::vector<ProgramSource> programs,
                                    const std::filesystem::path& dir);

} // namespace shaderc
