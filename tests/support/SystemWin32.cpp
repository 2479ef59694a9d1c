#include "support/System.h"

#include <windows.h>

#include <psapi.h>

#include <random>

namespace testsupport {
namespace {
PROCESS_MEMORY_COUNTERS memoryCounters() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters;
}
} // namespace

std::filesystem::path makeScratchFolder(std::string_view prefix) {
    std::random_device random;
    for (;;) {
        const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                             (std::string(prefix) + std::to_string(random()));
        if (std::filesystem::create_directory(folder)) {
            return folder;
        }
    }
}

long peakMemoryKiB() {
    return static_cast<long>(memoryCounters().PeakWorkingSetSize / 1024);
}

std::uint64_t residentBytes() {
    return memoryCounters().WorkingSetSize;
}

// The C runtime's heap does not report its use cheaply.
std::uint64_t heapBytesInUse() {
    return 0;
}

bool validationLayerExpected() {
    return false;
}

// A FIFO cannot be made at a path (named pipes live in their own namespace), and a link to a
// device needs a privilege ordinary users lack: the file tests cover both with the system's own
// names.
std::vector<SpecialFile> specialFiles() {
    return {};
}

} // namespace testsupport
