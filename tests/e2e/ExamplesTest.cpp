// The example applications as a user runs them: from (a linked copy of) the folder each is
// built into, headless with --frames and --screenshot, and in a window under the test's X
// server ended by a tap of Escape. Pictures are judged by colours in regions; the validation
// layer is on in every run and a message fails the headless run's status.
#include "e2e/DemoProcess.h"
#include "support/WindowSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using e2e::DemoProcess;
using e2e::RunDirectory;
using e2e::Screenshot;
using Rgb = std::array<int, 3>;
namespace fs = std::filesystem;

constexpr auto kHeadlessLimit = 120s;
constexpr auto kStartLimit = 60s;
constexpr auto kExitLimit = 20s;

struct Example {
    const char* folder;                      // below the build's examples/
    const char* program;                     // in that folder
    std::vector<std::string> firstArguments; // before the options (a model file, say)
    // What the start view must show, judged on a 1200 x 675 picture (headless) or the
    // window's client area.
    std::function<void(const Screenshot&)> check;
};

void PrintTo(const Example& example, std::ostream* out) {
    *out << example.folder;
}

double meanBrightness(const Screenshot& shot, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                      std::uint32_t y1) {
    double sum = 0.0;
    int n = 0;
    for (std::uint32_t y = y0; y < y1; ++y) {
        for (std::uint32_t x = x0; x < x1; ++x) {
            const Rgb p = shot.pixel(x, y);
            sum += p[0] + p[1] + p[2];
            ++n;
        }
    }
    return n == 0 ? 0.0 : sum / (3.0 * n);
}

bool sky(const Rgb& p) {
    return p[2] > p[0] + 40;
}
bool warm(const Rgb& p) {
    return p[0] > p[2] + 20;
} // the checker texture's ochre and cream

// hello: sky above, the checkered sphere in the middle, lit from the upper left, the plane below.
void checkHello(const Screenshot& shot) {
    const std::uint32_t cx = shot.width / 2;
    const std::uint32_t cy = shot.height / 2;
    EXPECT_GT(shot.count(cx - 300, 5, cx + 300, 60, sky), 300 * 55 * 2 * 9 / 10) << "sky";
    EXPECT_GT(shot.count(cx - 40, cy - 40, cx + 40, cy + 40, warm), 80 * 80 * 9 / 10) << "sphere";
    EXPECT_GT(shot.count(cx - 300, shot.height - 60, cx + 300, shot.height - 5, warm),
              600 * 55 * 9 / 10)
        << "plane";
    EXPECT_GT(meanBrightness(shot, cx - 90, cy - 40, cx - 50, cy),
              meanBrightness(shot, cx + 50, cy, cx + 90, cy + 40) + 20.0)
        << "the sphere's lit side faces the light";
}

bool logoBlue(const Rgb& p) {
    return p[2] > 150 && p[2] > p[0] + 60;
}
bool logoGreen(const Rgb& p) {
    return p[1] > p[0] + 20 && p[1] > p[2] + 20;
}
bool backdrop(const Rgb& p) {
    return p[0] < 60 && p[1] < 60 && p[2] < 70;
}

// models, with the textured box: the box in the middle with the texture's blue and green on
// it, the dark backdrop at the right edge.
void checkTexturedBox(const Screenshot& shot) {
    const std::uint32_t cx = shot.width / 2;
    const std::uint32_t cy = shot.height / 2;
    EXPECT_GT(shot.count(cx - 200, cy - 200, cx + 200, cy + 200, logoBlue), 2000) << "texture";
    EXPECT_GT(shot.count(cx - 200, cy - 200, cx + 200, cy + 200, logoGreen), 2000) << "texture";
    EXPECT_GT(shot.count(shot.width - 100, 0, shot.width, shot.height, backdrop),
              100 * static_cast<int>(shot.height) * 9 / 10)
        << "backdrop";
}

// The tiles of isles-many in the picture: 4-connected patches brighter than the backdrop, in
// the right of the picture, where the grid lies clear of the windows.
int countTiles(const Screenshot& shot) {
    const std::uint32_t x0 = 470;
    const auto tile = [&](std::uint32_t x, std::uint32_t y) {
        const Rgb p = shot.pixel(x, y);
        return std::max({p[0], p[1], p[2]}) > 40;
    };
    std::vector<bool> seen(std::size_t(shot.width) * shot.height, false);
    int patches = 0;
    for (std::uint32_t y = 0; y < shot.height; ++y) {
        for (std::uint32_t x = x0; x < shot.width; ++x) {
            if (seen[y * shot.width + x] || !tile(x, y)) {
                continue;
            }
            ++patches;
            std::vector<std::pair<std::uint32_t, std::uint32_t>> open = {{x, y}};
            seen[y * shot.width + x] = true;
            while (!open.empty()) {
                const auto [px, py] = open.back();
                open.pop_back();
                const std::pair<std::int64_t, std::int64_t> next[] = {
                    {px - 1, py}, {px + 1, py}, {px, std::int64_t(py) - 1}, {px, py + 1}};
                for (const auto& [nx, ny] : next) {
                    if (nx < x0 || ny < 0 || nx >= shot.width || ny >= shot.height) {
                        continue;
                    }
                    const std::size_t at = std::size_t(ny) * shot.width + std::size_t(nx);
                    if (!seen[at] && tile(std::uint32_t(nx), std::uint32_t(ny))) {
                        seen[at] = true;
                        open.emplace_back(std::uint32_t(nx), std::uint32_t(ny));
                    }
                }
            }
        }
    }
    return patches;
}

// many, with 1000 objects: every one of them drawn, apart from its neighbours.
void checkThousandTiles(const Screenshot& shot) {
    EXPECT_EQ(countTiles(shot), 1000);
}

bool deepBlue(const Rgb& p) {
    return p[2] > p[0] + 100 && p[2] > p[1] + 80;
}

// sky: the upper half of the mirror in the middle reflects the cube's zenith, a deep blue
// that the sunset sky beside it at that height does not have; the sky there is warm.
void checkSky(const Screenshot& shot) {
    const std::uint32_t cx = shot.width / 2;
    EXPECT_GT(shot.count(cx - 40, 215, cx + 40, 260, deepBlue), 80 * 45 * 9 / 10)
        << "the mirror shows the sky's zenith";
    EXPECT_EQ(shot.count(cx + 175, 200, cx + 200, 240, deepBlue), 0) << "the sky beside it";
    EXPECT_GT(shot.count(cx + 175, 200, cx + 200, 240, warm), 25 * 40 * 9 / 10)
        << "the sky beside it is the warm horizon";
}

// shadows: the floating ball's shadow on the ground (where nothing else is drawn) is darker than
// the lit ground around it, and so is the pillar's. Regions are fractions of the picture, as the
// light and camera place them.
void checkShadows(const Screenshot& shot) {
    const auto mean = [&shot](double x0, double y0, double x1, double y1) {
        return meanBrightness(shot, std::uint32_t(x0 * shot.width), std::uint32_t(y0 * shot.height),
                              std::uint32_t(x1 * shot.width), std::uint32_t(y1 * shot.height));
    };
    const double ballShadow = mean(0.870, 0.515, 0.893, 0.535);
    const double below = mean(0.870, 0.605, 0.893, 0.625);
    const double left = mean(0.795, 0.515, 0.815, 0.535);
    const double between = mean(0.870, 0.445, 0.893, 0.470);
    EXPECT_GT(below, 120.0) << "the ground is lit";
    EXPECT_LT(ballShadow, 0.6 * below) << "below the shadow";
    EXPECT_LT(ballShadow, 0.6 * left) << "left of the shadow";
    EXPECT_LT(ballShadow, 0.6 * between) << "between the ball and its shadow";
    EXPECT_LT(mean(0.540, 0.415, 0.565, 0.435), 0.6 * mean(0.530, 0.520, 0.560, 0.545))
        << "the pillar's shadow";
}

bool glowing(const Rgb& p) {
    return p[0] > 110 && p[0] > p[2] + 50;
} // the particles' white-hot to red, added up

// particles: the fountain glows in the middle of the picture over the dark night, whose top
// corners stay dark.
void checkParticles(const Screenshot& shot) {
    const std::uint32_t cx = shot.width / 2;
    const std::uint32_t cy = shot.height / 2;
    EXPECT_GT(shot.count(cx - 150, cy - 200, cx + 150, cy + 150, glowing), 3000) << "fountain";
    EXPECT_GT(shot.count(0, 0, 100, 100, backdrop), 100 * 100 * 9 / 10) << "night";
    EXPECT_GT(shot.count(shot.width - 100, 0, shot.width, 100, backdrop), 100 * 100 * 9 / 10)
        << "night";
}

const std::vector<Example>& examples() {
    static const std::vector<Example> all = {
        {"hello", "isles-hello", {}, checkHello},
        {"models",
         "isles-models",
         {ISLES_SOURCE_DIR "/tests/models/BoxTextured/BoxTextured.glb"},
         checkTexturedBox},
        {"many", "isles-many", {"--objects", "1000"}, checkThousandTiles},
        {"sky", "isles-sky", {}, checkSky},
        {"shadows", "isles-shadows", {}, checkShadows},
        {"particles", "isles-particles", {}, checkParticles},
    };
    return all;
}

class ExampleTest : public ::testing::TestWithParam<Example> {
  protected:
    void SetUp() override {
        const fs::path work = fs::path(E2E_WORK_DIR) / GetParam().folder;
        fs::remove_all(work);
        runDir = std::make_unique<RunDirectory>(fs::path(ISLES_EXAMPLES_DIR) / GetParam().folder,
                                                work, std::vector<std::string>{"imgui.ini"});
    }
    std::vector<std::string> arguments(std::vector<std::string> options) const {
        std::vector<std::string> all = GetParam().firstArguments;
        all.insert(all.end(), options.begin(), options.end());
        return all;
    }
    std::unique_ptr<RunDirectory> runDir;
};

TEST_P(ExampleTest, HeadlessDrawsTheStartViewWithoutAValidationMessage) {
    DemoProcess program(runDir->path(), GetParam().program,
                        arguments({"--frames", "3", "--screenshot", "shot.png"}));
    ASSERT_EQ(program.waitForExit(kHeadlessLimit), std::optional<int>(0)) << program.errors();
    const std::optional<Screenshot> shot = e2e::readPicture(runDir->path() / "shot.png");
    ASSERT_TRUE(shot.has_value());
    ASSERT_EQ(shot->width, 1200u);
    ASSERT_EQ(shot->height, 675u);
    GetParam().check(*shot);
}

TEST_P(ExampleTest, InAWindowItShowsTheStartViewAndATapOfEscapeEndsItWithStatus0) {
    DemoProcess program(runDir->path(), GetParam().program, arguments({}));
    ASSERT_FALSE(program.waitForWindow(kStartLimit).empty()) << program.errors();
    // Wait for a frame with the overlay drawn over the scene: the GUI's blue title bar.
    const auto drawn = [](const Screenshot& s) {
        return s.count(64, 62, 456, 76, [](const Rgb& p) { return p[2] > p[0] + 40; }) > 2000;
    };
    const std::optional<Screenshot> shot = program.screenshotWhen(drawn, kStartLimit);
    ASSERT_TRUE(shot.has_value());
    GetParam().check(*shot);
    EXPECT_TRUE(testsupport::xdotool("key Escape"));
    EXPECT_EQ(program.waitForExit(kExitLimit), std::optional<int>(0)) << program.errors();
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleTest, ::testing::ValuesIn(examples()),
                         [](const auto& info) { return std::string(info.param.folder); });

// The compute program moves the particles: pictures after 2 and after 8 frames differ where the
// fountain is, and the night around it stays as it was.
TEST(ParticlesTest, TheParticlesMoveFromFrameToFrame) {
    const fs::path work = fs::path(E2E_WORK_DIR) / "particles-motion";
    fs::remove_all(work);
    const RunDirectory runDir(fs::path(ISLES_EXAMPLES_DIR) / "particles", work);
    std::vector<Screenshot> shots;
    for (const char* frames : {"2", "8"}) {
        const std::string file = std::string("after-") + frames + ".png";
        DemoProcess program(runDir.path(), "isles-particles",
                            {"--frames", frames, "--screenshot", file});
        ASSERT_EQ(program.waitForExit(kHeadlessLimit), std::optional<int>(0)) << program.errors();
        const std::optional<Screenshot> shot = e2e::readPicture(runDir.path() / file);
        ASSERT_TRUE(shot.has_value());
        shots.push_back(*shot);
    }
    const Screenshot& a = shots[0];
    const Screenshot& b = shots[1];
    const std::uint32_t cx = a.width / 2;
    const std::uint32_t cy = a.height / 2;
    int moved = 0;
    for (std::uint32_t y = cy - 200; y < cy + 150; ++y) {
        for (std::uint32_t x = cx - 150; x < cx + 150; ++x) {
            const Rgb p = a.pixel(x, y);
            const Rgb q = b.pixel(x, y);
            moved += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) > 60 ? 1 : 0;
        }
    }
    EXPECT_GT(moved, 500) << "pixels of the fountain that changed";
    EXPECT_LT(a.difference(b, 0, 0, 100, 100), 1.0) << "the night does not move";
}

// The options every example shares, each refused with status 2 and a line saying why.
struct BadOptions {
    const char* name;
    std::vector<std::string> options;
    const char* message;
};

class ExampleOptionsTest : public ::testing::TestWithParam<BadOptions> {};

TEST_P(ExampleOptionsTest, AreRefusedWithStatus2) {
    const fs::path work = fs::path(E2E_WORK_DIR) / "options";
    fs::remove_all(work);
    const RunDirectory runDir(fs::path(ISLES_EXAMPLES_DIR) / "hello", work);
    DemoProcess program(runDir.path(), "isles-hello", GetParam().options);
    EXPECT_EQ(program.waitForExit(kExitLimit), std::optional<int>(2));
    EXPECT_NE(program.errors().find(GetParam().message), std::string::npos) << program.errors();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExampleOptionsTest,
    ::testing::Values(
        BadOptions{"ZeroFrames", {"--frames", "0"}, "--frames 0: expected a count from 1"},
        BadOptions{"NotANumber", {"--frames", "3x"}, "--frames 3x: expected a count"},
        BadOptions{"Unknown", {"--fast"}, "unknown option '--fast'"},
        BadOptions{"MissingValue", {"--frames"}, "--frames needs a value"},
        BadOptions{
            "PictureWithoutFrames", {"--screenshot", "x.png"}, "--screenshot needs --frames"}),
    [](const auto& info) { return std::string(info.param.name); });

// isles-models given a file it cannot show: one line naming the file and saying why, status
// 1, and no window left behind.
struct BadModel {
    const char* name;
    std::function<std::string(const fs::path& dir)> make; // the file to give, made in dir
    const char* message;
};

std::string written(const fs::path& dir, const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
}

std::string sourceBytes(const std::string& relative) {
    std::ifstream in(fs::path(ISLES_SOURCE_DIR) / "tests/models" / relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

const BadModel kBadModels[] = {
    {"Missing", [](const fs::path& d) { return (d / "none.glb").string(); }, "none.glb"},
    {"Empty", [](const fs::path& d) { return written(d, "empty.gltf", ""); }, "empty.gltf"},
    {"Folder",
     [](const fs::path& d) {
         fs::create_directories(d / "folder.obj");
         return (d / "folder.obj").string();
     },
     "folder.obj"},
    {"Fifo",
     [](const fs::path& d) {
         e2e::run("mkfifo " + (d / "pipe.glb").string());
         return (d / "pipe.glb").string();
     },
     "FIFO"},
    {"Device",
     [](const fs::path& d) {
         fs::create_symlink("/dev/zero", d / "zero.glb");
         return (d / "zero.glb").string();
     },
     "zero.glb: is a device"},
    {"TruncatedGlb",
     [](const fs::path& d) {
         return written(d, "cut.glb", sourceBytes("BoxTextured/BoxTextured.glb").substr(0, 100));
     },
     "cut.glb"},
    {"NotJson", [](const fs::path& d) { return written(d, "text.gltf", "{ this is not"); },
     "text.gltf"},
    {"UnknownKind", [](const fs::path& d) { return written(d, "model.fbx", "Kaydara"); },
     "model.fbx"},
};

class BadModelTest : public ::testing::TestWithParam<BadModel> {};

TEST_P(BadModelTest, IsNamedWithItsCauseAndEndsWithStatus1) {
    const fs::path work = fs::path(E2E_WORK_DIR) / "bad-models" / GetParam().name;
    fs::remove_all(work);
    fs::create_directories(work);
    const RunDirectory runDir(fs::path(ISLES_EXAMPLES_DIR) / "models", work / "run");
    const std::string file = GetParam().make(work);
    DemoProcess program(runDir.path(), "isles-models", {file, "--frames", "1"});
    EXPECT_EQ(program.waitForExit(kHeadlessLimit), std::optional<int>(1));
    const std::string errors = program.errors();
    EXPECT_NE(errors.find("isles-models: "), std::string::npos) << errors;
    EXPECT_NE(errors.find(GetParam().message), std::string::npos) << errors;
    EXPECT_EQ(errors.find("Validation"), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(Cases, BadModelTest, ::testing::ValuesIn(kBadModels),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// isles-many draws the same tiles as a draw each and as one instanced draw.
TEST(ManyTest, BothWaysOfDrawingShowEveryObject) {
    const fs::path work = fs::path(E2E_WORK_DIR) / "many-both";
    fs::remove_all(work);
    const RunDirectory runDir(fs::path(ISLES_EXAMPLES_DIR) / "many", work);
    std::optional<Screenshot> shots[2];
    const char* const ways[2] = {"a draw each", "instanced"};
    for (int way = 0; way < 2; ++way) {
        std::vector<std::string> options = {"--objects", "1000",         "--frames",
                                            "3",         "--screenshot", "shot.png"};
        if (way == 1) {
            options.push_back("--instanced");
        }
        DemoProcess program(runDir.path(), "isles-many", options);
        ASSERT_EQ(program.waitForExit(kHeadlessLimit), std::optional<int>(0)) << program.errors();
        shots[way] = e2e::readPicture(runDir.path() / "shot.png");
        ASSERT_TRUE(shots[way].has_value()) << ways[way];
        EXPECT_EQ(countTiles(*shots[way]), 1000) << ways[way];
    }
}

class ManyOptionsTest : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(ManyOptionsTest, ObjectCountsOutsideTheRangeAreRefusedWithStatus2) {
    const fs::path work = fs::path(E2E_WORK_DIR) / "many-options";
    fs::remove_all(work);
    const RunDirectory runDir(fs::path(ISLES_EXAMPLES_DIR) / "many", work);
    DemoProcess program(runDir.path(), "isles-many", GetParam());
    EXPECT_EQ(program.waitForExit(kExitLimit), std::optional<int>(2));
    EXPECT_NE(program.errors().find("--objects takes a whole number from 1000 to 100000"),
              std::string::npos)
        << program.errors();
}

INSTANTIATE_TEST_SUITE_P(Cases, ManyOptionsTest,
                         ::testing::Values(std::vector<std::string>{"--objects", "999"},
                                           std::vector<std::string>{"--objects", "100001"},
                                           std::vector<std::string>{"--objects", "1e4"},
                                           std::vector<std::string>{"--objects", "-5"},
                                           std::vector<std::string>{"--objects"}));

} // namespace
