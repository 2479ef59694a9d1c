#include "platform/file/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace file {
namespace {

// An open descriptor, closed when it goes.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd; }
    // Closes now; false when the close reported an error (a write that did not reach the disk).
    bool close() {
        const int closing = fd;
        fd = -1;
        return ::close(closing) == 0;
    }

  private:
    int fd;
};

Status kindOfMode(mode_t mode) {
    if (S_ISREG(mode)) {
        return Status::Ok;
    }
    if (S_ISDIR(mode)) {
        return Status::Directory;
    }
    if (S_ISFIFO(mode)) {
        return Status::Fifo;
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return Status::Device;
    }
    return Status::OtherSpecial;
}

bool isMissing(int error) {
    return error == ENOENT || error == ENOTDIR;
}

Outcome failure(Status status, int error = 0) {
    return Outcome{.status = status, .error = error};
}

Outcome tooLarge(std::uint64_t limit) {
    return Outcome{.status = Status::TooLarge, .limit = limit};
}

// "64 KiB", "4 MiB", "1.3 GiB": the limit as a reader would say it.
std::string roundedSize(std::uint64_t bytes) {
    static const char* const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    if (value == static_cast<double>(static_cast<std::uint64_t>(value))) {
        std::snprintf(text, sizeof text, "%llu %s", static_cast<unsigned long long>(value),
                      units[unit]);
    } else {
        std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    }
    return text;
}

// Opens a regular file for reading. A name that is not one is refused before it is opened
// (opening some devices does something), and again after, from what was opened, in case the
// name changed in between; the open itself never waits (a FIFO without a writer would).
Outcome openForReading(const std::string& path, int& fd, struct stat& info) {
    fd = -1;
    if (const Status kind = kindOf(path); kind != Status::Ok) {
        return failure(kind, errno);
    }
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return failure(isMissing(errno) ? Status::Missing : Status::CannotRead, errno);
    }
    if (::fstat(fd, &info) != 0) {
        return failure(Status::CannotRead, errno);
    }
    if (const Status kind = kindOfMode(info.st_mode); kind != Status::Ok) {
        return failure(kind);
    }
    return {};
}

// Reads to the end, but never more than `limit` bytes: a file that holds more than its size
// said (it grows, or reports no size at all) is refused once it passes the limit.
Outcome readToEnd(int fd, std::uint64_t expected, std::uint64_t limit,
                  std::vector<std::uint8_t>& bytes) {
    constexpr std::uint64_t step = 1 << 16;
    // One byte more than the size, so a file that has not grown ends in the first pass.
    bytes.resize(static_cast<std::size_t>(std::min(expected, limit) + 1));
    std::uint64_t have = 0;
    for (;;) {
        if (have == bytes.size()) {
            if (have > limit) {
                return tooLarge(limit);
            }
            bytes.resize(
                static_cast<std::size_t>(std::min(limit + 1, have + std::max(have, step))));
        }
        const ssize_t got = ::read(fd, bytes.data() + have, bytes.size() - have);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failure(Status::CannotRead, errno);
        }
        if (got == 0) {
            break;
        }
        have += static_cast<std::uint64_t>(got);
    }
    if (have > limit) {
        return tooLarge(limit);
    }
    bytes.resize(static_cast<std::size_t>(have));
    return {};
}

// A name that may be replaced: absent, or a regular file.
Outcome checkReplaceable(const std::string& path) {
    const Status kind = kindOf(path);
    if (kind == Status::Ok || kind == Status::Missing) {
        return {};
    }
    return failure(kind == Status::CannotRead ? Status::CannotWrite : kind, errno);
}

// A new, empty file beside `path`, for writing; its name in `name`. Made by an ordinary open,
// so it gets the permissions the process's mask gives a new file.
Outcome makeTemporary(const std::string& path, std::string& name, int& fd) {
    const std::filesystem::path target(path);
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    const std::string stem = "." + target.filename().string() + "." + std::to_string(::getpid());
    for (int attempt = 0;; ++attempt) {
        name = (folder / (stem + "." + std::to_string(attempt))).string();
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            return {};
        }
        if (errno != EEXIST || attempt == 100) {
            return failure(isMissing(errno) ? Status::MissingFolder : Status::CannotWrite, errno);
        }
    }
}

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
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

// A replaced file keeps its permissions.
bool keepPermissions(int fd, const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) != 0 || ::fchmod(fd, info.st_mode & 07777) == 0;
}

} // namespace

std::string Outcome::describe() const {
    switch (status) {
    case Status::Ok:
        return "is a readable regular file";
    case Status::Missing:
        return "does not exist";
    case Status::MissingFolder:
        return "cannot be made: its folder does not exist";
    case Status::Directory:
        return "is a directory, not a regular file";
    case Status::Fifo:
        return "is a FIFO (named pipe), not a regular file";
    case Status::Device:
        return "is a device, not a regular file";
    case Status::OtherSpecial:
        return "is a socket or other special file, not a regular file";
    case Status::TooLarge:
        return "is larger than the limit of " + std::to_string(limit) + " bytes (" +
               roundedSize(limit) + ")";
    case Status::CannotRead:
        return std::string("cannot be read: ") + std::strerror(error);
    case Status::CannotWrite:
        return std::string("cannot be written: ") + std::strerror(error);
    }
    return "cannot be used";
}

std::string explain(const std::string& name, const Outcome& outcome) {
    return name + ": " + outcome.describe();
}

Status kindOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return isMissing(errno) ? Status::Missing : Status::CannotRead;
    }
    return kindOfMode(info.st_mode);
}

Outcome checkReadable(const std::string& path) {
    int fd = -1;
    struct stat info {};
    const Outcome opened = openForReading(path, fd, info);
    const Descriptor closer(fd);
    return opened;
}

ReadResult readWhole(const std::string& path, std::uint64_t limit) {
    // Room for the one byte past the limit that tells a file over it.
    limit = std::min<std::uint64_t>(limit, PTRDIFF_MAX - 1);
    ReadResult result;
    int fd = -1;
    struct stat info {};
    result.outcome = openForReading(path, fd, info);
    const Descriptor closer(fd);
    if (!result.outcome.ok()) {
        return result;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > limit) {
        result.outcome = tooLarge(limit);
        return result;
    }
    result.outcome = readToEnd(fd, size, limit, result.bytes);
    if (!result.outcome.ok()) {
        result.bytes = {};
    }
    return result;
}

Outcome checkWritable(const std::string& path) {
    if (Outcome target = checkReplaceable(path); !target.ok()) {
        return target;
    }
    std::string probe;
    int fd = -1;
    const Outcome made = makeTemporary(path, probe, fd);
    if (made.ok()) {
        ::close(fd);
        ::unlink(probe.c_str());
    }
    return made;
}

Outcome writeWhole(const std::string& path, std::span<const std::uint8_t> bytes) {
    if (Outcome target = checkReplaceable(path); !target.ok()) {
        return target;
    }
    std::string temporary;
    int fd = -1;
    if (Outcome made = makeTemporary(path, temporary, fd); !made.ok()) {
        return made;
    }
    Descriptor file(fd);
    const bool written = writeAll(fd, bytes) && keepPermissions(fd, path);
    const int writeError = errno;
    if (!file.close() || !written) {
        const int error = written ? errno : writeError;
        ::unlink(temporary.c_str());
        return failure(Status::CannotWrite, error);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return failure(Status::CannotWrite, error);
    }
    return {};
}

} // namespace file
