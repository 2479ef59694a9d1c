#include "framework/RenderDevice.h"

#include "framework/DepthStencil.h"
#include "platform/image/PngWriter.h"
#include "platform/text/Utf8.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Sections: text, adapter choice, creation steps, frame operations and switches.

namespace {

// Device names arrive as UTF-8; the debug output takes wide text.
std::wstring widen(const std::string& utf8) {
    const std::u32string points = text::decodeUtf8(utf8);
    return std::wstring(points.begin(), points.end()); // wchar_t holds a code point here
}

constexpr gpu::FeatureLevel kFeatureLevels[] = {gpu::FeatureLevel::Level_11_1,
                                                gpu::FeatureLevel::Level_11_0};

// Both depth states test and count: the stencil records how often a front face failed the
// depth test (incremented) against a back face (decremented).
gpu::DepthStencilDesc depthStencilDesc(bool depthEnable) {
    return {
        .depthEnable = depthEnable,
        .depthWriteMask = gpu::DepthWriteMask::All,
        .depthFunc = gpu::ComparisonFunc::Less,
        .stencilEnable = true,
        .stencilReadMask = 0xFF,
        .stencilWriteMask = 0xFF,
        .frontFace = {.stencilFailOp = gpu::StencilOp::Keep,
                      .stencilDepthFailOp = gpu::StencilOp::Incr,
                      .stencilPassOp = gpu::StencilOp::Keep,
                      .stencilFunc = gpu::ComparisonFunc::Always},
        .backFace = {.stencilFailOp = gpu::StencilOp::Keep,
                     .stencilDepthFailOp = gpu::StencilOp::Decr,
                     .stencilPassOp = gpu::StencilOp::Keep,
                     .stencilFunc = gpu::ComparisonFunc::Always},
        .debugName = depthEnable ? "depth on" : "depth off",
    };
}

gpu::RasterizerDesc rasterizerDesc(gpu::FillMode fill) {
    return {
        .fillMode = fill,
        .cullMode = gpu::CullMode::Back,
        .frontCounterClockwise = true,
        .depthBias = 0,
        .depthBiasClamp = 0.0f,
        .slopeScaledDepthBias = 0.0f,
        .depthClipEnable = true,
        .scissorEnable = false,
        .multisampleEnable = false,
        .antialiasedLineEnable = false,
        .debugName = fill == gpu::FillMode::Solid ? "solid" : "wireframe",
    };
}

// Premultiplied-alpha blending of colour; the target keeps the source alpha.
gpu::BlendDesc blendDesc(bool blendEnable) {
    gpu::BlendDesc desc{.debugName = blendEnable ? "blend on" : "blend off"};
    desc.renderTarget[0] = {
        .blendEnable = blendEnable,
        .srcBlend = gpu::Blend::One,
        .destBlend = gpu::Blend::InvSrcAlpha,
        .blendOp = gpu::BlendOp::Add,
        .srcBlendAlpha = gpu::Blend::One,
        .destBlendAlpha = gpu::Blend::Zero,
        .blendOpAlpha = gpu::BlendOp::Add,
        .renderTargetWriteMask = static_cast<std::uint8_t>(gpu::ColorWrite::All),
    };
    return desc;
}

constexpr float kNoBlendFactor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
constexpr std::uint32_t kAllSamples = 0xFFFFFFFFu;
constexpr std::uint32_t kStencilRef = 1;

} // namespace

// ---- Adapter choice -------------------------------------------------------------------------

std::optional<std::size_t>
RenderDevice::chooseAdapter(std::span<const gpu::AdapterDesc> adapters,
                            const std::function<bool(std::size_t index)>& createOn) {
    std::optional<std::size_t> chosen;
    std::uint64_t bestMemory = 0;
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        const gpu::AdapterDesc& desc = adapters[i];
        if (gpu::has(desc.flags, gpu::AdapterFlag::Software) ||
            desc.dedicatedVideoMemory <= bestMemory) {
            continue;
        }
        if (!createOn(i)) {
            continue;
        }
        chosen = i;
        bestMemory = desc.dedicatedVideoMemory;
        const std::wstring line = L"D3D11 capable HW: " + widen(desc.description) + L"\n";
        win::OutputDebugStringW(line.c_str());
    }
    return chosen;
}

// ---- Creation -------------------------------------------------------------------------------

std::unique_ptr<RenderDevice> RenderDevice::create(std::int32_t screenWidth,
                                                   std::int32_t screenHeight, bool vsync,
                                                   win::HWND window, bool fullScreen,
                                                   float farPlane, float nearPlane,
                                                   std::optional<std::uint32_t> adapter) {
    return createWith(screenWidth, screenHeight, vsync, window, fullScreen, farPlane, nearPlane,
                      false, adapter);
}

std::unique_ptr<RenderDevice> RenderDevice::create(std::int32_t screenWidth,
                                                   std::int32_t screenHeight, bool vsync,
                                                   win::HWND window, bool fullScreen,
                                                   FarPlane farPlane, NearPlane nearPlane,
                                                   std::optional<std::uint32_t> adapter) {
    return createWith(screenWidth, screenHeight, vsync, window, fullScreen, farPlane.distance,
                      nearPlane.distance, false, adapter);
}

std::unique_ptr<RenderDevice> RenderDevice::createOffscreen(std::int32_t screenWidth,
                                                            std::int32_t screenHeight,
                                                            FarPlane farPlane, NearPlane nearPlane,
                                                            std::optional<std::uint32_t> adapter) {
    return createWith(screenWidth, screenHeight, false, nullptr, false, farPlane.distance,
                      nearPlane.distance, true, adapter);
}

std::unique_ptr<RenderDevice>
RenderDevice::createWith(std::int32_t screenWidth, std::int32_t screenHeight, bool vsync,
                         win::HWND window, bool fullScreen, float farPlane, float nearPlane,
                         bool offscreen, std::optional<std::uint32_t> adapter) {
    // The projections need a visible size and two distinct planes in front of the eye.
    if (screenWidth <= 0 || screenHeight <= 0 || !(nearPlane > 0.0f) || !(farPlane > 0.0f) ||
        !(std::fabs(farPlane - nearPlane) > 0.00001f)) {
        return nullptr;
    }
    std::unique_ptr<RenderDevice> self(new RenderDevice());
    self->waitForVsync = vsync;
    self->depthTestOn = true;
    self->wireframeOn = false;
    self->blendingOn = false;
    self->fullScreen = fullScreen;
    self->window = window;
    self->screenHeight = screenHeight;
    self->screenWidth = screenWidth;
    self->nearPlane = nearPlane;
    self->farPlane = farPlane;
    if (!self->createDeviceOnBestAdapter(adapter)) {
        return nullptr;
    }
    self->fitScreenToDevice();
    if (!(offscreen ? self->createOffscreenBackBuffer() : self->createSwapChain()) ||
        !self->createBackBufferView() || !self->createDepthBuffer() || !self->createStates()) {
        return nullptr;
    }
    self->buildViewportAndMatrices();
    self->bindInitialState();
    return self;
}

RenderDevice::~RenderDevice() {
    // The window must be given back its desktop mode before the swap chain goes. A windowed
    // chain has nothing to give back (and its window may already be destroyed by a close).
    if (swapChain && fullScreen) {
        // A window that cannot leave full screen is logged by the swap chain; the device
        // goes either way.
        static_cast<void>(swapChain->setFullscreenState(false));
    }
    blendOnState.reset();
    blendOffState.reset();
    depthOffState.reset();
    solidState.reset();
    wireframeState.reset();
    depthStencilView.reset();
    depthOnState.reset();
    depthStencilBuffer.reset();
    backBufferView.reset();
    backBuffer.reset();
    deviceContext.reset();
    device.reset();
    swapChain.reset();
    factory.reset();
}

bool RenderDevice::createDeviceOnBestAdapter(std::optional<std::uint32_t> chosenAdapter) {
    if (gpu::failed(gpu::createFactory(&factory))) {
        return false;
    }
    std::vector<gpu::Ref<gpu::Adapter>> adapters;
    std::vector<gpu::AdapterDesc> descs;
    gpu::Ref<gpu::Adapter> adapter;
    for (std::uint32_t i = 0; factory->enumAdapters(i, &adapter) != gpu::Result::NotFound; ++i) {
        descs.push_back(adapter->desc());
        adapters.push_back(adapter);
    }
    const auto createOn = [&](std::size_t index) {
        gpu::Ref<gpu::Device> made;
        gpu::Ref<gpu::DeviceContext> madeContext;
        if (gpu::failed(gpu::createDevice(adapters[index].get(), gpu::CreateDeviceFlag::Debug,
                                          kFeatureLevels, 2, &made, nullptr, &madeContext))) {
            return false;
        }
        // The earlier adapter's pair is released here.
        device = made;
        deviceContext = madeContext;
        return true;
    };
    if (chosenAdapter) {
        return *chosenAdapter < adapters.size() && createOn(*chosenAdapter);
    }
    if (chooseAdapter(descs, createOn)) {
        return true;
    }
    sayWhySoftwareAdaptersWereSkipped(descs);
    return false;
}

// The choice never takes a software adapter; where that left nothing, the user should learn
// that one was there and how to allow it.
void RenderDevice::sayWhySoftwareAdaptersWereSkipped(std::span<const gpu::AdapterDesc> adapters) {
    for (const gpu::AdapterDesc& desc : adapters) {
        if (!gpu::has(desc.flags, gpu::AdapterFlag::Software)) {
            continue;
        }
        const char* const allow = std::getenv("ISLES_ALLOW_SOFTWARE_ADAPTER");
        const std::string now = allow == nullptr ? std::string("it is not set")
                                                 : "it is \"" + std::string(allow) + "\"";
        std::fprintf(stderr,
                     "isles: only a software adapter was found (%s); it is used only with "
                     "ISLES_ALLOW_SOFTWARE_ADAPTER=1 in the environment (%s)\n",
                     desc.description.c_str(), now.c_str());
        return;
    }
}

// A window larger than the device can draw (a 20000-pixel window, or one spanning several
// screens) is drawn at the largest size the device can, and present scales that to the window.
void RenderDevice::fitScreenToDevice() {
    const gpu::SizeLimit largest = device->largestTargetSize();
    const auto width = static_cast<std::uint32_t>(screenWidth);
    const auto height = static_cast<std::uint32_t>(screenHeight);
    if (width <= largest.width && height <= largest.height) {
        return;
    }
    screenWidth = static_cast<std::int32_t>(std::min(width, largest.width));
    screenHeight = static_cast<std::int32_t>(std::min(height, largest.height));
    std::fprintf(stderr,
                 "isles: the window's %u x %u pixels are more than the graphics device can draw "
                 "(at most %u x %u); the frame is drawn at %d x %d and scaled to the window\n",
                 width, height, largest.width, largest.height, screenWidth, screenHeight);
}

// One 8-bit RGBA back buffer of the screen size; vsync acts only at present.
bool RenderDevice::createSwapChain() {
    const gpu::SwapChainDesc desc{
        .width = static_cast<std::uint32_t>(screenWidth),
        .height = static_cast<std::uint32_t>(screenHeight),
        .format = gpu::Format::R8G8B8A8_UNORM,
        .bufferCount = 1,
        .outputWindow = window,
        .windowed = !fullScreen,
    };
    return gpu::succeeded(factory->createSwapChain(device.get(), desc, &swapChain));
}

// The window's stand-in: the same format and size, readable and sampleable by tools.
bool RenderDevice::createOffscreenBackBuffer() {
    const gpu::Texture2DDesc desc{
        .width = static_cast<std::uint32_t>(screenWidth),
        .height = static_cast<std::uint32_t>(screenHeight),
        .format = gpu::Format::R8G8B8A8_UNORM,
        .bindFlags = gpu::BindFlag::RenderTarget | gpu::BindFlag::ShaderResource,
        .debugName = "offscreen back buffer",
    };
    return gpu::succeeded(device->createTexture2D(desc, nullptr, &backBuffer));
}

bool RenderDevice::createBackBufferView() {
    if (swapChain && gpu::failed(swapChain->getBuffer(0, &backBuffer))) {
        return false;
    }
    return gpu::succeeded(
        device->createRenderTargetView(backBuffer.get(), nullptr, &backBufferView));
}

bool RenderDevice::createDepthBuffer() {
    return makeDepthStencil(device.get(), static_cast<std::uint32_t>(screenWidth),
                            static_cast<std::uint32_t>(screenHeight), "depth buffer",
                            depthStencilBuffer, depthStencilView);
}

bool RenderDevice::createStates() {
    return gpu::succeeded(device->createDepthStencilState(depthStencilDesc(true), &depthOnState)) &&
           gpu::succeeded(
               device->createDepthStencilState(depthStencilDesc(false), &depthOffState)) &&
           gpu::succeeded(
               device->createRasterizerState(rasterizerDesc(gpu::FillMode::Solid), &solidState)) &&
           gpu::succeeded(device->createRasterizerState(rasterizerDesc(gpu::FillMode::Wireframe),
                                                        &wireframeState)) &&
           gpu::succeeded(device->createBlendState(blendDesc(true), &blendOnState)) &&
           gpu::succeeded(device->createBlendState(blendDesc(false), &blendOffState));
}

void RenderDevice::buildViewportAndMatrices() {
    viewport = {
        .topLeftX = 0.0f,
        .topLeftY = 0.0f,
        .width = static_cast<float>(screenWidth),
        .height = static_cast<float>(screenHeight),
        .minDepth = 0.0f,
        .maxDepth = 1.0f,
    };
    fieldOfView = 3.141592654f / 4.0f;
    aspectRatio = static_cast<float>(screenWidth) / static_cast<float>(screenHeight);
    projectionMatrix = math::perspective(fieldOfView, aspectRatio, nearPlane, farPlane);
    worldMatrix = math::identity();
    orthoMatrix = math::orthographic(static_cast<float>(screenWidth),
                                     static_cast<float>(screenHeight), nearPlane, farPlane);
}

// The blend state is left as the context's default until setBlending is called.
void RenderDevice::bindInitialState() {
    deviceContext->omSetDepthStencilState(depthOnState.get(), kStencilRef);
    bindBackBuffer();
    deviceContext->rsSetState(solidState.get());
    bindFullViewport();
}

// ---- Frame operations and switches ----------------------------------------------------------

void RenderDevice::beginFrame(float red, float green, float blue, float alpha) {
    const float color[4] = {red, green, blue, alpha};
    deviceContext->clearRenderTargetView(backBufferView.get(), color);
    deviceContext->clearDepthStencilView(depthStencilView.get(), gpu::ClearFlag::Depth, 1.0f, 0);
}

void RenderDevice::endFrame() {
    if (swapChain) {
        // A failed present is reported and counted by the context (errorCount); the next
        // frame presents again.
        static_cast<void>(swapChain->present(waitForVsync ? 1 : 0, 0));
    } else {
        deviceContext->flush();
    }
}

void RenderDevice::setDepthTest(bool on) {
    depthTestOn = on;
    deviceContext->omSetDepthStencilState(on ? depthOnState.get() : depthOffState.get(),
                                          kStencilRef);
}

void RenderDevice::setBlending(bool on) {
    blendingOn = on;
    deviceContext->omSetBlendState(on ? blendOnState.get() : blendOffState.get(), kNoBlendFactor,
                                   kAllSamples);
}

void RenderDevice::setWireframe(bool on) {
    wireframeOn = on;
    deviceContext->rsSetState(on ? wireframeState.get() : solidState.get());
}

void RenderDevice::bindBackBuffer() {
    gpu::RenderTargetView* const views[] = {backBufferView.get()};
    deviceContext->omSetRenderTargets(1, views, depthStencilView.get());
}

void RenderDevice::bindFullViewport() {
    deviceContext->rsSetViewports(1, &viewport);
}

bool RenderDevice::saveBackBuffer(const std::string& file, std::string& error) {
    gpu::TextureReadback back;
    if (gpu::failed(
            deviceContext->readTexture(backBuffer.get(), 0, gpu::ReadAspect::Color, &back))) {
        error = "cannot read the back buffer";
        return false;
    }
    std::vector<std::uint8_t> rgb;
    rgb.reserve(std::size_t{back.width} * back.height * 3);
    for (std::uint32_t y = 0; y < back.height; ++y) {
        for (std::uint32_t x = 0; x < back.width; ++x) {
            const auto p = back.rgba8(x, y);
            rgb.insert(rgb.end(), {p[0], p[1], p[2]});
        }
    }
    return image::writePng(file, back.width, back.height, 3, rgb, error);
}
