// Files opened by name: every kind of thing a name can point at, read and written through the
// seam. A FIFO must be refused without waiting for a writer or reader: were it opened the plain
// way, the test would hang until its time limit.
#include "platform/file/File.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder of its own for each test.
class Folder {
  public:
    explicit Folder(const std::string& name)
        : dir(fs::path(::testing::TempDir()) / ("file-test-" + name)) {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Folder() { fs::remove_all(dir); }
    std::string at(const std::string& name) const { return (dir / name).string(); }
    void put(const std::string& name, const Bytes& bytes) const {
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
    }

  private:
    fs::path dir;
};

struct ReadCase {
    const char* name;
    std::function<std::string(const Folder&)> make; // makes the thing, answers its name
    std::uint64_t limit;
    file::Status expected;
    std::size_t bytes; // read when expected is Ok
    const char* says;  // part of the message
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

std::string regular(const Folder& f, std::size_t size) {
    f.put("regular", Bytes(size, 7));
    return f.at("regular");
}

const ReadCase kReads[] = {
    {"Regular", [](const Folder& f) { return regular(f, 1000); }, 4096, file::Status::Ok, 1000,
     "regular file"},
    {"Empty", [](const Folder& f) { return regular(f, 0); }, 4096, file::Status::Ok, 0,
     "regular file"},
    {"ExactlyAtTheLimit", [](const Folder& f) { return regular(f, 4096); }, 4096, file::Status::Ok,
     4096, "regular file"},
    {"Missing", [](const Folder& f) { return f.at("nothing"); }, 4096, file::Status::Missing, 0,
     "does not exist"},
    {"MissingFolder", [](const Folder& f) { return f.at("nothing/file"); }, 4096,
     file::Status::Missing, 0, "does not exist"},
    {"Directory",
     [](const Folder& f) {
         fs::create_directory(f.at("dir"));
         return f.at("dir");
     },
     4096, file::Status::Directory, 0, "is a directory"},
    {"Fifo",
     [](const Folder& f) {
         ::mkfifo(f.at("fifo").c_str(), 0600);
         return f.at("fifo");
     },
     4096, file::Status::Fifo, 0, "is a FIFO"},
    {"DevNull", [](const Folder&) { return std::string("/dev/null"); }, 4096, file::Status::Device,
     0, "is a device"},
    {"LinkToDevZero",
     [](const Folder& f) {
         fs::create_symlink("/dev/zero", f.at("zero.png"));
         return f.at("zero.png");
     },
     4096, file::Status::Device, 0, "is a device"},
    {"OverTheLimitBySize", [](const Folder& f) { return regular(f, 4097); }, 4096,
     file::Status::TooLarge, 0, "larger than the limit of 4096 bytes (4 KiB)"},
    {"SparseGiant",
     [](const Folder& f) {
         f.put("giant", {});
         fs::resize_file(f.at("giant"), std::uint64_t{1} << 40);
         return f.at("giant");
     },
     std::uint64_t{1} << 30, file::Status::TooLarge, 0, "(1 GiB)"},
    // A regular file that says it is empty and then holds more than the limit, as one that
    // grows while it is read does: caught while reading.
    {"GrowsPastTheLimitWhileRead", [](const Folder&) { return std::string("/proc/self/maps"); }, 64,
     file::Status::TooLarge, 0, "larger than the limit of 64 bytes"},
};

class FileRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(FileRead, ReadsOnlyRegularFilesWithinTheLimit) {
    const ReadCase& c = GetParam();
    const Folder folder(c.name);
    const std::string name = c.make(folder);

    const file::ReadResult read = file::readWhole(name, c.limit);
    EXPECT_EQ(read.outcome.status, c.expected);
    EXPECT_EQ(read.bytes.size(), c.bytes);
    EXPECT_NE(file::explain(name, read.outcome).find(c.says), std::string::npos)
        << file::explain(name, read.outcome);
    EXPECT_EQ(file::explain(name, read.outcome).rfind(name + ": ", 0), 0u);

    // The open check alone sees the same, except a size it does not look at.
    const file::Outcome checked = file::checkReadable(name);
    EXPECT_EQ(checked.status, c.expected == file::Status::TooLarge ? file::Status::Ok : c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileRead, ::testing::ValuesIn(kReads),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileRead, ReadsTheWholeContent) {
    const Folder folder("content");
    const Bytes bytes = {1, 2, 3, 250, 0, 9};
    folder.put("six", bytes);
    EXPECT_EQ(file::readWhole(folder.at("six"), 6).bytes, bytes);
}

struct WriteCase {
    const char* name;
    std::function<std::string(const Folder&)> make;
    file::Status expected;
    const char* says;
};

const WriteCase kWrites[] = {
    {"New", [](const Folder& f) { return f.at("new.csv"); }, file::Status::Ok, ""},
    {"ReplacesARegularFile",
     [](const Folder& f) {
         f.put("old.csv", Bytes(100, 1));
         return f.at("old.csv");
     },
     file::Status::Ok, ""},
    {"Directory",
     [](const Folder& f) {
         fs::create_directory(f.at("dir"));
         return f.at("dir");
     },
     file::Status::Directory, "is a directory"},
    {"Fifo",
     [](const Folder& f) {
         ::mkfifo(f.at("fifo").c_str(), 0600);
         return f.at("fifo");
     },
     file::Status::Fifo, "is a FIFO"},
    {"Device", [](const Folder&) { return std::string("/dev/null"); }, file::Status::Device,
     "is a device"},
    {"MissingFolder", [](const Folder& f) { return f.at("nowhere/out.csv"); },
     file::Status::MissingFolder, "its folder does not exist"},
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class FileWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(FileWrite, ReplacesOnlyRegularFilesWhole) {
    const WriteCase& c = GetParam();
    const Folder folder(c.name);
    const std::string name = c.make(folder);
    const std::size_t before = folder.entries();
    const Bytes bytes = {'a', 'b', '\n'};

    const file::Outcome checked = file::checkWritable(name);
    EXPECT_EQ(checked.status, c.expected);
    EXPECT_NE(file::explain(name, checked).find(c.says), std::string::npos);
    EXPECT_EQ(folder.entries(), before) << "the check leaves nothing behind";

    const file::Outcome written = file::writeWhole(name, bytes);
    EXPECT_EQ(written.status, c.expected);
    if (c.expected == file::Status::Ok) {
        EXPECT_EQ(file::readWhole(name, 16).bytes, bytes);
        EXPECT_EQ(folder.entries(), 1u) << "no temporary file is left";
    } else {
        EXPECT_EQ(folder.entries(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FileWrite, ::testing::ValuesIn(kWrites),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileWrite, ANewFileGetsThePermissionsOfAnOrdinaryOne) {
    const Folder folder("new-permissions");
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(file::writeWhole(folder.at("made"), Bytes{1}).ok());
    ::umask(mask);
    EXPECT_EQ(fs::status(folder.at("made")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
}

TEST(FileWrite, KeepsTheReplacedFilesPermissions) {
    const Folder folder("permissions");
    folder.put("settings", {1});
    fs::permissions(folder.at("settings"), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(file::writeWhole(folder.at("settings"), Bytes{2, 3}).ok());
    EXPECT_EQ(fs::status(folder.at("settings")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}

} // namespace
