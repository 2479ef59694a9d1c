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

// A file another program holds open cannot be replaced on Windows: the write is refused with
// the system's reason, and the old file stays whole, with no temporary file left beside it.
TEST(FileWrite, AFileHeldOpenIsLeftWholeWhenItCannotBeReplaced) {
    const Folder folder("held");
    folder.put("settings", {1});
    const std::wstring name = std::filesystem::path(folder.at("settings")).wstring();
    const HANDLE reader = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    const file::Outcome written = file::writeWhole(folder.at("settings"), Bytes{2, 3});
    CloseHandle(reader);
    EXPECT_EQ(written.status, file::Status::CannotWrite);
    EXPECT_NE(file::explain("settings", written).find("cannot be written: "), std::string::npos);
    EXPECT_EQ(file::readWhole(folder.at("settings"), 16).bytes, (Bytes{1}));
    EXPECT_EQ(folder.entries(), 1u);
}

} // namespace

} // namespace filetest
