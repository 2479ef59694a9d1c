#pragma once
// When each changed program compiles. A change makes the program pending; it becomes due a
// short settle time after its first change (so the files of one save, or one checkout, are
// taken together), and never sooner than minInterval after its previous compile started. With
// one compile at a time, a burst of saves within minInterval thus compiles the program at most
// twice: once for the first save, once after the burst for all the others.

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace shaderc {

class CompileSchedule {
  public:
    using Clock = std::chrono::steady_clock;

    CompileSchedule(Clock::duration minInterval, Clock::duration settle)
        : minInterval_(minInterval), settle_(settle) {}

    void changed(const std::string& program, Clock::time_point now);
    // The program due first at now, taken out of the pending set and recorded as started.
    std::optional<std::string> take(Clock::time_point now);
    // When the next pending program falls due; nullopt when none is pending.
    std::optional<Clock::time_point> nextDue() const;

    bool isPending(const std::string& program) const { return pending_.count(program) != 0; }
    bool empty() const { return pending_.empty(); }
    void clear() { pending_.clear(); }

  private:
    Clock::time_point dueTime(const std::string& program, Clock::time_point firstChange) const;

    Clock::duration minInterval_;
    Clock::duration settle_;
    std::map<std::string, Clock::time_point> pending_; // program -> its first change
    std::map<std::string, Clock::time_point> started_; // program -> its last compile's start
};

} // namespace shaderc
