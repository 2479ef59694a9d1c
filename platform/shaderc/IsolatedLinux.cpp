// runIsolated on Linux: a child process per run, forked from the calling thread.
//
// The child shares nothing it could break: it has the caller's memory as a copy, runs the work
// on its one thread and leaves with _exit (no exit handler of the caller's libraries runs in
// it). Its answer comes back through a pipe that the caller reads while it also waits on the
// Abandon and the clock. Out of its memory limit, the child's allocation fails and its new
// handler ends it with kOutOfMemory; any other end than status 0 after a whole answer is a
// failure.
#include "platform/shaderc/Isolated.h"

#include "platform/file/File.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>

namespace shaderc {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kOutOfMemory = 86;                               // the child's status
constexpr std::size_t kMaxAnswerBytes = std::size_t{64} << 20; // far above any program

// "512 MiB", "1 GiB".
std::string sizeText(std::uint64_t bytes) {
    if (bytes >= (std::uint64_t{1} << 30) && bytes % (std::uint64_t{1} << 30) == 0) {
        return std::to_string(bytes >> 30) + " GiB";
    }
    return std::to_string(bytes >> 20) + " MiB";
}

// The child's address space now, from /proc/self/statm (its first field, in pages).
std::uint64_t addressSpace() {
    const file::ReadResult statm = file::readWhole("/proc/self/statm", 4096);
    const std::string text(statm.bytes.begin(), statm.bytes.end());
    return std::strtoull(text.c_str(), nullptr, 10) *
           static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// In the child: dies with the thread that forked it, keeps none of the caller's signal
// handlers (a terminal's Ctrl-C ends it), leaves no core, yields the processor to the caller
// (whose frames go on while it compiles), and gets its memory limit.
[[noreturn]] void runChild(const std::function<std::string()>& work, const IsolationLimits& limits,
                           pid_t parent, int answer) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
        ::_exit(127);
    }
    for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        std::signal(number, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    [[maybe_unused]] const int niceness = ::nice(10);
    if (const std::uint64_t now = addressSpace(); now != 0) {
        const rlimit memory{now + limits.memory, now + limits.memory};
        ::setrlimit(RLIMIT_AS, &memory);
    }
    std::set_new_handler([] { ::_exit(kOutOfMemory); });
    ::_exit(writeAll(answer, work()) ? 0 : 127);
}

void killAndReap(pid_t child) {
    ::kill(child, SIGKILL);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

IsolatedRun ended(IsolatedRun::End end, std::string why) {
    IsolatedRun run;
    run.end = end;
    run.why = std::move(why);
    return run;
}

// The caller's side: reads the answer until the child closes the pipe, unless the Abandon,
// the clock or the answer's size comes first; then how the child ended.
IsolatedRun collect(pid_t child, int answer, const IsolationLimits& limits,
                    const Abandon& abandon) {
    const Clock::time_point deadline = Clock::now() + limits.time;
    std::string output;
    std::array<char, 1 << 16> buffer;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            killAndReap(child);
            return ended(
                IsolatedRun::End::TooLong,
                "took longer than " +
                    std::to_string(std::chrono::ceil<std::chrono::seconds>(limits.time).count()) +
                    " s");
        }
        std::array<pollfd, 2> fds{{{answer, POLLIN, 0}, {abandon.handle(), POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) {
            killAndReap(child);
            return ended(IsolatedRun::End::Failed, std::string("poll: ") + std::strerror(errno));
        }
        if (abandon.raised()) {
            killAndReap(child);
            return ended(IsolatedRun::End::Abandoned, "abandoned");
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            continue;
        }
        const ssize_t got = ::read(answer, buffer.data(), buffer.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        output.append(buffer.data(), static_cast<std::size_t>(got));
        if (output.size() > kMaxAnswerBytes) {
            killAndReap(child);
            return ended(IsolatedRun::End::Failed,
                         "answered more than " + sizeText(kMaxAnswerBytes));
        }
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        IsolatedRun run;
        run.end = IsolatedRun::End::Finished;
        run.output = std::move(output);
        return run;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kOutOfMemory) {
        return ended(IsolatedRun::End::TooLarge,
                     "needed more than " + sizeText(limits.memory) + " of memory");
    }
    if (WIFSIGNALED(status)) {
        return ended(IsolatedRun::End::Failed, std::string("ended by signal ") +
                                                   std::to_string(WTERMSIG(status)) + " (" +
                                                   ::strsignal(WTERMSIG(status)) + ")");
    }
    return ended(IsolatedRun::End::Failed,
                 "ended with status " + std::to_string(WEXITSTATUS(status)));
}

} // namespace

Abandon::Abandon() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        read_ = fds[0];
        write_ = fds[1];
    }
}

Abandon::~Abandon() {
    for (const int fd : {read_, write_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void Abandon::raise() {
    raised_ = true;
    if (write_ >= 0) {
        const char one = 1;
        [[maybe_unused]] const ssize_t wrote = ::write(write_, &one, 1);
    }
}

IsolatedRun runIsolated(const std::function<std::string()>& work, const IsolationLimits& limits,
                        const Abandon& abandon) {
    if (abandon.raised()) {
        return ended(IsolatedRun::End::Abandoned, "abandoned");
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return ended(IsolatedRun::End::Failed,
                     std::string("could not be started: ") + std::strerror(errno));
    }
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        runChild(work, limits, parent, fds[1]);
    }
    const int forkError = errno;
    ::close(fds[1]);
    if (child < 0) {
        ::close(fds[0]);
        return ended(IsolatedRun::End::Failed,
                     std::string("could not be started: ") + std::strerror(forkError));
    }
    IsolatedRun run = collect(child, fds[0], limits, abandon);
    ::close(fds[0]);
    return run;
}

} // namespace shaderc
