#include "ManyApp.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>

void ManyApp::setUp(win::HINSTANCE instance, win::HWND appWindow, std::int32_t width,
                    std::int32_t height, InputState* input, bool vsync, bool fullScreen) {
    BaseApplication::setUp(instance, appWindow, width, height, input, vsync, fullScreen);
    gpu::Device* device = renderDevice->getDevice();
    tile = PlaneMesh::create(device, renderDevice->getDeviceContext(), 2); // one unit square
    tileShader = std::make_unique<TileShader>(device, window);
    instancedShader = std::make_unique<InstancedTileShader>(device, window, kMaxObjects);
    worlds.reserve(kMaxObjects);
    // Above the grid, looking straight down from 1.3 widths (a 45-degree view holds it), and
    // to its left, so that the grid lies in the right of the picture, clear of the windows.
    cameraControl->setPosition(-kGridWidth * 0.38f, kGridWidth * 1.3f, 0.0f);
    cameraControl->setAngles(90.0f, 0.0f, 0.0f);
}

bool ManyApp::runFrame() {
    return BaseApplication::runFrame() && renderFrame();
}

// Tile i sits in cell i of a square grid, half a cell wide, turning about its centre; the
// matrices are made before the frame is recorded so that only the drawing is timed.
void ManyApp::placeTiles(float seconds) {
    turned += seconds;
    const auto count = static_cast<std::uint32_t>(objectCount);
    const auto side = static_cast<std::uint32_t>(std::ceil(std::sqrt(double(count))));
    const float cell = kGridWidth / float(side);
    const math::Matrix shape =
        math::translation(-0.5f, 0.0f, -0.5f) * math::scaling(cell * 0.5f, 1.0f, cell * 0.5f);
    worlds.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const float x = (float(i % side) + 0.5f) * cell - kGridWidth / 2;
        const float z = (float(i / side) + 0.5f) * cell - kGridWidth / 2;
        const math::Matrix world = shape * math::rotationY(turned * 0.8f + float(i) * 0.37f) *
                                   math::translation(x, 0.0f, z);
        // A constant buffer's matrix is read by columns, an instance's rows as they are.
        worlds[i] = instanced ? world : math::transpose(world);
    }
}

void ManyApp::recordTiles(gpu::DeviceContext* context) {
    const auto start = std::chrono::steady_clock::now();
    tile->bindBuffers(context, gpu::Topology::TriangleList);
    const math::Matrix viewProjection =
        cameraControl->getView() * renderDevice->getProjectionMatrix();
    const auto indexCount = static_cast<std::uint32_t>(tile->getIndexCount());
    if (instanced) {
        instancedShader->drawTiles(context, viewProjection, worlds, indexCount);
    } else {
        tileShader->prepareDraws(context, viewProjection);
        for (const math::Matrix& world : worlds) {
            tileShader->drawTile(context, world, indexCount);
        }
    }
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    recordTimes[recorded++ % recordTimes.size()] = took.count();
}

// The median of the frames kept: steady enough to read, and deaf to the first frames, which
// also make the pipelines.
double ManyApp::recordMilliseconds() const {
    const std::size_t kept = std::min(recorded, recordTimes.size());
    if (kept == 0) {
        return 0.0;
    }
    std::array<double, 60> sorted = recordTimes;
    const auto middle = sorted.begin() + std::ptrdiff_t(kept / 2);
    std::nth_element(sorted.begin(), middle, sorted.begin() + std::ptrdiff_t(kept));
    return *middle;
}

bool ManyApp::renderFrame() {
    placeTiles(frameTimer->getFrameSeconds());
    renderDevice->beginFrame(0.08f, 0.09f, 0.11f, 1.0f);
    cameraControl->rebuildView();
    {
        const FramePass scene = pass("tiles");
        recordTiles(renderDevice->getDeviceContext());
    }
    drawObjectsWindow();
    drawOverlay();
    renderDevice->endFrame();
    return true;
}

void ManyApp::drawObjectsWindow() {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(10.0f, std::max(display.y - 150.0f, 0.0f)),
                            ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Objects", nullptr,
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing)) {
        ImGui::SliderInt("objects", &objectCount, int(kMinObjects), int(kMaxObjects), "%d",
                         ImGuiSliderFlags_Logarithmic | ImGuiSliderFlags_AlwaysClamp);
        int way = instanced ? 1 : 0;
        ImGui::RadioButton("a draw each", &way, 0);
        ImGui::SameLine();
        ImGui::RadioButton("one instanced draw", &way, 1);
        instanced = way == 1;
        const double draws = instanced ? 1.0 : double(objectCount);
        ImGui::Text("record: %.2f ms a frame (median)", recordMilliseconds());
        ImGui::Text("draws: %.0f a frame, %.0f a second", draws,
                    draws * double(frameTimer->getFramesPerSecond()));
    }
    ImGui::End();
}
