// Closed standard streams are opened on the null device, both the C runtime's descriptors and
// the process's standard handles; open ones are left as they are. The streams are closed and
// restored inside this process, so the checks are gathered and reported once they are back.
#include "platform/process/StandardStreams.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr DWORD kHandleIds[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

bool isNullDevice(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           GetFileType(handle) == FILE_TYPE_CHAR;
}

HANDLE runtimeHandle(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// Closes the given streams, mends them, and answers what was wrong ("" when all is well).
std::string closeAndMend(const std::vector<int>& closed) {
    HANDLE before[3];
    for (int fd = 0; fd < 3; ++fd) {
        before[fd] = runtimeHandle(fd);
    }
    for (int fd : closed) {
        _close(fd);
        SetStdHandle(kHandleIds[fd], nullptr);
    }
    if (!process::ensureStandardStreams()) {
        return "ensureStandardStreams failed";
    }
    for (int fd = 0; fd < 3; ++fd) {
        if (std::find(closed.begin(), closed.end(), fd) == closed.end()) {
            if (runtimeHandle(fd) != before[fd]) {
                return "open descriptor " + std::to_string(fd) + " was replaced";
            }
            continue;
        }
        if (!isNullDevice(runtimeHandle(fd))) {
            return "descriptor " + std::to_string(fd) + " is not the null device";
        }
        if (!isNullDevice(GetStdHandle(kHandleIds[fd]))) {
            return "standard handle " + std::to_string(fd) + " is not the null device";
        }
    }
    // What the program opens next no longer lands on a standard stream.
    const int next = _open("NUL", _O_RDONLY);
    _close(next);
    return next > 2 ? "" : "the next open took descriptor " + std::to_string(next);
}

TEST(StandardStreams, ClosedOnesAreOpenedOnTheNullDeviceAndOpenOnesLeftAlone) {
    const std::vector<std::vector<int>> cases = {{}, {0}, {1}, {2}, {1, 2}, {0, 2}, {0, 1, 2}};
    for (const std::vector<int>& closed : cases) {
        std::fflush(stdout);
        std::fflush(stderr);
        int saved[3];
        HANDLE savedHandles[3];
        for (int fd = 0; fd < 3; ++fd) {
            saved[fd] = _dup(fd);
            savedHandles[fd] = GetStdHandle(kHandleIds[fd]);
        }
        const std::string problem = closeAndMend(closed);
        std::fflush(stdout);
        std::fflush(stderr);
        for (int fd = 0; fd < 3; ++fd) {
            _dup2(saved[fd], fd);
            _close(saved[fd]);
            SetStdHandle(kHandleIds[fd], savedHandles[fd]);
        }
        std::string name = "closed:";
        for (int fd : closed) {
            name += " " + std::to_string(fd);
        }
        EXPECT_EQ(problem, "") << name;
    }
}

} // namespace
