/* Preloaded into the demo by a bad-input case: every new file watch fails as it does once the
   system's limit of file watches is reached. */
#include <errno.h>
#include <stdint.h>

int inotify_add_watch(int fd, const char* path, uint32_t mask) {
    (void)fd;
    (void)path;
    (void)mask;
    errno = ENOSPC;
    return -1;
}
