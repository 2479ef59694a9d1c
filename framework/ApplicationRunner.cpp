#include "framework/ApplicationRunner.h"

#include "framework/BaseApplication.h"
#include "framework/InputState.h"
#include "framework/WindowHost.h"
#include "platform/gpu/Device.h"
#include "platform/process/Environment.h"
#include "platform/process/StandardStreams.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// Far more than a test or a capture needs; a typo of many digits is refused, not run for days.
constexpr int kMostFrames = 100000;

std::optional<int> parseCount(std::string_view text) {
    int value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failure != std::errc() || end != text.data() + text.size() || value < 1 ||
        value > kMostFrames) {
        return std::nullopt;
    }
    return value;
}

} // namespace

ApplicationRunner::ApplicationRunner(Settings runSettings, std::span<char* const> options)
    : settings(runSettings) {
    for (std::size_t i = 0; i < options.size() && error.empty(); ++i) {
        const std::string_view option = options[i];
        const bool hasValue = i + 1 < options.size();
        if (option == "--help" || option == "-h") {
            help = true;
        } else if (option == "--frames" && hasValue) {
            const std::optional<int> count = parseCount(options[++i]);
            frames = count.value_or(0);
            if (!count) {
                error = "--frames " + std::string(options[i]) + ": expected a count from 1 to " +
                        std::to_string(kMostFrames);
            }
        } else if (option == "--screenshot" && hasValue) {
            screenshot = options[++i];
        } else if (option == "--frames" || option == "--screenshot") {
            error = std::string(option) + " needs a value";
        } else {
            error = "unknown option '" + std::string(option) + "'";
        }
    }
    if (error.empty() && !screenshot.empty() && frames == 0) {
        error = "--screenshot needs --frames: the picture is of a headless run";
    }
}

int ApplicationRunner::usageError(const std::string& why) const {
    std::fprintf(stderr, "%s: %s\nrun '%s --help' for the options\n", settings.program, why.c_str(),
                 settings.program);
    return kExitUsage;
}

int ApplicationRunner::run(std::unique_ptr<BaseApplication> application) {
    // Before anything opens a file or a connection: a closed standard error would otherwise be
    // taken by the window system's connection, and messages written into it.
    process::ensureStandardStreams();
    if (!error.empty()) {
        return usageError(error);
    }
    if (help) {
        std::printf("usage: %s [--frames N [--screenshot FILE]]\n"
                    "  without options: a window; Escape or closing it ends the program\n"
                    "  --frames N         draw N frames offscreen (no window) with the validation\n"
                    "                     layer on, then end: status 1 if it said anything\n"
                    "  --screenshot FILE  write the last of those frames as a PNG\n",
                    settings.program);
        return EXIT_SUCCESS;
    }
    if (frames == 0) {
        return runWindow(std::move(application));
    }
    return runHeadless(*application);
}

int ApplicationRunner::runWindow(std::unique_ptr<BaseApplication> application) {
    auto host = std::make_unique<WindowHost>(std::move(application), settings.width,
                                             settings.height, settings.vsync, false);
    host->runLoop();
    // The application goes first, then the window and its class.
    host.reset();
    return EXIT_SUCCESS;
}

int ApplicationRunner::runHeadless(BaseApplication& application) {
    // Every access checked, failures said on stderr rather than in a box nobody can close, and
    // a software adapter taken as it is: a headless run is a test's or a capture's.
    process::setVariable("ISLES_VALIDATION", "sync");
    process::setVariable("ISLES_NO_DIALOGS", "1");
    process::setVariable("ISLES_ALLOW_SOFTWARE_ADAPTER", "1");
    InputState input; // no keys held: the camera stays where the application put it
    application.renderOffscreen();
    application.setUp(nullptr, nullptr, settings.width, settings.height, &input, false, false);
    int drawn = 0;
    while (drawn < frames && application.runFrame()) {
        input.frameStepDone();
        ++drawn;
    }
    const bool pictureWritten = screenshot.empty() || writeScreenshot(application);
    const gpu::Device* device = application.getRenderDevice()->getDevice();
    if (!device->validationEnabled()) {
        std::fprintf(stderr, "%s: the validation layer is not available: frames not checked\n",
                     settings.program);
    }
    const std::uint64_t messages = device->validationMessageCount();
    std::printf("frames: %d; validation messages: %llu\n", drawn,
                static_cast<unsigned long long>(messages));
    return pictureWritten && messages == 0 ? EXIT_SUCCESS : kExitFailed;
}

bool ApplicationRunner::writeScreenshot(BaseApplication& application) {
    std::string why;
    if (!application.getRenderDevice()->saveBackBuffer(screenshot, why)) {
        std::fprintf(stderr, "%s: --screenshot %s\n", settings.program, why.c_str());
        return false;
    }
    std::printf("screenshot: %s\n", screenshot.c_str());
    return true;
}
