#pragma once

#include "InstancedTileShader.h"
#include "TileShader.h"

#include "framework/BaseApplication.h"
#include "framework/PlaneMesh.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// Many small objects: N turning tiles on a square grid seen from above, each a draw of its own
// with its world matrix written through a write-discard map, or all of them one instanced draw.
// The "Objects" window sets N and the way of drawing and shows the CPU time to record them.
class ManyApp : public BaseApplication {
  public:
    static constexpr std::uint32_t kMinObjects = 1000;
    static constexpr std::uint32_t kMaxObjects = 100000;

    ManyApp(std::uint32_t objects, bool instanced) : objectCount(objects), instanced(instanced) {}

    void setUp(win::HINSTANCE instance, win::HWND window, std::int32_t clientWidth,
               std::int32_t clientHeight, InputState* inputState, bool vsync,
               bool fullScreen) override;
    bool runFrame() override;
    bool renderFrame() override;

  private:
    // The grid is this wide and deep whatever N is, so the camera sees all of it.
    static constexpr float kGridWidth = 60.0f;

    void placeTiles(float seconds);
    void recordTiles(gpu::DeviceContext* context);
    void drawObjectsWindow();
    double recordMilliseconds() const;

    int objectCount;                      // N, as the window's slider holds it
    bool instanced;                       // one instanced draw instead of N draws
    float turned = 0.0f;                  // seconds of turning so far
    std::array<double, 60> recordTimes{}; // CPU milliseconds to record the tiles, last frames
    std::size_t recorded = 0;             // frames recorded so far
    std::vector<math::Matrix> worlds;     // this frame's world matrices, as the drawing reads them
    std::unique_ptr<PlaneMesh> tile;
    std::unique_ptr<TileShader> tileShader;
    std::unique_ptr<InstancedTileShader> instancedShader;
};
