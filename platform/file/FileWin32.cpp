// File.h's system calls on Windows. Opening never waits there (a pipe without a free instance
// fails at once), so the same checks come from the opened handle: its type (disk, character
// device, pipe) and, for a disk object, whether it is a directory.
#include "platform/file/System.h"

#include <windows.h>

#include <algorithm>

namespace file::system {
namespace {

std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(std::max(length, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(),
                        length);
    return text;
}

HANDLE handleOf(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

bool isMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH;
}

Outcome failure(Status status, DWORD error = 0) {
    return Outcome{.status = status, .error = static_cast<int>(error)};
}

// Named pipes live under \\.\pipe\; opening one would take one of its instances.
bool isPipeName(const std::string& path) {
    std::string prefix = path.substr(0, 9);
    std::replace(prefix.begin(), prefix.end(), '/', '\\');
    std::transform(prefix.begin(), prefix.end(), prefix.begin(),
                   [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return prefix == "\\\\.\\pipe\\";
}

Status kindOfHandle(HANDLE handle) {
    switch (GetFileType(handle)) {
    case FILE_TYPE_CHAR:
        return Status::Device;
    case FILE_TYPE_PIPE:
        return Status::Fifo;
    case FILE_TYPE_DISK: {
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileInformationByHandle(handle, &info) == FALSE) {
            return Status::CannotRead;
        }
        return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Status::Directory
                                                                       : Status::Ok;
    }
    default:
        return Status::OtherSpecial;
    }
}

// Directories open too (backup semantics), so that they are told from files by the handle.
HANDLE openExisting(const std::string& path, DWORD access) {
    return CreateFileW(wide(path).c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

} // namespace

OpenFile::~OpenFile() {
    if (isOpen()) {
        CloseHandle(handleOf(handle_));
    }
}

std::int64_t OpenFile::read(std::uint8_t* into, std::size_t size) {
    DWORD got = 0;
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (ReadFile(handleOf(handle_), into, asked, &got, nullptr) == FALSE) {
        return -1;
    }
    return got;
}

bool OpenFile::writeAll(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD asked =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD wrote = 0;
        if (WriteFile(handleOf(handle_), bytes.data() + done, asked, &wrote, nullptr) == FALSE ||
            wrote == 0) {
            return false;
        }
        done += wrote;
    }
    return true;
}

bool OpenFile::close() {
    const std::intptr_t closing = handle_;
    handle_ = kClosed;
    return CloseHandle(handleOf(closing)) != FALSE;
}

int lastError() {
    return static_cast<int>(GetLastError());
}

// The system's sentence without its closing full stop and line break, like the C library's.
std::string errorText(int error) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length != 0 && text != nullptr
                              ? std::string(text, length)
                              : "system error " + std::to_string(static_cast<DWORD>(error));
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message;
}

// Opened without any access, which reads nothing and starts no device.
Status kindOf(const std::string& path) {
    if (isPipeName(path)) {
        return Status::Fifo;
    }
    const HANDLE handle = openExisting(path, 0);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return isMissing(error) ? Status::Missing : Status::CannotRead;
    }
    const Status kind = kindOfHandle(handle);
    const DWORD error = GetLastError();
    CloseHandle(handle);
    SetLastError(error);
    return kind;
}

bool isMadeUp(const std::string& /*path*/) {
    return false; // no file system of made-up files here
}

Outcome openForReading(const std::string& path, OpenFile& file, std::uint64_t& size) {
    const HANDLE handle = openExisting(path, GENERIC_READ);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return failure(isMissing(error) ? Status::Missing : Status::CannotRead, error);
    }
    file.handle_ = reinterpret_cast<std::intptr_t>(handle);
    if (const Status kind = kindOfHandle(handle); kind != Status::Ok) {
        return failure(kind, kind == Status::CannotRead ? GetLastError() : 0);
    }
    LARGE_INTEGER length{};
    if (GetFileSizeEx(handle, &length) == FALSE) {
        return failure(Status::CannotRead, GetLastError());
    }
    size = static_cast<std::uint64_t>(length.QuadPart);
    return {};
}

Outcome createNew(const std::string& path, OpenFile& file) {
    const HANDLE handle = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return failure(isMissing(error) ? Status::MissingFolder : Status::CannotWrite, error);
    }
    file.handle_ = reinterpret_cast<std::intptr_t>(handle);
    return {};
}

bool alreadyExists(int error) {
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

// A new file takes its folder's inherited access rights, which is what a replaced file had
// unless someone set its own: nothing to copy.
bool keepPermissions(OpenFile& /*file*/, const std::string& /*replaced*/) {
    return true;
}

bool replace(const std::string& from, const std::string& to) {
    return MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

void remove(const std::string& path) {
    const DWORD error = GetLastError();
    DeleteFileW(wide(path).c_str());
    SetLastError(error);
}

unsigned long processId() {
    return GetCurrentProcessId();
}

} // namespace file::system
