#pragma once
// The file tests' cases: those every system shares (FileTest.cpp) and each system's own special
// files (FileTestPosix.cpp, FileTestWin32.cpp).
#include "platform/file/File.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace filetest {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder of its own for each test.
class Folder {
  public:
    explicit Folder(const std::string& name)
        : dir(std::filesystem::path(::testing::TempDir()) / ("file-test-" + name)) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    ~Folder() { std::filesystem::remove_all(dir); }
    std::string at(const std::string& name) const { return (dir / name).string(); }
    void put(const std::string& name, const Bytes& bytes) const {
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::size_t entries() const {
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator(dir), {}));
    }

  private:
    std::filesystem::path dir;
};

struct ReadCase {
    const char* name;
    std::function<std::string(const Folder&)> make; // makes the thing, answers its name
    std::uint64_t limit;
    file::Status expected;
    std::size_t bytes; // read when expected is Ok
    const char* says;  // part of the message
};

struct WriteCase {
    const char* name;
    std::function<std::string(const Folder&)> make;
    file::Status expected;
    const char* says;
};

inline void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

inline void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

// This system's own cases.
std::vector<ReadCase> systemReadCases();
std::vector<WriteCase> systemWriteCases();

} // namespace filetest
