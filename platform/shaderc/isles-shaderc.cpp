// isles-shaderc: the build's shader compile, on the same library the program reloads with.
//
//   isles-shaderc -S <vs|hs|ds|gs|ps|cs> [-e <entry>] [-I <dir>]... [-D <NAME[=value]>]...
//                 [--embed <variable>] [--depfile <file>] -o <output> <source.hlsl>
//
// Writes the SPIR-V as a binary file, or with --embed as a C++ header defining
// `const uint32_t <variable>[]`. Errors go to stderr as "file:line: error: message" and the
// exit status is 1.

#include "platform/shaderc/Compiler.h"
#include "platform/shaderc/EmbeddedOutput.h"
#include "platform/shaderc/Output.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace {

struct Arguments {
    shaderc::CompileRequest request;
    std::string output;
    std::string embed;
    std::string depfile;
};

int usage(const char* problem) {
    std::fprintf(stderr,
                 "isles-shaderc: %s\nusage: isles-shaderc -S <vs|hs|ds|gs|ps|cs> [-e entry] "
                 "[-I dir]... [-D NAME[=value]]... [--embed variable] [--depfile file] "
                 "-o output source.hlsl\n",
                 problem);
    return 2;
}

// Fills args from argv; the problem's text, or nullopt when every argument was understood.
std::optional<std::string> parse(int argc, char** argv, Arguments& args) {
    bool haveStage = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        const auto value = [&] { return std::string(argv[++i]); };
        if (arg.size() > 2 && (arg.substr(0, 2) == "-I" || arg.substr(0, 2) == "-D")) {
            const std::string rest(arg.substr(2));
            if (arg[1] == 'I') {
                args.request.includeDirs.emplace_back(rest);
            } else {
                args.request.defines.push_back(rest);
            }
        } else if (!hasValue && arg.front() == '-') {
            return "'" + std::string(arg) + "' needs a value";
        } else if (arg == "-S") {
            const std::optional<shaderc::Stage> stage = shaderc::stageFromSuffix(argv[++i]);
            if (!stage) {
                return "unknown stage '" + std::string(argv[i]) + "'";
            }
            args.request.stage = *stage;
            haveStage = true;
        } else if (arg == "-e") {
            args.request.entry = value();
        } else if (arg == "-I") {
            args.request.includeDirs.emplace_back(value());
        } else if (arg == "-D") {
            args.request.defines.push_back(value());
        } else if (arg == "-o") {
            args.output = value();
        } else if (arg == "--embed") {
            args.embed = value();
        } else if (arg == "--depfile") {
            args.depfile = value();
        } else if (arg.front() == '-' || !args.request.source.empty()) {
            return "unexpected argument '" + std::string(arg) + "'";
        } else {
            args.request.source = std::string(arg);
        }
    }
    if (!haveStage || args.output.empty() || args.request.source.empty()) {
        return std::string("a stage, an output and a source are required");
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    Arguments args;
    if (const std::optional<std::string> problem = parse(argc, argv, args)) {
        return usage(problem->c_str());
    }
    const shaderc::CompileResult result = shaderc::compile(args.request);
    if (!result.ok) {
        for (const shaderc::Diagnostic& error : result.errors) {
            std::fprintf(stderr, "%s:%d: error: %s\n", error.file.c_str(), error.line,
                         error.message.c_str());
        }
        return 1;
    }
    std::string error;
    bool written = false;
    if (args.embed.empty()) {
        const file::Outcome outcome = shaderc::writeProgram(args.output, result.spirv);
        written = outcome.ok();
        error = file::explain(args.output, outcome);
    } else {
        written = shaderc::writeEmbeddedProgram(args.output, result.spirv, args.embed, &error);
    }
    if (!written) {
        std::fprintf(stderr, "isles-shaderc: %s\n", error.c_str());
        return 1;
    }
    if (!args.depfile.empty()) {
        // Through the file seam like every file written by name; a failure fails the build step.
        const std::string deps =
            shaderc::dependencyFile(args.output, args.request.source, result.includes);
        const file::Outcome outcome = file::writeWhole(
            args.depfile, {reinterpret_cast<const std::uint8_t*>(deps.data()), deps.size()});
        if (!outcome.ok()) {
            std::fprintf(stderr, "isles-shaderc: %s\n",
                         file::explain(args.depfile, outcome).c_str());
            return 1;
        }
    }
    return 0;
}
