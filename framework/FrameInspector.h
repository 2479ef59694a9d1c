#pragma once

#include "framework/FrameTimeHistory.h"
#include "framework/PassQueries.h"
#include "platform/math/Vector.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class InputState;
class RenderDevice;

// One program's reload state, as the inspector lists it.
struct ProgramReloadRow {
    enum class State { Ok, Compiling, Error };
    std::string file; // the program file, e.g. "manipulation_ps.cso"
    std::string text; // what to say about it: "up to date", the first line of an error, ...
    State state = State::Ok;
};

// The "Frame" window: what the frame costs and what it shows. Every application has it: F1
// shows and hides it; it starts hidden, and while hidden it only keeps the frame times (so the
// graph is full when it opens) and makes no GPU queries.
//
// Shown, it lists the last kHistoryFrames frame times as a graph with their minimum, median
// and maximum; the GPU milliseconds of each pass the application labels, and the triangles
// and tessellated patches of each pass where the device counts them, read from the newest
// frame the GPU has finished (queries a few frames deep, so reading never waits for the GPU);
// the camera's place and angles; the reload state of each program; and whatever controls the
// application adds (setControls).
//
// Sections: showing, what each frame gives it, drawing, the model the window draws from.
class FrameInspector {
  public:
    static constexpr std::size_t kHistoryFrames = 300;
    static constexpr std::size_t kQueryDepth = 4; // frames of queries in flight
    static constexpr const char* kWindowName = "Frame";
    static constexpr const char* kReloadOff = "live reload off";

    explicit FrameInspector(RenderDevice* renderDevice);
    ~FrameInspector();
    FrameInspector(const FrameInspector&) = delete;
    FrameInspector& operator=(const FrameInspector&) = delete;

    // ---- Showing ----------------------------------------------------------------------------
    // Once per frame step: F1 held now and not at the previous step shows or hides the window.
    void readKeys(const InputState* input);
    bool isShown() const { return shown; }
    void setShown(bool on) { shown = on; }

    // ---- What each frame gives it -----------------------------------------------------------
    void addFrameTime(float seconds);
    // Degrees: pitch, yaw, roll.
    void setCamera(math::Float3 position, math::Float3 angles);
    // The programs' reload states for this frame; a frame that gives none shows kReloadOff.
    void setProgramStates(std::vector<ProgramReloadRow> rows);
    // A pass of the frame begins or ends, as the application labels it (BaseApplication::pass).
    // A frame is measured when it begins with the window shown and an earlier frame had the
    // same passes (the queries are made for that list); a frame whose passes differ from the
    // list is not, and the next one is measured against its passes.
    void beginPass(const std::string& name);
    void endPass();
    // Between two frames: the frame's list of passes is complete.
    void endFrame();
    // The application's own controls, drawn at the end of the window.
    void setControls(std::function<void()> draw) { controls = std::move(draw); }

    // ---- Drawing ----------------------------------------------------------------------------
    // Inside the frame's GUI frame: the window, when shown. Reads the finished frames' queries.
    void draw();

    // ---- The model the window draws from ----------------------------------------------------
    const FrameTimeHistory& frameTimes() const { return history; }
    // The newest finished frame's passes; none before one has been measured.
    const std::optional<PassQueries::Sample>& passes() const { return newestPasses; }
    // The names of the passes the queries measure, in frame order.
    const std::vector<std::string>& passNames() const { return measuredPasses; }
    // False before the first measured frame, and on devices without statistics queries.
    bool countsWork() const { return queries && queries->collectsStatistics(); }
    const std::vector<ProgramReloadRow>& programStates() const { return shownPrograms; }

  private:
    void drawFrameTimes();
    void drawPasses();
    void drawCamera() const;
    void drawPrograms() const;
    // Issues the boundaries a measured frame has not reached, so that its queries all answer.
    void finishMeasuring();

    RenderDevice* renderDevice = nullptr;    // borrowed: the queries' device
    std::unique_ptr<PassQueries> queries;    // made when the window shows, for measuredPasses
    std::vector<std::string> measuredPasses; // the passes the queries are made for
    std::vector<std::string> framePasses;    // the passes begun in the current frame
    std::vector<std::string> lastPasses;     // the previous frame's passes
    std::size_t boundariesIssued = 0;        // in the current measured frame
    std::function<void()> controls;          // the application's, drawn last
    FrameTimeHistory history{kHistoryFrames};
    std::optional<PassQueries::Sample> newestPasses;
    math::Float3 cameraPosition{};
    math::Float3 cameraAngles{};
    std::vector<ProgramReloadRow> givenPrograms; // given for the frame being drawn
    std::vector<ProgramReloadRow> shownPrograms; // what the window showed last
    bool shown = false;                          // the window is open
    bool measuring = false;                      // the current frame marks its passes
    bool f1WasHeld = false;                      // F1 at the previous frame step
};
