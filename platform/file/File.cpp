#include "platform/file/File.h"

#include "platform/file/System.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace file {
namespace {

Outcome failure(Status status, int error = 0) {
    return Outcome{.status = status, .error = error};
}

// Names are UTF-8 on every system; a path made from a plain string would take the system's
// narrow encoding instead.
std::filesystem::path pathOf(const std::string& name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::string nameOf(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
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
Outcome openRegular(const std::string& path, system::OpenFile& file, std::uint64_t& size) {
    if (const Status kind = kindOf(path); kind != Status::Ok) {
        return failure(kind, system::lastError());
    }
    return system::openForReading(path, file, size);
}

// Reads to the end, but never more than `limit` bytes: a file that holds more than its size
// said (it grows, or reports no size at all) is refused once it passes the limit.
Outcome readToEnd(system::OpenFile& file, std::uint64_t expected, std::uint64_t limit,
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
        const std::int64_t got = file.read(bytes.data() + have, bytes.size() - have);
        if (got < 0) {
            return failure(Status::CannotRead, system::lastError());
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

// A name that may be replaced: absent, or a regular file the system does not make up (those
// look regular, but their folder takes no new file).
Outcome checkReplaceable(const std::string& path) {
    const Status kind = kindOf(path);
    if (kind == Status::Ok && system::isMadeUp(path)) {
        return failure(Status::SystemFile);
    }
    if (kind == Status::Ok || kind == Status::Missing) {
        return {};
    }
    return failure(kind == Status::CannotRead ? Status::CannotWrite : kind, system::lastError());
}

// A new, empty file beside `path`, for writing; its name in `name`. Made by an ordinary
// create, so it gets what the system gives a new file in that folder.
Outcome makeTemporary(const std::string& path, std::string& name, system::OpenFile& file) {
    const std::filesystem::path target = pathOf(path);
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    const std::string stem =
        "." + nameOf(target.filename()) + "." + std::to_string(system::processId());
    for (int attempt = 0;; ++attempt) {
        name = nameOf(folder / pathOf(stem + "." + std::to_string(attempt)));
        Outcome made = system::createNew(name, file);
        // A folder that exists and still takes no file says so by its error, not as missing.
        if (made.status == Status::MissingFolder && kindOf(nameOf(folder)) == Status::Directory) {
            made.status = Status::CannotWrite;
        }
        if (made.ok() || !system::alreadyExists(made.error) || attempt == 100) {
            return made;
        }
    }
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
    case Status::SystemFile:
        return "is a file the system makes up (in /proc or /sys), not a regular file";
    case Status::TooLarge:
        return "is larger than the limit of " + std::to_string(limit) + " bytes (" +
               roundedSize(limit) + ")";
    case Status::CannotRead:
        return "cannot be read: " + system::errorText(error);
    case Status::CannotWrite:
        return "cannot be written: " + system::errorText(error);
    }
    return "cannot be used";
}

std::string explain(const std::string& name, const Outcome& outcome) {
    return name + ": " + outcome.describe();
}

Status kindOf(const std::string& path) {
    return system::kindOf(path);
}

Outcome checkReadable(const std::string& path) {
    system::OpenFile file;
    std::uint64_t size = 0;
    return openRegular(path, file, size);
}

ReadResult readWhole(const std::string& path, std::uint64_t limit) {
    // Room for the one byte past the limit that tells a file over it.
    limit = std::min<std::uint64_t>(limit, PTRDIFF_MAX - 1);
    ReadResult result;
    system::OpenFile file;
    std::uint64_t size = 0;
    result.outcome = openRegular(path, file, size);
    if (!result.outcome.ok()) {
        return result;
    }
    if (size > limit) {
        result.outcome = tooLarge(limit);
        return result;
    }
    result.outcome = readToEnd(file, size, limit, result.bytes);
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
    system::OpenFile file;
    const Outcome made = makeTemporary(path, probe, file);
    if (made.ok()) {
        file.close();
        system::remove(probe);
    }
    return made;
}

Outcome writeWhole(const std::string& path, std::span<const std::uint8_t> bytes) {
    if (Outcome target = checkReplaceable(path); !target.ok()) {
        return target;
    }
    std::string temporary;
    system::OpenFile file;
    if (Outcome made = makeTemporary(path, temporary, file); !made.ok()) {
        return made;
    }
    const bool written = file.writeAll(bytes) && system::keepPermissions(file, path);
    const int writeError = system::lastError();
    const bool closed = file.close();
    if (!closed || !written) {
        const int error = written ? system::lastError() : writeError;
        system::remove(temporary);
        return failure(Status::CannotWrite, error);
    }
    if (!system::replace(temporary, path)) {
        const int error = system::lastError();
        system::remove(temporary);
        return failure(Status::CannotWrite, error);
    }
    return {};
}

} // namespace file
