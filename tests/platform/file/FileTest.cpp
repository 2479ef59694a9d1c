// Files opened by name: every kind of thing a name can point at, read and written through the
// seam. A FIFO must be refused without waiting for a writer or reader: were it opened the plain
// way, the test would hang until its time limit.
#include "platform/file/FileTestCases.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using filetest::Bytes;
using filetest::Folder;
using filetest::ReadCase;
using filetest::WriteCase;

std::string regular(const Folder& f, std::size_t size) {
    f.put("regular", Bytes(size, 7));
    return f.at("regular");
}

// The cases of every system; each system adds its own special files.
std::vector<ReadCase> readCases() {
    std::vector<ReadCase> cases = {
        {"Regular", [](const Folder& f) { return regular(f, 1000); }, 4096, file::Status::Ok, 1000,
         "regular file"},
        {"Empty", [](const Folder& f) { return regular(f, 0); }, 4096, file::Status::Ok, 0,
         "regular file"},
        {"ExactlyAtTheLimit", [](const Folder& f) { return regular(f, 4096); }, 4096,
         file::Status::Ok, 4096, "regular file"},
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
        {"OverTheLimitBySize", [](const Folder& f) { return regular(f, 4097); }, 4096,
         file::Status::TooLarge, 0, "larger than the limit of 4096 bytes (4 KiB)"},
    };
    const std::vector<ReadCase> own = filetest::systemReadCases();
    cases.insert(cases.end(), own.begin(), own.end());
    return cases;
}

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

INSTANTIATE_TEST_SUITE_P(Cases, FileRead, ::testing::ValuesIn(readCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileRead, ReadsTheWholeContent) {
    const Folder folder("content");
    const Bytes bytes = {1, 2, 3, 250, 0, 9};
    folder.put("six", bytes);
    EXPECT_EQ(file::readWhole(folder.at("six"), 6).bytes, bytes);
}

std::vector<WriteCase> writeCases() {
    std::vector<WriteCase> cases = {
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
        {"MissingFolder", [](const Folder& f) { return f.at("nowhere/out.csv"); },
         file::Status::MissingFolder, "its folder does not exist"},
    };
    const std::vector<WriteCase> own = filetest::systemWriteCases();
    cases.insert(cases.end(), own.begin(), own.end());
    return cases;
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

INSTANTIATE_TEST_SUITE_P(Cases, FileWrite, ::testing::ValuesIn(writeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
