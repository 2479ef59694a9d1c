/*
 * Holds changed programs until they are due and hands them out one per call. changed() enters a
 * program in pending_, take() moves the earliest due one to started_, and nextDue() tells the
 * caller when to ask again. The time is always passed in, and one dueTime() rule serves both
 * queries.
 */
#include "platform/shaderc/CompileSchedule.h"

#include <algorithm>

namespace shaderc {

void CompileSchedule::changed(const std::string& program, Clock::time_point now) {
    pending_.emplace(program, now); // keeps the first change of a pending program
}

std::optional<std::string> CompileSchedule::take(Clock::time_point now) {
    auto due = pending_.end();
    Clock::time_point dueAt{};
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        const Clock::time_point at = dueTime(it->first, it->second);
        // On equal due times the first name in the map's order wins.
        if (at <= now && (due == pending_.end() || at < dueAt)) {
            due = it;
            dueAt = at;
        }
    }
    if (due == pending_.end()) {
        return std::nullopt;
    }
    // Copied out first, because the erase destroys the entry `due` points to.
    std::string program = due->first;
    pending_.erase(due);
    started_[program] = now;
    return program;
}

std::optional<CompileSchedule::Clock::time_point> CompileSchedule::nextDue() const {
    std::optional<Clock::time_point> next;
    for (const auto& [program, firstChange] : pending_) {
        const Clock::time_point at = dueTime(program, firstChange);
        next = next ? std::min(*next, at) : at;
    }
    return next;
}

CompileSchedule::Clock::time_point CompileSchedule::dueTime(const std::string& program,
                                                            Clock::time_point firstChange) const {
    Clock::time_point at = firstChange + settle_;
    const auto started = started_.find(program);
    if (started != started_.end()) {
        // With a settle of 50 ms and an interval of 1000 ms, a change 300 ms after a start is due
        // at 1000, not 350.
        at = std::max(at, started->second + minInterval_);
    }
    return at;
}

} // namespace shaderc
