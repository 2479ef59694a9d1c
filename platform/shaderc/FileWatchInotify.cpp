// FileWatch on Linux's inotify: one watch per directory holding watched files, and an eventfd
// that wake() signals.

#include "platform/shaderc/FileWatch.h"

#include <array>
#include <cerrno>
#include <map>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace shaderc {

namespace {

// A finished save shows as a closed written file or as a file renamed into place.
constexpr std::uint32_t kEvents = IN_CLOSE_WRITE | IN_MOVED_TO;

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

    bool valid() const { return inotify_.get() >= 0 && wake_.get() >= 0; }

  private:
    void readEvents(std::set<std::filesystem::path>& changed);

    Descriptor inotify_;
    Descriptor wake_;
    std::set<std::filesystem::path> files_;
    std::map<std::filesystem::path, int> watchOf_; // directory -> watch descriptor
    std::map<int, std::filesystem::path> directoryOf_;
};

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
    for (const std::filesystem::path& directory : directories) {
        if (watchOf_.count(directory) == 0) {
            const int wd = ::inotify_add_watch(inotify_.get(), directory.c_str(), kEvents);
            if (wd >= 0) {
                watchOf_[directory] = wd;
                directoryOf_[wd] = directory;
            }
        }
    }
}

std::vector<std::filesystem::path>
InotifyWatch::wait(std::optional<std::chrono::milliseconds> timeout) {
    std::array<pollfd, 2> fds{{{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}}};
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
            if (directory == directoryOf_.end() || event->len == 0) {
                continue;
            }
            const std::filesystem::path file = directory->second / event->name;
            if (files_.count(file) != 0) {
                changed.insert(file);
            }
        }
    }
}

} // namespace

std::unique_ptr<FileWatch> createFileWatch() {
    auto watch = std::make_unique<InotifyWatch>(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC),
                                                ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!watch->valid()) {
        return nullptr;
    }
    return watch;
}

} // namespace shaderc
