/*
 * Builds a throwaway directory of links, starts a program in it as a child process, and lets a
 * test watch that child through its window, its stderr file and /proc. A DemoProcess forks in its
 * constructor and then polls: running() is the one place that normally reaps the child and stores
 * its exit status, and the waiting methods are loops around it. Screenshots need waitForWindow()
 * to have found the window id first. X input and window capture go through shell commands started
 * by run() and capture().
 */
#include "e2e/DemoProcess.h"

#include "platform/image/PngLoader.h"

#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

RunDirectory::RunDirectory(const fs::path& sourceDir, const fs::path& where,
                           const std::vector<std::string>& leaveOut)
    : source(sourceDir), dir(where) {
    // Whatever an earlier run left at this path goes first, so create_symlink below doesn't meet
    // an existing name, which would make it throw.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The iterator yields a directory before its contents, so the parent of each link has already
    // been created.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(sourceDir)) {
        const fs::path relative = fs::relative(entry.path(), sourceDir);
        bool skipped = false;
        for (const std::string& left : leaveOut) {
            // The whole relative path has to match: "a/b.png" leaves out that file but not
            // "c/b.png".
            skipped = skipped || relative == fs::path(left);
        }
        if (skipped) {
            continue;
        }
        if (entry.is_directory()) {
            fs::create_directories(dir / relative);
        } else if (relative.extension() != ".ini") { // no GUI layout saved by earlier runs
            fs::create_symlink(fs::absolute(entry.path()), dir / relative);
        }
    }
}

void RunDirectory::write(const std::string& relative,
                         const std::vector<std::uint8_t>& bytes) const {
    // The entry is usually a link into the source directory. Opening it for writing would follow
    // the link and overwrite the source's own file, so the link is removed first.
    fs::remove(dir / relative);
    std::ofstream out(dir / relative, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Reads from the source, so the result doesn't depend on earlier write(), rename() or remove()
// calls. A file that can't be opened gives an empty vector.
std::vector<std::uint8_t> RunDirectory::sourceBytes(const std::string& relative) const {
    std::ifstream in(source / relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void RunDirectory::rename(const std::string& from, const std::string& to) const {
    fs::rename(dir / from, dir / to);
}

void RunDirectory::remove(const std::string& relative) const {
    // Removes a link itself, not the file it points to; a path that doesn't exist is no error.
    fs::remove_all(dir / relative);
}

std::array<int, 3> Screenshot::pixel(std::uint32_t x, std::uint32_t y) const {
    // Four bytes per pixel, rows without padding: with width 10, pixel (3, 2) starts at (2 * 10 +
    // 3) * 4 = 92. There is no range check, so callers keep x and y inside the picture.
    const std::size_t i = (std::size_t(y) * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
}

double Screenshot::difference(const Screenshot& other, std::uint32_t x0, std::uint32_t y0,
                              std::uint32_t x1, std::uint32_t y1) const {
    double sum = 0.0;
    int n = 0;
    // x1 and y1 are exclusive, and the rectangle is cut to the part both pictures have.
    for (std::uint32_t y = y0; y < y1 && y < height && y < other.height; ++y) {
        for (std::uint32_t x = x0; x < x1 && x < width && x < other.width; ++x) {
            const auto a = pixel(x, y);
            const auto b = other.pixel(x, y);
            for (int c = 0; c < 3; ++c) {
                sum += std::abs(a[c] - b[c]);
            }
            // Counts channels, not pixels: (10, 20, 30) against (13, 20, 24) adds 9 to the sum and
            // 3 to n, a mean of 3. If nothing overlaps, the result is 0.
            n += 3;
        }
    }
    return n == 0 ? 0.0 : sum / n;
}

bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string capture(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            out += buffer;
        }
        pclose(pipe);
    }
    return out;
}

DemoProcess::DemoProcess(const fs::path& runDirectory, const std::vector<std::string>& extraEnv,
                         const std::vector<std::string>& unsetEnv,
                         const std::vector<int>& closedStreams, bool withFilePermissions)
    : DemoProcess(runDirectory, "isles", {}, extraEnv, unsetEnv, closedStreams,
                  withFilePermissions) {}

DemoProcess::DemoProcess(const fs::path& runDirectory, const std::string& program,
                         const std::vector<std::string>& arguments,
                         const std::vector<std::string>& extraEnv)
    : DemoProcess(runDirectory, program, arguments, extraEnv, {}, {}, false) {}

DemoProcess::DemoProcess(const fs::path& runDirectory, const std::string& program,
                         const std::vector<std::string>& arguments,
                         const std::vector<std::string>& extraEnv,
                         const std::vector<std::string>& unsetEnv,
                         const std::vector<int>& closedStreams, bool withFilePermissions)
    : dir(runDirectory) {
    const std::string errFile = (dir / "stderr.txt").string();
    const std::string path = "./" + program;
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    // execv needs the null pointer at the end. The other entries point into `program` and
    // `arguments`, which outlive the call.
    argv.push_back(nullptr);
    // Taken before the fork so the child can tell whether its parent died before prctl took
    // effect; in that case no death signal would come. The signal is tied to the thread that
    // forks, so that thread must live as long as the program should.
    const pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
        // A test killed by its time limit must not leave the demo drawing on its own.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) {
            // _exit skips the exit handlers and stdio buffers copied from the test process. A
            // failed setup therefore shows up as exit status 127.
            _exit(127);
        }
        if (chdir(dir.c_str()) != 0) {
            _exit(127);
        }
        std::FILE* err = std::freopen(errFile.c_str(), "w", stderr);
        if (err == nullptr) {
            _exit(127);
        }
        // Removal comes before setting, so a name in both lists ends up set.
        for (const std::string& name : unsetEnv) {
            unsetenv(name.c_str());
        }
        for (const std::string& pair : extraEnv) {
            const std::size_t eq = pair.find('=');
            // Splits at the first '=', so "A=b=c" sets A to "b=c", replacing an inherited value.
            setenv(pair.substr(0, eq).c_str(), pair.substr(eq + 1).c_str(), 1);
        }
        // Comes after freopen, so that closing descriptor 2 isn't undone by opening the stderr
        // file.
        for (int fd : closedStreams) {
            close(fd);
        }
        // Root's capabilities after exec come from this bounding set.
        if (withFilePermissions && geteuid() == 0 &&
            (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE) != 0 ||
             prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH) != 0)) {
            _exit(127);
        }
        execv(path.c_str(), argv.data());
        _exit(127);
    }
}

DemoProcess::~DemoProcess() {
    if (running()) {
        // Signalled only while not yet reaped, since the system may give a reaped pid to another
        // process. The waitpid after it keeps a zombie from staying behind.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    // The X server keeps keys and buttons pressed after the program is gone, so they are released
    // here for whatever runs next, even if the program ended by itself.
    run("xdotool keyup Escape keyup w keyup Left mouseup 3");
}

bool DemoProcess::running() {
    // A child can be reaped just once, so a stored status answers later calls. A failed fork
    // leaves pid at -1 and counts as not running.
    if (pid <= 0 || status.has_value()) {
        return false;
    }
    int raw = 0;
    const pid_t done = waitpid(pid, &raw, WNOHANG);
    if (done == 0) {
        return true;
    }
    // Signals are mapped as a shell does it: SIGKILL (9) becomes 137.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return false;
}

std::optional<int> DemoProcess::waitForExit(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (running() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(50ms);
    }
    // Asked once more after the loop, so a program that ended during the last sleep still yields
    // its status.
    if (running()) {
        return std::nullopt;
    }
    return status;
}

std::optional<int> DemoProcess::holdEscapeUntilExit(std::chrono::seconds limit) {
    run("xdotool keydown Escape");
    const std::optional<int> result = waitForExit(limit);
    // Released on a timeout as well, or the key would stay down for later input.
    run("xdotool keyup Escape");
    return result;
}

std::string DemoProcess::waitForWindow(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // A window id found once is kept, so later calls return it without searching again.
    while (windowId.empty() && running() && std::chrono::steady_clock::now() < end) {
        // By process too: a window of an earlier run may not be gone from the server yet, and
        // another program may show one of the same title. Without --all, xdotool takes a window
        // that meets either condition.
        std::istringstream ids(
            capture("xdotool search --all --pid " + std::to_string(pid) + " --name '^Engine$'"));
        // Takes the first id printed; no output leaves windowId empty and the loop goes on.
        ids >> windowId;
        if (windowId.empty()) {
            std::this_thread::sleep_for(100ms);
        }
    }
    return windowId;
}

std::optional<Screenshot> DemoProcess::screenshot(const std::string& name) const {
    if (windowId.empty()) {
        return std::nullopt;
    }
    // Written into the run directory; a repeated name replaces the earlier picture.
    const fs::path file = dir / ("shot-" + name + ".png");
    if (!run("import -window " + windowId + " png:" + file.string())) {
        return std::nullopt;
    }
    return readPicture(file);
}

std::optional<Screenshot> readPicture(const fs::path& file) {
    image::LoadResult loaded = image::loadPngFile(file.string());
    if (!loaded) {
        return std::nullopt;
    }
    image::Image img = std::move(loaded).image();
    Screenshot shot;
    shot.width = img.width;
    shot.height = img.height;
    // Moves the pixel bytes out of the loaded image instead of copying them; pixel() reads them as
    // four bytes each.
    shot.rgba = std::move(img.levels[0].data);
    return shot;
}

bool DemoProcess::waitForError(const std::string& text, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const bool ended = !running(); // before reading: what it wrote before it ended counts
        // The whole file is read again each round, so text written before this call also counts,
        // and a limit of zero still gets one look.
        if (errors().find(text) != std::string::npos) {
            return true;
        }
        if (ended || std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
}

std::uint64_t DemoProcess::peakMemory() const {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            // stoull skips the blanks and stops at " kB": 123456 kB gives 126418944 bytes.
            return std::stoull(line.substr(6)) * 1024; // "VmHWM:   123456 kB"
        }
    }
    return 0;
}

std::vector<pid_t> DemoProcess::children() const {
    std::vector<pid_t> found;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        const std::string text((std::istreambuf_iterator<char>(stat)), {});
        // "<pid> (<name>) <state> <parent> ...": the name may hold spaces and parentheses.
        const std::size_t close = text.rfind(')');
        // A process may vanish between the directory listing and the read, which leaves the text
        // empty.
        if (close == std::string::npos) {
            continue;
        }
        // Starting after the last ')' keeps odd names out of the fields: "42 (a) b) S 7" leaves "
        // S 7", state S and parent 7.
        std::istringstream fields(text.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        fields >> state >> parent;
        // Direct children only; state Z is a process that has ended but hasn't been reaped.
        if (parent == pid && state != "Z") {
            found.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return found;
}

std::string DemoProcess::errors() const {
    std::ifstream in(dir / "stderr.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace e2e
