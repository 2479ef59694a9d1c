#include "platform/process/StandardStreams.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

namespace process {
namespace {

struct Stream {
    DWORD handleId;
    FILE* file;
    int fd;
    bool input;
};

bool handleUsable(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// -1: closed; -2: the runtime's mark for a stream of a program without a console.
bool descriptorUsable(int fd) {
    const intptr_t handle = _get_osfhandle(fd);
    return handle != -1 && handle != -2 && handle != 0;
}

// The process's own handle for the stream (what child processes and the console see).
bool ensureSystemHandle(const Stream& stream) {
    if (handleUsable(GetStdHandle(stream.handleId))) {
        return true;
    }
    const HANDLE null = CreateFileW(L"NUL", stream.input ? GENERIC_READ : GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    return handleUsable(null) && SetStdHandle(stream.handleId, null) != FALSE;
}

// The C runtime's descriptor and FILE for the stream, which the program's own writes use. A
// program without a console (or started with a stream closed) has them unassigned.
bool ensureRuntimeStream(const Stream& stream) {
    if (descriptorUsable(stream.fd)) {
        return true;
    }
    if (std::freopen("NUL", stream.input ? "r" : "w", stream.file) == nullptr) {
        return false;
    }
    // freopen takes the lowest free descriptor, which need not be this stream's own number.
    const int taken = _fileno(stream.file);
    if (taken != stream.fd && _dup2(taken, stream.fd) != 0) {
        return false;
    }
    return descriptorUsable(stream.fd);
}

} // namespace

bool ensureStandardStreams() {
    const Stream streams[] = {
        {STD_INPUT_HANDLE, stdin, 0, true},
        {STD_OUTPUT_HANDLE, stdout, 1, false},
        {STD_ERROR_HANDLE, stderr, 2, false},
    };
    bool allOpen = true;
    for (const Stream& stream : streams) {
        const bool system = ensureSystemHandle(stream);
        const bool runtime = ensureRuntimeStream(stream);
        allOpen = allOpen && system && runtime;
    }
    return allOpen;
}

} // namespace process
