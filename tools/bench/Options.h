#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace bench {

// Where the camera stands: a named place or a position with pitch and yaw in degrees.
struct CameraPlacement {
    float x = 0.0f;
    float y = 0.0f;
    float z = -10.0f;
    float pitch = 0.0f; // degrees, positive looks down
    float yaw = 0.0f;   // degrees, 0 looks along +z
    std::string name;   // "start", "overview", or empty for a given position
};

// The camera the demo starts with, and one that shows all three islands from above.
CameraPlacement startCamera();
CameraPlacement overviewCamera();

// Everything the command line chooses. Defaults are the values a bare run uses.
struct Options {
    int frames = 60;                        // measured frames
    int warmup = 2;                         // frames run first and not measured
    std::uint32_t width = 1200;             // back-buffer size
    std::uint32_t height = 675;             //
    CameraPlacement camera = startCamera(); //
    int hullFactor = 0;                     // 0: the adaptive hull; else a constant factor
    bool plain = false;                     // the plain program set
    std::optional<std::uint32_t> gpu;       // adapter index; none: the framework's choice
    bool listGpus = false;                  // list the adapters and stop
    std::optional<bool> validation;         // none: as ISLES_VALIDATION says (on by default)
    std::optional<bool> vsync;              // window mode only
    bool window = false;                    // the real window instead of offscreen
    std::string csvFile;                    // empty: no CSV
    std::string screenshotFile;             // empty: no PNG
    bool stats = false;                     // pipeline statistics per pass
    bool wireframe = false;                 // the islands as lines (the GUI's switch)
    bool inspector = false;                 // the "Frame" window shown (F1 in the demo)
    bool watch = false;                     // the shader watcher running, as in the demo
    std::string runDir;                     // empty: the working directory
    std::string variantDir;                 // empty: <run dir>/../shader-variants
};

// What the command line asks for: a run, the help text, or nothing (with an error message).
struct ParseResult {
    enum class Kind { Run, Help, Error };
    Kind kind = Kind::Run;
    Options options;
    std::string error; // for Kind::Error: one line, without the program name
};

// Reads `--name value` and `--name=value` forms; the last of a repeated option wins.
ParseResult parseOptions(const std::vector<std::string>& arguments);

// The --help text.
std::string helpText();

} // namespace bench
