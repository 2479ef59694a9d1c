#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

class BaseApplication;

// How a program built on the framework starts, so that every application runs the same two
// ways:
//
//   <program> [options]                            a window until Escape or closing it
//   <program> --frames N --screenshot FILE         N frames offscreen, the last one as a PNG
//
// Headless runs draw with the validation layer on, synchronization checks included, and end
// with status 1 and the count when the layer said anything, so a test or a CI run sees every
// mistake the application makes. A usage error ends with status 2 and a line saying why.
class ApplicationRunner {
  public:
    struct Settings {
        const char* program = "isles"; // the name in usage and error lines
        std::int32_t width = 1200;     // the window's outer size, or the offscreen size
        std::int32_t height = 675;
        bool vsync = true;
    };

    // The options as the program got them (argv without argv[0] and without the arguments the
    // program took for itself), parsed; nothing runs yet.
    ApplicationRunner(Settings settings, std::span<char* const> options);

    // Runs the application as the options say and returns the program's exit status.
    int run(std::unique_ptr<BaseApplication> application);

  private:
    int runWindow(std::unique_ptr<BaseApplication> application);
    int runHeadless(BaseApplication& application);
    bool writeScreenshot(BaseApplication& application);
    int usageError(const std::string& why) const;

    Settings settings;      // size, vsync and name
    std::string error;      // what was wrong with the options; empty when they parsed
    bool help = false;      // --help: print the options and end with status 0
    int frames = 0;         // --frames: headless frame count; 0 runs a window
    std::string screenshot; // --screenshot: where the last headless frame goes
};
