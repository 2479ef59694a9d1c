#pragma once
// Work that may never end or may take all memory (a compile of whatever a source folder holds:
// a macro that doubles forty times, a giant expression) run where it can be abandoned and
// bounded. On Linux it runs in a child process forked for it: the caller waits on the child's
// answer, the time limit and an Abandon at once, and a raised Abandon or a passed limit kills
// the child at once. The child's address space is limited (which binds nothing under the
// address and thread sanitizers: their allocators reserve their space at start), and it dies
// with the thread that started it. The work touches nothing of the caller's process, so
// nothing it uses is torn down under it when the caller ends. Elsewhere (no reload runs there
// yet) the work runs in the calling thread, unbounded.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace shaderc {

struct IsolationLimits {
    std::chrono::milliseconds time{60000};
    std::uint64_t memory = std::uint64_t{512} << 20; // address space the work may add
};

// A signal raised once, from any thread, that ends every run waiting on it.
class Abandon {
  public:
    Abandon();
    ~Abandon();
    Abandon(const Abandon&) = delete;
    Abandon& operator=(const Abandon&) = delete;

    void raise();
    bool raised() const { return raised_; }
    int handle() const { return read_; } // readable once raised (-1 where there is none)

  private:
    std::atomic<bool> raised_{false};
    int read_ = -1;
    int write_ = -1;
};

struct IsolatedRun {
    enum class End {
        Finished,  // the work returned: output is its answer
        Abandoned, // the Abandon was raised first
        TooLong,   // past the time limit
        TooLarge,  // past the memory limit
        Failed,    // it could not start, crashed, or answered too much: see why
    };
    End end = End::Failed;
    std::string output;
    std::string why; // unless Finished: what happened, e.g. "took longer than 60 s"
};

// Runs `work` under the limits; its answer, a byte string, comes back in output.
IsolatedRun runIsolated(const std::function<std::string()>& work, const IsolationLimits& limits,
                        const Abandon& abandon);

} // namespace shaderc
