// isles-bench's command line and its figures, without a device: every option's good and bad
// values, the combinations it refuses, and the median / p95 / max of a series.
#include "tools/bench/Options.h"
#include "tools/bench/Summary.h"

#include <gtest/gtest.h>

namespace {

using bench::ParseResult;

// Takes the arguments without a program name: the first string is already an option.
ParseResult parse(std::vector<std::string> arguments) {
    return bench::parseOptions(arguments);
}

// A hullFactor of 0 stands for adaptive, as TheLastOfARepeatedOptionWins shows. The adapter and
// validation stay unset rather than getting a value, so that "not given" can be told from a
// choice.
TEST(BenchOptions, NoArgumentsRunTheDefaults) {
    const ParseResult r = parse({});
    ASSERT_EQ(r.kind, ParseResult::Kind::Run);
    EXPECT_EQ(r.options.frames, 60);
    EXPECT_EQ(r.options.warmup, 2);
    EXPECT_EQ(r.options.width, 1200u);
    EXPECT_EQ(r.options.height, 675u);
    EXPECT_EQ(r.options.camera.name, "start");
    EXPECT_EQ(r.options.hullFactor, 0);
    EXPECT_FALSE(r.options.plain);
    EXPECT_FALSE(r.options.window);
    EXPECT_FALSE(r.options.gpu.has_value());
    EXPECT_FALSE(r.options.validation.has_value());
    EXPECT_TRUE(r.options.csvFile.empty());
    EXPECT_FALSE(r.options.wireframe);
    EXPECT_FALSE(r.options.inspector);
    EXPECT_FALSE(r.options.watch);
}

// Mixes the two ways to give a value, as the next argument ("--frames", "7") and after an equals
// sign ("--warmup=0"). A warmup of 0 is valid, while BenchBadOptions has 0 frames refused.
TEST(BenchOptions, ReadsEveryOptionInBothForms) {
    const ParseResult r = parse(
        {"--frames", "7",           "--warmup=0", "--size", "400x225",      "--camera=overview",
         "--hull",   "4",           "--gpu",      "1",      "--validation", "off",
         "--window", "--vsync=on",  "--csv",      "a.csv",  "--screenshot", "b.png",
         "--stats",  "--wireframe", "--run-dir",  "run",    "--variants",   "v"});
    // Parsed on its own because --inspector is refused together with --stats, which the long line
    // holds.
    EXPECT_TRUE(parse({"--inspector"}).options.inspector);
    EXPECT_TRUE(parse({"--watch"}).options.watch);
    ASSERT_EQ(r.kind, ParseResult::Kind::Run) << r.error;
    const bench::Options& o = r.options;
    EXPECT_EQ(o.frames, 7);
    EXPECT_EQ(o.warmup, 0);
    EXPECT_EQ(o.width, 400u);
    EXPECT_EQ(o.height, 225u);
    EXPECT_EQ(o.camera.name, "overview");
    EXPECT_EQ(o.hullFactor, 4);
    // Comparing the optional with a plain value also fails when it is unset, so this checks both
    // presence and value.
    EXPECT_EQ(o.gpu, 1u);
    EXPECT_EQ(o.validation, false);
    EXPECT_TRUE(o.window);
    // Accepted only because --window is in the line too; without it --vsync is an error.
    EXPECT_EQ(o.vsync, true);
    EXPECT_EQ(o.csvFile, "a.csv");
    EXPECT_EQ(o.screenshotFile, "b.png");
    EXPECT_TRUE(o.stats);
    EXPECT_TRUE(o.wireframe);
    EXPECT_EQ(o.runDir, "run");
    EXPECT_EQ(o.variantDir, "v");
}

// The second --hull goes from a constant back to adaptive, so the earlier 4 must leave no trace:
// the factor is 0 again. Repeating an option is no error.
TEST(BenchOptions, TheLastOfARepeatedOptionWins) {
    const ParseResult r =
        parse({"--hull", "4", "--hull", "adaptive", "--frames", "3", "--frames", "5"});
    ASSERT_EQ(r.kind, ParseResult::Kind::Run);
    EXPECT_EQ(r.options.hullFactor, 0);
    EXPECT_EQ(r.options.frames, 5);
}

TEST(BenchOptions, CameraTakesAPositionAndAngles) {
    // The five numbers are x, y, z, pitch and yaw in that order. Signs, fractions and exponents
    // are all read: 3e1 becomes 30.
    const ParseResult r = parse({"--camera", "1.5,-2,3e1,45,-90"});
    ASSERT_EQ(r.kind, ParseResult::Kind::Run) << r.error;
    const bench::CameraPlacement& c = r.options.camera;
    EXPECT_FLOAT_EQ(c.x, 1.5f);
    EXPECT_FLOAT_EQ(c.y, -2.0f);
    EXPECT_FLOAT_EQ(c.z, 30.0f);
    EXPECT_FLOAT_EQ(c.pitch, 45.0f);
    EXPECT_FLOAT_EQ(c.yaw, -90.0f);
    // An empty name tells a placement given in numbers from the named ones, "start" and
    // "overview".
    EXPECT_TRUE(c.name.empty());
}

// That "start" is where the demo's own set-up leaves the camera is checked against the demo
// itself, in AppFrameTest.TheBenchStartsWhereTheDemosSetUpLeavesTheCamera.
TEST(BenchOptions, OverviewLooksDown) {
    // A positive pitch is a downward look.
    EXPECT_GT(bench::overviewCamera().pitch, 0.0f);
}

TEST(BenchOptions, HelpStopsReading) {
    EXPECT_EQ(parse({"--help"}).kind, ParseResult::Kind::Help);
    // The unknown --bogus would be an error if it were read, so the Help result proves that
    // parsing ends at -h. The valid option before it does not get in the way.
    EXPECT_EQ(parse({"--frames", "3", "-h", "--bogus"}).kind, ParseResult::Kind::Help);
    const std::string help = bench::helpText();
    // This list is kept by hand: an option added to the parser has to be added here as well, or
    // its missing help goes unnoticed.
    for (const char* option :
         {"--frames",    "--warmup", "--size",       "--camera",     "--hull",
          "--plain",     "--gpu",    "--list-gpus",  "--validation", "--window",
          "--vsync",     "--csv",    "--screenshot", "--stats",      "--wireframe",
          "--inspector", "--watch",  "--run-dir",    "--variants",   "--help"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

// One refused command line; a single bad argument among valid ones is enough to make it an error.
struct BadLine {
    std::vector<std::string> arguments;
    std::string message; // a part of the error
};

class BenchBadOptions : public testing::TestWithParam<BadLine> {};

TEST_P(BenchBadOptions, AreRefusedWithAMessage) {
    const ParseResult r = parse(GetParam().arguments);
    ASSERT_EQ(r.kind, ParseResult::Kind::Error);
    // Looks for the message anywhere in the error, so a case can give just the part that matters,
    // and the rest of the wording may change.
    EXPECT_NE(r.error.find(GetParam().message), std::string::npos) << r.error;
}

// Each line aims at one rule, so the remaining arguments must be acceptable: "--vsync 1" comes
// with --window, to reach the complaint about the value and not the one about the missing window.
// Some values look valid to a common number parser and are still refused: "+3", "nan", and
// 99999999999, which does not fit in 32 bits. In a size the x is a separator, so "0x10" is a width
// of 0 and not a hexadecimal number. The trailing comma in "1,2,3,4," leaves an empty fifth field.
INSTANTIATE_TEST_SUITE_P(
    Lines, BenchBadOptions,
    testing::Values(BadLine{{"--bogus"}, "unknown option '--bogus'"},
                    BadLine{{"60"}, "unexpected argument '60'"},
                    BadLine{{"--frames"}, "--frames needs a value"},
                    BadLine{{"--frames", "0"}, "--frames: expected a whole number"},
                    BadLine{{"--frames", "+3"}, "--frames: expected a whole number"},
                    BadLine{{"--frames", "3.5"}, "--frames: expected a whole number"},
                    BadLine{{"--frames", ""}, "--frames: expected a whole number"},
                    BadLine{{"--frames", "99999999999"}, "--frames: expected a whole number"},
                    BadLine{{"--warmup", "-1"}, "--warmup: expected a whole number"},
                    BadLine{{"--size", "400"}, "--size: expected WIDTHxHEIGHT"},
                    BadLine{{"--size", "400x"}, "--size: expected WIDTHxHEIGHT"},
                    BadLine{{"--size", "0x10"}, "--size: expected WIDTHxHEIGHT"},
                    BadLine{{"--size", "20000x10"}, "--size: expected WIDTHxHEIGHT"},
                    BadLine{{"--size", "4x4x4"}, "--size: expected WIDTHxHEIGHT"},
                    BadLine{{"--camera", "above"}, "--camera: expected start, overview"},
                    BadLine{{"--camera", "1,2,3,4"}, "--camera: expected"},
                    BadLine{{"--camera", "1,2,3,4,5,6"}, "--camera: expected"},
                    BadLine{{"--camera", "1,2,3,4,"}, "--camera: expected"},
                    BadLine{{"--camera", "1,2,nan,4,5"}, "--camera: expected"},
                    BadLine{{"--hull", "0"}, "--hull: expected adaptive or a constant factor"},
                    BadLine{{"--hull", "65"}, "--hull: expected adaptive"},
                    BadLine{{"--hull", "fixed"}, "--hull: expected adaptive"},
                    BadLine{{"--gpu", "-1"}, "--gpu: expected an adapter index"},
                    BadLine{{"--validation", "yes"}, "--validation: expected on or off"},
                    BadLine{{"--vsync", "1", "--window"}, "--vsync: expected on or off"},
                    BadLine{{"--csv", ""}, "--csv: expected a file"},
                    BadLine{{"--stats=yes"}, "--stats takes no value"},
                    BadLine{{"--vsync", "on"}, "--vsync acts on a window's present"},
                    BadLine{{"--plain", "--hull", "1"}, "cannot be combined"},
                    BadLine{{"--inspector", "--stats"}, "cannot be combined"},
                    BadLine{{"--inspector=on"}, "--inspector takes no value"},
                    BadLine{{"--watch=on"}, "--watch takes no value"}));

TEST(BenchSpread, MedianP95AndMaxOfASeries) {
    std::vector<double> values;
    // Falling values show whether the series gets sorted: unsorted, the 95th element would be 6
    // instead of 95. The median alone would not tell, since the middle pair is the same both ways.
    for (int i = 100; i >= 1; --i) {
        values.push_back(i); // unsorted on purpose
    }
    const bench::Spread s = bench::spreadOf(values);
    // With an even count the median is the mean of the middle two, 50 and 51.
    EXPECT_DOUBLE_EQ(s.median, 50.5);
    // The p95 is a value of the series, the one at rank 0.95 * 100 = 95; interpolating between
    // neighbours would give 95.05.
    EXPECT_DOUBLE_EQ(s.p95, 95.0);
    EXPECT_DOUBLE_EQ(s.max, 100.0);
    EXPECT_DOUBLE_EQ(s.mean, 50.5);
    // 100 * 101 / 2 = 5050, and divided by 100 values that is the mean of 50.5.
    EXPECT_DOUBLE_EQ(s.total, 5050.0);
}

TEST(BenchSpread, SmallSeries) {
    const bench::Spread one = bench::spreadOf({7.0});
    EXPECT_DOUBLE_EQ(one.median, 7.0);
    EXPECT_DOUBLE_EQ(one.p95, 7.0);
    EXPECT_DOUBLE_EQ(one.max, 7.0);
    const bench::Spread three = bench::spreadOf({3.0, 1.0, 2.0});
    EXPECT_DOUBLE_EQ(three.median, 2.0);
    // The rank 0.95 * 3 = 2.85 rounds up to 3, the largest value. In a series this short p95 and
    // max are the same.
    EXPECT_DOUBLE_EQ(three.p95, 3.0);
    // An empty series has no middle or last element to read; it gives zeros.
    const bench::Spread none = bench::spreadOf({});
    EXPECT_DOUBLE_EQ(none.median, 0.0);
    EXPECT_DOUBLE_EQ(none.max, 0.0);
}

} // namespace
