#pragma once

#include "framework/ClipPlanes.h"
#include "platform/gpu/Context.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/SwapChain.h"
#include "platform/math/Matrix.h"
#include "platform/window/Win32.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

// The one owner of the graphics device and its immediate context, the window's back buffer and
// depth buffer, the fixed render states the frame switches between, the full-window viewport
// and the world, perspective and orthographic matrices. Everything is made by create(); after
// that it only binds, clears and presents what it made.
//
// Sections: creation, frame operations, switches, accessors.
class RenderDevice {
  public:
    // Made on the adapter chosen by chooseAdapter, with a swap chain for `window` (full
    // screen when asked), the depth test on, solid fill and the full viewport bound, and the
    // back buffer with the depth buffer as output. Null when any step fails: no device is ever
    // handed out half-made. `adapter`, when given, is the only adapter tried, software or not
    // (tools that measure a chosen device).
    static std::unique_ptr<RenderDevice>
    create(std::int32_t screenWidth, std::int32_t screenHeight, bool vsync, win::HWND window,
           bool fullScreen, float farPlane, float nearPlane,
           std::optional<std::uint32_t> adapter = std::nullopt);
    // The same with the planes named (the framework's calls), so that they cannot change places
    // unnoticed.
    static std::unique_ptr<RenderDevice>
    create(std::int32_t screenWidth, std::int32_t screenHeight, bool vsync, win::HWND window,
           bool fullScreen, FarPlane farPlane, NearPlane nearPlane,
           std::optional<std::uint32_t> adapter = std::nullopt);
    // The same device without a window: the back buffer is an ordinary texture that tools and
    // tests read back, and endFrame submits the frame instead of presenting it.
    static std::unique_ptr<RenderDevice>
    createOffscreen(std::int32_t screenWidth, std::int32_t screenHeight, FarPlane farPlane,
                    NearPlane nearPlane, std::optional<std::uint32_t> adapter = std::nullopt);
    // Leaves full screen before anything is released.
    ~RenderDevice();
    RenderDevice(const RenderDevice&) = delete;
    RenderDevice& operator=(const RenderDevice&) = delete;

    // Tries `createOn(i)` for each adapter in order that is not a software adapter and has
    // more dedicated memory than the best so far (starting at zero, so an adapter without any
    // is never tried); a success becomes the best, and its description is written to the
    // debug output as "D3D11 capable HW: <description>\n". The caller keeps the device of the
    // latest success. Returns the index of the adapter whose device is kept, if any.
    static std::optional<std::size_t>
    chooseAdapter(std::span<const gpu::AdapterDesc> adapters,
                  const std::function<bool(std::size_t index)>& createOn);

    // ---- Frame operations -------------------------------------------------------------------
    // Clears the back buffer to the colour and the depth (not the stencil) to 1.0.
    void beginFrame(float red, float green, float blue, float alpha);
    // Presents, waiting for a vertical blank when vsync was asked for. A failed present is
    // reported and counted by the context; the next frame presents again. Without a window
    // it submits the frame.
    void endFrame();

    // ---- Switches: each binds its state every time, also when the flag already has the value,
    // so that it restores a state another object bound directly on the context.
    void setDepthTest(bool on);
    void setBlending(bool on);
    void setWireframe(bool on);
    bool isDepthTestOn() const { return depthTestOn; }
    bool isBlendingOn() const { return blendingOn; }
    bool isWireframeOn() const { return wireframeOn; }
    void bindBackBuffer();
    void bindFullViewport();
    // Writes what the back buffer holds now as an RGB PNG (replacing `file` whole); false,
    // with why in `error`, when it cannot be read or written.
    bool saveBackBuffer(const std::string& file, std::string& error);

    // ---- Accessors: borrowed objects, copied matrices ---------------------------------------
    gpu::Device* getDevice() const { return device.get(); }
    gpu::DeviceContext* getDeviceContext() const { return deviceContext.get(); }
    gpu::SwapChain* getSwapChain() const { return swapChain.get(); } // null without a window
    gpu::Texture2D* getBackBuffer() const { return backBuffer.get(); }
    // The size everything is drawn at: the screen size given, cut to what the device can draw.
    std::int32_t getScreenWidth() const { return screenWidth; }
    std::int32_t getScreenHeight() const { return screenHeight; }
    math::Matrix getWorldMatrix() const { return worldMatrix; }
    math::Matrix getProjectionMatrix() const { return projectionMatrix; }
    math::Matrix getOrthoMatrix() const { return orthoMatrix; }

  private:
    RenderDevice() = default;
    static std::unique_ptr<RenderDevice> createWith(std::int32_t screenWidth,
                                                    std::int32_t screenHeight, bool vsync,
                                                    win::HWND window, bool fullScreen,
                                                    float farPlane, float nearPlane, bool offscreen,
                                                    std::optional<std::uint32_t> adapter);
    bool createDeviceOnBestAdapter(std::optional<std::uint32_t> adapter);
    static void sayWhySoftwareAdaptersWereSkipped(std::span<const gpu::AdapterDesc> adapters);
    void fitScreenToDevice();
    bool createSwapChain();
    bool createOffscreenBackBuffer();
    bool createBackBufferView();
    bool createDepthBuffer();
    bool createStates();
    void bindInitialState();
    void buildViewportAndMatrices();

    bool waitForVsync = false;           // present waits for one vertical blank
    bool depthTestOn = true;             // last value given to setDepthTest
    bool wireframeOn = false;            // last value given to setWireframe
    bool blendingOn = false;             // last value given to setBlending
    bool fullScreen = false;             // swap chain made for full-screen output
    win::HWND window = nullptr;          // output window of the swap chain; borrowed
    std::int32_t screenHeight = 0;       // back-buffer height in pixels
    std::int32_t screenWidth = 0;        // back-buffer width in pixels
    float fieldOfView = 0.0f;            // vertical field of view of projectionMatrix, radians
    float aspectRatio = 0.0f;            // screenWidth / screenHeight
    float nearPlane = 0.0f;              // near plane of both projections
    float farPlane = 0.0f;               // far plane of both projections
    gpu::Ref<gpu::Factory> factory;      // enumerates the adapters
    gpu::Ref<gpu::SwapChain> swapChain;  // the window's back buffer and presentation; or none
    gpu::Ref<gpu::Texture2D> backBuffer; // the swap chain's buffer, or the offscreen texture
    gpu::Ref<gpu::Device> device;        // the graphics device
    gpu::Ref<gpu::DeviceContext> deviceContext;       // the immediate context
    gpu::Ref<gpu::RenderTargetView> backBufferView;   // view of the back buffer
    gpu::Ref<gpu::Texture2D> depthStencilBuffer;      // window-sized depth-stencil texture
    gpu::Ref<gpu::DepthStencilState> depthOnState;    // depth testing on
    gpu::Ref<gpu::DepthStencilView> depthStencilView; // view of depthStencilBuffer
    gpu::Ref<gpu::RasterizerState> solidState;        // solid fill, back faces culled
    gpu::Ref<gpu::RasterizerState> wireframeState;    // wireframe fill, back faces culled
    math::Matrix projectionMatrix;                    // perspective projection
    math::Matrix worldMatrix;                         // identity
    math::Matrix orthoMatrix;                         // orthographic projection, pixels
    gpu::Ref<gpu::DepthStencilState> depthOffState;   // depth testing off
    gpu::Ref<gpu::BlendState> blendOnState;           // premultiplied-alpha blending
    gpu::Ref<gpu::BlendState> blendOffState;          // blending off
    gpu::Viewport viewport;                           // the whole back buffer
};

static_assert(alignof(RenderDevice) >= 16, "holds SIMD-aligned matrices");
