#pragma once
// The one HLSL-to-SPIR-V compile of the project: the build's shader step (isles-shaderc) and
// the running program's reload both call compile(), so the same source gives the same bytes.
//
// Options, fixed here: HLSL source for a Vulkan 1.0 target (SPIR-V 1.0), the stage-less register
// shifts of platform/gpu/ShaderBindings.h (b at stage * 48, t at + 16, s at + 32), Direct3D's
// constant-buffer packing, HLSL semantics kept as decorations (input layouts match them by
// name), glslang's HLSL legalisation passes, no debug information.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shaderc {

enum class Stage { Vertex, Hull, Domain, Geometry, Pixel, Compute };

// "vs", "hs", "ds", "gs", "ps", "cs": the suffix of a compiled file's name.
std::optional<Stage> stageFromSuffix(std::string_view suffix);
std::string_view stageSuffix(Stage stage);

struct CompileRequest {
    std::filesystem::path source;
    Stage stage = Stage::Vertex;
    std::string entry = "main";
    std::vector<std::string> defines; // NAME or NAME=value
    std::vector<std::filesystem::path> includeDirs;
};

// One error: the file and line it names (line 0 where it names none) and its text.
struct Diagnostic {
    std::string file;
    int line = 0;
    std::string message;
};

struct CompileResult {
    bool ok = false;
    std::vector<std::uint32_t> spirv;
    std::vector<Diagnostic> errors;
    // Every file the source included (the source itself not among them), each once, as
    // opened: the files whose change can change the result.
    std::vector<std::filesystem::path> includes;
    // glslang's whole log, warnings included.
    std::string log;
};

CompileResult compile(const CompileRequest& request);

// Follows the includes only (the preprocessor), for learning a source's include files
// cheaply; a source that fails to preprocess reports what it reached.
std::vector<std::filesystem::path> findIncludes(const CompileRequest& request);

// "file:line: message" lines, at most maxLines of them.
std::string formatErrors(const std::vector<Diagnostic>& errors, std::size_t maxLines = 5);

// Splits glslang's log into diagnostics: "ERROR: file:line: text" lines; other error lines
// (a link error names no line) get the given file and line 0.
std::vector<Diagnostic> parseLog(std::string_view log, const std::string& fallbackFile);

} // namespace shaderc
