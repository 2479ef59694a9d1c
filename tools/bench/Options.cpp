/*
 * Turns the command line into an Options value, or into a request for help or a one-line error.
 * parseOptions() looks up each name in two tables: flags, which set a bool through a member
 * pointer, and valued options, whose readers check the text and store it. A reader reports through
 * its returned string, where empty means success. Options that exclude one another are checked
 * after the whole line is read, so their order does not matter. Nothing here touches files or
 * devices; those checks belong to the caller.
 */
#include "tools/bench/Options.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <sstream>

namespace bench {

// Also the default of Options::camera, so a change here moves the camera of a run without
// --camera.
CameraPlacement startCamera() {
    return {.x = 0.0f, .y = 0.0f, .z = -10.0f, .pitch = 0.0f, .yaw = 0.0f, .name = "start"};
}

// Straight down from above the middle of the three islands, turned so that the corner with no
// island lies under the GUI's window (top left); high enough to hold all three, low enough that
// the tops stay inside the far plane (200).
CameraPlacement overviewCamera() {
    // With pitch 90 the view depth is the height difference: from y = 188, a far plane at 200
    // reaches down to y = -12.
    return {
        .x = 104.0f, .y = 188.0f, .z = 120.0f, .pitch = 90.0f, .yaw = 90.0f, .name = "overview"};
}

namespace {

// Whole numbers only: no sign, no spaces, no suffix.
std::optional<long long> wholeNumber(const std::string& text) {
    // from_chars does accept a leading minus, so "-5" comes back as -5 and it is the callers'
    // lower bounds that refuse it.
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Parsing stops at the first character that does not fit: "12x" leaves ptr at the x, short of
    // end, and is refused. A number too large for long long sets ec.
    if (text.empty() || text[0] == '+' || ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

std::optional<float> finiteNumber(const std::string& text) {
    float value = 0.0f;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars also reads "inf" and "nan", which would parse without error, hence the isfinite
    // test.
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<bool> onOff(const std::string& text) {
    if (text == "on") {
        return true;
    }
    if (text == "off") {
        return false;
    }
    return std::nullopt;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) {
        parts.push_back(part);
    }
    // getline gives no part after a closing separator, so "1,2," would look like two parts. The
    // empty one added here makes it three, and the callers' counts and number checks then refuse
    // the stray separator. An empty text gives no parts.
    if (!text.empty() && text.back() == separator) {
        parts.emplace_back();
    }
    return parts;
}

// These limits are tested on the long long before it is narrowed, so the casts to int and uint32_t
// below cannot lose digits.
constexpr long long kMaxFrames = 1000000;
constexpr long long kMaxSide = 16384;
constexpr long long kMaxHullFactor = 64;

// Each option's reader: a message when the value is bad, empty when it was taken.
using ValueReader = std::function<std::string(Options&, const std::string&)>;

// The least value is 1 for --frames and 0 for --warmup, so a run may skip the warm-up but measures
// at least one frame. On a bad value the field keeps what it had.
std::string readCount(int& field, long long least, const std::string& value) {
    const auto n = wholeNumber(value);
    if (!n || *n < least || *n > kMaxFrames) {
        return "expected a whole number from " + std::to_string(least) + " to " +
               std::to_string(kMaxFrames) + ", got '" + value + "'";
    }
    field = static_cast<int>(*n);
    return {};
}

std::string readSize(Options& o, const std::string& value) {
    const auto parts = split(value, 'x');
    // Unless there are exactly two parts, both numbers stay empty and one test below covers every
    // bad form: "800x600x2" has three parts, "800x" has an empty second one.
    const auto w = parts.size() == 2 ? wholeNumber(parts[0]) : std::nullopt;
    const auto h = parts.size() == 2 ? wholeNumber(parts[1]) : std::nullopt;
    if (!w || !h || *w < 1 || *h < 1 || *w > kMaxSide || *h > kMaxSide) {
        return "expected WIDTHxHEIGHT in pixels (1 to " + std::to_string(kMaxSide) +
               " each), got '" + value + "'";
    }
    o.width = static_cast<std::uint32_t>(*w);
    o.height = static_cast<std::uint32_t>(*h);
    return {};
}

std::string readCamera(Options& o, const std::string& value) {
    if (value == "start") {
        o.camera = startCamera();
        return {};
    }
    if (value == "overview") {
        o.camera = overviewCamera();
        return {};
    }
    const auto parts = split(value, ',');
    std::vector<float> numbers;
    // Parts that are not numbers are dropped here and found by the counts below: "1,2,x,4,5" has
    // five parts but four numbers, while "1,2,3,4,5,x" has five numbers but six parts. Both counts
    // must be 5.
    for (const std::string& part : parts) {
        if (const auto number = finiteNumber(part)) {
            numbers.push_back(*number);
        }
    }
    if (parts.size() != 5 || numbers.size() != 5) {
        return "expected start, overview or X,Y,Z,PITCH,YAW (five numbers), got '" + value + "'";
    }
    // The empty name marks a placement given by numbers.
    o.camera = {.x = numbers[0],
                .y = numbers[1],
                .z = numbers[2],
                .pitch = numbers[3],
                .yaw = numbers[4],
                .name = {}};
    return {};
}

// Adaptive is stored as 0, so a typed "0" is refused rather than taken as another spelling of it.
std::string readHull(Options& o, const std::string& value) {
    if (value == "adaptive") {
        o.hullFactor = 0;
        return {};
    }
    const auto n = wholeNumber(value);
    if (!n || *n < 1 || *n > kMaxHullFactor) {
        return "expected adaptive or a constant factor from 1 to " +
               std::to_string(kMaxHullFactor) + ", got '" + value + "'";
    }
    o.hullFactor = static_cast<int>(*n);
    return {};
}

// The field stays empty unless the option is given, which lets later code tell an explicit "off"
// from no choice at all.
std::string readOnOff(std::optional<bool>& field, const std::string& value) {
    const auto flag = onOff(value);
    if (!flag) {
        return "expected on or off, got '" + value + "'";
    }
    field = flag;
    return {};
}

std::string readPath(std::string& field, const std::string& value) {
    // An empty name, as in "--csv=", would be stored as the value that means the option was not
    // given, so it is an error instead.
    if (value.empty()) {
        return "expected a file or directory name";
    }
    field = value;
    return {};
}

// The table is built on the first call and returned by reference. parseOptions() compares an
// iterator from one call with end() from another, which is valid because both belong to this same
// map.
const std::map<std::string, ValueReader>& valueOptions() {
    static const std::map<std::string, ValueReader> options = {
        {"--frames", [](Options& o, const std::string& v) { return readCount(o.frames, 1, v); }},
        {"--warmup", [](Options& o, const std::string& v) { return readCount(o.warmup, 0, v); }},
        {"--size", readSize},
        {"--camera", readCamera},
        {"--hull", readHull},
        {"--gpu",
         [](Options& o, const std::string& v) -> std::string {
             const auto n = wholeNumber(v);
             // This checks the form and range; whether the machine has such an adapter is decided
             // later, once the adapters are listed.
             if (!n || *n < 0 || *n > 255) {
                 return "expected an adapter index (see --list-gpus), got '" + v + "'";
             }
             o.gpu = static_cast<std::uint32_t>(*n);
             return {};
         }},
        {"--validation",
         [](Options& o, const std::string& v) { return readOnOff(o.validation, v); }},
        {"--vsync", [](Options& o, const std::string& v) { return readOnOff(o.vsync, v); }},
        {"--csv", [](Options& o, const std::string& v) { return readPath(o.csvFile, v); }},
        {"--screenshot",
         [](Options& o, const std::string& v) { return readPath(o.screenshotFile, v); }},
        {"--run-dir", [](Options& o, const std::string& v) { return readPath(o.runDir, v); }},
        {"--variants", [](Options& o, const std::string& v) { return readPath(o.variantDir, v); }},
    };
    return options;
}

// A new switch needs a bool member in Options and an entry here; the parser itself stays
// unchanged.
const std::map<std::string, bool Options::*>& flagOptions() {
    static const std::map<std::string, bool Options::*> flags = {
        {"--plain", &Options::plain},         {"--list-gpus", &Options::listGpus},
        {"--window", &Options::window},       {"--stats", &Options::stats},
        {"--wireframe", &Options::wireframe}, {"--inspector", &Options::inspector},
        {"--watch", &Options::watch},
    };
    return flags;
}

ParseResult failure(std::string message) {
    ParseResult result;
    result.kind = ParseResult::Kind::Error;
    result.error = std::move(message);
    return result;
}

// Options that are each fine alone but not together.
std::string conflicts(const Options& o) {
    // "--hull adaptive" leaves the factor at 0 and so passes together with --plain.
    if (o.plain && o.hullFactor != 0) {
        return "--hull and --plain cannot be combined: the plain set has its own hull (factor 1)";
    }
    if (o.inspector && o.stats) {
        return "--inspector and --stats cannot be combined: the inspector counts each pass's work "
               "with queries of its own";
    }
    // Tests whether --vsync was given, not its value, so "--vsync off" without --window is refused
    // too.
    if (o.vsync && !o.window) {
        return "--vsync acts on a window's present; add --window";
    }
    return {};
}

} // namespace

// Stops at the first error. A failure carries default options, not those read so far.
ParseResult parseOptions(const std::vector<std::string>& arguments) {
    ParseResult result;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Help ends the parse at once: what follows it is not checked, but an error before it is
        // reported first.
        if (argument == "--help" || argument == "-h") {
            result.kind = ParseResult::Kind::Help;
            return result;
        }
        const std::size_t equals = argument.find('=');
        // Without an equals sign, find gives npos and substr takes the whole argument as the name.
        const std::string name = argument.substr(0, equals);
        if (const auto flag = flagOptions().find(name); flag != flagOptions().end()) {
            if (equals != std::string::npos) {
                return failure(name + " takes no value");
            }
            result.options.*(flag->second) = true;
            continue;
        }
        const auto option = valueOptions().find(name);
        if (option == valueOptions().end()) {
            return failure(argument.rfind("-", 0) == 0 ? "unknown option '" + argument + "'"
                                                       : "unexpected argument '" + argument + "'");
        }
        std::string value;
        if (equals != std::string::npos) {
            // Splits at the first equals sign, so "--csv=a=b" names the file "a=b".
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            // The next argument is taken whatever it starts with, which lets "--camera
            // -5,2,3,0,90" work. Advancing i keeps it from being read again as an option.
            value = arguments[++i];
        } else {
            return failure(name + " needs a value");
        }
        if (const std::string message = option->second(result.options, value); !message.empty()) {
            return failure(name + ": " + message);
        }
    }
    if (const std::string message = conflicts(result.options); !message.empty()) {
        return failure(message);
    }
    return result;
}

// The defaults and limits in this text are typed by hand. Change them together with the initial
// values in Options and the tables above.
std::string helpText() {
    return R"(isles-bench: runs the demo's own scene and frame (App1) and measures it.

Usage: isles-bench [options]      (run it in the run directory, or give --run-dir)

Every measured frame is waited for on the GPU, so its wall time is its whole cost.

Frames and scene
  --frames N              measured frames (default 60)
  --warmup N              frames run before measuring, not counted (default 2)
  --size WxH              back-buffer size in pixels (default 1200x675)
  --camera start|overview|X,Y,Z,PITCH,YAW
                          start: (0,0,-10) looking along +z (default); overview: straight
                          down on all three islands from (104,188,120), yaw 90; or a position
                          and pitch/yaw in degrees (pitch 90 looks straight down)
  --hull adaptive|N       the terrain's hull program: the demo's adaptive one (default) or
                          the one built with constant factor N (shader-variants directory)
  --plain                 the plain program set: the same frame with minimal programs (one
                          height sample, one texture sample and one light, factor 1, simple
                          post passes), the floor of this frame on this machine
  --wireframe             the islands drawn as lines (the GUI's "Wireframe mode")
  --inspector             the "Frame" window shown over the frame, as F1 shows it in the
                          demo (its graph, pass times and counts, camera, reload states)
  --watch                 watch the shader sources as the demo does (ISLES_SHADER_SOURCE
                          applies) and take finished compiles at each frame; without it the
                          bench watches nothing

Device
  --gpu N                 use adapter N (see --list-gpus); default: the framework's choice,
                          or the software adapter when there is no other
  --list-gpus             list the adapters and stop
  --validation on|off     the Khronos validation layer (default: on when installed, or as
                          ISLES_VALIDATION says); on fails the run when it is not installed
  --window                draw in the real window instead of offscreen (needs a display)
  --vsync on|off          with --window: present waits for vertical blank (default off)

Output
  --csv FILE              per frame: frame, CPU ms to record and submit, GPU ms per pass
                          (a gpu_<pass>_ms column each, in frame order), wall ms
  --screenshot FILE       the last frame as PNG
  --stats                 pipeline statistics per pass (last frame): vertices, hull patches,
                          domain and pixel invocations, primitives
  --run-dir DIR           the run directory (.cso files and res/; default: here)
  --variants DIR          the shader-variants directory (default: <run dir>/../shader-variants)
  --help                  this text

Prints the device, frame times (median, p95, max), frames per second, GPU ms per pass
(timestamp queries), CPU ms to record and submit, the first frame's time from program start,
and the validation-message count. Exit status: 0; 1 when a validation message or refused call
appeared or the run failed; 2 for a bad command line.
)";
}

} // namespace bench
