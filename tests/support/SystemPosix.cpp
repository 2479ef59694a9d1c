/*
 * Answers the support questions on Linux, from the C library, the kernel's process figures and the
 * file system.
 */
#include "support/System.h"

#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace testsupport {

std::filesystem::path makeScratchFolder(std::string_view prefix) {
    // mkdtemp writes the random part over the six X's in place, so it needs this writable string.
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    return ::mkdtemp(pattern.data());
}

long peakMemoryKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux already gives ru_maxrss in KiB.
    return usage.ru_maxrss;
}

std::uint64_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    std::uint64_t residentPages = 0;
    // statm counts pages, the resident ones second: 500 pages of 4096 bytes make 2,048,000.
    statm >> pages >> residentPages;
    return residentPages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

std::uint64_t heapBytesInUse() {
    malloc_trim(0);
    const struct mallinfo2 heap = mallinfo2();
    // Large blocks mapped on their own are counted in hblkhd, not in uordblks.
    return heap.uordblks + heap.hblkhd;
}

bool validationLayerExpected() {
    return true;
}

std::vector<SpecialFile> specialFiles() {
    return {
        {"Fifo", [](const std::filesystem::path& f) { ::mkfifo(f.c_str(), 0600); },
         "is a FIFO (named pipe), not a regular file"},
        {"LinkToDevZero",
         [](const std::filesystem::path& f) { std::filesystem::create_symlink("/dev/zero", f); },
         "is a device, not a regular file"},
    };
}

} // namespace testsupport
