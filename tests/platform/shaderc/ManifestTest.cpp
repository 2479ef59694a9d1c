// The run directory's record of its programs' sources.

#include "ShadercTestSupport.h"

#include "platform/shaderc/Manifest.h"

#include <gtest/gtest.h>

namespace {

TEST(ShadercManifest, ParsesWhatItFormats) {
    const std::string text = "# comment\n"
                             "\n"
                             "text_vs.cso\tvs\tmain\t/src/shaders/text_vs.hlsl\t/src/shaders\n"
                             "const2_hs.cso\ths\thsMain\t/src/a b/x.hlsl\t\tF=2\tSCRAMBLE\r\n";
    std::string error;
    const auto programs = shaderc::parseManifest(text, &error);
    ASSERT_TRUE(programs) << error;
    ASSERT_EQ(programs->size(), 2u);
    const shaderc::ProgramSource& first = (*programs)[0];
    EXPECT_EQ(first.file, "text_vs.cso");
    EXPECT_EQ(first.request.stage, shaderc::Stage::Vertex);
    EXPECT_EQ(first.request.entry, "main");
    EXPECT_EQ(first.request.source, "/src/shaders/text_vs.hlsl");
    EXPECT_EQ(first.request.includeDirs, std::vector<std::filesystem::path>{"/src/shaders"});
    EXPECT_TRUE(first.request.defines.empty());
    const shaderc::ProgramSource& second = (*programs)[1];
    EXPECT_EQ(second.request.stage, shaderc::Stage::Hull);
    EXPECT_EQ(second.request.source, "/src/a b/x.hlsl");
    EXPECT_TRUE(second.request.includeDirs.empty());
    EXPECT_EQ(second.request.defines, (std::vector<std::string>{"F=2", "SCRAMBLE"}));

    const auto again = shaderc::parseManifest(shaderc::formatManifest(*programs));
    ASSERT_TRUE(again);
    ASSERT_EQ(again->size(), 2u);
    EXPECT_EQ((*again)[1].request.defines, second.request.defines);
    EXPECT_EQ((*again)[1].request.source, second.request.source);
}

TEST(ShadercManifest, RejectsMalformedLines) {
    const char* bad[] = {
        "text_vs.cso\tvs\tmain\t/src/a.hlsl\n",             // too few fields
        "text_vs.cso\tvx\tmain\t/src/a.hlsl\t/src\n",       // unknown stage
        "text_vs.cso\tvs\t\t/src/a.hlsl\t/src\n",           // no entry
        "ok.cso\tps\tmain\t/a.hlsl\t/\n\tps\tmain\t/b\t\n", // second line: no file
    };
    for (const char* text : bad) {
        std::string error;
        EXPECT_FALSE(shaderc::parseManifest(text, &error)) << text;
        EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
    }
}

TEST(ShadercManifest, MissingManifestIsEmpty) {
    shaderc_test::ScratchDir dir;
    const auto programs = shaderc::readManifest(dir.path());
    ASSERT_TRUE(programs);
    EXPECT_TRUE(programs->empty());
}

TEST(ShadercManifest, RelocateMovesSourcesAndTheirIncludeDirectory) {
    auto programs = *shaderc::parseManifest("a_ps.cso\tps\tmain\t/src/shaders/a.hlsl\t/src/"
                                            "shaders\n"
                                            "b_ps.cso\tps\tmain\t/src/shaders/b.hlsl\t/other\n");
    programs = shaderc::relocate(std::move(programs), "/copy");
    EXPECT_EQ(programs[0].request.source, "/copy/a.hlsl");
    EXPECT_EQ(programs[0].request.includeDirs, std::vector<std::filesystem::path>{"/copy"});
    EXPECT_EQ(programs[1].request.source, "/copy/b.hlsl");
    EXPECT_EQ(programs[1].request.includeDirs, std::vector<std::filesystem::path>{"/other"});
}

} // namespace
