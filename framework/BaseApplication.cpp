#include "framework/BaseApplication.h"

#include "framework/InputState.h"
#include "platform/gui/Renderer.h"
#include "platform/gui/SettingsFile.h"
#include "platform/gui/WindowMessages.h"

#include <imgui.h>

#include <cstdlib>

namespace {
// The GUI's window layout, kept beside the program (relative to the working directory).
constexpr const char* kGuiSettingsFile = "imgui.ini";
} // namespace

BaseApplication::~BaseApplication() {
    tearDownBase();
}

void BaseApplication::tearDownBase() {
    // Both hold the device's objects or act on them.
    shaderReload.reset();
    inspector.reset();
    frameTimer.reset();
    cameraControl.reset();
    renderDevice.reset();
    textures.reset();
    // The GUI's device objects are released with the rest of the application's, and its
    // context (which writes the settings file) goes with the application that made it.
    if (guiContext != nullptr) {
        ImGui::SetCurrentContext(guiContext);
        guiSettings->save();
        guiSettings.reset();
        gui::rendererShutdown();
        gui::platformShutdown();
        ImGui::DestroyContext(guiContext);
        guiContext = nullptr;
    }
}

void BaseApplication::setUp(win::HINSTANCE /*instance*/, win::HWND appWindow, std::int32_t width,
                            std::int32_t height, InputState* input, bool vsync, bool fullScreen) {
    inputState = input;
    window = appWindow;
    clientWidth = width;
    clientHeight = height;

    renderDevice = offscreen ? RenderDevice::createOffscreen(width, height, kFarPlane, kNearPlane,
                                                             adapterIndex)
                             : RenderDevice::create(width, height, vsync, window, fullScreen,
                                                    kFarPlane, kNearPlane, adapterIndex);
    if (!renderDevice) {
        win::MessageBoxW(window, L"Could not initialize DirectX 11.", L"Error", win::MB_OK);
        std::exit(EXIT_FAILURE);
    }
    // What is sized from the screen (targets, the screen quad) follows the size the device
    // draws at, which is less than the window's where the window is larger than it can draw.
    clientWidth = renderDevice->getScreenWidth();
    clientHeight = renderDevice->getScreenHeight();

    cameraControl = std::make_unique<FreeLookController>(inputState, width, height, window);
    cameraControl->setPosition(0.0f, 0.0f, -10.0f);
    cameraControl->rebuildView();

    // Created here, so the first frame time also covers the rest of the set-up.
    frameTimer = std::make_unique<FrameTimer>();

    textures = std::make_unique<TextureLibrary>(renderDevice->getDevice(),
                                                renderDevice->getDeviceContext());
    inspector = std::make_unique<FrameInspector>(renderDevice.get());
    shaderReload = std::make_unique<ShaderReload>(renderDevice->getDevice());

    guiContext = ImGui::CreateContext(nullptr);
    ImGui::SetCurrentContext(guiContext);
    guiSettings = std::make_unique<gui::SettingsFile>(kGuiSettingsFile);
    guiSettings->load();
    gui::platformInit(window);
    gui::rendererInit(renderDevice->getDevice(), renderDevice->getDeviceContext());
    // Without a window the platform side cannot read a client area: the display is the target.
    ImGui::GetIO().DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));

    wireframeOn = false;
}

bool BaseApplication::runFrame() {
    if (inputState != nullptr && inputState->keyHeld(static_cast<std::int32_t>(win::VK_ESCAPE))) {
        return false;
    }
    frameTimer->tick();
    inspector->endFrame();
    processInput(frameTimer->getFrameSeconds());
    gui::rendererNewFrame();
    gui::platformNewFrame();
    // The GUI works in window pixels and is drawn into the back buffer, which present scales
    // to the window.
    ImGuiIO& io = ImGui::GetIO();
    if (io.DisplaySize.x > 0.0f && io.DisplaySize.y > 0.0f) {
        io.DisplayFramebufferScale = ImVec2(static_cast<float>(clientWidth) / io.DisplaySize.x,
                                            static_cast<float>(clientHeight) / io.DisplaySize.y);
    }
    ImGui::NewFrame();
    guiSettings->saveIfWanted();
    renderDevice->setWireframe(wireframeOn);
    // At the frame boundary, before anything of the frame is recorded.
    startShaderReload();
    shaderReload->takeUpdates();
    if (shaderReload->isWatching()) {
        inspector->setProgramStates(shaderReload->states());
    }
    inspector->readKeys(inputState);
    inspector->addFrameTime(frameTimer->getFrameSeconds());
    inspector->setCamera(cameraControl->getPosition(), cameraControl->getAngles());
    return true;
}

void BaseApplication::startShaderReload() {
    if (watching && !shaderReload->isWatching()) {
        shaderReload->start();
        // Tried once: without sources there is nothing to try again.
        watching = false;
    }
}

void BaseApplication::processInput(float frameSeconds) {
    cameraControl->applyControls(frameSeconds);
}

FramePass BaseApplication::pass(const std::string& name) const {
    return FramePass(renderDevice->getDeviceContext(), inspector.get(), name);
}

void BaseApplication::drawOverlay() {
    gpu::DeviceContext* context = renderDevice->getDeviceContext();
    const FramePass gui = pass(kOverlayPass);
    // The GUI draws with vertex and pixel programs only.
    context->gsSetShader(nullptr);
    context->hsSetShader(nullptr);
    context->dsSetShader(nullptr);
    ImGui::Text("FPS: %.2f", static_cast<double>(frameTimer->getFramesPerSecond()));
    ImGui::Checkbox("Wireframe mode", &wireframeOn);
    inspector->draw();
    shaderReload->drawErrors(static_cast<float>(clientWidth));
    ImGui::Render();
    gui::rendererRenderDrawData(ImGui::GetDrawData());
}
