// Closed standard streams are opened on the null device; open ones are left as they are.
#include "platform/process/StandardStreams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

bool isNullDevice(int fd) {
    struct stat null {};
    struct stat seen {};
    return stat("/dev/null", &null) == 0 && fstat(fd, &seen) == 0 && S_ISCHR(seen.st_mode) &&
           seen.st_rdev == null.st_rdev;
}

// Runs in a child process, whose descriptors the test may close: 0 when all is as it should be,
// else the number of the first check that failed.
int checkInChild(const std::vector<int>& closed) {
    // The streams left open are a pipe here, so they are told apart from the null device.
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0 || dup2(pipeEnds[0], 0) != 0 || dup2(pipeEnds[1], 1) != 1 ||
        dup2(pipeEnds[1], 2) != 2) {
        return 1;
    }
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    for (int fd : closed) {
        close(fd);
    }
    if (!process::ensureStandardStreams()) {
        return 2;
    }
    for (int fd = 0; fd <= 2; ++fd) {
        bool wasClosed = false;
        for (int c : closed) {
            wasClosed = wasClosed || c == fd;
        }
        if (fcntl(fd, F_GETFD) == -1) {
            return 10 + fd;
        }
        if (isNullDevice(fd) != wasClosed) {
            return 20 + fd;
        }
        const int mode = fcntl(fd, F_GETFL) & O_ACCMODE;
        if (wasClosed && mode != (fd == 0 ? O_RDONLY : O_WRONLY)) {
            return 30 + fd;
        }
    }
    // What the program opens next no longer lands on a standard stream.
    const int next = open("/dev/null", O_RDONLY);
    return next > 2 ? 0 : 40;
}

TEST(StandardStreams, ClosedOnesAreOpenedOnTheNullDeviceAndOpenOnesLeftAlone) {
    const std::vector<std::vector<int>> cases = {{}, {0}, {1}, {2}, {1, 2}, {0, 2}, {0, 1, 2}};
    for (const std::vector<int>& closed : cases) {
        std::string name = "closed:";
        for (int fd : closed) {
            name += " " + std::to_string(fd);
        }
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            _exit(checkInChild(closed));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << name;
        EXPECT_EQ(WEXITSTATUS(status), 0) << name;
    }
}

} // namespace
