#pragma once
// The seam to the system's file change notification: a set of files to watch, a wait for
// changes of them that can be woken from another thread. One thread owns the watch (setFiles,
// wait, unwatched, takeNotes); wake may be called from any.
//
// Linux: inotify on the files' directories, so that a save that replaces a file (written
// beside it and renamed over it) is seen like one that rewrites it. A folder is followed by its
// path: when it is moved or deleted its watch is dropped (a save in the moved folder is not
// one of the watched files) and the path is watched again once it is back, its files then
// reported as changed. A Windows implementation would sit behind the same calls
// (ReadDirectoryChangesW on the directories and an event for wake).

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace shaderc {

// A folder of watched files that is not watched now, and why: "the system's file-watch limit
// is reached", "the folder was moved or deleted".
struct UnwatchedFolder {
    std::filesystem::path folder;
    std::string why;
};

class FileWatch {
  public:
    virtual ~FileWatch() = default;

    // Replaces the watched files (absolute, lexically normal paths).
    virtual void setFiles(const std::vector<std::filesystem::path>& files) = 0;
    // Waits until a watched file was written or replaced, wake was called, or the timeout
    // (none: no limit) passed; returns the files that changed, each once, possibly none.
    virtual std::vector<std::filesystem::path>
    wait(std::optional<std::chrono::milliseconds> timeout) = 0;
    virtual void wake() = 0;

    // The folders of watched files that are not watched now.
    virtual std::vector<UnwatchedFolder> unwatched() const = 0;
    // What happened to the watch since the last call, one line each, to be said once: a
    // folder lost or back, the system's limit reached.
    virtual std::vector<std::string> takeNotes() = 0;
};

// The system's watch; null where it cannot be had (then nothing is watched), with the reason
// in `why` when the system refused it (none where the system has no watch here).
std::unique_ptr<FileWatch> createFileWatch(std::string* why = nullptr);

} // namespace shaderc
