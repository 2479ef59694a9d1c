#pragma once
// The seam to the system's file change notification: a set of files to watch, a wait for
// changes of them that can be woken from another thread. One thread owns the watch (setFiles
// and wait); wake may be called from any.
//
// Linux: inotify on the files' directories, so that a save that replaces a file (written
// beside it and renamed over it) is seen like one that rewrites it. A Windows implementation
// would sit behind the same calls (ReadDirectoryChangesW on the directories and an event for
// wake).

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace shaderc {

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
};

// The system's watch; null where it cannot be had (then nothing is watched).
std::unique_ptr<FileWatch> createFileWatch();

} // namespace shaderc
