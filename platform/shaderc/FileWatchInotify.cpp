// FileWatch on Linux's inotify: one watch per directory holding watched files, and an eventfd
// that wake() signals. A directory whose watch cannot be had (the system's limit reached) or
// is lost (the directory moved or deleted) is tried again by its path at every wait, at least
// every kRetry.

#include "platform/shaderc/FileWatch.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace shaderc {

namespace {

// A finished save shows as a closed written file or as a file renamed into place; the folder
// itself moving or going ends its watch.
constexpr std::uint32_t kEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::chrono::milliseconds kRetry{500};

const std::string kLimitReached = "the system's file-watch limit is reached";
const std::string kFolderGone = "the folder was moved or deleted";

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

class InotifyWatch final : public FileWatch {
  public:
    InotifyWatch(int inotify, int wakeFd) : inotify_(inotify), wake_(wakeFd) {}

    void setFiles(const std::vector<std::filesystem::path>& files) override;
    std::vector<std::filesystem::path>
    wait(std::optional<std::chrono::milliseconds> timeout) override;
    void wake() override {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
    }
    std::vector<UnwatchedFolder> unwatched() const override {
        std::vector<UnwatchedFolder> folders;
        for (const auto& [folder, why] : lost_) {
            folders.push_back({folder, why});
        }
        return folders;
    }
    std::vector<std::string> takeNotes() override {
        std::vector<std::string> taken;
        taken.swap(notes_);
        return taken;
    }

    bool valid() const { return inotify_.get() >= 0 && wake_.get() >= 0; }

  private:
    bool watchFolder(const std::filesystem::path& folder);
    void forget(int wd);
    void readEvents(std::set<std::filesystem::path>& changed);
    void retryLost(std::set<std::filesystem::path>& changed);

    Descriptor inotify_;
    Descriptor wake_;
    std::set<std::filesystem::path> files_;
    std::map<std::filesystem::path, int> watchOf_; // directory -> watch descriptor
    std::map<int, std::filesystem::path> directoryOf_;
    std::map<std::filesystem::path, std::string> lost_; // directory -> why it is not watched
    std::vector<std::string> notes_;
    bool limitSaid_ = false; // the system's limit is said once
};

// Watches the folder; if it cannot, records why (said once, when it first fails).
bool InotifyWatch::watchFolder(const std::filesystem::path& folder) {
    const int wd = ::inotify_add_watch(inotify_.get(), folder.c_str(), kEvents);
    if (wd >= 0) {
        watchOf_[folder] = wd;
        directoryOf_[wd] = folder;
        lost_.erase(folder);
        return true;
    }
    const int error = errno;
    if (lost_.count(folder) != 0) {
        return false;
    }
    if (error == ENOSPC) {
        lost_[folder] = kLimitReached;
        if (!limitSaid_) {
            notes_.push_back("shader sources not watched: " + kLimitReached + " (" +
                             folder.string() + "; /proc/sys/fs/inotify/max_user_watches)");
            limitSaid_ = true;
        }
    } else if (error == ENOENT || error == ENOTDIR) {
        lost_[folder] = kFolderGone;
    } else {
        lost_[folder] = std::string("the folder cannot be watched: ") + std::strerror(error);
        notes_.push_back(folder.string() + ": " + lost_[folder]);
    }
    return false;
}

void InotifyWatch::forget(int wd) {
    const auto directory = directoryOf_.find(wd);
    if (directory != directoryOf_.end()) {
        watchOf_.erase(directory->second);
        directoryOf_.erase(directory);
    }
}

void InotifyWatch::setFiles(const std::vector<std::filesystem::path>& files) {
    files_ = {files.begin(), files.end()};
    std::set<std::filesystem::path> directories;
    for (const std::filesystem::path& file : files_) {
        directories.insert(file.parent_path());
    }
    for (auto it = watchOf_.begin(); it != watchOf_.end();) {
        if (directories.count(it->first) == 0) {
            ::inotify_rm_watch(inotify_.get(), it->second);
            directoryOf_.erase(it->second);
            it = watchOf_.erase(it);
        } else {
            ++it;
        }
    }
    std::erase_if(lost_, [&](const auto& entry) { return directories.count(entry.first) == 0; });
    for (const std::filesystem::path& directory : directories) {
        if (watchOf_.count(directory) == 0 && lost_.count(directory) == 0) {
            watchFolder(directory);
        }
    }
}

std::vector<std::filesystem::path>
InotifyWatch::wait(std::optional<std::chrono::milliseconds> timeout) {
    std::array<pollfd, 2> fds{{{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}}};
    if (!lost_.empty()) {
        timeout = timeout ? std::min(*timeout, kRetry) : kRetry;
    }
    const int ms = timeout ? static_cast<int>(std::max<long long>(0, timeout->count())) : -1;
    std::set<std::filesystem::path> changed;
    if (::poll(fds.data(), fds.size(), ms) > 0) {
        if ((fds[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = ::read(wake_.get(), &count, sizeof count);
        }
        if ((fds[0].revents & POLLIN) != 0) {
            readEvents(changed);
        }
    }
    retryLost(changed);
    return {changed.begin(), changed.end()};
}

void InotifyWatch::readEvents(std::set<std::filesystem::path>& changed) {
    alignas(inotify_event) std::array<char, 16384> buffer;
    while (true) {
        const ssize_t size = ::read(inotify_.get(), buffer.data(), buffer.size());
        if (size <= 0) {
            return; // EAGAIN: drained
        }
        for (ssize_t at = 0; at < size;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if ((event->mask & IN_Q_OVERFLOW) != 0) {
                changed.insert(files_.begin(), files_.end()); // lost events: assume all
                continue;
            }
            const auto directory = directoryOf_.find(event->wd);
            if (directory == directoryOf_.end()) {
                continue;
            }
            // The folder itself moved or went (or its file system did): its watch follows the
            // folder no longer; its path is watched again when it is back.
            if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
                const std::filesystem::path folder = directory->second;
                ::inotify_rm_watch(inotify_.get(), event->wd);
                forget(event->wd);
                lost_[folder] = kFolderGone;
                notes_.push_back(folder.string() + ": " + kFolderGone +
                                 "; its shader sources are watched again when it is back");
                continue;
            }
            if (event->len == 0) {
                continue;
            }
            const std::filesystem::path file = directory->second / event->name;
            if (files_.count(file) != 0) {
                changed.insert(file);
            }
        }
    }
}

// Folders back at their path (or watches to be had again) are watched again; what changed
// in them meanwhile is unknown, so their files count as changed.
void InotifyWatch::retryLost(std::set<std::filesystem::path>& changed) {
    const std::map<std::filesystem::path, std::string> lost = lost_;
    for (const auto& [folder, why] : lost) {
        if (!watchFolder(folder)) {
            continue;
        }
        notes_.push_back(folder.string() + ": " +
                         (why == kFolderGone ? "the folder is back; its shader sources are "
                                               "watched again"
                                             : "its shader sources are watched now"));
        for (const std::filesystem::path& file : files_) {
            if (file.parent_path() == folder) {
                changed.insert(file);
            }
        }
    }
}

} // namespace

std::unique_ptr<FileWatch> createFileWatch(std::string* why) {
    const int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const int inotifyError = errno;
    const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    const int wakeError = errno;
    auto watch = std::make_unique<InotifyWatch>(inotify, wake);
    if (!watch->valid()) {
        if (why != nullptr) {
            *why = std::string("the system gives no file watch: ") +
                   std::strerror(inotify < 0 ? inotifyError : wakeError);
        }
        return nullptr;
    }
    return watch;
}

} // namespace shaderc
