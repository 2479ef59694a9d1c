// The watcher on real files: saves recompile exactly the programs that depend on them, off the
// caller's thread, bursts coalesce, errors come back as data, ISLES_SHADER_SOURCE is obeyed.
// Waits are bounded generously and only for results; no test measures speed.

#include "ShadercTestSupport.h"
#include "platform/process/Environment.h"

#include "platform/shaderc/Manifest.h"
#include "platform/shaderc/ShaderWatcher.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace {

using namespace std::chrono_literals;
using shaderc::ProgramStatus;
using shaderc::ShaderUpdate;
using shaderc::ShaderWatcher;
using shaderc_test::pixelProgram;
using shaderc_test::ScratchDir;

// The text has to define COLOUR, because pixelProgram returns that macro from its main. For
// example, "1, 0, 0, 1" gives a line defining COLOUR as float4(1, 0, 0, 1).
std::string colour(const char* rgba) {
    return std::string("#define COLOUR float4(") + rgba + ")\n";
}

// A run directory (run/) whose manifest names programs in a source folder (src/):
//   a_ps: a.hlsl including common.hlsli
//   b_ps: b.hlsl including common.hlsli and other.hlsli
//   c_ps: c.hlsl including nothing
class WatchedTree : public ::testing::Test {
  protected:
    // Writes three programs and two includes, the five files that start() waits to see watched. No
    // .cso is put in run/, so one found there later was written by the watcher.
    void SetUp() override {
        dir.write("src/common.hlsli", colour("1, 0, 0, 1"));
        dir.write("src/other.hlsli", "#include \"common.hlsli\"\n");
        dir.write("src/a.hlsl", pixelProgram("common.hlsli"));
        // b.hlsl reaches common.hlsli twice, directly and through other.hlsli. Both define COLOUR
        // with the same text, which the preprocessor accepts, and a save of common.hlsli must
        // still give b_ps.cso one update.
        dir.write("src/b.hlsl", "#include \"common.hlsli\"\n" + pixelProgram("other.hlsli"));
        dir.write("src/c.hlsl", "float4 main() : SV_Target { return float4(0, 0, 1, 1); }\n");
        std::vector<shaderc::ProgramSource> programs;
        // This order is the order of states(): the tests read a_ps at index 0, b_ps at 1 and c_ps
        // at 2.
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

    // With the default interval of 0 ms, successive saves of one program are not held apart; tests
    // about bursts or pending work pass a longer one.
    std::unique_ptr<ShaderWatcher> start(std::chrono::milliseconds minInterval = 0ms,
                                         shaderc::WatchOptions options = {}) {
        // The argument replaces whatever interval the options carry.
        options.minInterval = minInterval;
        std::vector<std::string> said;
        auto watcher = ShaderWatcher::start(dir / "run", {}, options, &said);
        EXPECT_TRUE(watcher) << testing::PrintToString(said);
        EXPECT_TRUE(said.empty()) << testing::PrintToString(said);
        // The expectations above do not end the function, so a null watcher gets this far and is
        // returned for the caller to assert on.
        if (watcher) {
            // Saves count from the moment every source and include is watched.
            EXPECT_TRUE(waitFor([&] { return watcher->watchedFiles().size() == 5; }));
        }
        return watcher;
    }

    // Checks the condition before the clock, so one that already holds passes without sleeping.
    // The condition runs again every 5 ms and may have side effects, as the polling ones do; the
    // limit cannot interrupt a condition that itself blocks.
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
            // Empty polls store 0 and leave updates empty, so the value is overwritten until the
            // first poll that brings something; after that it stays.
            if (firstPoll != nullptr && updates.empty()) {
                *firstPoll = polled.size();
            }
            for (ShaderUpdate& update : polled) {
                updates.push_back(std::move(update));
            }
            // Asks for at least one update per expected name and lets others through, so callers
            // compare the names or the count themselves to catch extra programs.
            return std::all_of(expected.begin(), expected.end(), [&](const std::string& file) {
                return std::any_of(updates.begin(), updates.end(),
                                   [&](const ShaderUpdate& u) { return u.file == file; });
            });
        };
        EXPECT_TRUE(waitFor(seenAll));
        // Seeing every name is not the end: a further compile may still be running. Waiting for
        // idle and then polling once more picks up what finished after the last poll.
        EXPECT_TRUE(waitFor([&] { return !watcher.busy(); }));
        seenAll();
        return updates;
    }

    // Sorted so that the order in which updates arrive does not matter. Duplicates are kept, so a
    // program compiled twice fails a comparison with the expected names.
    static std::vector<std::string> namesOf(const std::vector<ShaderUpdate>& updates) {
        std::vector<std::string> names;
        for (const ShaderUpdate& update : updates) {
            names.push_back(update.file);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // A member of the fixture outlives the locals of a test body, so a watcher held there is
    // destroyed before the folder is removed.
    ScratchDir dir;
};

// Compiles directly, without a watcher, to give the words that a watcher's result is compared
// with. A failed compile is recorded as a test failure but does not stop the caller.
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
    // The expected names follow the include graph and are listed sorted, as namesOf returns them.
    // The last row replaces common.hlsli by a rename after the first row wrote it in place, so
    // both ways of saving are tried on one shared include.
    const Save saves[] = {
        {"src/common.hlsli", false, {"a_ps.cso", "b_ps.cso"}},
        {"src/other.hlsli", false, {"b_ps.cso"}},
        {"src/c.hlsl", false, {"c_ps.cso"}},
        {"src/a.hlsl", true, {"a_ps.cso"}},
        {"src/common.hlsli", true, {"a_ps.cso", "b_ps.cso"}},
    };
    for (const Save& save : saves) {
        SCOPED_TRACE(save.file);
        // Read afresh for each row, because earlier rows have changed the files: common.hlsli
        // gains its second extra newline in the last row.
        std::ifstream in(dir / save.file, std::ios::binary);
        const std::string text(std::istreambuf_iterator<char>(in), {});
        if (save.rename) {
            // An added newline changes the file but not the program, so every recompile is
            // expected to succeed.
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
    // The compile alone must leave the run directory as it was; the write waits for accept.
    EXPECT_FALSE(std::filesystem::exists(dir / "run/c_ps.cso"));

    watcher->accept(updates[0]);
    // Waiting for idle covers the write that accept asked for, so the file is complete when it is
    // read.
    ASSERT_TRUE(waitFor([&] { return !watcher->busy(); }));
    std::ifstream in(dir / "run/c_ps.cso", std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    // SPIR-V is held as 32-bit words, hence the factor of 4. The sizes must match before memcmp,
    // which reads that many bytes from both sides.
    ASSERT_EQ(bytes.size(), updates[0].spirv.size() * 4);
    EXPECT_EQ(std::memcmp(bytes.data(), updates[0].spirv.data(), bytes.size()), 0);
    // Only programs and the .txt record may remain, so a temporary file with another extension
    // would be caught here.
    for (const auto& entry : std::filesystem::directory_iterator(dir / "run")) {
        EXPECT_EQ(entry.path().extension() == ".cso" || entry.path().extension() == ".txt", true)
            << "left behind: " << entry.path();
    }
}

TEST_F(WatchedTree, ABurstOfSavesCompilesAtMostTwice) {
    // Ten saves 30 ms apart last about 300 ms, well inside one interval. An early save can start
    // one compile and the rest share a second one after the interval, which makes two the upper
    // bound.
    const std::chrono::milliseconds interval = 1000ms;
    const auto watcher = start(interval);
    ASSERT_TRUE(watcher);
    for (int i = 0; i < 10; ++i) {
        // Gives each save its own red value, 0.000000 up to 0.900000, so the result of the last
        // save can be told from that of any earlier one.
        const std::string value = std::to_string(i / 10.0);
        dir.write("src/c.hlsl",
                  "float4 main() : SV_Target { return float4(" + value + ", 0, 0, 1); }\n");
        std::this_thread::sleep_for(30ms);
    }
    const std::vector<std::uint32_t> last = compileAlone(dir / "src/c.hlsl", dir / "src");
    std::vector<ShaderUpdate> updates;
    // The first result may belong to an early save, so this waits until the newest one equals the
    // final text. The emptiness test has to come first, because back() needs an element.
    ASSERT_TRUE(waitFor([&] {
        for (ShaderUpdate& update : watcher->poll()) {
            updates.push_back(std::move(update));
        }
        return !updates.empty() && updates.back().spirv == last;
    }));
    // A later compile could only come after the interval: wait it out, then count.
    std::this_thread::sleep_for(interval + 500ms);
    ASSERT_TRUE(waitFor([&] { return !watcher->busy(); }));
    // Takes in whatever arrived during the wait, so that a third compile would be counted.
    for (ShaderUpdate& update : watcher->poll()) {
        updates.push_back(std::move(update));
    }
    EXPECT_GE(updates.size(), 1u);
    EXPECT_LE(updates.size(), 2u);
    EXPECT_EQ(updates.back().spirv, last);
    // The watcher's own count for c_ps must agree with the updates received, so no compile went
    // unreported.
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
        // rfind with position 0 looks only at the start, so this checks that the text begins with
        // the file, ":2: " and then the message.
        EXPECT_EQ(update.errorText.rfind(update.errors[0].file + ":2: ", 0), 0u)
            << update.errorText;
    }
    std::vector<shaderc::ProgramState> states = watcher->states();
    // c_ps does not include common.hlsli and keeps its Ok status while the other two fail.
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
    // Read straight after reject with no waiting: the state has to change before that call
    // returns, without a compile.
    EXPECT_EQ(watcher->states()[0].status, ProgramStatus::Error);
    EXPECT_EQ(watcher->states()[0].error, "interface changed");
}

TEST_F(WatchedTree, ANewlyIncludedFileIsWatchedAfterTheCompile) {
    const auto watcher = start();
    ASSERT_TRUE(watcher);
    // Written before c.hlsl refers to it. At this point no program includes it, so it triggers
    // nothing, and it is in place when c.hlsl is compiled.
    dir.write("src/extra.hlsli", colour("0, 0, 0, 1"));
    dir.write("src/c.hlsl", pixelProgram("extra.hlsli"));
    // The new include becomes known through this compile, and collect returns only once the
    // watcher is idle; a save made earlier could be missed.
    collect(*watcher, {"c_ps.cso"});
    dir.write("src/extra.hlsli", colour("1, 1, 1, 1"));
    // c.hlsl itself is untouched here, so an update can only come from watching extra.hlsli.
    EXPECT_EQ(namesOf(collect(*watcher, {"c_ps.cso"})), std::vector<std::string>{"c_ps.cso"});
}

TEST_F(WatchedTree, StopsPromptlyWithWorkPending) {
    // With a minute between compiles of one program, a destructor that waited for pending work to
    // fall due could hold the test up for that long. Nothing is collected before the reset, so
    // destruction meets the saves at whatever stage they have reached.
    auto watcher = start(60000ms);
    ASSERT_TRUE(watcher);
    dir.write("src/common.hlsli", colour("0, 0, 1, 1"));
    dir.write("src/c.hlsl", pixelProgram("common.hlsli"));
    watcher.reset(); // a compile in flight finishes; the pending ones are dropped
}

// A null pointer stands for an unset variable and means the recorded sources. "off" turns watching
// off, and a path selects that folder.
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
    // The variable belongs to the whole process. Unsetting it checks the default and also keeps
    // the setting from reaching later tests.
    process::unsetVariable("ISLES_SHADER_SOURCE");
    EXPECT_EQ(shaderc::sourceSettingFromEnvironment().kind, Kind::Recorded);
}

TEST_F(WatchedTree, SourceSettingChoosesWhatIsWatched) {
    // Holds the same five file names directly in one folder, without src/, so the recorded sources
    // can be found there by name.
    ScratchDir copy;
    for (const char* name : {"common.hlsli", "other.hlsli", "a.hlsl", "b.hlsl", "c.hlsl"}) {
        std::filesystem::copy_file(dir / ("src/" + std::string(name)), copy / name);
    }
    struct Case {
        const char* name;
        const char* setting; // ISLES_SHADER_SOURCE
        std::filesystem::path runDir;
        std::filesystem::path watchedDir; // empty: nothing is watched
        const char* says;                 // a line said at start; none: nothing is said
    };
    // Kept in a variable because Case stores a bare pointer; the text of a temporary string would
    // be gone before the loop reads it.
    const std::string nowhere = (dir / "nowhere").string();
    // The last row uses the source folder as run directory. It has no record, so there is no
    // watcher, but nothing is said either; a chosen folder that lacks the sources does get a line.
    const Case cases[] = {
        {"recorded sources", nullptr, dir / "run", dir / "src", nullptr},
        {"another folder", copy.path().c_str(), dir / "run", copy.path(), nullptr},
        {"off", "off", dir / "run", {}, nullptr},
        {"a folder without the sources",
         nowhere.c_str(),
         dir / "run",
         {},
         "shader sources not watched: none of the recorded sources is in "},
        {"a run directory without a manifest", nullptr, dir / "src", {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> said;
        const auto watcher =
            ShaderWatcher::start(c.runDir, shaderc::sourceSetting(c.setting), {}, &said);
        if (c.says == nullptr) {
            // The message is evaluated only when the expectation fails, that is when said has a
            // first element to show.
            EXPECT_TRUE(said.empty()) << said.front();
        } else {
            ASSERT_EQ(said.size(), 1u);
            // Only the start of the line is compared, since the folder follows it.
            EXPECT_EQ(said[0].rfind(c.says, 0), 0u) << said[0];
        }
        if (c.watchedDir.empty()) {
            EXPECT_FALSE(watcher);
            continue;
        }
        ASSERT_TRUE(watcher);
        // Includes count too, so the check below covers all five files: with another folder
        // chosen, an include still taken from src/ would fail it.
        ASSERT_TRUE(waitFor([&] { return watcher->watchedFiles().size() == 5; }));
        for (const std::filesystem::path& file : watcher->watchedFiles()) {
            EXPECT_EQ(file.parent_path(), c.watchedDir) << file;
        }
    }
}

// ---- Hostile sources, records and systems ---------------------------------------------------

// A compile that would never end runs isolated: destroying the watcher abandons it at once, so
// a program's exit never waits on a compile.
TEST_F(WatchedTree, DestroyingItAbandonsACompileThatWouldNeverEnd) {
    auto watcher = start();
    ASSERT_TRUE(watcher);
    dir.write("src/c.hlsl", shaderc_test::endlessProgram());
    // One more compile started than finished means that one is running now. Destroying the watcher
    // earlier could miss the case, as the compile might not have begun.
    ASSERT_TRUE(waitFor([&] {
        const shaderc::ProgramState c = watcher->states()[2];
        return c.started == c.compiles + 1;
    }));
    // Shared ownership, because on failure the thread is detached and may set the flag after this
    // test's locals are gone.
    const auto ended = std::make_shared<std::atomic<bool>>(false);
    // The watcher moves into another thread, so a destructor that hangs blocks that thread and the
    // test can still report it. The lambda is mutable because reset changes its captured pointer.
    std::thread ending([w = std::move(watcher), ended]() mutable {
        w.reset();
        *ended = true;
    });
    const bool promptly = waitFor([&] { return ended->load(); }, 30s);
    EXPECT_TRUE(promptly) << "the watcher waited for the compile";
    // A std::thread that is destroyed while joinable ends the process, so both outcomes must
    // settle it. Joining is possible only when the destructor has returned.
    if (promptly) {
        ending.join();
    } else {
        ending.detach(); // the failed case: the process ends with it
    }
}

// Past its time or its memory a compile is stopped and fails saying so; the watcher goes on.
TEST_F(WatchedTree, ACompilePastItsLimitsIsStoppedAndSaysSo) {
    struct Case {
        const char* name;
        std::string source;
        std::chrono::milliseconds time;
        std::uint64_t memory;
        const char* says;
    };
    // Each row is built to meet one limit and leave the other room: the endless program gets 2 s
    // and 1 GiB, the hungry one 60 s and 256 MiB. The shifts give bytes, so 256 << 20 is
    // 268435456.
    const Case cases[] = {
        {"time", shaderc_test::endlessProgram(), 2s, std::uint64_t{1} << 30,
         "the compile took longer than 2 s and was stopped"},
        {"memory", shaderc_test::hungryProgram(), 60s, std::uint64_t{256} << 20,
         "the compile needed more than 256 MiB of memory and was stopped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // Skips the memory row, whose 256 MiB lies under this bound. The time row has exactly 1
        // GiB and still runs.
        if (c.memory < (std::uint64_t{1} << 30)) {
            continue; // the sanitizer's allocator reserves its address space up front
        }
#endif
        shaderc::WatchOptions options;
        options.compileTime = c.time;
        options.compileMemory = c.memory;
        const auto watcher = start(0ms, options);
        ASSERT_TRUE(watcher);
        dir.write("src/c.hlsl", c.source);
        std::vector<ShaderUpdate> updates = collect(*watcher, {"c_ps.cso"});
        ASSERT_EQ(updates.size(), 1u);
        EXPECT_FALSE(updates[0].ok);
        // The line names the source file without a line number, since a limit belongs to the whole
        // compile and not to a place in the text.
        EXPECT_EQ(updates[0].errorText, (dir / "src/c.hlsl").string() + ": " + c.says + "\n");
        EXPECT_EQ(watcher->states()[2].status, ProgramStatus::Error);

        // The same watcher gets an ordinary source next, which shows that the stopped compile did
        // not block later ones.
        dir.write("src/c.hlsl", "float4 main() : SV_Target { return float4(0, 1, 0, 1); }\n");
        updates = collect(*watcher, {"c_ps.cso"});
        ASSERT_FALSE(updates.empty());
        EXPECT_TRUE(updates.back().ok) << updates.back().errorText;
    }
}

// An accepted program that cannot be written keeps running: the failure is said once, and the
// program's state says it is not saved until a write succeeds.
TEST_F(WatchedTree, AProgramThatCannotBeWrittenRunsAndSaysSoOnce) {
    const auto watcher = start();
    ASSERT_TRUE(watcher);
    // A directory in the program's place makes the write fail whatever rights the test runs with,
    // which removing write permission would not do for a privileged user.
    std::filesystem::create_directory(dir / "run/c_ps.cso");
    // The value becomes the red channel, so each save is a different program. An ASSERT in here
    // leaves only the lambda, and the test body carries on after it.
    const auto save = [&](int value) {
        dir.write("src/c.hlsl", "float4 main() : SV_Target { return float4(" +
                                    std::to_string(value) + ", 0, 0, 1); }\n");
        const std::vector<ShaderUpdate> updates = collect(*watcher, {"c_ps.cso"});
        ASSERT_TRUE(updates.back().ok) << updates.back().errorText;
        watcher->accept(updates.back());
        ASSERT_TRUE(waitFor([&] { return !watcher->busy(); }));
    };
    std::vector<std::string> notes;
    // Two writes fail in a row. The state has to say so after each one, while the notes gathered
    // over both rounds must hold a single line.
    for (int value : {0, 1}) {
        save(value);
        const shaderc::ProgramState state = watcher->states()[2];
        EXPECT_EQ(state.status, ProgramStatus::NotSaved);
        EXPECT_EQ(state.error, "running, not saved: is a directory, not a regular file");
        for (std::string& note : watcher->takeNotes()) {
            notes.push_back(std::move(note));
        }
    }
    EXPECT_EQ(notes, std::vector<std::string>{(dir / "run/c_ps.cso").string() +
                                              ": is a directory, not a regular file; the "
                                              "reloaded program runs, but is not saved"});

    std::filesystem::remove(dir / "run/c_ps.cso");
    // With the directory gone the next accepted result can be written, which clears the NotSaved
    // state and leaves a regular file.
    save(2);
    EXPECT_EQ(watcher->states()[2].status, ProgramStatus::Ok);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "run/c_ps.cso"));
}

// A watched folder is followed by its path: moved away, its programs show as not watched and
// it is said; made again at its path, it is said, its programs compile again (its files may
// have changed meanwhile), and a save in it is seen.
TEST_F(WatchedTree, AFolderMovedAwayAndMadeAgainIsWatchedByItsPath) {
    const auto watcher = start();
    ASSERT_TRUE(watcher);
    const std::filesystem::path src = dir / "src";
    // A rename keeps the folder itself and changes only its path, so a watch tied to the folder
    // would go on following src.old. The watcher has to notice that src is no longer there.
    std::filesystem::rename(src, dir / "src.old");
    EXPECT_TRUE(waitFor([&] {
        const std::vector<shaderc::ProgramState> states = watcher->states();
        return std::all_of(states.begin(), states.end(), [](const shaderc::ProgramState& s) {
            return s.status == ProgramStatus::NotWatched &&
                   s.error == "not watched: the folder was moved or deleted";
        });
    }));
    // The folder appears first and its files follow, so the watcher may see it half filled. The
    // collect below therefore asks for at least one update from each program and sets no upper
    // count.
    std::filesystem::copy(dir / "src.old", src, std::filesystem::copy_options::recursive);
    collect(*watcher, {"a_ps.cso", "b_ps.cso", "c_ps.cso"});
    EXPECT_TRUE(waitFor([&] { return watcher->states()[2].status == ProgramStatus::Ok; }));

    dir.write("src/c.hlsl", "float4 main() : SV_Target { return float4(0, 1, 1, 1); }\n");
    const std::vector<ShaderUpdate> updates = collect(*watcher, {"c_ps.cso"});
    // The bytes must match the text just saved in the new src, so a result built from src.old,
    // which has another colour, would fail.
    EXPECT_EQ(updates.back().spirv, compileAlone(src / "c.hlsl", src));
    // Nothing took the notes earlier, so this list covers the whole test: one line for the loss,
    // one for the return, in that order.
    EXPECT_EQ(watcher->takeNotes(),
              (std::vector<std::string>{
                  src.string() + ": the folder was moved or deleted; its shader sources are "
                                 "watched again when it is back",
                  src.string() + ": the folder is back; its shader sources are watched again"}));
}

// A watch that cannot have its folders (the system's limit reached): every program shows it,
// and the watch's line is passed on once.
class NoFolderWatched final : public shaderc::FileWatch {
  public:
    // Only remembers the files, from which unwatched() derives the folders. It locks because the
    // watcher may call in from its own thread while the test reads states.
    void setFiles(const std::vector<std::filesystem::path>& files) override {
        std::lock_guard lock(mutex_);
        files_ = files;
    }
    // Reports no changes. It sleeps until wake() or the timeout, 10 s if none is given. The flag
    // is cleared only after waking, so a wake() that came before the wait ends it at once instead
    // of being lost.
    std::vector<std::filesystem::path>
    wait(std::optional<std::chrono::milliseconds> timeout) override {
        std::unique_lock lock(mutex_);
        woken_.wait_for(lock, timeout.value_or(10s), [&] { return wake_; });
        wake_ = false;
        return {};
    }
    // The flag is set under the mutex, so it cannot slip in between a waiter's check and its
    // sleep.
    void wake() override {
        std::lock_guard lock(mutex_);
        wake_ = true;
        woken_.notify_all();
    }
    // Gives one entry per file, so a folder with several files appears several times with the same
    // reason.
    std::vector<shaderc::UnwatchedFolder> unwatched() const override {
        std::lock_guard lock(mutex_);
        std::vector<shaderc::UnwatchedFolder> folders;
        for (const std::filesystem::path& file : files_) {
            folders.push_back({file.parent_path(), "the system's file-watch limit is reached"});
        }
        return folders;
    }
    // Hands the line over and leaves an empty list behind, so a second call returns nothing.
    std::vector<std::string> takeNotes() override { return std::exchange(notes_, {}); }

  private:
    // Mutable so that the const unwatched() can lock it.
    mutable std::mutex mutex_;
    std::condition_variable woken_;
    bool wake_ = false;
    std::vector<std::filesystem::path> files_;
    std::vector<std::string> notes_{"shader sources not watched: the limit"};
};

TEST_F(WatchedTree, ProgramsWhoseFoldersCannotBeWatchedSaySo) {
    // Uses the constructor, which takes the watch to use and owns it from then on; start() has no
    // parameter for one.
    ShaderWatcher watcher(dir / "run", shaderc::readManifest(dir / "run").programs,
                          std::make_unique<NoFolderWatched>(), {});
    // There is no wait before this, so the states must already show the unwatched folders when the
    // constructor returns.
    for (const shaderc::ProgramState& state : watcher.states()) {
        EXPECT_EQ(state.status, ProgramStatus::NotWatched);
        EXPECT_EQ(state.error, "not watched: the system's file-watch limit is reached");
    }
    EXPECT_EQ(watcher.takeNotes(),
              std::vector<std::string>{"shader sources not watched: the limit"});
    EXPECT_TRUE(watcher.takeNotes().empty());
}

// What is wrong with the record is said at start, a line each; its good lines are watched.
TEST_F(WatchedTree, StartSaysWhatIsWrongWithTheRecordAndKeepsItsGoodLines) {
    const std::filesystem::path record = dir / "run" / std::string(shaderc::kManifestName);
    // Keeps the record as SetUp wrote it. Each case starts again from this text, so the bad lines
    // of one case do not carry over to the next.
    const std::string recorded = [&] {
        std::ifstream in(record, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    // The source and include fields for the hand-written line. They are valid, which leaves the
    // name "../x.cso" as the only reason to refuse it.
    const std::string source = (dir / "src/c.hlsl").string() + "\t" + (dir / "src").string();
    std::string manyBadLines;
    for (int i = 0; i < 20; ++i) {
        manyBadLines += "x\n";
    }
    struct Case {
        const char* name;
        std::function<void()> make;
        // Tells whether the caller loads a program file. Left null, it refuses no name, so those
        // rows keep all three programs.
        std::function<bool(const std::string&)> loads;
        std::vector<std::string> said; // after the record's path and ": "
        std::size_t watched;           // programs; 0: no watcher
    };
    // The FIFO row has to stay last: it replaces the record, and a later row writing to that path
    // would block on opening a pipe that has no reader.
    const Case cases[] = {
        {"a damaged line",
         [&] { dir.write("run/shader-sources.txt", recorded + "a\tb\tc\n"); },
         nullptr,
         {"line 5: expected at least 5 tab-separated fields; the line is skipped"},
         3},
        {"a name outside the run directory",
         [&] { dir.write("run/shader-sources.txt", recorded + "../x.cso\tps\tmain\t" + source); },
         nullptr,
         {"line 5: '../x.cso' is not a plain .cso file name in the run directory; the line is "
          "skipped"},
         3},
        {"a program the caller does not load",
         [&] { dir.write("run/shader-sources.txt", recorded); },
         [](const std::string& file) { return file != "b_ps.cso"; },
         {"line 3: 'b_ps.cso' is not a program file this program loads; the line is skipped"},
         2},
        {"many bad lines",
         [&] { dir.write("run/shader-sources.txt", recorded + manyBadLines); },
         nullptr,
         {"line 5: expected at least 5 tab-separated fields; the line is skipped",
          "line 6: expected at least 5 tab-separated fields; the line is skipped",
          "line 7: expected at least 5 tab-separated fields; the line is skipped",
          "line 8: expected at least 5 tab-separated fields; the line is skipped",
          "line 9: expected at least 5 tab-separated fields; the line is skipped",
          "15 more lines are refused"},
         3},
        {"a record that is a FIFO",
         [&] {
             // mkfifo fails on a path that exists, so the regular record goes first. Opening a
             // FIFO for reading normally blocks until a writer comes, so a start that did so would
             // hang here.
             std::filesystem::remove(record);
             ::mkfifo(record.c_str(), 0600);
         },
         nullptr,
         {"is a FIFO (named pipe), not a regular file; shader sources are not watched"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        shaderc::WatchOptions options;
        options.loads = c.loads;
        std::vector<std::string> said;
        const auto watcher = ShaderWatcher::start(dir / "run", {}, options, &said);
        std::vector<std::string> expected;
        for (const std::string& line : c.said) {
            expected.push_back(record.string() + ": " + line);
        }
        // The whole list is compared, so a line too many, one missing or one out of order fails.
        EXPECT_EQ(said, expected);
        ASSERT_EQ(static_cast<bool>(watcher), c.watched != 0);
        if (watcher) {
            // Counts programs and not files: a refused program is left out of the states, which
            // gives 2 when b_ps.cso is not loaded.
            EXPECT_EQ(watcher->states().size(), c.watched);
        }
    }
}

} // namespace
