// The watcher on real files: saves recompile exactly the programs that depend on them, off the
// caller's thread, bursts coalesce, errors come back as data, ISLES_SHADER_SOURCE is obeyed.
// Waits are bounded generously and only for results; no test measures speed.

#include "ShadercTestSupport.h"
#include "platform/process/Environment.h"

#include "platform/shaderc/Manifest.h"
#include "platform/shaderc/ShaderWatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <thread>

namespace {

using namespace std::chrono_literals;
using shaderc::ProgramStatus;
using shaderc::ShaderUpdate;
using shaderc::ShaderWatcher;
using shaderc_test::pixelProgram;
using shaderc_test::ScratchDir;

std::string colour(const char* rgba) {
    return std::string("#define COLOUR float4(") + rgba + ")\n";
}

// A run directory (run/) whose manifest names programs in a source folder (src/):
//   a_ps: a.hlsl including common.hlsli
//   b_ps: b.hlsl including common.hlsli and other.hlsli
//   c_ps: c.hlsl including nothing
class WatchedTree : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.write("src/common.hlsli", colour("1, 0, 0, 1"));
        dir.write("src/other.hlsli", "#include \"common.hlsli\"\n");
        dir.write("src/a.hlsl", pixelProgram("common.hlsli"));
        dir.write("src/b.hlsl", "#include \"common.hlsli\"\n" + pixelProgram("other.hlsli"));
        dir.write("src/c.hlsl", "float4 main() : SV_Target { return float4(0, 0, 1, 1); }\n");
        std::vector<shaderc::ProgramSource> programs;
        for (const char* name : {"a", "b", "c"}) {
            programs.push_back({std::string(name) + "_ps.cso",
                                {dir / ("src/" + std::string(name) + ".hlsl"),
                                 shaderc::Stage::Pixel,
                                 "main",
                                 {},
                                 {dir / "src"}}});
        }
        dir.write(std::string("run/") + std::string(shaderc::kManifestName),
                  shaderc::formatManifest(programs));
    }

    std::unique_ptr<ShaderWatcher> start(std::chrono::milliseconds minInterval = 0ms) {
        shaderc::WatchOptions options;
        options.minInterval = minInterval;
        std::string note;
        auto watcher = ShaderWatcher::start(dir / "run", {}, options, &note);
        EXPECT_TRUE(watcher) << note;
        if (watcher) {
            // Saves count from the moment every source and include is watched.
            EXPECT_TRUE(waitFor([&] { return watcher->watchedFiles().size() == 5; }));
        }
        return watcher;
    }

    static bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    // Polls until the updates received name every program in expected, then until the
    // watcher is idle; returns all updates received.
    // firstPoll, if given, receives the number of updates of the first poll that had any.
    static std::vector<ShaderUpdate> collect(ShaderWatcher& watcher,
                                             const std::vector<std::string>& expected,
                                             std::size_t* firstPoll = nullptr) {
        std::vector<ShaderUpdate> updates;
        const auto seenAll = [&] {
            std::vector<ShaderUpdate> polled = watcher.poll();
            if (firstPoll != nullptr && updates.empty()) {
                *firstPoll = polled.size();
            }
            for (ShaderUpdate& update : polled) {
                updates.push_back(std::move(update));
            }
            return std::all_of(expected.begin(), expected.end(), [&](const std::string& file) {
                return std::any_of(updates.begin(), updates.end(),
                                   [&](const ShaderUpdate& u) { return u.file == file; });
            });
        };
        EXPECT_TRUE(waitFor(seenAll));
        EXPECT_TRUE(waitFor([&] { return !watcher.busy(); }));
        seenAll();
        return updates;
    }

    static std::vector<std::string> namesOf(const std::vector<ShaderUpdate>& updates) {
        std::vector<std::string> names;
        for (const ShaderUpdate& update : updates) {
            names.push_back(update.file);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    ScratchDir dir;
};

std::vector<std::uint32_t> compileAlone(const std::filesystem::path& source,
                                        const std::filesystem::path& includeDir) {
    const shaderc::CompileResult result =
        shaderc::compile({source, shaderc::Stage::Pixel, "main", {}, {includeDir}});
    EXPECT_TRUE(result.ok) << result.log;
    return result.spirv;
}

TEST_F(WatchedTree, SavingAFileRecompilesExactlyItsDependants) {
    const auto watcher = start();
    ASSERT_TRUE(watcher);
    using Names = std::vector<std::string>;
    struct Save {
        const char* file;
        bool rename; // saved by writing beside it and renaming over it
        Names recompiled;
    };
    const Save saves[] = {
        {"src/common.hlsli", false, {"a_ps.cso", "b_ps.cso"}},
        {"src/other.hlsli", false, {"b_ps.cso"}},
        {"src/c.hlsl", false, {"c_ps.cso"}},
        {"src/a.hlsl", true, {"a_ps.cso"}},
        {"src/common.hlsli", true, {"a_ps.cso", "b_ps.cso"}},
    };
    for (const Save& save : saves) {
        SCOPED_TRACE(save.file);
        std::ifstream in(dir / save.file, std::ios::binary);
        const std::string text(std::istreambuf_iterator<char>(in), {});
        if (save.rename) {
            dir.replace(save.file, text + "\n");
        } else {
            dir.write(save.file, text + "\n");
        }
        std::size_t firstPoll = 0;
        const std::vector<ShaderUpdate> updates = collect(*watcher, save.recompiled, &firstPoll);
        EXPECT_EQ(namesOf(updates), save.recompiled);
        EXPECT_EQ(firstPoll, save.recompiled.size()) << "the programs of one save come together";
        for (const ShaderUpdate& update : updates) {
            EXPECT_TRUE(update.ok) << update.errorText;
        }
    }
}

// An unchanged source recompiles to the bytes a compile of it alone gives, and the run
// directory's file changes only once the caller accepts the result.
TEST_F(WatchedTree, RecompileIsByteIdenticalAndAcceptedResultsAreWritten) {
    const auto watcher = start();
    ASSERT_TRUE(watcher);
    dir.write("src/c.hlsl", "float4 main() : SV_Target { return float4(0, 1, 1, 1); }\n");
    const std::vector<ShaderUpdate> updates = collect(*watcher, {"c_ps.cso"});
    ASSERT_EQ(updates.size(), 1u);
    ASSERT_TRUE(updates[0].ok);
    EXPECT_EQ(updates[0].spirv, compileAlone(dir / "src/c.hlsl", dir / "src"));
    EXPECT_FALSE(std::filesystem::exists(dir / "run/c_ps.cso"));

    watcher->accept(updates[0]);
    ASSERT_TRUE(waitFor([&] { return !watcher->busy(); }));
    std::ifstream in(dir / "run/c_ps.cso", std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    ASSERT_EQ(bytes.size(), updates[0].spirv.size() * 4);
    EXPECT_EQ(std::memcmp(bytes.data(), updates[0].spirv.data(), bytes.size()), 0);
    for (const auto& entry : std::filesystem::directory_iterator(dir / "run")) {
        EXPECT_EQ(entry.path().extension() == ".cso" || entry.path().extension() == ".txt", true)
            << "left behind: " << entry.path();
    }
}

TEST_F(WatchedTree, ABurstOfSavesCompilesAtMostTwice) {
    const std::chrono::milliseconds interval = 1000ms;
    const auto watcher = start(interval);
    ASSERT_TRUE(watcher);
    for (int i = 0; i < 10; ++i) {
        const std::string value = std::to_string(i / 10.0);
        dir.write("src/c.hlsl",
                  "float4 main() : SV_Target { return float4(" + value + ", 0, 0, 1); }\n");
        std::this_thread::sleep_for(30ms);
    }
    const std::vector<std::uint32_t> last = compileAlone(dir / "src/c.hlsl", dir / "src");
    std::vector<ShaderUpdate> updates;
    ASSERT_TRUE(waitFor([&] {
        for (ShaderUpdate& update : watcher->poll()) {
            updates.push_back(std::move(update));
        }
        return !updates.empty() && updates.back().spirv == last;
    }));
    // A later compile could only come after the interval: wait it out, then count.
    std::this_thread::sleep_for(interval + 500ms);
    ASSERT_TRUE(waitFor([&] { return !watcher->busy(); }));
    for (ShaderUpdate& update : watcher->poll()) {
        updates.push_back(std::move(update));
    }
    EXPECT_GE(updates.size(), 1u);
    EXPECT_LE(updates.size(), 2u);
    EXPECT_EQ(updates.back().spirv, last);
    EXPECT_EQ(watcher->states()[2].compiles, updates.size());
}

TEST_F(WatchedTree, ErrorsComeBackWithFileLineAndMessageUntilFixed) {
    const auto watcher = start();
    ASSERT_TRUE(watcher);
    dir.write("src/common.hlsli", "#define COLOUR float4(1, 0, 0, 1)\nthis is not hlsl\n");
    std::vector<ShaderUpdate> updates = collect(*watcher, {"a_ps.cso", "b_ps.cso"});
    ASSERT_EQ(updates.size(), 2u);
    for (const ShaderUpdate& update : updates) {
        EXPECT_FALSE(update.ok);
        EXPECT_TRUE(update.spirv.empty());
        ASSERT_FALSE(update.errors.empty());
        EXPECT_EQ(std::filesystem::path(update.errors[0].file).filename(), "common.hlsli");
        EXPECT_EQ(update.errors[0].line, 2);
        EXPECT_FALSE(update.errors[0].message.empty());
        EXPECT_EQ(update.errorText.rfind(update.errors[0].file + ":2: ", 0), 0u)
            << update.errorText;
    }
    std::vector<shaderc::ProgramState> states = watcher->states();
    EXPECT_EQ(states[0].status, ProgramStatus::Error);
    EXPECT_EQ(states[1].status, ProgramStatus::Error);
    EXPECT_EQ(states[2].status, ProgramStatus::Ok);
    EXPECT_NE(states[0].error.find("common.hlsli:2:"), std::string::npos) << states[0].error;

    // Still watched after the error: the fix compiles both again.
    dir.write("src/common.hlsli", colour("0, 1, 0, 1"));
    updates = collect(*watcher, {"a_ps.cso", "b_ps.cso"});
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_TRUE(updates[0].ok && updates[1].ok);
    states = watcher->states();
    EXPECT_EQ(states[0].status, ProgramStatus::Ok);
    EXPECT_TRUE(states[0].error.empty());

    // A result the caller cannot use shows as an error too.
    watcher->reject("a_ps.cso", "interface changed");
    EXPECT_EQ(watcher->states()[0].status, ProgramStatus::Error);
    EXPECT_EQ(watcher->states()[0].error, "interface changed");
}

TEST_F(WatchedTree, ANewlyIncludedFileIsWatchedAfterTheCompile) {
    const auto watcher = start();
    ASSERT_TRUE(watcher);
    dir.write("src/extra.hlsli", colour("0, 0, 0, 1"));
    dir.write("src/c.hlsl", pixelProgram("extra.hlsli"));
    collect(*watcher, {"c_ps.cso"});
    dir.write("src/extra.hlsli", colour("1, 1, 1, 1"));
    EXPECT_EQ(namesOf(collect(*watcher, {"c_ps.cso"})), std::vector<std::string>{"c_ps.cso"});
}

TEST_F(WatchedTree, StopsPromptlyWithWorkPending) {
    auto watcher = start(60000ms);
    ASSERT_TRUE(watcher);
    dir.write("src/common.hlsli", colour("0, 0, 1, 1"));
    dir.write("src/c.hlsl", pixelProgram("common.hlsli"));
    watcher.reset(); // a compile in flight finishes; the pending ones are dropped
}

TEST(ShadercSourceSetting, ReadsIslesShaderSource) {
    using Kind = shaderc::SourceSetting::Kind;
    EXPECT_EQ(shaderc::sourceSetting(nullptr).kind, Kind::Recorded);
    EXPECT_EQ(shaderc::sourceSetting("").kind, Kind::Recorded);
    EXPECT_EQ(shaderc::sourceSetting("off").kind, Kind::Off);
    const shaderc::SourceSetting folder = shaderc::sourceSetting("/some/where");
    EXPECT_EQ(folder.kind, Kind::Folder);
    EXPECT_EQ(folder.folder, "/some/where");

    process::setVariable("ISLES_SHADER_SOURCE", "off");
    EXPECT_EQ(shaderc::sourceSettingFromEnvironment().kind, Kind::Off);
    process::unsetVariable("ISLES_SHADER_SOURCE");
    EXPECT_EQ(shaderc::sourceSettingFromEnvironment().kind, Kind::Recorded);
}

TEST_F(WatchedTree, SourceSettingChoosesWhatIsWatched) {
    ScratchDir copy;
    for (const char* name : {"common.hlsli", "other.hlsli", "a.hlsl", "b.hlsl", "c.hlsl"}) {
        std::filesystem::copy_file(dir / ("src/" + std::string(name)), copy / name);
    }
    struct Case {
        const char* name;
        const char* setting; // ISLES_SHADER_SOURCE
        std::filesystem::path runDir;
        std::filesystem::path watchedDir; // empty: nothing is watched
    };
    const std::string nowhere = (dir / "nowhere").string();
    const Case cases[] = {
        {"recorded sources", nullptr, dir / "run", dir / "src"},
        {"another folder", copy.path().c_str(), dir / "run", copy.path()},
        {"off", "off", dir / "run", {}},
        {"a folder without the sources", nowhere.c_str(), dir / "run", {}},
        {"a run directory without a manifest", nullptr, dir / "src", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string note;
        const auto watcher =
            ShaderWatcher::start(c.runDir, shaderc::sourceSetting(c.setting), {}, &note);
        EXPECT_FALSE(note.empty());
        if (c.watchedDir.empty()) {
            EXPECT_FALSE(watcher);
            continue;
        }
        ASSERT_TRUE(watcher) << note;
        ASSERT_TRUE(waitFor([&] { return watcher->watchedFiles().size() == 5; }));
        for (const std::filesystem::path& file : watcher->watchedFiles()) {
            EXPECT_EQ(file.parent_path(), c.watchedDir) << file;
        }
    }
}

} // namespace
