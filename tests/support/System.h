#pragma once
// What tests need of the operating system that differs between systems: scratch folders,
// memory figures, special files. One implementation per system (SystemPosix.cpp,
// SystemWin32.cpp).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// A new, empty folder in the system's temporary folder, its name `prefix` and a random part.
std::filesystem::path makeScratchFolder(std::string_view prefix);

// The process's peak resident memory so far, in KiB.
long peakMemoryKiB();
// The process's resident memory now, in bytes.
std::uint64_t residentBytes();
// The bytes the C library's heap holds in use, after it has handed what it can back to the
// system; 0 where the library does not tell.
std::uint64_t heapBytesInUse();

// Whether the Khronos validation layer is there for the GPU tests: on Linux it must be
// (setup.sh installs it); a Windows build has none (no Windows build of it in Debian), so its
// GPU tests run without it.
bool validationLayerExpected();

// Special files a reader must refuse: each made at the given path, with what the refusal says.
struct SpecialFile {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    const char* says;
};
std::vector<SpecialFile> specialFiles();

} // namespace testsupport
