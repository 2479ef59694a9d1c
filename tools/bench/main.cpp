// isles-bench: runs the demo's own scene and frame (App1, offscreen or in the real window),
// waits for every frame, and reports what the frame costs: frame times, GPU time per pass from
// timestamp queries, CPU time to record and submit, the first frame's time, and the validation
// layer's messages. The options are in Options.cpp (--help).
//
// Sections: program start, run directory and program files, adapters and environment, the demo
// under test, running frames, output files, the report, main.

#include "app/App1.h"
#include "framework/InputState.h"
#include "framework/WindowHost.h"
#include "platform/file/File.h"
#include "platform/gpu/Device.h"
#include "platform/process/Environment.h"
#include "platform/process/StandardStreams.h"
#include "platform/window/Display.h"
#include "platform/window/Win32.h"
#include "tools/bench/FrameProbe.h"
#include "tools/bench/Options.h"
#include "tools/bench/Summary.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ---- Program start ----------------------------------------------------------------------------

// Taken while the program's statics are made, before main: the first frame is timed from here.
const bench::FrameProbe::Clock::time_point kProgramStart = bench::FrameProbe::Clock::now();

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int usageError(const std::string& message) {
    std::fprintf(stderr, "isles-bench: %s\nrun 'isles-bench --help' for the options\n",
                 message.c_str());
    return kExitUsage;
}

// ---- Run directory and program files ----------------------------------------------------------

// The files the frame reads relative to the working directory.
bool isRunDirectory(const fs::path& dir) {
    std::error_code ec;
    return fs::is_regular_file(dir / "manipulation_vs.cso", ec) &&
           fs::is_directory(dir / "res", ec);
}

// The constant factors whose hull programs exist in `variants`, for the error message.
std::string builtFactors(const fs::path& variants) {
    std::string list;
    for (int factor = 1; factor <= 64; ++factor) {
        std::error_code ec;
        const fs::path file =
            variants / ("manipulation_const" + std::to_string(factor) + "_hs.cso");
        if (fs::is_regular_file(file, ec)) {
            list += (list.empty() ? "" : ", ") + std::to_string(factor);
        }
    }
    return list.empty() ? "none" : list;
}

// The program files the options choose, every one checked to exist. An error message, or
// empty with `set` filled.
std::string chooseProgramFiles(const bench::Options& options, const fs::path& variants,
                               App1::ProgramSet& set) {
    std::vector<fs::path> files;
    if (options.plain) {
        const auto plain = [&](const char* name) {
            files.push_back(variants / name);
            return files.back().wstring();
        };
        set.terrain = {.vertex = plain("plainTerrain_vs.cso"),
                       .hull = plain("plainTerrain_hs.cso"),
                       .domain = plain("plainTerrain_ds.cso"),
                       .pixel = plain("plainTerrain_ps.cso")};
        set.edgePixel = plain("plainEdges_ps.cso");
        set.brightPixel = plain("plainBright_ps.cso");
        set.bloomPixel = plain("plainBloom_ps.cso");
    } else if (options.hullFactor != 0) {
        files.push_back(variants /
                        ("manipulation_const" + std::to_string(options.hullFactor) + "_hs.cso"));
        set.terrain.hull = files.back().wstring();
    }
    for (const fs::path& file : files) {
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) {
            std::string message = "no program file " + file.string();
            if (options.hullFactor != 0) {
                message += " (constant factors built: " + builtFactors(variants) +
                           "; add one to the list in shaders/CMakeLists.txt)";
            }
            return message;
        }
    }
    return {};
}

// ---- Adapters and environment -----------------------------------------------------------------

// The adapters as the GPU layer enumerates them, with their true software flag: the override
// that reports software adapters as hardware is lifted while listing.
std::vector<gpu::AdapterDesc> listAdapters() {
    const char* allow = std::getenv("ISLES_ALLOW_SOFTWARE_ADAPTER");
    const std::string saved = allow ? allow : "";
    process::unsetVariable("ISLES_ALLOW_SOFTWARE_ADAPTER");
    std::vector<gpu::AdapterDesc> descs;
    gpu::Ref<gpu::Factory> factory;
    if (gpu::succeeded(gpu::createFactory(&factory))) {
        gpu::Ref<gpu::Adapter> adapter;
        for (std::uint32_t i = 0; factory->enumAdapters(i, &adapter) != gpu::Result::NotFound;
             ++i) {
            descs.push_back(adapter->desc());
        }
    }
    if (allow) {
        process::setVariable("ISLES_ALLOW_SOFTWARE_ADAPTER", saved);
    }
    return descs;
}

void printAdapters(const std::vector<gpu::AdapterDesc>& adapters) {
    if (adapters.empty()) {
        std::printf("no adapters\n");
    }
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        const gpu::AdapterDesc& a = adapters[i];
        std::printf("%zu: %s  (%s, vendor 0x%04x, device 0x%04x, %llu MiB device-local)\n", i,
                    a.description.c_str(),
                    gpu::has(a.flags, gpu::AdapterFlag::Software) ? "software" : "hardware",
                    a.vendorId, a.deviceId,
                    static_cast<unsigned long long>(a.dedicatedVideoMemory >> 20));
    }
}

bool anyHardware(const std::vector<gpu::AdapterDesc>& adapters) {
    for (const gpu::AdapterDesc& a : adapters) {
        if (!gpu::has(a.flags, gpu::AdapterFlag::Software)) {
            return true;
        }
    }
    return false;
}

// ---- The demo under test ----------------------------------------------------------------------

// App1 offscreen, or in the window host exactly as the program runs it.
class Demo {
  public:
    Demo(const bench::Options& options, const App1::ProgramSet& programs) {
        auto made = std::make_unique<App1>();
        app = made.get();
        app->useProgramSet(programs);
        app->watchShaders(options.watch);
        if (options.gpu) {
            app->useAdapter(*options.gpu);
        }
        const auto width = static_cast<std::int32_t>(options.width);
        const auto height = static_cast<std::int32_t>(options.height);
        if (options.window) {
            host = std::make_unique<WindowHost>(std::move(made), width, height,
                                                options.vsync.value_or(false), false);
        } else {
            offscreenApp = std::move(made);
            app->renderOffscreen();
            app->setUp(nullptr, nullptr, width, height, &input, false, false);
        }
    }
    Demo(const Demo&) = delete;
    Demo& operator=(const Demo&) = delete;

    App1& get() const { return *app; }

    // Takes the window's waiting messages (outside the measured time); false once the window
    // has been closed.
    bool takeMessages() {
        if (!host) {
            return true;
        }
        win::MSG msg{};
        while (win::PeekMessageW(&msg, nullptr, 0, 0, win::PM_REMOVE) != win::FALSE) {
            win::TranslateMessage(&msg);
            win::DispatchMessageW(&msg);
            if (msg.message == win::WM_QUIT) {
                closed = true;
            }
        }
        return !closed;
    }
    // One frame step, as the host's loop runs it; false when the frame ended the program.
    bool step() { return host ? host->stepApplication() : app->runFrame(); }

  private:
    InputState input; // no keys held: the camera stays where it is put
    std::unique_ptr<App1> offscreenApp;
    std::unique_ptr<WindowHost> host; // owns the application in window mode
    App1* app = nullptr;
    bool closed = false;
};

void placeCamera(App1& app, const bench::CameraPlacement& placement) {
    FreeLookController* camera = app.getCamera();
    camera->setPosition(placement.x, placement.y, placement.z);
    camera->setAngles(placement.pitch, placement.yaw, 0.0f);
    camera->rebuildView();
}

// ---- Running frames ---------------------------------------------------------------------------

struct Run {
    std::vector<bench::FrameSample> frames; // measured frames only
    double firstSubmittedMs = -1.0;         // program start to the first frame submitted
    double firstFinishedMs = -1.0;          // ... and finished on the GPU
    std::string stoppedBecause;             // empty when every frame asked for ran
};

Run runFrames(Demo& demo, bench::FrameProbe& probe, int warmup, int measured) {
    Run run;
    for (int i = 0; i < warmup + measured; ++i) {
        if (!demo.takeMessages()) {
            run.stoppedBecause = "the window was closed";
            break;
        }
        probe.start();
        const bool going = demo.step();
        const std::optional<bench::FrameSample> sample = probe.finish();
        if (i == 0 && sample) {
            using Ms = std::chrono::duration<double, std::milli>;
            run.firstSubmittedMs = Ms(probe.submittedAt() - kProgramStart).count();
            run.firstFinishedMs =
                run.firstSubmittedMs + sample->wallMs - sample->cpuMs; // finished after submit
        }
        if (!going) {
            run.stoppedBecause = "the frame step ended the program (Escape)";
            break;
        }
        if (!sample) {
            run.stoppedBecause = "frame " + std::to_string(i + 1) + " gave no query results";
            break;
        }
        if (i >= warmup) {
            run.frames.push_back(*sample);
        }
    }
    return run;
}

// ---- Output files -----------------------------------------------------------------------------

// The output files the command line names, absolute: names are taken relative to where the
// bench was started, not the run directory. Empty paths: no such output.
struct Outputs {
    fs::path csv;
    fs::path screenshot;
};

Outputs outputsOf(const bench::Options& options) {
    const auto absolute = [](const std::string& name) {
        return name.empty() ? fs::path() : fs::absolute(name);
    };
    return {.csv = absolute(options.csvFile), .screenshot = absolute(options.screenshotFile)};
}

// Whether the outputs can be written, checked before the first frame so that a bad name is not
// found only after hours of frames: an error message naming the option, or empty.
std::string checkOutputs(const Outputs& outputs) {
    for (const auto& [option, file] :
         {std::pair{"--csv", outputs.csv}, std::pair{"--screenshot", outputs.screenshot}}) {
        if (file.empty()) {
            continue;
        }
        if (const file::Outcome outcome = file::checkWritable(file.string()); !outcome.ok()) {
            return option + (" " + file::explain(file.string(), outcome));
        }
    }
    return {};
}

bool writeCsv(const fs::path& file, const std::vector<bench::FrameSample>& frames,
              std::string& error) {
    std::ostringstream out;
    out << "frame,cpu_ms";
    for (const std::string_view pass : bench::kPassNames) {
        out << ",gpu_" << pass << "_ms";
    }
    out << ",wall_ms\n";
    char line[64];
    for (std::size_t i = 0; i < frames.size(); ++i) {
        out << i + 1;
        std::snprintf(line, sizeof line, ",%.3f", frames[i].cpuMs);
        out << line;
        for (double ms : frames[i].gpuMs) {
            std::snprintf(line, sizeof line, ",%.3f", ms);
            out << line;
        }
        std::snprintf(line, sizeof line, ",%.3f\n", frames[i].wallMs);
        out << line;
    }
    const std::string text = out.str();
    const file::Outcome written = file::writeWhole(
        file.string(), {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    error = written.ok() ? std::string() : file::explain(file.string(), written);
    return written.ok();
}

bool writeScreenshot(App1& app, const fs::path& file, std::string& error) {
    return app.getRenderDevice()->saveBackBuffer(file.string(), error);
}

// Writes the outputs the command line asked for; false, with a message, if one failed.
bool writeOutputs(App1& app, const bench::Options& options, const Outputs& outputs,
                  const Run& run) {
    bool ok = true;
    std::string error;
    if (!outputs.csv.empty()) {
        if (writeCsv(outputs.csv, run.frames, error)) {
            std::printf("csv: %s\n", outputs.csv.string().c_str());
        } else {
            std::fprintf(stderr, "isles-bench: --csv %s\n", error.c_str());
            ok = false;
        }
    }
    if (!outputs.screenshot.empty()) {
        if (writeScreenshot(app, outputs.screenshot, error)) {
            std::printf("screenshot: %s (%ux%u)\n", outputs.screenshot.string().c_str(),
                        options.width, options.height);
        } else {
            std::fprintf(stderr, "isles-bench: screenshot: %s\n", error.c_str());
            ok = false;
        }
    }
    return ok;
}

// ---- The report -------------------------------------------------------------------------------

std::string describeCamera(const bench::CameraPlacement& c) {
    char text[160];
    std::snprintf(text, sizeof text, "%s%s(%g, %g, %g), pitch %g, yaw %g", c.name.c_str(),
                  c.name.empty() ? "" : " ", c.x, c.y, c.z, c.pitch, c.yaw);
    return text;
}

std::string describePrograms(const bench::Options& o) {
    if (o.plain) {
        return "plain programs (factor 1)";
    }
    return o.hullFactor == 0 ? "demo programs, adaptive hull"
                             : "demo programs, hull factor " + std::to_string(o.hullFactor);
}

void printStatistics(const bench::FrameSample& last) {
    std::printf("pipeline statistics, last frame:\n");
    std::printf("  %-10s %12s %12s %14s %12s %14s\n", "pass", "vertices", "hull patches",
                "domain inv.", "primitives", "pixel inv.");
    for (std::size_t i = 0; i < bench::kPassCount; ++i) {
        const gpu::QueryDataPipelineStatistics& s = last.statistics[i];
        const std::string_view name = bench::kPassNames[i];
        std::printf("  %-10.*s %12llu %12llu %14llu %12llu %14llu\n", static_cast<int>(name.size()),
                    name.data(), static_cast<unsigned long long>(s.vsInvocations),
                    static_cast<unsigned long long>(s.hsInvocations),
                    static_cast<unsigned long long>(s.dsInvocations),
                    static_cast<unsigned long long>(s.cInvocations),
                    static_cast<unsigned long long>(s.psInvocations));
    }
}

void printReport(const bench::Options& o, const Run& run, int measured) {
    std::vector<double> wall;
    std::vector<double> cpu;
    std::vector<double> recording;
    std::vector<double> processCpu;
    std::array<std::vector<double>, bench::kPassCount> passes;
    for (const bench::FrameSample& f : run.frames) {
        wall.push_back(f.wallMs);
        cpu.push_back(f.cpuMs);
        recording.push_back(f.recordMs);
        processCpu.push_back(f.processCpuMs);
        for (std::size_t i = 0; i < bench::kPassCount; ++i) {
            passes[i].push_back(f.gpuMs[i]);
        }
    }
    const bench::Spread frame = bench::spreadOf(wall);
    const bench::Spread record = bench::spreadOf(cpu);

    std::printf("frames: %zu measured of %d asked, after %d warm-up; each waited for\n",
                run.frames.size(), measured, o.warmup);
    std::printf("frame time: median %.1f ms, p95 %.1f ms, max %.1f ms; %.2f frames/s\n",
                frame.median, frame.p95, frame.max,
                frame.total > 0.0 ? 1000.0 * static_cast<double>(wall.size()) / frame.total : 0.0);
    std::printf("GPU ms per pass (median):");
    double sum = 0.0;
    for (std::size_t i = 0; i < bench::kPassCount; ++i) {
        const double median = bench::spreadOf(passes[i]).median;
        sum += median;
        const std::string_view name = bench::kPassNames[i];
        std::printf("%s %.*s %.2f", i == 0 ? "" : ",", static_cast<int>(name.size()), name.data(),
                    median);
    }
    std::printf("; sum %.2f\n", sum);
    // In a window the submit is the present, which may wait for the GPU or the display.
    std::printf("CPU ms to record and submit: median %.3f, max %.3f (recording alone: median "
                "%.3f)\n",
                record.median, record.max, bench::spreadOf(recording).median);
    std::printf("process CPU ms per frame, all threads: median %.1f\n",
                bench::spreadOf(processCpu).median);
    if (run.firstSubmittedMs >= 0.0) {
        std::printf("first frame: submitted %.0f ms after program start, finished %.0f ms\n",
                    run.firstSubmittedMs, run.firstFinishedMs);
    }
    if (o.stats && !run.frames.empty()) {
        printStatistics(run.frames.back());
    }
}

} // namespace

// ---- Main -------------------------------------------------------------------------------------

// Sets the environment the GPU layer reads when the device is made, and answers the adapter
// options; an exit status where the bench ends here.
std::optional<int> prepareEnvironment(const bench::Options& options) {
    if (options.validation) {
        process::setVariable("ISLES_VALIDATION", *options.validation ? "1" : "0");
    }
    // A failure is reported on stderr, never waits.
    process::setVariable("ISLES_NO_DIALOGS", "1", false);
    const std::vector<gpu::AdapterDesc> adapters = listAdapters();
    if (options.listGpus) {
        printAdapters(adapters);
        return EXIT_SUCCESS;
    }
    if (options.gpu && *options.gpu >= adapters.size()) {
        return usageError("--gpu " + std::to_string(*options.gpu) + ": there are " +
                          std::to_string(adapters.size()) + " adapter(s); see --list-gpus");
    }
    if (!options.gpu && !anyHardware(adapters)) {
        process::setVariable("ISLES_ALLOW_SOFTWARE_ADAPTER", "1");
    }
    if (const std::string missing = win::missingDisplay(); options.window && !missing.empty()) {
        // Said here: without a display the window layer's own failure names only the device.
        std::fprintf(stderr, "isles-bench: --window needs a display (%s)\n", missing.c_str());
        return kExitFailed;
    }
    return std::nullopt;
}

// What is measured, on which device, before the first frame.
void printRunHeader(const bench::Options& options, App1& app) {
    gpu::Device* device = app.getRenderDevice()->getDevice();
    // Now rather than at the first frame step, which is measured.
    app.startShaderReload();
    std::printf("device: %s; validation %s\n", device->adapterName().c_str(),
                device->validationEnabled() ? "on" : "off");
    std::printf(
        "run: %s %ux%u%s, camera %s, %s%s%s%s\n", options.window ? "window" : "offscreen",
        options.width, options.height,
        options.window ? (options.vsync.value_or(false) ? ", vsync on" : ", vsync off") : "",
        describeCamera(options.camera).c_str(), describePrograms(options).c_str(),
        options.wireframe ? ", wireframe" : "", options.inspector ? ", inspector shown" : "",
        app.isWatchingShaders() ? ", shaders watched" : "");
    std::fflush(stdout);
}

int main(int argc, char** argv) {
    // Before anything opens a file or a connection, which would otherwise take the number of a
    // closed standard stream and receive what is written to it.
    process::ensureStandardStreams();
    const bench::ParseResult parsed = bench::parseOptions({argv + 1, argv + argc});
    if (parsed.kind == bench::ParseResult::Kind::Help) {
        std::fputs(bench::helpText().c_str(), stdout);
        return EXIT_SUCCESS;
    }
    if (parsed.kind == bench::ParseResult::Kind::Error) {
        return usageError(parsed.error);
    }
    const bench::Options& options = parsed.options;

    const Outputs outputs = outputsOf(options);
    if (const std::string message = checkOutputs(outputs); !message.empty()) {
        return usageError(message);
    }
    const fs::path runDir = fs::absolute(options.runDir.empty() ? "." : options.runDir);
    if (!isRunDirectory(runDir)) {
        return usageError(runDir.string() +
                          " is not a run directory (no manipulation_vs.cso and res/); run the "
                          "bench in build/<preset>/run or give --run-dir");
    }
    const fs::path variants = options.variantDir.empty()
                                  ? (runDir / ".." / "shader-variants").lexically_normal()
                                  : fs::absolute(options.variantDir);
    App1::ProgramSet programs;
    if (const std::string message = chooseProgramFiles(options, variants, programs);
        !message.empty()) {
        return usageError(message);
    }

    if (const std::optional<int> status = prepareEnvironment(options)) {
        return *status;
    }
    fs::current_path(runDir);

    // Set-up failures end the process inside App1 (exit status 1, message on stderr).
    Demo demo(options, programs);
    App1& app = demo.get();
    gpu::Device* device = app.getRenderDevice()->getDevice();
    gpu::DeviceContext* context = app.getRenderDevice()->getDeviceContext();
    if (options.validation.value_or(true) && !device->validationEnabled()) {
        std::fprintf(stderr, "isles-bench: the validation layer is not available%s\n",
                     options.validation ? "" : " (measuring without it)");
        if (options.validation) {
            return kExitFailed;
        }
    }
    placeCamera(app, options.camera);
    app.setWireframeOn(options.wireframe);
    app.getInspector()->setShown(options.inspector);

    printRunHeader(options, app);

    bench::FrameProbe probe(device, context, options.stats);
    if (!probe.ready()) {
        std::fprintf(stderr, "isles-bench: the device cannot make the bench's queries\n");
        return kExitFailed;
    }
    app.setFrameObserver([&probe](App1::FrameStep step) { probe.onStep(step); });
    const Run run = runFrames(demo, probe, options.warmup, options.frames);
    app.setFrameObserver({});

    bool ok = run.stoppedBecause.empty();
    if (!ok) {
        std::fprintf(stderr, "isles-bench: stopped early: %s\n", run.stoppedBecause.c_str());
    }
    printReport(options, run, options.frames);

    ok = writeOutputs(app, options, outputs, run) && ok;

    const std::uint64_t messages = device->validationMessageCount();
    const std::uint64_t refused = context->errorCount();
    std::printf("validation messages: %llu; refused calls: %llu\n",
                static_cast<unsigned long long>(messages),
                static_cast<unsigned long long>(refused));
    return ok && messages == 0 && refused == 0 ? EXIT_SUCCESS : kExitFailed;
}
