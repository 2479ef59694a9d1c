// File.h's system calls on POSIX systems.
#include "platform/file/System.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <cstring>

namespace file::system {
namespace {

// Takes the mode from either stat or fstat. Both describe what a link leads to, so no branch for
// links is needed; a socket falls through to OtherSpecial.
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

// ENOTDIR counts as missing too: for "a.txt/b", where a.txt is a plain file, nothing can exist
// under that name.
bool isMissing(int error) {
    return error == ENOENT || error == ENOTDIR;
}

Outcome failure(Status status, int error = 0) {
    return Outcome{.status = status, .error = error};
}

int descriptor(std::intptr_t handle) {
    return static_cast<int>(handle);
}

} // namespace

OpenFile::~OpenFile() {
    // The result of this close is lost, so a writer that must know its data arrived calls close()
    // first, which leaves nothing to do here.
    if (isOpen()) {
        ::close(descriptor(handle_));
    }
}

std::int64_t OpenFile::read(std::uint8_t* into, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(descriptor(handle_), into, size);
        // A signal that arrives before any byte was read is no failure, so the call is repeated.
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

bool OpenFile::writeAll(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote =
            ::write(descriptor(handle_), bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        // A write may take only part of the bytes, hence the loop. Zero counts as failure, since
        // repeating it might never end.
        if (wrote <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

bool OpenFile::close() {
    const std::intptr_t closing = handle_;
    // Forgotten before the call, even if that fails: the number may soon belong to another file,
    // which the destructor must not close.
    handle_ = kClosed;
    return ::close(descriptor(closing)) == 0;
}

int lastError() {
    return errno;
}

std::string errorText(int error) {
    return std::strerror(error);
}

Status kindOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return isMissing(errno) ? Status::Missing : Status::CannotRead;
    }
    return kindOfMode(info.st_mode);
}

bool isMadeUp(const std::string& path) {
#if defined(__linux__)
    struct statfs info {};
    // A path that cannot be queried, an absent one included, counts as not made up.
    if (::statfs(path.c_str(), &info) != 0) {
        return false;
    }
    switch (static_cast<unsigned long>(info.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
#else
    (void)path;
    return false;
#endif
}

Outcome openForReading(const std::string& path, OpenFile& file, std::uint64_t& size) {
    // O_NONBLOCK lets the open of a FIFO without a writer return at once; O_NOCTTY keeps a
    // terminal from becoming the process's controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return failure(isMissing(errno) ? Status::Missing : Status::CannotRead, errno);
    }
    // Handed over before the checks, so each failure below leaves the closing to OpenFile.
    file.handle_ = fd;
    struct stat info {};
    // Asks the descriptor, not the name, which could point at something else by now.
    if (::fstat(fd, &info) != 0) {
        return failure(Status::CannotRead, errno);
    }
    if (const Status kind = kindOfMode(info.st_mode); kind != Status::Ok) {
        return failure(kind);
    }
    size = static_cast<std::uint64_t>(info.st_size);
    return {};
}

// Made by an ordinary open, so it gets the permissions the process's mask gives a new file.
Outcome createNew(const std::string& path, OpenFile& file) {
    // O_EXCL makes an existing name fail with EEXIST, even a dangling link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        return failure(isMissing(errno) ? Status::MissingFolder : Status::CannotWrite, errno);
    }
    file.handle_ = fd;
    return {};
}

bool alreadyExists(int error) {
    return error == EEXIST;
}

bool keepPermissions(OpenFile& file, const std::string& replaced) {
    struct stat info {};
    // Nothing to replace counts as success. The mask drops the file type bits: 0100644 becomes
    // 0644.
    return ::stat(replaced.c_str(), &info) != 0 ||
           ::fchmod(descriptor(file.handle_), info.st_mode & 07777) == 0;
}

bool replace(const std::string& from, const std::string& to) {
    // rename works only within one file system, so both names should share a folder.
    return ::rename(from.c_str(), to.c_str()) == 0;
}

void remove(const std::string& path) {
    ::unlink(path.c_str());
}

unsigned long processId() {
    return static_cast<unsigned long>(::getpid());
}

} // namespace file::system
