#pragma once
// Files opened by name, the one place that makes the system calls for it. A name may point at
// anything: a directory, a FIFO that blocks a plain open until a writer comes, a device that
// never ends (/dev/zero), a regular file far larger than its reader can use, or one that grows
// while it is read. Every reader here opens without blocking, accepts only a regular file and
// reads no more than its caller's limit; every writer refuses a name that is not a regular
// file and replaces the file whole (a temporary file beside it, then a rename), so a reader
// never sees half of it.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace file {

// What a name turned out to be when it could not be used, or Ok.
enum class Status {
    Ok,
    Missing,       // no such file, or a folder on its way is missing
    MissingFolder, // a file to be written whose folder does not exist
    Directory,     //
    Fifo,          // a named pipe
    Device,        // a character or block device
    OtherSpecial,  // a socket or anything else that is not a regular file
    SystemFile,    // to a writer: a file the system makes up (/proc, /sys), never replaced
    TooLarge,      // over the reader's limit, by its size or while it was read
    CannotRead,    // the system refused to open or read it: see `error`
    CannotWrite,   // the system refused to make or write it: see `error`
};

struct Outcome {
    Status status = Status::Ok;
    int error = 0;           // the system's error number, for CannotRead and CannotWrite
    std::uint64_t limit = 0; // the reader's limit in bytes, for TooLarge

    bool ok() const { return status == Status::Ok; }
    // What is wrong, to follow the file's name: "is a FIFO (named pipe), not a regular file",
    // "is larger than the limit of 65536 bytes (64 KiB)", "does not exist", ...
    std::string describe() const;
};

// "<name>: <describe()>", one line without its newline.
std::string explain(const std::string& name, const Outcome& outcome);

struct ReadResult {
    Outcome outcome;
    std::vector<std::uint8_t> bytes; // the whole file when outcome is Ok; else empty
};

// The kind of thing `path` names (following links), without opening it: Ok for a regular
// file, Missing, Directory, Fifo, Device or OtherSpecial.
Status kindOf(const std::string& path);

// Opens `path` for reading without blocking and checks that it is a regular file; reads
// nothing.
Outcome checkReadable(const std::string& path);

// The whole of the regular file `path`, refused when it is, or grows while it is read, over
// `limit` bytes.
ReadResult readWhole(const std::string& path, std::uint64_t limit);

// Whether `path` can be written by writeWhole: it is absent or a regular file, and its folder
// exists and takes a new file (one is made and removed again).
Outcome checkWritable(const std::string& path);

// Replaces `path` with a file holding `bytes`: written to a new file in the same folder, then
// renamed over it. Refuses a `path` that exists and is not a regular file.
Outcome writeWhole(const std::string& path, std::span<const std::uint8_t> bytes);

} // namespace file
