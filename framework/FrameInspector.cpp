/*
 * Gathers each frame's times, passes, camera and shader reload states, and shows them in an ImGui
 * window that F1 toggles. Passes are timed against the previous frame's list: beginPass compares
 * the names as they come, while endPass marks the boundaries between them. endFrame closes the
 * measurement and hands its list to the next frame, so it must follow the last pass. Pass names
 * are recorded even while the window is hidden, but queries are issued only in frames that begin
 * with it shown. draw picks up finished results, which may belong to an earlier frame.
 */
#include "framework/FrameInspector.h"

#include "framework/InputState.h"
#include "framework/RenderDevice.h"
#include "platform/window/Win32.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

namespace {
constexpr float kWindowWidth = 430.0f; // about, for its first place
constexpr float kGraphWidth = 400.0f;
constexpr float kGraphHeight = 70.0f;
const ImVec4 kOkColour{0.45f, 0.9f, 0.45f, 1.0f};
const ImVec4 kCompilingColour{0.95f, 0.85f, 0.3f, 1.0f};
const ImVec4 kErrorColour{1.0f, 0.35f, 0.35f, 1.0f};

// Returns a reference to one of the constants above, so the result stays valid. Ok leaves the
// switch and shares the final return, which also covers a value outside the enumeration.
const ImVec4& stateColour(ProgramReloadRow::State state) {
    switch (state) {
    case ProgramReloadRow::State::Compiling:
        return kCompilingColour;
    case ProgramReloadRow::State::Error:
        return kErrorColour;
    case ProgramReloadRow::State::Ok:
        break;
    }
    return kOkColour;
}
} // namespace

// Only stores the pointer; beginPass uses it later to build the queries, so the device must still
// exist then.
FrameInspector::FrameInspector(RenderDevice* device) : renderDevice(device) {}

FrameInspector::~FrameInspector() = default;

// ---- Showing --------------------------------------------------------------------------------

void FrameInspector::readKeys(const InputState* input) {
    const bool held = input != nullptr && input->keyHeld(static_cast<std::int32_t>(win::VK_F1));
    // Toggles only on the change from released to held, so keeping F1 down switches once. A null
    // input counts as released.
    if (held && !f1WasHeld) {
        shown = !shown;
    }
    f1WasHeld = held;
}

// ---- What each frame gives it ---------------------------------------------------------------

void FrameInspector::addFrameTime(float seconds) {
    // Kept in milliseconds: 0.016 seconds is stored as 16.
    history.add(seconds * 1000.0f);
}

void FrameInspector::setCamera(math::Float3 position, math::Float3 angles) {
    cameraPosition = position;
    cameraAngles = angles;
}

void FrameInspector::setProgramStates(std::vector<ProgramReloadRow> rows) {
    givenPrograms = std::move(rows);
}

void FrameInspector::beginPass(const std::string& name) {
    // An empty list marks the first pass of the frame, the only point where measuring can start.
    // The very first frame has no earlier list to measure against and goes untimed.
    if (framePasses.empty() && shown && !lastPasses.empty()) {
        if (!queries || measuredPasses != lastPasses) {
            measuredPasses = lastPasses;
            // drawPasses indexes the sample by measuredPasses, so a sample taken for the old list
            // must go when the list changes.
            newestPasses.reset(); // measured for other passes
            queries = std::make_unique<PassQueries>(renderDevice->getDevice(),
                                                    renderDevice->getDeviceContext(),
                                                    measuredPasses.size(), kQueryDepth, true);
        }
        measuring = queries->ready();
        boundariesIssued = 0;
        if (measuring) {
            // The opening boundary; each endPass adds one, so N passes take N + 1 boundaries.
            queries->boundary(boundariesIssued++);
        }
    }
    const std::size_t index = framePasses.size();
    framePasses.push_back(name);
    // A frame that departs from the expected list, by another name or an extra pass, stops being
    // measured here. endFrame still records its real list, and the next measured frame rebuilds
    // the queries from that.
    if (measuring && (index >= measuredPasses.size() || measuredPasses[index] != name)) {
        finishMeasuring();
    }
}

void FrameInspector::endPass() {
    if (measuring) {
        queries->boundary(boundariesIssued++);
    }
}

void FrameInspector::endFrame() {
    finishMeasuring();
    lastPasses = std::move(framePasses);
    // A moved-from vector has no guaranteed contents, and beginPass relies on this one being
    // empty.
    framePasses.clear();
}

void FrameInspector::finishMeasuring() {
    if (measuring) {
        // Issues the boundaries still owed, so the set is complete even when the frame was cut
        // short. With three measured passes and only two run, 0 to 2 are out and this adds 3.
        while (boundariesIssued <= measuredPasses.size()) {
            queries->boundary(boundariesIssued++);
        }
    }
    measuring = false;
}

// ---- Drawing --------------------------------------------------------------------------------

void FrameInspector::draw() {
    // Results are collected before the visibility test, so finished queries are taken even while
    // the window is hidden.
    if (queries) {
        if (std::optional<PassQueries::Sample> sample = queries->takeNewest()) {
            newestPasses = std::move(sample);
        }
    }
    // Moved out at each draw, so the rows must be given again before the next one; otherwise
    // drawPrograms shows the reload-off text.
    shownPrograms = std::move(givenPrograms);
    givenPrograms.clear();
    if (!shown) {
        return;
    }
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // Near the top right corner: a display 1280 wide gives x = 840, and a narrow one stops at 0.
    // It applies only while ImGui has no remembered position.
    ImGui::SetNextWindowPos(ImVec2(std::max(display.x - kWindowWidth - 10.0f, 0.0f), 10.0f),
                            ImGuiCond_FirstUseEver);
    if (ImGui::Begin(kWindowName, &shown, ImGuiWindowFlags_AlwaysAutoResize)) {
        drawFrameTimes();
        ImGui::Separator();
        drawPasses();
        ImGui::Separator();
        drawCamera();
        ImGui::Separator();
        drawPrograms();
        if (controls) {
            ImGui::Separator();
            controls();
        }
    }
    // ImGui requires End after every Begin, also when Begin returns false for a collapsed window.
    ImGui::End();
}

void FrameInspector::drawFrameTimes() {
    const std::vector<float> times = history.inOrder();
    const FrameTimeHistory::Spread spread = history.spread();
    char label[64];
    std::snprintf(label, sizeof label, "last %zu frames", times.size());
    // The scale leaves a tenth of headroom, so a 20 ms peak gives a top of 22, and never drops
    // below 1 ms, which keeps the range from being empty.
    ImGui::PlotLines("##frame times", times.data(), static_cast<int>(times.size()), 0, label, 0.0f,
                     std::max(spread.maximum * 1.1f, 1.0f), ImVec2(kGraphWidth, kGraphHeight));
    ImGui::Text("frame ms: min %.1f  median %.1f  max %.1f", static_cast<double>(spread.minimum),
                static_cast<double>(spread.median), static_cast<double>(spread.maximum));
}

void FrameInspector::drawPasses() {
    if (!newestPasses) {
        ImGui::TextDisabled("GPU times: waiting for the first finished frame");
    } else if (ImGui::BeginTable("passes", 4, ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn("pass");
        ImGui::TableSetupColumn("GPU ms");
        ImGui::TableSetupColumn("triangles");
        ImGui::TableSetupColumn("patches");
        ImGui::TableHeadersRow();
        const PassQueries::Sample& sample = *newestPasses;
        for (std::size_t i = 0; i < measuredPasses.size(); ++i) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(measuredPasses[i].c_str());
            ImGui::TableNextColumn();
            ImGui::Text("%.2f", sample.gpuMs[i]);
            ImGui::TableNextColumn();
            // Without pipeline statistics the sample has no entry for the pass, and both count
            // columns show a dash.
            if (i < sample.statistics.size()) {
                ImGui::Text("%llu",
                            static_cast<unsigned long long>(sample.statistics[i].cInvocations));
                ImGui::TableNextColumn();
                ImGui::Text("%llu",
                            static_cast<unsigned long long>(sample.statistics[i].hsInvocations));
            } else {
                ImGui::TextDisabled("-");
                ImGui::TableNextColumn();
                ImGui::TextDisabled("-");
            }
        }
        ImGui::EndTable();
        if (!countsWork()) {
            ImGui::TextDisabled("triangles, patches: this device has no pipeline statistics");
        }
    }
}

void FrameInspector::drawCamera() const {
    ImGui::Text("camera (%.1f, %.1f, %.1f)", static_cast<double>(cameraPosition.x),
                static_cast<double>(cameraPosition.y), static_cast<double>(cameraPosition.z));
    ImGui::Text("pitch %.1f  yaw %.1f  roll %.1f deg", static_cast<double>(cameraAngles.x),
                static_cast<double>(cameraAngles.y), static_cast<double>(cameraAngles.z));
}

void FrameInspector::drawPrograms() const {
    if (shownPrograms.empty()) {
        ImGui::TextDisabled("%s", kReloadOff);
        return;
    }
    for (const ProgramReloadRow& row : shownPrograms) {
        ImGui::TextColored(stateColour(row.state), "%s", row.file.c_str());
        ImGui::SameLine();
        ImGui::TextUnformatted(row.text.c_str());
    }
}
