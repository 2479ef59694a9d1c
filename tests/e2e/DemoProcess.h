#pragma once
// The real demo program, run as a user runs it: from a run directory, in a window on the X
// server of the test, driven by real X input (xdotool), watched through screenshots of its
// window (ImageMagick's import) and its stderr.

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// A copy of the build's run directory made of links to its files (program, compiled programs,
// textures), so a test can leave a file out without touching the build.
class RunDirectory {
  public:
    // Links everything of `source` except the relative paths in `leaveOut`.
    RunDirectory(const std::filesystem::path& source, const std::filesystem::path& where,
                 const std::vector<std::string>& leaveOut = {});
    const std::filesystem::path& path() const { return dir; }
    // Replaces a file (or link) with one holding `bytes`.
    void write(const std::string& relative, const std::vector<std::uint8_t>& bytes) const;
    // The bytes of a file of the source directory.
    std::vector<std::uint8_t> sourceBytes(const std::string& relative) const;
    void rename(const std::string& from, const std::string& to) const;
    void remove(const std::string& relative) const;

  private:
    std::filesystem::path source;
    std::filesystem::path dir;
};

// A window's pixels, top row first, RGB.
struct Screenshot {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;

    std::array<int, 3> pixel(std::uint32_t x, std::uint32_t y) const;
    // How many pixels of the rectangle satisfy `test`.
    template <typename Test>
    int count(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
              Test test) const {
        int n = 0;
        for (std::uint32_t y = y0; y < y1 && y < height; ++y) {
            for (std::uint32_t x = x0; x < x1 && x < width; ++x) {
                n += test(pixel(x, y)) ? 1 : 0;
            }
        }
        return n;
    }
    // Mean absolute difference per channel over the rectangle.
    double difference(const Screenshot& other, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                      std::uint32_t y1) const;
};

class DemoProcess {
  public:
    // Starts `isles` in `runDirectory` with the test's environment plus `extraEnv`
    // ("NAME=value") and without the variables in `unsetEnv`; stderr goes to a file there.
    // The descriptors in `closedStreams` (0 to 2) are closed when it starts, as a shell's
    // `2>&-` does. With `withFilePermissions`, a test run as root starts it without root's way
    // past file permissions, so that a read-only folder is read-only to it.
    DemoProcess(const std::filesystem::path& runDirectory,
                const std::vector<std::string>& extraEnv = {},
                const std::vector<std::string>& unsetEnv = {},
                const std::vector<int>& closedStreams = {}, bool withFilePermissions = false);
    // Starts another program of the run directory (`program`, e.g. "isles-hello") with
    // `arguments`, as above otherwise.
    DemoProcess(const std::filesystem::path& runDirectory, const std::string& program,
                const std::vector<std::string>& arguments,
                const std::vector<std::string>& extraEnv = {});
    // Stops the program if it still runs.
    ~DemoProcess();
    DemoProcess(const DemoProcess&) = delete;
    DemoProcess& operator=(const DemoProcess&) = delete;

    // The X window id of this program's window titled "Engine", once it exists (never another
    // program's of the same title); empty if the program ended or the time ran out.
    std::string waitForWindow(std::chrono::seconds limit);
    // A screenshot of the window; nullopt if it could not be taken.
    std::optional<Screenshot> screenshot(const std::string& name) const;
    // Screenshots until `ready` holds for one (or the time runs out); the last one taken.
    template <typename Ready>
    std::optional<Screenshot> screenshotWhen(Ready ready, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        std::optional<Screenshot> shot;
        int n = 0;
        do {
            shot = screenshot("wait" + std::to_string(n++));
            if (shot && ready(*shot)) {
                return shot;
            }
        } while (std::chrono::steady_clock::now() < end && running());
        return shot;
    }

    bool running();
    // The exit status once the program has ended within `limit`; nullopt if it still runs
    // (or ended through a signal).
    std::optional<int> waitForExit(std::chrono::seconds limit);
    // Holds Escape until the program ends (it checks the key once per frame), then releases it.
    std::optional<int> holdEscapeUntilExit(std::chrono::seconds limit);
    std::string errors() const; // what the program wrote to stderr so far
    // Whether `text` appears on its stderr within `limit` (false at once if it ends without).
    bool waitForError(const std::string& text, std::chrono::seconds limit);
    const std::string& window() const { return windowId; }
    pid_t processId() const { return pid; } // for /proc/<pid>/status
    // Its peak resident memory so far, in bytes (VmHWM); 0 once it has ended.
    std::uint64_t peakMemory() const;
    // The processes it started that still run.
    std::vector<pid_t> children() const;

  private:
    DemoProcess(const std::filesystem::path& runDirectory, const std::string& program,
                const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnv,
                const std::vector<std::string>& unsetEnv, const std::vector<int>& closedStreams,
                bool withFilePermissions);

    std::filesystem::path dir;
    pid_t pid = -1;
    std::optional<int> status;
    std::string windowId;
};

// A PNG file's pixels (a program's --screenshot); nullopt if it cannot be read.
std::optional<Screenshot> readPicture(const std::filesystem::path& file);

// Runs a shell command; true when it exited with 0. Its output is thrown away.
bool run(const std::string& command);
// Runs a shell command and returns its standard output (its errors are thrown away).
std::string capture(const std::string& command);

} // namespace e2e
