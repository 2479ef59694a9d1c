// The compile library: the build's programs recompile to the same bytes, errors come back as
// file, line and message, included files are reported.

#include "ShadercTestSupport.h"

#include "platform/shaderc/Compiler.h"
#include "platform/shaderc/Manifest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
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
        std::string error;
        const auto programs = shaderc::readManifest(dir, &error);
        ASSERT_TRUE(programs) << error;
        for (const shaderc::ProgramSource& program : *programs) {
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
    std::string error;
    const auto programs = shaderc::readManifest(ISLES_RUN_DIR, &error);
    ASSERT_TRUE(programs) << error;
    const auto terrain =
        std::find_if(programs->begin(), programs->end(), [](const shaderc::ProgramSource& p) {
            return p.file == "manipulation_ps.cso";
        });
    ASSERT_NE(terrain, programs->end());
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
