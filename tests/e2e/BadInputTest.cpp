// The program given bad files or a bad environment, as a user could: each case says what the
// program must write to stderr and the status it must end with, and nothing may hang. Files are
// broken in a copy of the run directory; texture failures let the program run, so those cases
// end it with Escape once its window is up.
#include "e2e/DemoProcess.h"
#include "platform/image/ImageFixtures.h"
#include "soak/XSession.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// A live-reload case: the program runs, and something happens to what it watches.
struct Reload {
    // The demo watches a copy of the shader sources in its run directory (src/, through
    // ISLES_SHADER_SOURCE); otherwise the sources its record names.
    bool copiedSources = true;
    // Once its first frames are drawn: a save, a move.
    std::function<void(const e2e::RunDirectory&)> whileRunning = nullptr;
    // After the message appeared, before Escape.
    std::function<void(const e2e::RunDirectory&, e2e::DemoProcess&)> thenCheck = nullptr;
    // Run as root, the demo still meets file permissions.
    bool withFilePermissions = false;
};

struct BadInput {
    const char* name = "";
    std::function<void(const e2e::RunDirectory&)> breakIt = nullptr; // changes the run directory
    std::vector<std::string> extraEnv = {};
    std::vector<std::string> unsetEnv = {};
    int status = 0;           // 1: the program ends by itself; 0: it runs, Escape ends it
    const char* message = ""; // must appear on stderr
    // Live reload: the message must appear once while the demo runs, its memory stays under
    // 1 GB, and one tap of Escape ends it with 0.
    std::optional<Reload> reload = std::nullopt;
};

void PrintTo(const BadInput& c, std::ostream* os) {
    *os << c.name;
}

Bytes head(Bytes bytes, std::size_t n) {
    bytes.resize(std::min(n, bytes.size()));
    return bytes;
}

void put32le(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// Each function breaks one file of the run directory.
auto replaceWith(std::string file, std::function<Bytes(const e2e::RunDirectory&)> make) {
    return [file, make](const e2e::RunDirectory& d) { d.write(file, make(d)); };
}
auto truncated(std::string file, std::size_t n) {
    return replaceWith(file, [file, n](const auto& d) { return head(d.sourceBytes(file), n); });
}
auto emptied(std::string file) {
    return replaceWith(file, [](const auto&) { return Bytes{}; });
}
auto copiedFrom(std::string file, std::string other) {
    return replaceWith(file, [other](const auto& d) { return d.sourceBytes(other); });
}
auto swapped(std::string file, std::string other) {
    return [file, other](const e2e::RunDirectory& d) {
        d.write(file, d.sourceBytes(other));
        d.write(other, d.sourceBytes(file));
    };
}
auto removed(std::string file) {
    return [file](const e2e::RunDirectory& d) { d.remove(file); };
}
// A PNG whose header claims 100000 x 100000 texels, with a correct checksum.
auto pngLyingHeader(std::string file) {
    return replaceWith(file, [file](const auto& d) {
        Bytes png = d.sourceBytes(file);
        const std::size_t ihdr = fixtures::findChunk(png, "IHDR");
        for (std::size_t field : {ihdr + 4, ihdr + 8}) {
            png[field] = 0x00, png[field + 1] = 0x01, png[field + 2] = 0x86, png[field + 3] = 0xA0;
        }
        fixtures::fixChunkCrc(png, ihdr);
        return png;
    });
}
// A DDS whose header claims four times its height: far more data than follows.
auto ddsLyingHeader(std::string file) {
    return replaceWith(file, [file](const auto& d) {
        Bytes dds = d.sourceBytes(file);
        const std::uint32_t height = dds[12] | dds[13] << 8 | dds[14] << 16 | dds[15] << 24;
        put32le(dds, 12, height * 4);
        return dds;
    });
}

// Something other than a regular file at a file's name.
auto fifoAt(std::string file) {
    return [file](const e2e::RunDirectory& d) {
        d.remove(file);
        ASSERT_EQ(::mkfifo((d.path() / file).c_str(), 0600), 0);
    };
}
auto directoryAt(std::string file) {
    return [file](const e2e::RunDirectory& d) {
        d.remove(file);
        std::filesystem::create_directory(d.path() / file);
    };
}
auto linkedTo(std::string file, std::string target) {
    return [file, target](const e2e::RunDirectory& d) {
        d.remove(file);
        std::filesystem::create_symlink(target, d.path() / file);
    };
}
// A regular file of `size` bytes, all zero, that takes no room on the disk.
auto sparse(std::string file, std::uint64_t size) {
    return [file, size](const e2e::RunDirectory& d) {
        d.write(file, {});
        std::filesystem::resize_file(d.path() / file, size);
    };
}
// A PNG whose header claims a size just over the largest texture.
auto pngOverTheLargestTexture(std::string file) {
    return replaceWith(file, [file](const auto& d) {
        Bytes png = d.sourceBytes(file);
        const std::size_t ihdr = fixtures::findChunk(png, "IHDR");
        png[ihdr + 4] = 0x00, png[ihdr + 5] = 0x00, png[ihdr + 6] = 0x40, png[ihdr + 7] = 0x01;
        fixtures::fixChunkCrc(png, ihdr);
        return png;
    });
}
// A settings file of 200 000 window sections (11 MB): the GUI library's loading time grows with
// the square of their number.
Bytes hugeSettings() {
    std::string text;
    for (int i = 0; i < 200000; ++i) {
        text += "[Window][W" + std::to_string(i) + "]\nPos=60,60\nSize=400,400\nCollapsed=0\n\n";
    }
    return {text.begin(), text.end()};
}
// The program alone: what a start from another directory finds.
void nothingOfTheRunDirectory(const e2e::RunDirectory& d) {
    d.remove("res");
    for (const auto& entry : std::filesystem::directory_iterator(d.path())) {
        if (entry.path().extension() == ".cso") {
            d.remove(entry.path().filename().string());
        }
    }
}

// ---- Live reload ----------------------------------------------------------------------------

std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Saves a file of the watched copy as an editor that keeps backups does: a new file beside it,
// renamed over it.
void save(const e2e::RunDirectory& d, const std::string& file, const std::string& text) {
    const std::filesystem::path target = d.path() / "src" / file;
    std::filesystem::path temporary = target;
    temporary += ".new";
    std::ofstream(temporary, std::ios::binary | std::ios::trunc) << text;
    std::filesystem::rename(temporary, target);
}

constexpr const char* kComposite = "bloomShader_ps.hlsl";

// "Save X": `#include "X"` put at the top of the composite program's source.
auto savedIncluding(std::string include) {
    return [include](const e2e::RunDirectory& d) {
        save(d, kComposite,
             "#include \"" + include + "\"\n" + readText(d.path() / "src" / kComposite));
    };
}
// The composite program's source saved with a harmless change.
void savedAgain(const e2e::RunDirectory& d) {
    save(d, kComposite, readText(d.path() / "src" / kComposite) + "\n");
}

auto inSources(std::function<void(const std::filesystem::path&)> make) {
    return [make](const e2e::RunDirectory& d) { make(d.path() / "src"); };
}

// The record with lines appended.
auto recordWith(std::string lines) {
    return replaceWith("shader-sources.txt", [lines](const e2e::RunDirectory& d) {
        const Bytes record = d.sourceBytes("shader-sources.txt");
        std::string text(record.begin(), record.end());
        text += lines;
        return Bytes(text.begin(), text.end());
    });
}
// The record's line of the composite program with another program file name: it compiles,
// and on acceptance would be written at that name.
std::string compositeLineNaming(const e2e::RunDirectory& d, const std::string& file) {
    const Bytes record = d.sourceBytes("shader-sources.txt");
    std::istringstream lines(std::string(record.begin(), record.end()));
    std::string line;
    while (std::getline(lines, line) && line.rfind("bloomShader_ps.cso\t", 0) != 0) {
    }
    EXPECT_FALSE(line.empty());
    return file + line.substr(line.find('\t')) + "\n";
}
// A record of 100 000 programs of the composite's source (15 MB): far too large to be one.
Bytes hugeRecord(const e2e::RunDirectory& d) {
    const std::string fields = compositeLineNaming(d, "");
    std::string text;
    for (int i = 0; i < 100000; ++i) {
        text += "p" + std::to_string(i) + "_ps.cso" + fields;
    }
    return {text.begin(), text.end()};
}

// Waits until the run directory's program file is one the demo wrote (at first it is a link
// to the build's).
void waitUntilWritten(const e2e::RunDirectory& d, const std::string& file) {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (std::filesystem::symlink_status(d.path() / file).type() !=
               std::filesystem::file_type::regular &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(std::filesystem::symlink_status(d.path() / file).type(),
              std::filesystem::file_type::regular)
        << file << " was never written";
}

const std::string kAbsoluteEscape = std::string(E2E_WORK_DIR) + "/absolute-escape.cso";

void nothingWrittenOutside(const e2e::RunDirectory& d, e2e::DemoProcess&) {
    savedAgain(d);
    waitUntilWritten(d, "bloomShader_ps.cso"); // the save was taken
    EXPECT_FALSE(std::filesystem::exists(d.path() / "../escape.cso"));
    EXPECT_FALSE(std::filesystem::exists(kAbsoluteEscape));
    EXPECT_TRUE(std::filesystem::is_symlink(d.path() / "isles-bench"));
}

// The good lines of a damaged record are still watched.
void aSaveIsStillTaken(const e2e::RunDirectory& d, e2e::DemoProcess&) {
    savedAgain(d);
    waitUntilWritten(d, "bloomShader_ps.cso");
}

// After the folder came back, a save in it is taken: a broken one says so, at its line.
void aSaveInTheFolderAtThePathIsTaken(const e2e::RunDirectory& d, e2e::DemoProcess& demo) {
    const std::filesystem::path source = d.path() / "src" / kComposite;
    const std::string kept = "return float4(colour, 1.0);";
    std::string text = readText(source);
    const std::size_t at = text.find(kept);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, kept.size(), "return float4(colour, 1.0) oops;");
    save(d, kComposite, text);
    const int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'));
    EXPECT_TRUE(demo.waitForError(source.string() + ":" + std::to_string(line) + ":", 60s))
        << demo.errors();
}

// A compile that never ends in practice runs in a process of its own, which Escape ends too.
void aCompileRuns(const e2e::RunDirectory&, e2e::DemoProcess& demo) {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (demo.children().empty() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_FALSE(demo.children().empty()) << "no compile runs";
}

// A macro that doubles forty times, evaluated in an #if: preprocessing it never ends in practice.
std::string endlessSource() {
    std::string text = "#define A0 1\n";
    for (int i = 1; i <= 40; ++i) {
        const std::string previous = "A" + std::to_string(i - 1);
        text += "#define A" + std::to_string(i) + " (" + previous + " + " + previous + ")\n";
    }
    return text + "#if A40 > 0\n#endif\n";
}

// 50 MB of source: a million functions.
std::string hugeSource() {
    std::string text;
    for (int i = 0; text.size() < (std::size_t{50} << 20); ++i) {
        text += "float f" + std::to_string(i) + "(float x) { return x * " + std::to_string(i) +
                ".0; }\n";
    }
    return text;
}

// The demo run as a user would, with the sources in a folder that is renamed and copied back.
void folderMovedAndMadeAgain(const e2e::RunDirectory& d) {
    std::filesystem::rename(d.path() / "src", d.path() / "src.old");
    std::filesystem::copy(d.path() / "src.old", d.path() / "src",
                          std::filesystem::copy_options::recursive);
}

void runDirectoryReadOnly(const e2e::RunDirectory& d) {
    std::filesystem::permissions(d.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::remove);
    std::filesystem::permissions(
        d.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec,
        std::filesystem::perm_options::add);
    savedAgain(d);
}

const BadInput kCases[] = {
    // Compiled programs: loading ends at the first one it cannot use, naming it.
    {"ProgramMissing", removed("manipulation_vs.cso"), {}, {}, 1, "manipulation_vs.cso"},
    {"ProgramMisnamed",
     [](const auto& d) { d.rename("manipulation_hs.cso", "manipulation_hs.CSO"); },
     {},
     {},
     1,
     "manipulation_hs.cso"},
    {"ProgramEmpty", emptied("manipulation_ps.cso"), {}, {}, 1, "manipulation_ps.cso"},
    {"ProgramTruncated", truncated("text_vs.cso", 100), {}, {}, 1, "text_vs.cso"},
    {"ProgramOfAnotherStage",
     copiedFrom("manipulation_ds.cso", "manipulation_ps.cso"),
     {},
     {},
     1,
     "manipulation_ds.cso"},
    // Textures: reported, and the program goes on with the white default.
    {"PngMissing", removed("res/mana.png"), {}, {}, 0, "Texture filename does not exist"},
    {"PngEmpty", emptied("res/island2.png"), {}, {}, 0, "Texture loading error"},
    {"PngTruncated", truncated("res/noiseTexture.png", 1000), {}, {}, 0, "Texture loading error"},
    {"PngLyingHeader", pngLyingHeader("res/island3Down.png"), {}, {}, 0, "Texture loading error"},
    {"PngHoldingDds",
     copiedFrom("res/mana.png", "res/brick1.dds"),
     {},
     {},
     0,
     "Texture loading error"},
    {"DdsMissing", removed("res/brick1.dds"), {}, {}, 0, "Texture filename does not exist"},
    {"DdsEmpty", emptied("res/brick1.dds"), {}, {}, 0, "Texture loading error"},
    {"DdsTruncated", truncated("res/brick1.dds", 200), {}, {}, 0, "Texture loading error"},
    {"DdsLyingHeader", ddsLyingHeader("res/brick1.dds"), {}, {}, 0, "Texture loading error"},
    {"DdsHoldingPng",
     copiedFrom("res/brick1.dds", "res/mana.png"),
     {},
     {},
     0,
     "Texture loading error"},
    {"NoResFolder", removed("res"), {}, {}, 0, "Texture filename does not exist"},
    // The environment.
    {"NoDisplay", nullptr, {}, {"DISPLAY", "WAYLAND_DISPLAY"}, 1, "no display"},
    {"NoVulkanDriver",
     nullptr,
     {"VK_ICD_FILENAMES=/nonexistent/icd.json", "VK_DRIVER_FILES=/nonexistent/icd.json"},
     {},
     1,
     "Could not initialize DirectX 11."},
    {"OnlyASoftwareAdapterWithoutTheOptIn",
     nullptr,
     {},
     {"ISLES_ALLOW_SOFTWARE_ADAPTER"},
     1,
     "Could not initialize DirectX 11."},
    // Special files at a file's name: refused at once with what they are, nothing blocks (the
    // settings file as a FIFO would block again at the end).
    {"FifoAtATexture", fifoAt("res/island1.png"), {}, {}, 0, "res/island1.png: is a FIFO"},
    {"FifoAtAProgram", fifoAt("text_ps.cso"), {}, {}, 1, "text_ps.cso: is a FIFO"},
    {"FifoAtTheSettingsFile",
     fifoAt("imgui.ini"),
     {},
     {},
     0,
     "imgui.ini: is a FIFO (named pipe), not a regular file; the GUI settings are neither loaded "
     "nor saved"},
    {"DirectoryAtATexture", directoryAt("res/mana.png"), {}, {}, 0, "res/mana.png: is a directory"},
    {"DirectoryAtAProgram",
     directoryAt("manipulation_ps.cso"),
     {},
     {},
     1,
     "manipulation_ps.cso: is a directory"},
    {"ProgramOfAnotherStageSaysSo",
     copiedFrom("manipulation_ds.cso", "manipulation_ps.cso"),
     {},
     {},
     1,
     "manipulation_ds.cso: is not a domain program"},
    // Endless and giant files: refused before they are read, naming the limit.
    {"DevZeroAtADds",
     linkedTo("res/brick1.dds", "/dev/zero"),
     {},
     {},
     0,
     "res/brick1.dds: is a device"},
    {"DevZeroAtAPng",
     linkedTo("res/island2.png", "/dev/zero"),
     {},
     {},
     0,
     "res/island2.png: is a device"},
    {"DevZeroAtAProgram",
     linkedTo("manipulation_hs.cso", "/dev/zero"),
     {},
     {},
     1,
     "manipulation_hs.cso: is a device"},
    {"GiantPng",
     sparse("res/island2.png", std::uint64_t{3} << 30),
     {},
     {},
     0,
     "res/island2.png: is larger than the limit of"},
    {"GiantProgram",
     sparse("text_vs.cso", std::uint64_t{1} << 30),
     {},
     {},
     1,
     "text_vs.cso: is larger than the limit of 4194304 bytes (4 MiB)"},
    {"HugeSettingsFile",
     replaceWith("imgui.ini", [](const auto&) { return hugeSettings(); }),
     {},
     {},
     0,
     "imgui.ini: is larger than the limit of 65536 bytes (64 KiB); the GUI settings are neither "
     "loaded nor saved"},
    // Messages that name the file and say what to do.
    {"PngMissingIsNamed", removed("res/mana.png"), {}, {}, 0, "res/mana.png: does not exist"},
    {"StartedFromAnotherDirectory",
     nothingOfTheRunDirectory,
     {},
     {},
     1,
     "start isles from its run directory"},
    {"PngOverTheLargestTexture",
     pngOverTheLargestTexture("res/island3Down.png"),
     {},
     {},
     0,
     "the image is 16385 x 512 texels, too large: the largest texture is 16384 x 16384"},
    // The inspector's heat-map programs: without them it is off and the demo runs; a broken
    // one ends the program like any other program file.
    {"HeatMapProgramMissing", removed("manipulation_heat_ps.cso"), {}, {}, 0, "D3D11 capable HW"},
    {"HeatMapProgramTruncated",
     truncated("manipulation_heat_ds.cso", 100),
     {},
     {},
     1,
     "manipulation_heat_ds.cso"},
    // Valid programs in each other's place: refused, naming the file and what does not fit.
    {"PostPassProgramsSwapped",
     swapped("edgeDetection_ps.cso", "bloomShader_ps.cso"),
     {},
     {},
     1,
     "edgeDetection_ps.cso: is a pixel program for another shader:\n  the pixel program reads "
     "texture t1, which the shader never binds in the pixel stage"},
    {"VertexProgramsSwapped",
     swapped("text_vs.cso", "manipulation_vs.cso"),
     {},
     {},
     1,
     "the hull program reads TEXCOORD1 at location 2, which the vertex program does not "
     "write\n  the hull program reads TEXCOORD2 at location 3, which the vertex program does not "
     "write\n  the hull program reads TEXCOORD3 at location 4, which the vertex program does not "
     "write\n  (the vertex program came from manipulation_vs.cso)"},
    // Only a software adapter, not allowed: the box, and how to allow it.
    {"OnlyASoftwareAdapterNotAllowedSaysHowToAllowIt",
     nullptr,
     {"ISLES_ALLOW_SOFTWARE_ADAPTER=0"},
     {},
     1,
     "only a software adapter was found (llvmpipe"},
    {"OnlyASoftwareAdapterWithoutTheOptInSaysHowToAllowIt",
     nullptr,
     {},
     {"ISLES_ALLOW_SOFTWARE_ADAPTER"},
     1,
     "used only with ISLES_ALLOW_SOFTWARE_ADAPTER=1 in the environment (it is not set)"},
    // SDL's headless video drivers give windows no Vulkan surface.
    {"OffscreenVideoDriver",
     nullptr,
     {"SDL_VIDEODRIVER=offscreen"},
     {},
     1,
     "SDL's video driver \"offscreen\" (SDL_VIDEODRIVER) offers no Vulkan surface"},
    {"DummyVideoDriver",
     nullptr,
     {"SDL_VIDEODRIVER=dummy"},
     {},
     1,
     "SDL's video driver \"dummy\" (SDL_VIDEODRIVER) offers no Vulkan surface"},
    // Live reload: every file it opens goes through the same checks, a refusal is said once
    // while the demo runs on, and Escape still ends it at once.
    {.name = "ReloadIncludesAFifo",
     .breakIt = inSources([](const auto& src) { ::mkfifo((src / "fifo.hlsli").c_str(), 0600); }),
     .status = 0,
     .message = "src/fifo.hlsli: is a FIFO (named pipe), not a regular file",
     .reload = Reload{.whileRunning = savedIncluding("fifo.hlsli")}},
    {.name = "ReloadIncludesALinkToDevZero",
     .breakIt = inSources(
         [](const auto& src) { std::filesystem::create_symlink("/dev/zero", src / "zero.hlsli"); }),
     .status = 0,
     .message = "src/zero.hlsli: is a device, not a regular file",
     .reload = Reload{.whileRunning = savedIncluding("zero.hlsli")}},
    {.name = "ReloadIncludesDevZeroByName",
     .status = 0,
     .message = ":1: /dev/zero: is a device, not a regular file",
     .reload = Reload{.whileRunning = savedIncluding("/dev/zero")}},
    {.name = "ReloadIncludesACycle",
     .breakIt = inSources([](const auto& src) {
         std::ofstream(src / "a.hlsli") << "#include \"b.hlsli\"\n";
         std::ofstream(src / "b.hlsli") << "#include \"a.hlsli\"\n";
     }),
     .status = 0,
     .message = "include cycle: a.hlsli -> b.hlsli -> a.hlsli",
     .reload = Reload{.whileRunning = savedIncluding("a.hlsli")}},
    {.name = "ReloadOfAHugeSource",
     .status = 0,
     .message = "bloomShader_ps.hlsl: is larger than the limit of 1048576 bytes (1 MiB)",
     .reload = Reload{.whileRunning = [](const auto& d) { save(d, kComposite, hugeSource()); }}},
    {.name = "ReloadThatNeverEndsIsAbandonedAtExit",
     .status = 0,
     .message = "",
     .reload = Reload{.whileRunning = [](const auto& d) { save(d, kComposite, endlessSource()); },
                      .thenCheck = aCompileRuns}},
    {.name = "RecordIsAFifo",
     .breakIt = fifoAt("shader-sources.txt"),
     .status = 0,
     .message = "shader-sources.txt: is a FIFO (named pipe), not a regular file; shader sources "
                "are not watched",
     .reload = Reload{.copiedSources = false}},
    {.name = "RecordIsDevZero",
     .breakIt = linkedTo("shader-sources.txt", "/dev/zero"),
     .status = 0,
     .message = "shader-sources.txt: is a device, not a regular file; shader sources are not "
                "watched",
     .reload = Reload{.copiedSources = false}},
    {.name = "RecordOf100000Lines",
     .breakIt = replaceWith("shader-sources.txt", hugeRecord),
     .status = 0,
     .message = "shader-sources.txt: is larger than the limit of 262144 bytes (256 KiB); shader "
                "sources are not watched",
     .reload = Reload{}},
    {.name = "RecordDamaged",
     .breakIt = recordWith("a\tb\tc\n"),
     .status = 0,
     .message = "shader-sources.txt: line 13: expected at least 5 tab-separated fields; the line "
                "is skipped",
     .reload = Reload{.copiedSources = false}},
    {.name = "RecordDamagedKeepsItsGoodLines",
     .breakIt = recordWith("a\tb\tc\n"),
     .status = 0,
     .message = "shader-sources.txt: line 13: expected at least 5 tab-separated fields; the line "
                "is skipped",
     .reload = Reload{.thenCheck = aSaveIsStillTaken}},
    {.name = "RecordNamesFilesOutsideTheRunDirectory",
     .breakIt =
         [](const e2e::RunDirectory& d) {
             std::filesystem::remove(d.path() / "../escape.cso");
             std::filesystem::remove(kAbsoluteEscape);
             recordWith(compositeLineNaming(d, "../escape.cso") +
                        compositeLineNaming(d, kAbsoluteEscape) +
                        compositeLineNaming(d, "isles-bench"))(d);
         },
     .status = 0,
     .message = "shader-sources.txt: line 13: '../escape.cso' is not a plain .cso file name in the "
                "run directory; the line is skipped",
     .reload = Reload{.thenCheck = nothingWrittenOutside}},
    {.name = "ReloadIntoAReadOnlyRunDirectory",
     .status = 0,
     .message = "bloomShader_ps.cso: cannot be written: Permission denied; the reloaded program "
                "runs, but is not saved",
     .reload = Reload{.whileRunning = runDirectoryReadOnly, .withFilePermissions = true}},
    {.name = "WatchedFolderMovedAndMadeAgain",
     .status = 0,
     .message = "src: the folder is back; its shader sources are watched again",
     .reload = Reload{.whileRunning = folderMovedAndMadeAgain,
                      .thenCheck = aSaveInTheFolderAtThePathIsTaken}},
    {.name = "NoFileWatchesLeft",
     .extraEnv = {"LD_PRELOAD=" NO_FILE_WATCHES_LIBRARY, "ASAN_OPTIONS=verify_asan_link_order=0"},
     .status = 0,
     .message = "shader sources not watched: the system's file-watch limit is reached",
     .reload = Reload{.copiedSources = false}},
};

// The GUI window's blue title bar: frames are being drawn.
bool overlayShown(const e2e::Screenshot& s) {
    return s.count(64, 62, 456, 76, [](const std::array<int, 3>& p) {
        return p[2] > 100 && p[0] < 90 && p[2] > p[0] + 40;
    }) > 392 * 14 / 2;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// The demo runs, what it watches goes wrong, it says so once; then one tap of Escape ends it.
void runReloadCase(const BadInput& c, const e2e::RunDirectory& dir) {
    const Reload& reload = *c.reload;
    std::vector<std::string> env = c.extraEnv;
    if (reload.copiedSources) {
        env.push_back("ISLES_SHADER_SOURCE=" + (dir.path() / "src").string());
    }
    e2e::DemoProcess demo(dir.path(), env, c.unsetEnv, {}, reload.withFilePermissions);
    ASSERT_FALSE(demo.waitForWindow(60s).empty()) << demo.errors();
    // Frames are drawn (so the watcher has started, and a tap of Escape is seen).
    const auto shot = demo.screenshotWhen(overlayShown, 60s);
    ASSERT_TRUE(shot && overlayShown(*shot)) << demo.errors();
    if (reload.whileRunning) {
        reload.whileRunning(dir);
    }
    EXPECT_TRUE(demo.waitForError(c.message, 60s)) << demo.errors();
    if (reload.thenCheck) {
        reload.thenCheck(dir, demo);
    }
    const std::uint64_t peak = demo.peakMemory();
    EXPECT_LT(peak, 1000000000u);
    const std::vector<pid_t> children = demo.children();
    const auto tapped = std::chrono::steady_clock::now();
    ASSERT_TRUE(e2e::run("xdotool key Escape"));
    EXPECT_EQ(demo.waitForExit(20s), std::optional<int>(0)) << demo.errors();
    const auto exit = std::chrono::steady_clock::now() - tapped;
    std::printf("%s: peak memory %.0f MB; exit %lld ms after the tap of Escape\n", c.name,
                static_cast<double>(peak) / 1e6,
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(exit).count()));
    for (const pid_t child : children) {
        EXPECT_NE(::kill(child, 0), 0) << "process " << child << " outlived the demo";
    }
    if (*c.message != '\0') {
        EXPECT_EQ(occurrences(demo.errors(), c.message), 1u) << demo.errors();
    }
    EXPECT_EQ(demo.errors().find("validation"), std::string::npos) << demo.errors();
}

class BadInputTest : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputTest, SaysWhatIsWrongAndEndsWithItsStatus) {
    const BadInput& c = GetParam();
    const e2e::RunDirectory dir(ISLES_RUN_DIR, std::string(E2E_WORK_DIR) + "/bad-" + c.name);
    if (c.reload && c.reload->copiedSources) {
        std::filesystem::copy(std::filesystem::path(ISLES_SOURCE_DIR) / "shaders",
                              dir.path() / "src", std::filesystem::copy_options::recursive);
    }
    if (c.breakIt) {
        c.breakIt(dir);
    }
    if (c.reload) {
        runReloadCase(c, dir);
        return;
    }
    e2e::DemoProcess demo(dir.path(), c.extraEnv, c.unsetEnv);
    if (c.status == 0) {
        ASSERT_FALSE(demo.waitForWindow(60s).empty()) << demo.errors();
        EXPECT_EQ(demo.holdEscapeUntilExit(60s), std::optional<int>(0)) << demo.errors();
    } else {
        EXPECT_EQ(demo.waitForExit(60s), std::optional<int>(1)) << demo.errors();
    }
    EXPECT_NE(demo.errors().find(c.message), std::string::npos) << demo.errors();
    EXPECT_EQ(demo.errors().find("validation"), std::string::npos) << demo.errors();
}

INSTANTIATE_TEST_SUITE_P(Cases, BadInputTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A refused settings file is named once, frames run (the library would open the file at the
// first and save it a few seconds after its window appeared, and again at the end), and the
// file is left as it was.
struct RefusedSettings {
    const char* name;
    std::function<void(const e2e::RunDirectory&)> make;
    std::function<bool(const std::filesystem::path&)> leftAsItWas;
};

const RefusedSettings kRefusedSettings[] = {
    {"OverTheLimit", [](const e2e::RunDirectory& d) { d.write("imgui.ini", hugeSettings()); },
     [](const std::filesystem::path& file) {
         std::ifstream in(file, std::ios::binary);
         return Bytes(std::istreambuf_iterator<char>(in), {}) == hugeSettings();
     }},
    {"Fifo", fifoAt("imgui.ini"),
     [](const std::filesystem::path& file) { return std::filesystem::is_fifo(file); }},
};

class RefusedSettingsFile : public ::testing::TestWithParam<RefusedSettings> {};

TEST_P(RefusedSettingsFile, IsNamedOnceAndLeftAsItWasWhileFramesRun) {
    const RefusedSettings& c = GetParam();
    const e2e::RunDirectory dir(ISLES_RUN_DIR, std::string(E2E_WORK_DIR) + "/settings-" + c.name);
    c.make(dir);
    e2e::DemoProcess demo(dir.path());
    ASSERT_FALSE(demo.waitForWindow(60s).empty()) << demo.errors();
    const auto shot = demo.screenshotWhen(overlayShown, 60s);
    EXPECT_TRUE(shot && overlayShown(*shot)) << demo.errors();
    EXPECT_EQ(demo.holdEscapeUntilExit(60s), std::optional<int>(0)) << demo.errors();

    const std::string errors = demo.errors();
    const std::size_t first = errors.find("imgui.ini:");
    EXPECT_NE(first, std::string::npos) << errors;
    EXPECT_EQ(errors.find("imgui.ini:", first + 1), std::string::npos) << errors;
    EXPECT_TRUE(c.leftAsItWas(dir.path() / "imgui.ini"));
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedSettingsFile, ::testing::ValuesIn(kRefusedSettings),
                         [](const auto& info) { return std::string(info.param.name); });

// A tap of Escape (pressed and released at once) while the program is still setting up: its
// window is up, textures and programs still loading. The key must survive set-up, and the
// first frame step must see it and end the program before it presents anything, with status
// 0. A press held until the program ends would hide a tap lost during set-up (the server's
// key repeat sends it again once set-up is over). Frames are counted on the X server, as the
// soak counts them: each present is one batch of damage to the window.
TEST(EscapeAtStartUp, ATapEndsItAtTheFirstFrameWithStatus0) {
    const e2e::RunDirectory dir(ISLES_RUN_DIR, std::string(E2E_WORK_DIR) + "/escape-at-start");
    e2e::DemoProcess demo(dir.path());
    const std::string window = demo.waitForWindow(60s);
    ASSERT_FALSE(window.empty()) << demo.errors();
    soak::XSession server(window);
    // Mapping the window damages it once before any frame; that batch is not a frame.
    const auto mapped = std::chrono::steady_clock::now() + 2s;
    while (server.frames() == 0 && std::chrono::steady_clock::now() < mapped) {
        server.pump(20ms);
    }
    const std::uint64_t beforeTheTap = server.frames();
    if (beforeTheTap > 1) {
        GTEST_SKIP() << "the program presented a frame before the tap could be sent: set-up "
                        "is too quick here to tap during it";
    }
    ASSERT_TRUE(e2e::run("xdotool key Escape"));
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (demo.running() && std::chrono::steady_clock::now() < end) {
        server.pump(100ms);
    }
    server.pump(100ms); // what reached the server before the program ended
    EXPECT_EQ(demo.waitForExit(0s), std::optional<int>(0)) << demo.errors();
    EXPECT_EQ(server.frames() - beforeTheTap, 0u)
        << "frames presented before the first frame step saw Escape";
    EXPECT_EQ(demo.errors().find("validation"), std::string::npos) << demo.errors();
}

} // namespace
