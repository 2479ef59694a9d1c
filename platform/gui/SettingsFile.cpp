/*
 * Moves the GUI library's settings text between memory and one file, keeping in written a copy of
 * what the file holds so that an unchanged layout costs no disk write. A failed load or a failed
 * save sets refused, which nothing here clears, so save stops writing from then on.
 */
#include "platform/gui/SettingsFile.h"

#include "platform/file/File.h"
#include "platform/window/Win32.h"

#include <imgui.h>

#include <string_view>
#include <utility>

namespace gui {

SettingsFile::SettingsFile(std::string path) : path(std::move(path)) {
    ImGui::GetIO().IniFilename = nullptr;
}

void SettingsFile::refuse(const std::string& why) {
    refused = true;
    win::OutputDebugStringA((why + "; the GUI settings are neither loaded nor saved\n").c_str());
}

void SettingsFile::load() {
    const file::ReadResult read = file::readWhole(path, maxSettingsBytes);
    if (read.outcome.status == file::Status::Missing) {
        return;
    }
    if (!read.outcome.ok()) {
        refuse(file::explain(path, read.outcome));
        return;
    }
    written.assign(read.bytes.begin(), read.bytes.end());
    if (!written.empty()) {
        ImGui::LoadIniSettingsFromMemory(written.data(), written.size());
    }
}

void SettingsFile::saveIfWanted() {
    if (ImGui::GetIO().WantSaveIniSettings) {
        save();
    }
}

void SettingsFile::save() {
    std::size_t size = 0;
    const char* text = ImGui::SaveIniSettingsToMemory(&size); // also clears the library's wish
    // The text is made before this test even when the file is refused: otherwise
    // WantSaveIniSettings would stay set and saveIfWanted would call save again after each frame.
    if (refused || written == std::string_view(text, size)) {
        return;
    }
    const file::Outcome outcome =
        file::writeWhole(path, {reinterpret_cast<const std::uint8_t*>(text), size});
    if (!outcome.ok()) {
        refused = true;
        win::OutputDebugStringA(
            (file::explain(path, outcome) + "; the GUI settings are not saved\n").c_str());
        return;
    }
    written.assign(text, size);
}

} // namespace gui
