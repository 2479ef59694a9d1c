#pragma once

#include "framework/ClipPlanes.h"
#include "framework/FrameInspector.h"
#include "framework/FramePass.h"
#include "framework/FrameTimer.h"
#include "framework/FreeLookController.h"
#include "framework/RenderDevice.h"
#include "framework/ShaderReload.h"
#include "framework/TextureLibrary.h"
#include "platform/gui/SettingsFile.h"
#include "platform/window/Win32.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class InputState;
struct ImGuiContext;

// The framework's application base: owns the objects every application needs and runs the
// part of each frame that is the same for all of them. A concrete application derives from
// it, calls the base setUp first in its own, and finishes each frame in renderFrame. The window
// host calls setUp once, runFrame whenever no window message is waiting, and destroys the
// application through this base when the loop has ended.
//
// Sections: lifetime, frame cycle, tools' access, fields.
class BaseApplication {
  public:
    BaseApplication() = default;
    BaseApplication(const BaseApplication&) = delete;
    BaseApplication& operator=(const BaseApplication&) = delete;
    // Virtual, so that the host's destruction runs the concrete teardown, then the base's.
    virtual ~BaseApplication();

    // Called once, before the first frame. instance is not kept. Without a render device it
    // shows "Could not initialize DirectX 11." and ends the process with exit status 1.
    virtual void setUp(win::HINSTANCE instance, win::HWND window, std::int32_t clientWidth,
                       std::int32_t clientHeight, InputState* inputState, bool vsync,
                       bool fullScreen);
    // One frame step: false (Escape held) ends the program before anything else happens;
    // otherwise ticks the timer, runs the controls, starts the GUI frame and sends the
    // wireframe switch to the device. Never calls renderFrame itself.
    virtual bool runFrame();
    // Drives the camera controls with the previous frame's duration.
    virtual void processInput(float frameSeconds);
    // Draws and presents the frame; false ends the program.
    virtual bool renderFrame() = 0;

    // ---- Tools' access ----------------------------------------------------------------------
    // Before setUp: draw into an offscreen back buffer instead of a window (tools and tests
    // that need no display; setUp then takes a null window).
    void renderOffscreen() { offscreen = true; }
    // Before setUp: make the device on this adapter (its enumeration index) instead of the
    // usual choice; setUp fails as without any device when it cannot.
    void useAdapter(std::uint32_t index) { adapterIndex = index; }
    RenderDevice* getRenderDevice() const { return renderDevice.get(); }
    FreeLookController* getCamera() const { return cameraControl.get(); }
    bool isWireframeOn() const { return wireframeOn; }
    // The "Frame" window (F1); exists from setUp on.
    FrameInspector* getInspector() const { return inspector.get(); }
    // The name the framework's overlay is labelled and measured by (drawOverlay).
    static constexpr const char* kOverlayPass = "overlay";

    // ---- Live reload ------------------------------------------------------------------------
    // Before setUp: whether to watch the shader sources recorded beside the program (on by
    // default; tools measuring something else turn it off). Watching starts at the first
    // frame step, when the application's shaders are loaded, or at startShaderReload.
    void watchShaders(bool on) { watching = on; }
    void startShaderReload();
    bool isWatchingShaders() const { return shaderReload && shaderReload->isWatching(); }
    // Replaces `file`'s program in every shader that loaded it, or in none when it does not
    // fit one of them (why says how); true also when no shader uses the file.
    bool replaceProgram(const std::wstring& file, const std::vector<std::uint8_t>& code,
                        std::string* why) const {
        return shaderReload->replaceProgram(file, code, why);
    }
    // The programs that failed to compile or did not fit, with what to show, by file.
    const std::map<std::string, std::string>& getShaderErrors() const {
        return shaderReload->errors();
    }
    // What the GUI's checkbox sets; the next frame step sends it to the device.
    void setWireframeOn(bool on) { wireframeOn = on; }

  protected:
    // The depth range of the device's projections, for targets sized like the screen as well.
    // The build reads the far plane from this line and gives the shader programs the same
    // value (ISLES_FAR_PLANE), so the scene image's stored depth means the same on both sides.
    static constexpr NearPlane kNearPlane{0.1f};
    static constexpr FarPlane kFarPlane{200.0f};

    // Destroys the framework objects (frame timer, camera, render device, texture library,
    // then the GUI); each pointer is cleared, so a second run does nothing.
    void tearDownBase();

    // ---- Frame helpers ----------------------------------------------------------------------
    // A pass of the frame while the returned object lives: labelled `name` in frame debuggers
    // and measured under that name by the "Frame" window (F1).
    FramePass pass(const std::string& name) const;
    // The framework's overlay, drawn as the pass kOverlayPass into whatever target is bound
    // (normally the back buffer, last before present): the frame rate, the "Wireframe mode"
    // checkbox, the "Frame" window and the GUI windows the application opened in this frame.
    void drawOverlay();

    win::HWND window = nullptr;                 // the application window; owns set-up error boxes
    std::int32_t clientWidth = 0;               // client-area width in pixels, as given to setUp
    std::int32_t clientHeight = 0;              // client-area height in pixels, as given to setUp
    InputState* inputState = nullptr;           // the window host's input state, not owned
    std::unique_ptr<RenderDevice> renderDevice; // device, swap chain, states, matrices
    std::unique_ptr<FreeLookController> cameraControl; // the viewer's camera and its controls
    std::unique_ptr<FrameTimer> frameTimer;            // frame time and frame rate
    std::unique_ptr<TextureLibrary> textures;          // textures by key
    std::unique_ptr<FrameInspector> inspector;         // the "Frame" window, hidden until F1
    bool wireframeOn = false; // the GUI's wireframe switch, sent to the device each frame

  private:
    ImGuiContext* guiContext = nullptr;             // the GUI library's context, made by setUp
    std::unique_ptr<gui::SettingsFile> guiSettings; // its window layout file, read and written
    std::unique_ptr<ShaderReload> shaderReload;     // live reload of the application's shaders
    bool watching = true;                           // watch the sources from the first frame
    bool offscreen = false;                         // no window: the device draws into a texture
    std::optional<std::uint32_t> adapterIndex; // the one adapter to use; none: the usual choice
};
