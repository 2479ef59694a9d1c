// Devices and named pipes on Windows: neither may be opened as a file, and a pipe must be
// refused without taking one of its instances or waiting for one.
#include "platform/file/FileTestCases.h"

#include <windows.h>

namespace filetest {
namespace {

// A pipe with one instance, listening for a client, for as long as the test program runs.
std::string listeningPipe(const char* name) {
    const std::string path = std::string("\\\\.\\pipe\\isles-file-test-") + name;
    CreateNamedPipeA(path.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
    return path;
}

} // namespace

std::vector<ReadCase> systemReadCases() {
    return {
        {"NamedPipe", [](const Folder&) { return listeningPipe("read"); }, 4096, file::Status::Fifo,
         0, "is a FIFO"},
        {"Nul", [](const Folder&) { return std::string("NUL"); }, 4096, file::Status::Device, 0,
         "is a device"},
        {"NulInAFolder", [](const Folder& f) { return f.at("nul"); }, 4096, file::Status::Device, 0,
         "is a device"},
    };
}

std::vector<WriteCase> systemWriteCases() {
    return {
        {"NamedPipe", [](const Folder&) { return listeningPipe("write"); }, file::Status::Fifo,
         "is a FIFO"},
        {"Nul", [](const Folder&) { return std::string("NUL"); }, file::Status::Device,
         "is a device"},
    };
}

namespace {

TEST(FileWrite, ReplacesAFileThatAReaderHoldsOpen) {
    const Folder folder("held");
    folder.put("settings", {1});
    std::ifstream reader(folder.at("settings"), std::ios::binary);
    ASSERT_TRUE(reader.is_open());
    EXPECT_TRUE(file::writeWhole(folder.at("settings"), Bytes{2, 3}).ok());
    reader.close();
    EXPECT_EQ(file::readWhole(folder.at("settings"), 16).bytes, (Bytes{2, 3}));
}

} // namespace

} // namespace filetest
