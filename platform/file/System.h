#pragma once
// The system calls behind File.h, one implementation per system (FilePosix.cpp,
// FileWin32.cpp). Not for use outside platform/file.

#include "platform/file/File.h"

#include <cstdint>
#include <span>
#include <string>

namespace file::system {

// An open file, closed when it goes.
class OpenFile {
  public:
    OpenFile() = default;
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    bool isOpen() const { return handle_ != kClosed; }
    // Bytes read into `into` (at most `size`), 0 at the end, -1 on an error (lastError()).
    std::int64_t read(std::uint8_t* into, std::size_t size);
    bool writeAll(std::span<const std::uint8_t> bytes);
    // Closes now; false when the close reported an error (a write that did not reach the disk).
    bool close();

  private:
    friend Outcome openForReading(const std::string& path, OpenFile& file, std::uint64_t& size);
    friend Outcome createNew(const std::string& path, OpenFile& file);
    friend bool keepPermissions(OpenFile& file, const std::string& replaced);
    static constexpr std::intptr_t kClosed = -1;
    std::intptr_t handle_ = kClosed; // a descriptor or a handle, by system
};

// The error of the last call that failed on this thread: the system's number for it.
int lastError();
// The system's text for an error number.
std::string errorText(int error);

// The kind of thing `path` names (following links), without reading it: Ok for a regular file,
// Missing, Directory, Fifo, Device, OtherSpecial, or CannotRead when the system refuses to
// tell (lastError() says why).
Status kindOf(const std::string& path);

// Whether the regular file `path` lives on a file system the system makes up as it is read
// (/proc, /sys and their kind); false where there are none.
bool isMadeUp(const std::string& path);

// Opens `path` for reading without blocking and checks from what was opened that it is a
// regular file; `size` is its size then.
Outcome openForReading(const std::string& path, OpenFile& file, std::uint64_t& size);

// A new file for writing, failing when `path` exists (Status::CannotWrite with the system's
// "exists" error, which alreadyExists tells) or its folder does not (MissingFolder).
Outcome createNew(const std::string& path, OpenFile& file);
bool alreadyExists(int error);

// Gives the new file the permissions of the file it will replace, if that exists.
bool keepPermissions(OpenFile& file, const std::string& replaced);

// Puts `from` in place of `to` in one step: a reader sees the old file or the new one.
bool replace(const std::string& from, const std::string& to);
void remove(const std::string& path);

// This process's number, for names no other process makes at the same time.
unsigned long processId();

} // namespace file::system
