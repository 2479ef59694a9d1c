// FIFOs, devices, sparse and growing files, and permissions on POSIX systems.
#include "platform/file/FileTestCases.h"

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace filetest {

std::vector<ReadCase> systemReadCases() {
    return {
        {"Fifo",
         [](const Folder& f) {
             ::mkfifo(f.at("fifo").c_str(), 0600);
             return f.at("fifo");
         },
         4096, file::Status::Fifo, 0, "is a FIFO"},
        {"DevNull", [](const Folder&) { return std::string("/dev/null"); }, 4096,
         file::Status::Device, 0, "is a device"},
        {"LinkToDevZero",
         [](const Folder& f) {
             fs::create_symlink("/dev/zero", f.at("zero.png"));
             return f.at("zero.png");
         },
         4096, file::Status::Device, 0, "is a device"},
        {"SparseGiant",
         [](const Folder& f) {
             f.put("giant", {});
             fs::resize_file(f.at("giant"), std::uint64_t{1} << 40);
             return f.at("giant");
         },
         std::uint64_t{1} << 30, file::Status::TooLarge, 0, "(1 GiB)"},
        // A regular file that says it is empty and then holds more than the limit, as one that
        // grows while it is read does: caught while reading.
        {"GrowsPastTheLimitWhileRead", [](const Folder&) { return std::string("/proc/self/maps"); },
         64, file::Status::TooLarge, 0, "larger than the limit of 64 bytes"},
    };
}

std::vector<WriteCase> systemWriteCases() {
    return {
        {"Fifo",
         [](const Folder& f) {
             ::mkfifo(f.at("fifo").c_str(), 0600);
             return f.at("fifo");
         },
         file::Status::Fifo, "is a FIFO"},
        {"Device", [](const Folder&) { return std::string("/dev/null"); }, file::Status::Device,
         "is a device"},
        // Looks like a regular file; its folder takes no new file, and it is nothing to replace.
        {"MadeUpBySystem", [](const Folder&) { return std::string("/proc/self/status"); },
         file::Status::SystemFile,
         "/proc/self/status: is a file the system makes up (in /proc or /sys), not a regular "
         "file"},
        {"NewInAFolderThatTakesNone", [](const Folder&) { return std::string("/proc/self/x.csv"); },
         file::Status::CannotWrite, "/proc/self/x.csv: cannot be written: "},
    };
}

namespace {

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

} // namespace filetest
