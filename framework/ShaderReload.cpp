#include "framework/ShaderReload.h"

#include "framework/BaseShader.h"
#include "platform/window/Win32.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

ShaderReload::ShaderReload(gpu::Device* device) : device(device) {}

ShaderReload::~ShaderReload() = default;

void ShaderReload::say(const std::vector<std::string>& notes) {
    for (const std::string& note : notes) {
        win::OutputDebugStringA((note + "\n").c_str());
    }
}

std::vector<BaseShader*> ShaderReload::shaders() const {
    return BaseShader::madeOn(device);
}

// Only the program files some shader loads are watched.
void ShaderReload::start() {
    if (watcher) {
        return;
    }
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    shaderc::WatchOptions options;
    options.loads = [this](const std::string& file) {
        const std::wstring name = std::filesystem::path(file).wstring();
        const std::vector<BaseShader*> all = shaders();
        return std::any_of(all.begin(), all.end(),
                           [&](const BaseShader* shader) { return shader->usesProgram(name); });
    };
    std::vector<std::string> said;
    watcher = shaderc::ShaderWatcher::start(here, options, &said);
    say(said);
}

// All or nothing: every shader that uses the file checks the program before any takes it, so
// shaders sharing a file never draw with different versions of it.
bool ShaderReload::replaceProgram(const std::wstring& file, const std::vector<std::uint8_t>& code,
                                  std::string* why) const {
    std::vector<BaseShader*> users;
    for (BaseShader* shader : shaders()) {
        if (shader->usesProgram(file)) {
            if (!shader->replaceProgram(file, code, why, true)) {
                return false;
            }
            users.push_back(shader);
        }
    }
    for (BaseShader* shader : users) {
        shader->replaceProgram(file, code, why);
    }
    return true;
}

// Before anything of the frame is recorded: the frame draws with the new programs from its
// first pass on, and the pipelines they need are made at their first draw (the layer keys
// pipelines by its stage objects, so none made for the old ones is used).
void ShaderReload::takeUpdates() {
    if (!watcher) {
        return;
    }
    say(watcher->takeNotes());
    std::vector<shaderc::ShaderUpdate> updates = watcher->poll();
    // A file's last update is its newest.
    std::map<std::string, const shaderc::ShaderUpdate*> newest;
    for (const shaderc::ShaderUpdate& update : updates) {
        newest[update.file] = &update;
    }
    std::vector<const shaderc::ShaderUpdate*> waiting;
    for (const auto& [file, update] : newest) {
        if (update->ok) {
            waiting.push_back(update);
        } else {
            showError(file, update->errorText);
        }
    }
    // The programs of one change may pass a changed record between their stages: each round
    // takes those that fit what is loaded now, until a round takes none.
    std::map<std::string, std::string> reasons;
    for (bool took = true; took && !waiting.empty();) {
        took = false;
        for (auto it = waiting.begin(); it != waiting.end();) {
            const shaderc::ShaderUpdate& update = **it;
            std::vector<std::uint8_t> code(update.spirv.size() * sizeof(std::uint32_t));
            std::memcpy(code.data(), update.spirv.data(), code.size());
            std::string why;
            if (replaceProgram(std::filesystem::path(update.file).wstring(), code, &why)) {
                watcher->accept(update);
                shaderErrors.erase(update.file);
                it = waiting.erase(it);
                took = true;
            } else {
                reasons[update.file] = why;
                ++it;
            }
        }
    }
    for (const shaderc::ShaderUpdate* update : waiting) {
        const std::string& why = reasons[update->file];
        watcher->reject(update->file, why);
        showError(update->file, update->file + ": " + why);
    }
}

// Once on stderr per failed compile; in the window until the file compiles again.
void ShaderReload::showError(const std::string& file, const std::string& text) {
    std::string line = text.empty() ? file + ": does not compile" : text;
    if (line.back() != '\n') {
        line += '\n';
    }
    win::OutputDebugStringA(line.c_str());
    shaderErrors[file] = text.empty() ? line : text;
}

void ShaderReload::drawErrors(float displayWidth) const {
    if (shaderErrors.empty()) {
        return;
    }
    // Top right, clear of the overlay's own window at the top left.
    ImGui::SetNextWindowPos(ImVec2(displayWidth - 10.0f, 10.0f), ImGuiCond_Always,
                            ImVec2(1.0f, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.55f, 0.05f, 0.05f, 0.92f));
    ImGui::PushStyleColor(ImGuiCol_TitleBg, ImVec4(0.75f, 0.1f, 0.1f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_TitleBgActive, ImVec4(0.85f, 0.1f, 0.1f, 1.0f));
    ImGui::Begin("Shader error", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
    for (const auto& [file, text] : shaderErrors) {
        ImGui::TextUnformatted(text.c_str());
    }
    ImGui::End();
    ImGui::PopStyleColor(3);
}

std::vector<ProgramReloadRow> ShaderReload::states() const {
    if (!watcher) {
        return {};
    }
    std::vector<ProgramReloadRow> rows;
    for (const shaderc::ProgramState& state : watcher->states()) {
        ProgramReloadRow row;
        row.file = state.file;
        switch (state.status) {
        case shaderc::ProgramStatus::Ok:
            row.text = state.compiles == 0 ? "as loaded" : "reloaded";
            row.state = ProgramReloadRow::State::Ok;
            break;
        case shaderc::ProgramStatus::Compiling:
            row.text = "compiling";
            row.state = ProgramReloadRow::State::Compiling;
            break;
        case shaderc::ProgramStatus::Error:
        case shaderc::ProgramStatus::NotWatched:
        case shaderc::ProgramStatus::NotSaved:
            row.text = state.error.substr(0, state.error.find('\n'));
            row.state = ProgramReloadRow::State::Error;
            break;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}
