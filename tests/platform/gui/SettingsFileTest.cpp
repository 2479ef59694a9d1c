// The GUI's settings file, read and written by us: a regular file within the limit is loaded and
// saved; anything else is refused with one line, and then neither loaded nor saved, so a file
// that was refused stays as it was. A FIFO opened the library's way would hang the test.
#include "platform/gui/SettingsFile.h"
#include "platform/file/File.h"
#include "support/System.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace {

const std::string kSaved = "[Window][Saved]\nPos=123,45\nSize=200,100\nCollapsed=0\n\n";

// A GUI context of its own, with what a frame needs.
class GuiContext {
  public:
    GuiContext() : context(ImGui::CreateContext()) {
        ImGuiIO& io = ImGui::GetIO();
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = 1.0f / 60.0f;
    }
    ~GuiContext() { ImGui::DestroyContext(context); }
    GuiContext(const GuiContext&) = delete;
    GuiContext& operator=(const GuiContext&) = delete;

    // A frame with a window that the settings then hold, and one after, in which the library
    // asks for the changed settings to be saved.
    void frameWithAWindow() {
        ImGui::GetIO().IniSavingRate = 0.001f;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(10, 20));
        ImGui::Begin("Made");
        ImGui::End();
        ImGui::EndFrame();
        ImGui::MarkIniSettingsDirty();
        ImGui::NewFrame();
        ImGui::EndFrame();
    }

  private:
    ImGuiContext* context;
};

// Through the file layer: a FIFO must not block the test itself.
std::string contentOf(const fs::path& file) {
    const file::ReadResult read = file::readWhole(file.string(), std::uint64_t{1} << 20);
    return {read.bytes.begin(), read.bytes.end()};
}

struct Case {
    const char* name;
    std::function<void(const fs::path&)> make; // puts something at the settings file's name
    bool used;                                 // loaded and saved
    const char* says;                          // the one line when refused
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

void regular(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// The cases of every system, and the system's own special files.
std::vector<Case> cases() {
    std::vector<Case> all = {
        {"Missing", [](const fs::path&) {}, true, ""},
        {"Regular", [](const fs::path& f) { regular(f, kSaved); }, true, ""},
        {"AtTheLimit",
         [](const fs::path& f) {
             regular(f, kSaved + std::string(gui::maxSettingsBytes - kSaved.size(), '\n'));
         },
         true, ""},
        {"OverTheLimit",
         [](const fs::path& f) {
             regular(f, kSaved + std::string(gui::maxSettingsBytes + 1 - kSaved.size(), '\n'));
         },
         false, "is larger than the limit of 65536 bytes (64 KiB)"},
        {"Directory", [](const fs::path& f) { fs::create_directory(f); }, false,
         "is a directory, not a regular file"},
    };
    for (const testsupport::SpecialFile& special : testsupport::specialFiles()) {
        all.push_back({special.name, special.make, false, special.says});
    }
    return all;
}

class SettingsFileTest : public ::testing::TestWithParam<Case> {};

TEST_P(SettingsFileTest, LoadsAndSavesOnlyARegularFileWithinTheLimit) {
    const Case& c = GetParam();
    const fs::path dir = fs::path(::testing::TempDir()) / ("settings-" + std::string(c.name));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "imgui.ini";
    c.make(file);
    const file::Status kindBefore = file::kindOf(file.string());
    const std::string before = kindBefore == file::Status::Ok ? contentOf(file) : "";

    GuiContext gui;
    ::testing::internal::CaptureStderr();
    gui::SettingsFile settings(file.string());
    EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr) << "the library must not open it itself";
    settings.load();
    const bool loadedSaved =
        std::string(ImGui::SaveIniSettingsToMemory()).find("Pos=123,45") != std::string::npos;
    gui.frameWithAWindow();
    EXPECT_TRUE(ImGui::GetIO().WantSaveIniSettings);
    settings.saveIfWanted();
    const std::string savedWhenAsked = contentOf(file);
    settings.save();
    const std::string said = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(settings.inUse(), c.used);
    if (c.used) {
        EXPECT_EQ(said, "");
        EXPECT_EQ(loadedSaved, !before.empty());
        EXPECT_NE(savedWhenAsked.find("[Window][Made]"), std::string::npos) << savedWhenAsked;
    } else {
        EXPECT_FALSE(loadedSaved);
        EXPECT_EQ(said, file.string() + ": " + c.says +
                            "; the GUI settings are neither loaded nor saved\n");
        EXPECT_EQ(file::kindOf(file.string()), kindBefore) << "a refused file is not replaced";
        if (kindBefore == file::Status::Ok) {
            EXPECT_EQ(contentOf(file), before);
        }
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsFileTest, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// What was loaded and has not changed is not written again.
TEST(SettingsFile, UnchangedSettingsAreNotRewritten) {
    const fs::path dir = fs::path(::testing::TempDir()) / "settings-unchanged";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "imgui.ini";
    GuiContext gui;
    {
        gui::SettingsFile first(file.string());
        first.load();
        gui.frameWithAWindow();
        first.save();
    }
    const auto written = fs::last_write_time(file);
    const std::string text = contentOf(file);
    fs::last_write_time(file, written - std::chrono::hours(1));

    gui::SettingsFile second(file.string());
    second.load();
    second.save();
    EXPECT_EQ(contentOf(file), text);
    EXPECT_EQ(fs::last_write_time(file), written - std::chrono::hours(1));
    fs::remove_all(dir);
}

} // namespace
