// The run directory's record of its programs' sources.

#include "ShadercTestSupport.h"

#include "platform/shaderc/Manifest.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Exercises the tab-separated record that tells where a run directory's shader programs came from:
// parsing and formatting its text, checking program file names, reading it from a folder and
// moving its sources elsewhere. The parsing tests feed literal strings, while the reading tests
// put real entries in a scratch folder. Results come back as data in a Manifest, so a refused line
// shows up among its problems and leaves the programs around it intact.
TEST(ShadercManifest, ParsesWhatItFormats) {
    // The fields run file, stage, entry, source, include directory, then one define per field. The
    // last line has an empty include field and ends in CRLF, so the carriage return must not stick
    // to SCRAMBLE.
    const std::string text = "# comment\n"
                             "\n"
                             "text_vs.cso\tvs\tmain\t/src/shaders/text_vs.hlsl\t/src/shaders\n"
                             "const2_hs.cso\ths\thsMain\t/src/a b/x.hlsl\t\tF=2\tSCRAMBLE\r\n";
    const shaderc::Manifest manifest = shaderc::parseManifest(text);
    EXPECT_TRUE(manifest.problems.empty());
    const std::vector<shaderc::ProgramSource>& programs = manifest.programs;
    ASSERT_EQ(programs.size(), 2u);
    const shaderc::ProgramSource& first = programs[0];
    EXPECT_EQ(first.file, "text_vs.cso");
    EXPECT_EQ(first.request.stage, shaderc::Stage::Vertex);
    EXPECT_EQ(first.request.entry, "main");
    EXPECT_EQ(first.request.source, "/src/shaders/text_vs.hlsl");
    EXPECT_EQ(first.request.includeDirs, std::vector<std::filesystem::path>{"/src/shaders"});
    EXPECT_TRUE(first.request.defines.empty());
    EXPECT_EQ(first.line, 3);
    const shaderc::ProgramSource& second = programs[1];
    EXPECT_EQ(second.request.stage, shaderc::Stage::Hull);
    EXPECT_EQ(second.request.source, "/src/a b/x.hlsl");
    EXPECT_TRUE(second.request.includeDirs.empty());
    EXPECT_EQ(second.request.defines, (std::vector<std::string>{"F=2", "SCRAMBLE"}));

    // Formatting has to keep the empty include field of the second program; without it F=2 would
    // move up and be read as the include directory.
    const shaderc::Manifest again = shaderc::parseManifest(shaderc::formatManifest(programs));
    ASSERT_EQ(again.programs.size(), 2u);
    EXPECT_EQ(again.programs[1].request.defines, second.request.defines);
    EXPECT_EQ(again.programs[1].request.source, second.request.source);
}

// A bad line is refused, saying which and why; the good lines around it are kept. A recorded
// program name must be a plain .cso file name: a reload writes it into the run directory.
TEST(ShadercManifest, RefusesBadLinesAndKeepsTheGoodOnes) {
    const std::string good = "good_ps.cso\tps\tmain\t/src/good.hlsl\t/src\n";
    const std::string alsoGood = "other_ps.cso\tps\tmain\t/src/other.hlsl\t/src\n";
    struct Case {
        const char* line;
        const char* says;
    };
    const Case cases[] = {
        {"text_vs.cso\tvs\tmain\t/src/a.hlsl", "expected at least 5 tab-separated fields"},
        {"a\tb\tc", "expected at least 5 tab-separated fields"},
        {"text_vs.cso\tvx\tmain\t/src/a.hlsl\t/src", "unknown stage 'vx'"},
        {"text_vs.cso\tvs\t\t/src/a.hlsl\t/src", "empty file, entry or source"},
        {"\tps\tmain\t/b\t", "empty file, entry or source"},
        {"../escape.cso\tps\tmain\t/src/a.hlsl\t/src",
         "'../escape.cso' is not a plain .cso file name in the run directory"},
        {"/tmp/escape.cso\tps\tmain\t/src/a.hlsl\t/src",
         "'/tmp/escape.cso' is not a plain .cso file name in the run directory"},
        {"isles-bench\tps\tmain\t/src/a.hlsl\t/src",
         "'isles-bench' is not a plain .cso file name in the run directory"},
        {"sub\\a_ps.cso\tps\tmain\t/src/a.hlsl\t/src",
         "'sub\\a_ps.cso' is not a plain .cso file name in the run directory"},
        {"good_ps.cso\tps\tother\t/src/other.hlsl\t/src",
         "'good_ps.cso' is named by an earlier line too"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const shaderc::Manifest manifest =
            shaderc::parseManifest("# a comment\n" + good + c.line + "\n" + alsoGood);
        ASSERT_EQ(manifest.problems.size(), 1u);
        EXPECT_EQ(manifest.problems[0], std::string("line 3: ") + c.says);
        ASSERT_EQ(manifest.programs.size(), 2u);
        EXPECT_EQ(manifest.programs[0].file, "good_ps.cso");
        EXPECT_EQ(manifest.programs[1].file, "other_ps.cso");
        EXPECT_EQ(manifest.programs[1].line, 4);
    }
}

TEST(ShadercManifest, ProgramFileNames) {
    // Leading dots are harmless without a separator: "..a.cso" names a file inside the directory.
    for (const char* plain : {"a_ps.cso", "bloomShader_ps.cso", "..a.cso", "a b.cso"}) {
        EXPECT_TRUE(shaderc::isProgramFileName(plain)) << plain;
    }
    // The suffix is matched by case and needs a name before it; slashes, backslashes and a drive
    // colon are refused.
    for (const char* other : {"", ".cso", "a.CSO", "a.cso.txt", "isles", "../a.cso", "d/a.cso",
                              "/a.cso", "d\\a.cso", "c:a.cso", "..", "."}) {
        EXPECT_FALSE(shaderc::isProgramFileName(other)) << other;
    }
}

TEST(ShadercManifest, MissingManifestIsEmpty) {
    shaderc_test::ScratchDir dir;
    // The folder is new and holds no record. That is an ordinary state, not a problem to report.
    const shaderc::Manifest manifest = shaderc::readManifest(dir.path());
    EXPECT_TRUE(manifest.programs.empty());
    EXPECT_TRUE(manifest.problems.empty());
}

// The record is a file opened by name: anything but a regular file within the limit is refused
// whole, naming it, at once.
TEST(ShadercManifest, ARecordThatIsNoRegularFileOrTooLargeIsRefusedNamingIt) {
    std::vector<testsupport::SpecialFile> cases = testsupport::specialFiles();
    cases.push_back({"Directory",
                     [](const std::filesystem::path& f) { std::filesystem::create_directory(f); },
                     "is a directory, not a regular file"});
    cases.push_back({"OverTheLimit",
                     [](const std::filesystem::path& f) {
                         std::ofstream(f) << "# a record\n";
                         // Growing the file to one byte past the limit, 262145 bytes, spares
                         // writing that much text.
                         std::filesystem::resize_file(f, shaderc::kMaxManifestBytes + 1);
                     },
                     "is larger than the limit of 262144 bytes (256 KiB)"});
    for (const testsupport::SpecialFile& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, since each puts its entry at the same name.
        shaderc_test::ScratchDir dir;
        const std::filesystem::path record = dir / std::string(shaderc::kManifestName);
        c.make(record);
        const shaderc::Manifest manifest = shaderc::readManifest(dir.path());
        EXPECT_TRUE(manifest.programs.empty());
        // Comparing the whole list also proves that one problem is reported and no more.
        EXPECT_EQ(manifest.problems, std::vector<std::string>{record.string() + ": " + c.says});
    }
}

TEST(ShadercManifest, RelocateMovesSourcesAndTheirIncludeDirectory) {
    auto programs = shaderc::parseManifest("a_ps.cso\tps\tmain\t/src/shaders/a.hlsl\t/src/"
                                           "shaders\n"
                                           "b_ps.cso\tps\tmain\t/src/shaders/b.hlsl\t/other\n")
                        .programs;
    // A source keeps its file name and changes folder. An include directory moves along only when
    // it is the source's own folder: /src/shaders becomes /copy, /other stays.
    programs = shaderc::relocate(std::move(programs), "/copy");
    EXPECT_EQ(programs[0].request.source, "/copy/a.hlsl");
    EXPECT_EQ(programs[0].request.includeDirs, std::vector<std::filesystem::path>{"/copy"});
    EXPECT_EQ(programs[1].request.source, "/copy/b.hlsl");
    EXPECT_EQ(programs[1].request.includeDirs, std::vector<std::filesystem::path>{"/other"});
}

} // namespace
