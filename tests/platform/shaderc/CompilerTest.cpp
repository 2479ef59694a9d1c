// The compile library: the build's programs recompile to the same bytes, errors come back as
// file, line and message, included files are reported.

#include "ShadercTestSupport.h"

#include "platform/gpu/ShaderBindings.h"
#include "platform/shaderc/Compiler.h"
#include "platform/shaderc/Manifest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

using shaderc::Stage;
using shaderc_test::ScratchDir;

std::vector<std::uint32_t> readWords(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    std::vector<std::uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// Every program the build put in the run directory (and the variant directory, which has
// defines) compiles through the library to exactly the bytes of its built file: the build and
// the reload are one path.
TEST(ShadercCompile, BuiltProgramsRecompileByteIdentical) {
    std::size_t compared = 0;
    for (const char* dir : {ISLES_RUN_DIR, ISLES_SHADER_VARIANT_DIR}) {
        const shaderc::Manifest manifest = shaderc::readManifest(dir);
        EXPECT_TRUE(manifest.problems.empty()) << manifest.problems.front();
        for (const shaderc::ProgramSource& program : manifest.programs) {
            SCOPED_TRACE(program.file);
            const shaderc::CompileResult result = shaderc::compile(program.request);
            ASSERT_TRUE(result.ok) << result.log;
            EXPECT_EQ(result.spirv, readWords(std::filesystem::path(dir) / program.file));
            ++compared;
        }
    }
    EXPECT_GE(compared, 9u + 9u); // the nine programs, five hull variants, four plain ones
}

// The terrain's pixel program as the build compiles it (the manifest's line: its defines too).
TEST(ShadercCompile, ReportsEveryIncludedFileOnce) {
    const std::vector<shaderc::ProgramSource> programs =
        shaderc::readManifest(ISLES_RUN_DIR).programs;
    const auto terrain =
        std::find_if(programs.begin(), programs.end(), [](const shaderc::ProgramSource& p) {
            return p.file == "manipulation_ps.cso";
        });
    ASSERT_NE(terrain, programs.end());
    const shaderc::CompileRequest& request = terrain->request;
    const shaderc::CompileResult result = shaderc::compile(request);
    ASSERT_TRUE(result.ok) << result.log;
    std::vector<std::string> names;
    for (const auto& include : result.includes) {
        names.push_back(include.filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"Buffers.hlsli", "PostProcess.hlsli", "Terrain.hlsli"}));
    EXPECT_EQ(shaderc::findIncludes(request).size(), 3u);
}

TEST(ShadercCompile, DefinesReachTheSource) {
    ScratchDir dir;
    dir.write("a.hlsl", shaderc_test::pixelProgram("colour.hlsli"));
    dir.write("colour.hlsli", "#ifndef COLOUR\n#define COLOUR float4(1, 0, 0, 1)\n#endif\n");
    shaderc::CompileRequest request{dir / "a.hlsl", Stage::Pixel, "main", {}, {dir.path()}};
    const shaderc::CompileResult plain = shaderc::compile(request);
    request.defines = {"COLOUR=float4(0, 1, 0, 1)"};
    const shaderc::CompileResult defined = shaderc::compile(request);
    ASSERT_TRUE(plain.ok && defined.ok) << plain.log << defined.log;
    EXPECT_NE(plain.spirv, defined.spirv);
}

// u registers as Direct3D has them: read-only buffers are t registers, read-write ones u, and
// an append buffer's hidden counter sits at the counter binding of its u register. A texture
// the program only writes takes its view's format (Unknown); no decoration of an undeclared
// extension is left behind.
TEST(ShadercCompile, UnorderedAccessRegistersAndCountersGetTheirBindings) {
    ScratchDir dir;
    dir.write("a.hlsl", "StructuredBuffer<float4> input : register(t2);\n"
                        "AppendStructuredBuffer<float4> output : register(u1);\n"
                        "RWTexture2D<float4> image : register(u3);\n"
                        "[numthreads(8, 1, 1)]\n"
                        "void main(uint3 id : SV_DispatchThreadID) {\n"
                        "    output.Append(input[id.x]);\n"
                        "    image[id.xy] = input[id.x];\n"
                        "}\n");
    const shaderc::CompileResult r =
        shaderc::compile({dir / "a.hlsl", Stage::Compute, "main", {}, {}});
    ASSERT_TRUE(r.ok) << r.log;
    std::vector<std::uint32_t> bindings;
    std::vector<std::uint32_t> storageFormats;
    bool counterLink = false;
    for (std::size_t at = 5; at < r.spirv.size(); at += r.spirv[at] >> 16) {
        const std::uint32_t op = r.spirv[at] & 0xffff;
        if (op == 71 && r.spirv[at + 2] == 33) { // OpDecorate Binding
            bindings.push_back(r.spirv[at + 3]);
        } else if (op == 25 && r.spirv[at + 7] == 2) { // OpTypeImage, read-write
            storageFormats.push_back(r.spirv[at + 8]);
        } else if (op == 332 && r.spirv[at + 2] == 5634) { // OpDecorateId CounterBuffer
            counterLink = true;
        }
    }
    using gpu::RegisterClass;
    const auto binding = [](RegisterClass c, std::uint32_t slot) {
        return gpu::bindingFor(gpu::ShaderStage::Compute, c, slot);
    };
    std::sort(bindings.begin(), bindings.end());
    EXPECT_EQ(bindings, (std::vector<std::uint32_t>{binding(RegisterClass::ShaderResource, 2),
                                                    binding(RegisterClass::UnorderedAccess, 1),
                                                    binding(RegisterClass::UnorderedAccess, 3),
                                                    binding(RegisterClass::UavCounter, 1)}));
    EXPECT_EQ(storageFormats, std::vector<std::uint32_t>{0}) << "ImageFormat Unknown";
    EXPECT_FALSE(counterLink);
}

struct ErrorCase {
    const char* name;
    const char* source;  // a.hlsl
    const char* include; // b.hlsli
    const char* entry;
    const char* file; // the file the first error names
    int line;
    const char* message; // a part of its text
};

// A failed compile names the file and line of the fault, in the source or an included file.
TEST(ShadercCompile, ErrorsNameFileLineAndMessage) {
    const ErrorCase cases[] = {
        {"syntax error in the source",
         "float4 main() : SV_Target\n{\n    return float4(1, 0, 0, 1)\n}\n", "", "main", "a.hlsl",
         4, "Expected"},
        {"undeclared name in an include",
         "#include \"b.hlsli\"\nfloat4 main() : SV_Target { "
         "return colour(); }\n",
         "float4 colour()\n{\n    return missing;\n}\n", "main", "b.hlsli", 3, "missing"},
        {"missing include", "#include \"nowhere.hlsli\"\n", "", "main", "a.hlsl", 1,
         "nowhere.hlsli"},
        {"no such entry", "float4 main() : SV_Target { return 1; }\n", "", "other", "a.hlsl", 0,
         "Entry point not found"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        dir.write("a.hlsl", c.source);
        dir.write("b.hlsli", c.include);
        const shaderc::CompileResult result =
            shaderc::compile({dir / "a.hlsl", Stage::Pixel, c.entry, {}, {dir.path()}});
        ASSERT_FALSE(result.ok);
        EXPECT_TRUE(result.spirv.empty());
        ASSERT_FALSE(result.errors.empty()) << result.log;
        const shaderc::Diagnostic& first = result.errors.front();
        EXPECT_EQ(std::filesystem::path(first.file).filename(), c.file) << result.log;
        EXPECT_EQ(first.line, c.line) << result.log;
        EXPECT_NE(first.message.find(c.message), std::string::npos) << first.message;
        const std::string text = shaderc::formatErrors(result.errors);
        EXPECT_NE(text.find(c.file), std::string::npos) << text;
    }
}

TEST(ShadercCompile, UnreadableSourceIsAnError) {
    const shaderc::CompileResult result =
        shaderc::compile({"/nonexistent/a.hlsl", Stage::Pixel, "main", {}, {}});
    ASSERT_FALSE(result.ok);
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0].file, "/nonexistent/a.hlsl");
    EXPECT_EQ(result.errors[0].message, "does not exist");
}

// A file the compile must not read, or an include it must not follow, at a.hlsl's first line:
// refused at once, as the first error, at that line, saying what is wrong.
struct RefusedInclude {
    const char* name;
    std::function<void(const ScratchDir&)> make; // the files a.hlsl's include reaches
    const char* include;                         // what a.hlsl includes
    std::string says;          // the first error's message, after the file's folder
    const char* at = "a.hlsl"; // the file whose #include is refused (the start of its name)
};

void writeChain(const ScratchDir& dir, int length) {
    for (int i = 1; i < length; ++i) {
        dir.write("n" + std::to_string(i) + ".hlsli",
                  "#include \"n" + std::to_string(i + 1) + ".hlsli\"\n");
    }
    dir.write("n" + std::to_string(length) + ".hlsli", "\n");
}

// d0 includes d1 twice, d1 includes d2 twice, ...: 2^n inclusions, each 64 KiB of comment.
void writeDoubling(const ScratchDir& dir, int levels) {
    const std::string padding = "// " + std::string(64 << 10, '.') + "\n";
    for (int i = 0; i < levels; ++i) {
        const std::string next = "#include \"d" + std::to_string(i + 1) + ".hlsli\"\n";
        dir.write("d" + std::to_string(i) + ".hlsli", padding + next + next);
    }
    dir.write("d" + std::to_string(levels) + ".hlsli", padding);
}

std::vector<RefusedInclude> refusedIncludes() {
    std::vector<RefusedInclude> cases;
    for (const testsupport::SpecialFile& special : testsupport::specialFiles()) {
        cases.push_back({special.name,
                         [make = special.make](const ScratchDir& d) { make(d / "x.hlsli"); },
                         "x.hlsli", std::string("x.hlsli: ") + special.says});
    }
    const auto cycle = [](const ScratchDir& d) {
        d.write("x.hlsli", "#include \"y.hlsli\"\n");
        d.write("y.hlsli", "#include \"x.hlsli\"\n");
    };
    const std::string limit = std::to_string(shaderc::kMaxSourceBytes);
    const std::string depth = std::to_string(shaderc::kMaxIncludeDepth);
    const std::string total = std::to_string(shaderc::kMaxIncludedBytes >> 20);
    return {
        cases[0],
        cases[1],
        {"AbsoluteDevZero", nullptr, "/dev/zero", "/dev/zero: is a device, not a regular file"},
        {"Directory", [](const ScratchDir& d) { std::filesystem::create_directory(d / "x.hlsli"); },
         "x.hlsli", "x.hlsli: is a directory, not a regular file"},
        {"OverTheLimit",
         [](const ScratchDir& d) {
             d.write("x.hlsli", "");
             std::filesystem::resize_file(d / "x.hlsli", std::uint64_t{1} << 30);
         },
         "x.hlsli", "x.hlsli: is larger than the limit of " + limit + " bytes (1 MiB)"},
        // A file may be open twice (a guard would stop it there), not a third time.
        {"Cycle", cycle, "x.hlsli", "include cycle: x.hlsli -> y.hlsli -> x.hlsli", "y.hlsli"},
        {"ItselfUnguarded",
         [](const ScratchDir& d) { d.write("x.hlsli", "#include \"x.hlsli\"\n"); }, "x.hlsli",
         "include cycle: x.hlsli -> x.hlsli", "x.hlsli"},
        {"TooDeep", [](const ScratchDir& d) { writeChain(d, 100); }, "n1.hlsli",
         "includes nest deeper than " + depth +
             " files: a.hlsl -> n1.hlsli -> n2.hlsli -> ... -> n63.hlsli -> n64.hlsli -> "
             "n65.hlsli",
         "n64.hlsli"},
        {"PastTheTotal", [](const ScratchDir& d) { writeDoubling(d, 10); }, "d0.hlsli",
         "the includes of a.hlsl add up to more than " + total + " MiB", "d"},
    };
}

TEST(ShadercCompile, RefusedIncludesAreErrorsAtTheInclude) {
    for (const RefusedInclude& c : refusedIncludes()) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        if (c.make) {
            c.make(dir);
        }
        dir.write("a.hlsl", shaderc_test::pixelProgram(c.include));
        const shaderc::CompileRequest request{dir / "a.hlsl", Stage::Pixel, "main", {}, {}};
        const shaderc::CompileResult result = shaderc::compile(request);
        ASSERT_FALSE(result.ok);
        ASSERT_FALSE(result.errors.empty()) << result.log;
        const shaderc::Diagnostic& first = result.errors.front();
        EXPECT_EQ(std::filesystem::path(first.file).filename().string().rfind(c.at, 0), 0u)
            << first.file;
        EXPECT_TRUE(first.message.ends_with(c.says)) << result.log; // after the folder, if any

        // Learning the includes stops at the same place, with the same words.
        std::vector<shaderc::Diagnostic> refused;
        shaderc::findIncludes(request, &refused);
        ASSERT_FALSE(refused.empty());
        EXPECT_EQ(refused.front().message, first.message);
    }
}

// The source itself goes through the same checks.
TEST(ShadercCompile, RefusedSourcesAreErrorsNamingThem) {
    for (const testsupport::SpecialFile& special : testsupport::specialFiles()) {
        SCOPED_TRACE(special.name);
        ScratchDir dir;
        special.make(dir / "a.hlsl");
        const shaderc::CompileResult result =
            shaderc::compile({dir / "a.hlsl", Stage::Pixel, "main", {}, {}});
        ASSERT_EQ(result.errors.size(), 1u);
        EXPECT_EQ(result.errors[0].message, special.says);
    }
    ScratchDir dir;
    dir.write("a.hlsl", "");
    std::filesystem::resize_file(dir / "a.hlsl", shaderc::kMaxSourceBytes + 1);
    const shaderc::CompileResult result =
        shaderc::compile({dir / "a.hlsl", Stage::Pixel, "main", {}, {}});
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0].file, (dir / "a.hlsl").string());
    EXPECT_EQ(result.errors[0].message.rfind("is larger than the limit of", 0), 0u);
}

// An include guard stops a file included again inside itself: that is no cycle.
TEST(ShadercCompile, AGuardedFileIncludedAgainIsNoCycle) {
    ScratchDir dir;
    dir.write("x.hlsli", "#ifndef X\n#define X\n#include \"y.hlsli\"\n#endif\n");
    dir.write("y.hlsli", "#include \"x.hlsli\"\n#define COLOUR float4(1, 0, 0, 1)\n");
    dir.write("a.hlsl", shaderc_test::pixelProgram("x.hlsli"));
    const shaderc::CompileResult result =
        shaderc::compile({dir / "a.hlsl", Stage::Pixel, "main", {}, {}});
    EXPECT_TRUE(result.ok) << result.log;
    EXPECT_EQ(result.includes.size(), 2u);
}

TEST(ShadercCompile, ParseLogAndFormatErrors) {
    const std::string log = "WARNING: a.hlsl:2: 'x' : something harmless\n"
                            "ERROR: /dir with: colon/a.hlsl:12: '' :  syntax error\n"
                            "ERROR: Linking fragment stage: no entry\n"
                            "ERROR: 2 compilation errors.  No code generated.\n";
    const auto errors = shaderc::parseLog(log, "a.hlsl");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].file, "/dir with: colon/a.hlsl");
    EXPECT_EQ(errors[0].line, 12);
    EXPECT_EQ(errors[0].message, "'' :  syntax error");
    EXPECT_EQ(errors[1].file, "a.hlsl");
    EXPECT_EQ(errors[1].line, 0);
    EXPECT_EQ(shaderc::formatErrors(errors),
              "/dir with: colon/a.hlsl:12: '' :  syntax error\na.hlsl: Linking fragment stage: "
              "no entry\n");
    EXPECT_EQ(shaderc::formatErrors(errors, 1), "/dir with: colon/a.hlsl:12: '' :  syntax error\n");
    EXPECT_EQ(shaderc::parseLog("", "a.hlsl").size(), 1u); // a failure always says something
}

TEST(ShadercCompile, StageSuffixes) {
    const std::pair<const char*, Stage> stages[] = {{"vs", Stage::Vertex}, {"hs", Stage::Hull},
                                                    {"ds", Stage::Domain}, {"gs", Stage::Geometry},
                                                    {"ps", Stage::Pixel},  {"cs", Stage::Compute}};
    for (const auto& [suffix, stage] : stages) {
        EXPECT_EQ(shaderc::stageFromSuffix(suffix), stage);
        EXPECT_EQ(shaderc::stageSuffix(stage), suffix);
    }
    for (const char* bad : {"", "VS", "fs", "vert"}) {
        EXPECT_FALSE(shaderc::stageFromSuffix(bad)) << bad;
    }
}

} // namespace
