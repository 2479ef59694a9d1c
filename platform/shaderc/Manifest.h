#pragma once
// The run directory's record of where its compiled programs come from, written by the build
// (cmake/IslesShaders.cmake) as kManifestName beside the .cso files: one line per program,
// tab-separated,
//
//     <file>  <stage>  <entry>  <source>  <include dir>  [<define>...]
//
// e.g. "text_vs.cso  vs  main  /src/shaders/text_vs.hlsl  /src/shaders". Lines starting with
// '#' and empty lines are comments.

#include "platform/shaderc/Compiler.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shaderc {

inline constexpr std::string_view kManifestName = "shader-sources.txt";

struct ProgramSource {
    std::string file; // the compiled file's name in the run directory, e.g. "text_vs.cso"
    CompileRequest request;
};

// Parses a manifest's text; nullopt (and the reason in error) for a malformed line.
std::optional<std::vector<ProgramSource>> parseManifest(std::string_view text,
                                                        std::string* error = nullptr);
std::string formatManifest(const std::vector<ProgramSource>& programs);

// Reads <runDir>/shader-sources.txt; an empty list when there is none.
std::optional<std::vector<ProgramSource>> readManifest(const std::filesystem::path& runDir,
                                                       std::string* error = nullptr);

// The same programs with their sources taken from another folder: each source's directory,
// and an include directory equal to it, becomes dir.
std::vector<ProgramSource> relocate(std::vector<ProgramSource> programs,
                                    const std::filesystem::path& dir);

} // namespace shaderc
