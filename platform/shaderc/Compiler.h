#pragma once
// The one HLSL-to-SPIR-V compile of the project: the build's shader step (isles-shaderc) and
// the running program's reload both call compile(), so the same source gives the same bytes.
//
// What a compile reads is limited, because a name may point at anything (a FIFO, a device, a
// giant file, an include of itself): every file goes through platform/file (regular files only,
// opened without waiting), no larger than kMaxSourceBytes, includes nest at most
// kMaxIncludeDepth deep and never into a file already open twice, and all the includes of one
// compile together hold at most kMaxIncludedBytes. A refusal is a compile error naming the file
// and what is wrong with it.
//
// Options, fixed here: HLSL source for a Vulkan 1.0 target (SPIR-V 1.0), the stage-less register
// shifts of platform/gpu/ShaderBindings.h (b at stage * 64, t at + 16, s at + 32, u at + 48, a
// u register's hidden counter at + 56) in HLSL's register classes, Direct3D's constant-buffer
// packing, HLSL semantics kept as decorations (input layouts match them by name), glslang's HLSL
// legalisation passes, written-only read-write images without a fixed format (SpirvFixups.h), no
// debug information.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shaderc {

// The demo's largest source is under 10 kB; a 1 MiB source of 16 000 functions still compiles in
// under 3 s and 120 MB. A file over this limit is refused before it is read.
inline constexpr std::uint64_t kMaxSourceBytes = std::uint64_t{1} << 20;
// The demo nests includes two deep. A deeper chain is refused, naming it.
inline constexpr std::size_t kMaxIncludeDepth = 64;
// Every byte the includes of one compile bring in, counted at each inclusion: a file included
// over and over (a file that includes another twice, which includes another twice, ...) stops
// here rather than doubling its way to gigabytes.
inline constexpr std::uint64_t kMaxIncludedBytes = std::uint64_t{16} << 20;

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
// cheaply; a source that fails to preprocess reports what it reached. The refused files (as
// compile() would report them) go to `refused` when given.
std::vector<std::filesystem::path> findIncludes(const CompileRequest& request,
                                                std::vector<Diagnostic>* refused = nullptr);

// "file:line: message" lines, at most maxLines of them.
std::string formatErrors(const std::vector<Diagnostic>& errors, std::size_t maxLines = 5);

// Splits glslang's log into diagnostics: "ERROR: file:line: text" lines; other error lines
// (a link error names no line) get the given file and line 0.
std::vector<Diagnostic> parseLog(std::string_view log, const std::string& fallbackFile);

} // namespace shaderc
