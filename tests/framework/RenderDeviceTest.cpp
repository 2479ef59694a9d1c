// The render device on a real window: what it binds after creation, what each switch binds,
// the frame operations on the back buffer and depth buffer, and the three matrices.
#include "framework/RenderDevice.h"
#include "framework/RenderTarget.h"
#include "platform/process/Environment.h"

#include "platform/window/Win32.h"
#include "support/BoundOutput.h"
#include "support/TestWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

namespace {

// The creation calls with the planes named take them only in their own order. The device's and
// the target's original signatures, two plain floats, stay for code written against them; our
// own offscreen creation takes only named planes.
template <typename First, typename Second>
concept DeviceTakes = requires(First first, Second second) {
    RenderDevice::create(1, 1, false, nullptr, false, first, second);
};
template <typename First, typename Second>
concept OffscreenTakes = requires(First first, Second second) {
    RenderDevice::createOffscreen(1, 1, first, second);
};
template <typename First, typename Second>
concept TargetTakes = requires(gpu::Device* device, First first, Second second) {
    RenderTarget::create(device, 1, 1, first, second);
};
static_assert(DeviceTakes<FarPlane, NearPlane> && !DeviceTakes<NearPlane, FarPlane>);
static_assert(OffscreenTakes<FarPlane, NearPlane> && !OffscreenTakes<NearPlane, FarPlane>);
static_assert(TargetTakes<NearPlane, FarPlane> && !TargetTakes<FarPlane, NearPlane>);
static_assert(DeviceTakes<float, float> && TargetTakes<float, float>);
static_assert(!OffscreenTakes<float, float>);
static_assert(!std::is_convertible_v<float, NearPlane> && !std::is_convertible_v<float, FarPlane>);

constexpr std::int32_t kWidth = 120;
constexpr std::int32_t kHeight = 80;

class RenderDeviceTest : public testing::Test {
  protected:
    void SetUp() override {
        testWindow = std::make_unique<testsupport::TestWindow>(
            L"RenderDeviceTest", L"device", win::WS_CAPTION, 0, 0, kWidth, kHeight);
        window = testWindow->handle();
        ASSERT_NE(window, nullptr);
        testing::internal::CaptureStderr();
        renderDevice = RenderDevice::create(kWidth, kHeight, true, window, false, 200.0f, 0.1f);
        createOutput = testing::internal::GetCapturedStderr();
        ASSERT_NE(renderDevice, nullptr);
        context = renderDevice->getDeviceContext();
    }
    void TearDown() override {
        if (renderDevice) {
            context->flush();
            EXPECT_EQ(renderDevice->getDevice()->validationMessageCount(), 0u);
            EXPECT_EQ(context->errorCount(), 0u);
        }
        renderDevice.reset();
        testWindow.reset();
    }

    gpu::DepthStencilDesc boundDepthState(std::uint32_t* stencilRef) const {
        gpu::Ref<gpu::DepthStencilState> state;
        context->omGetDepthStencilState(&state, stencilRef);
        return state ? state->getDesc() : gpu::DepthStencilDesc{.debugName = "none bound"};
    }
    gpu::RasterizerDesc boundRasterizerState() const {
        gpu::Ref<gpu::RasterizerState> state;
        context->rsGetState(&state);
        return state ? state->getDesc() : gpu::RasterizerDesc{.debugName = "none bound"};
    }

    std::unique_ptr<testsupport::TestWindow> testWindow;
    win::HWND window = nullptr;
    std::unique_ptr<RenderDevice> renderDevice;
    gpu::DeviceContext* context = nullptr;
    std::string createOutput;
};

void expectDepthTable(const gpu::DepthStencilDesc& d, bool depthEnable) {
    EXPECT_EQ(d.depthEnable, depthEnable);
    EXPECT_EQ(d.depthWriteMask, gpu::DepthWriteMask::All);
    EXPECT_EQ(d.depthFunc, gpu::ComparisonFunc::Less);
    EXPECT_TRUE(d.stencilEnable);
    EXPECT_EQ(d.stencilReadMask, 0xFF);
    EXPECT_EQ(d.stencilWriteMask, 0xFF);
    EXPECT_EQ(d.frontFace.stencilFailOp, gpu::StencilOp::Keep);
    EXPECT_EQ(d.frontFace.stencilDepthFailOp, gpu::StencilOp::Incr);
    EXPECT_EQ(d.frontFace.stencilPassOp, gpu::StencilOp::Keep);
    EXPECT_EQ(d.frontFace.stencilFunc, gpu::ComparisonFunc::Always);
    EXPECT_EQ(d.backFace.stencilFailOp, gpu::StencilOp::Keep);
    EXPECT_EQ(d.backFace.stencilDepthFailOp, gpu::StencilOp::Decr);
    EXPECT_EQ(d.backFace.stencilPassOp, gpu::StencilOp::Keep);
    EXPECT_EQ(d.backFace.stencilFunc, gpu::ComparisonFunc::Always);
}

void expectRasterizerTable(const gpu::RasterizerDesc& r, gpu::FillMode fill) {
    EXPECT_EQ(r.fillMode, fill);
    EXPECT_EQ(r.cullMode, gpu::CullMode::Back);
    EXPECT_TRUE(r.frontCounterClockwise);
    EXPECT_EQ(r.depthBias, 0);
    EXPECT_EQ(r.depthBiasClamp, 0.0f);
    EXPECT_EQ(r.slopeScaledDepthBias, 0.0f);
    EXPECT_TRUE(r.depthClipEnable);
    EXPECT_FALSE(r.scissorEnable);
    EXPECT_FALSE(r.multisampleEnable);
    EXPECT_FALSE(r.antialiasedLineEnable);
}

TEST_F(RenderDeviceTest, CreationBindsBackBufferDepthOnSolidAndTheFullViewport) {
    // One line for the one adapter the device was made on.
    EXPECT_NE(
        createOutput.find("D3D11 capable HW: " + renderDevice->getDevice()->adapterName() + "\n"),
        std::string::npos)
        << createOutput;
    EXPECT_EQ(createOutput.find("D3D11 capable HW: "), createOutput.rfind("D3D11 capable HW: "));

    std::uint32_t stencilRef = 0;
    expectDepthTable(boundDepthState(&stencilRef), true);
    EXPECT_EQ(stencilRef, 1u);
    expectRasterizerTable(boundRasterizerState(), gpu::FillMode::Solid);

    // The context keeps its default blend state until setBlending.
    gpu::Ref<gpu::BlendState> blend;
    float factor[4] = {};
    std::uint32_t mask = 0;
    context->omGetBlendState(&blend, factor, &mask);
    EXPECT_FALSE(blend);

    testsupport::BoundOutput out;
    ASSERT_TRUE(testsupport::boundOneTarget(*context, out));
    const gpu::Texture2DDesc& back = out.view->texture()->getDesc();
    EXPECT_EQ(back.width, std::uint32_t(kWidth));
    EXPECT_EQ(back.height, std::uint32_t(kHeight));
    EXPECT_EQ(back.format, gpu::Format::R8G8B8A8_UNORM);
    const gpu::Texture2DDesc& depthDesc = out.depthView->texture()->getDesc();
    EXPECT_EQ(depthDesc.width, std::uint32_t(kWidth));
    EXPECT_EQ(depthDesc.height, std::uint32_t(kHeight));
    EXPECT_EQ(depthDesc.format, gpu::Format::D24_UNORM_S8_UINT);

    EXPECT_TRUE(testsupport::boundViewportCovers(*context, float(kWidth), float(kHeight)));

    EXPECT_TRUE(renderDevice->isDepthTestOn());
    EXPECT_FALSE(renderDevice->isWireframeOn());
    EXPECT_FALSE(renderDevice->isBlendingOn());

    // The back buffer is the window's swap-chain buffer.
    gpu::SwapChain* const chain = renderDevice->getSwapChain();
    ASSERT_NE(chain, nullptr);
    gpu::Ref<gpu::Texture2D> buffer;
    ASSERT_EQ(chain->getBuffer(0, &buffer), gpu::Result::Ok);
    EXPECT_EQ(out.view->texture(), buffer.get());
    EXPECT_EQ(chain->getDesc().outputWindow, window);
    EXPECT_TRUE(chain->getDesc().windowed);
    EXPECT_EQ(chain->getDesc().bufferCount, 1u);
}

// A switch and what must be bound afterwards.
struct SwitchStep {
    const char* what;
    std::function<void(RenderDevice&)> apply;
    std::function<void(const RenderDevice&)> flags;
};

TEST_F(RenderDeviceTest, EverySwitchBindsItsStateEveryTime) {
    gpu::Ref<gpu::RasterizerState> foreign;
    ASSERT_EQ(renderDevice->getDevice()->createRasterizerState({.cullMode = gpu::CullMode::Front},
                                                               &foreign),
              gpu::Result::Ok);
    gpu::Ref<gpu::DepthStencilState> foreignDepth;
    ASSERT_EQ(
        renderDevice->getDevice()->createDepthStencilState({.depthEnable = false}, &foreignDepth),
        gpu::Result::Ok);

    struct Case {
        bool depth, wireframe, blending;
    };
    for (const Case c : {Case{false, true, true}, Case{false, true, true}, Case{true, false, false},
                         Case{true, false, false}, Case{false, false, true}}) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << ", wireframe " << c.wireframe
                                        << ", blending " << c.blending);
        // Another object's states, bound directly: the switches must replace them even when
        // their flag already has the value asked for.
        context->rsSetState(foreign.get());
        context->omSetDepthStencilState(foreignDepth.get(), 9);
        context->omSetBlendState(nullptr, nullptr, 0x1);

        renderDevice->setDepthTest(c.depth);
        renderDevice->setWireframe(c.wireframe);
        renderDevice->setBlending(c.blending);
        EXPECT_EQ(renderDevice->isDepthTestOn(), c.depth);
        EXPECT_EQ(renderDevice->isWireframeOn(), c.wireframe);
        EXPECT_EQ(renderDevice->isBlendingOn(), c.blending);

        std::uint32_t stencilRef = 0;
        expectDepthTable(boundDepthState(&stencilRef), c.depth);
        EXPECT_EQ(stencilRef, 1u);
        expectRasterizerTable(boundRasterizerState(),
                              c.wireframe ? gpu::FillMode::Wireframe : gpu::FillMode::Solid);

        gpu::Ref<gpu::BlendState> blend;
        float factor[4] = {9, 9, 9, 9};
        std::uint32_t mask = 0;
        context->omGetBlendState(&blend, factor, &mask);
        ASSERT_TRUE(blend);
        const gpu::BlendDesc& b = blend->getDesc();
        EXPECT_FALSE(b.alphaToCoverageEnable);
        EXPECT_FALSE(b.independentBlendEnable);
        const gpu::RenderTargetBlendDesc& rt = b.renderTarget[0];
        EXPECT_EQ(rt.blendEnable, c.blending);
        EXPECT_EQ(rt.srcBlend, gpu::Blend::One);
        EXPECT_EQ(rt.destBlend, gpu::Blend::InvSrcAlpha);
        EXPECT_EQ(rt.blendOp, gpu::BlendOp::Add);
        EXPECT_EQ(rt.srcBlendAlpha, gpu::Blend::One);
        EXPECT_EQ(rt.destBlendAlpha, gpu::Blend::Zero);
        EXPECT_EQ(rt.blendOpAlpha, gpu::BlendOp::Add);
        EXPECT_EQ(rt.renderTargetWriteMask, 0x0F);
        EXPECT_EQ(factor[0], 0.0f);
        EXPECT_EQ(factor[3], 0.0f);
        EXPECT_EQ(mask, 0xFFFFFFFFu);
    }
}

TEST_F(RenderDeviceTest, BindBackBufferAndFullViewportRestoreTheWindowsOutput) {
    const gpu::Viewport small{.width = 5, .height = 5};
    context->rsSetViewports(1, &small);
    context->omSetRenderTargets(0, nullptr, nullptr);
    renderDevice->bindBackBuffer();
    renderDevice->bindFullViewport();
    gpu::Ref<gpu::RenderTargetView> view;
    gpu::Ref<gpu::DepthStencilView> depth;
    context->omGetRenderTargets(1, &view, &depth);
    ASSERT_TRUE(view);
    ASSERT_TRUE(depth);
    EXPECT_EQ(view->texture()->getDesc().width, std::uint32_t(kWidth));
    EXPECT_EQ(depth->texture()->getDesc().format, gpu::Format::D24_UNORM_S8_UINT);
    EXPECT_TRUE(testsupport::boundViewportCovers(*context, float(kWidth), float(kHeight)));
}

TEST_F(RenderDeviceTest, BeginFrameClearsColourAndDepthButNotStencil) {
    testsupport::BoundOutput out;
    ASSERT_TRUE(testsupport::boundOneTarget(*context, out));
    context->clearDepthStencilView(out.depthView.get(),
                                   gpu::ClearFlag::Depth | gpu::ClearFlag::Stencil, 0.5f, 5);
    renderDevice->beginFrame(0.0f, 1.0f, 0.2f, 1.0f);
    ASSERT_TRUE(testsupport::readBack(*context, out));
    for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{119u, 79u}, std::pair{60u, 7u}}) {
        EXPECT_EQ(out.colour.rgba8(x, y), (std::array<std::uint8_t, 4>{0, 255, 51, 255}));
        EXPECT_EQ(out.depth.pixel(x, y)[0], 1.0f);
        EXPECT_EQ(out.stencil.stencil(x, y), 5);
    }
}

TEST_F(RenderDeviceTest, EndFramePresentsToTheWindowEveryTime) {
    testsupport::pumpMessages();
    gpu::SwapChain* const chain = renderDevice->getSwapChain();
    const std::uint64_t before = chain->presentedFrames();
    for (int frame = 0; frame < 3; ++frame) {
        renderDevice->beginFrame(0.39f, 0.58f, 0.92f, 1.0f);
        renderDevice->endFrame();
    }
    EXPECT_EQ(chain->presentedFrames(), before + 3);
}

TEST_F(RenderDeviceTest, FullScreenDeviceLeavesFullScreenBeforeItIsReleased) {
    renderDevice.reset();
    renderDevice = RenderDevice::create(kWidth, kHeight, false, window, true, 200.0f, 0.1f);
    ASSERT_NE(renderDevice, nullptr);
    context = renderDevice->getDeviceContext();
    // Kept past the device, to see the state the device left it in.
    const gpu::Ref<gpu::SwapChain> chain(renderDevice->getSwapChain());
    EXPECT_FALSE(chain->getDesc().windowed);
    bool fullScreen = false;
    ASSERT_EQ(chain->getFullscreenState(&fullScreen), gpu::Result::Ok);
    EXPECT_TRUE(fullScreen);
    context->flush();
    EXPECT_EQ(renderDevice->getDevice()->validationMessageCount(), 0u);
    renderDevice.reset();
    ASSERT_EQ(chain->getFullscreenState(&fullScreen), gpu::Result::Ok);
    EXPECT_FALSE(fullScreen);
}

TEST_F(RenderDeviceTest, NoWindowMeansNoDevice) {
    // Everything up to the swap chain can be made; the device is still not handed out.
    EXPECT_EQ(RenderDevice::create(kWidth, kHeight, false, nullptr, false, 200.0f, 0.1f), nullptr);
}

TEST_F(RenderDeviceTest, MatricesAreIdentityPerspectiveAndPixelOrthographicCopies) {
    EXPECT_EQ(renderDevice->getWorldMatrix(), math::identity());

    const float fov = 0.7853982f;
    const float h = std::cos(fov / 2) / std::sin(fov / 2);
    const float aspect = float(kWidth) / float(kHeight);
    const float n = 0.1f, f = 200.0f;
    const float perspective[4][4] = {
        {h / aspect, 0, 0, 0}, {0, h, 0, 0}, {0, 0, f / (f - n), 1}, {0, 0, -n * f / (f - n), 0}};
    const float orthographic[4][4] = {{2.0f / kWidth, 0, 0, 0},
                                      {0, 2.0f / kHeight, 0, 0},
                                      {0, 0, 1 / (f - n), 0},
                                      {0, 0, -n / (f - n), 1}};
    math::Matrix p = renderDevice->getProjectionMatrix();
    const math::Matrix o = renderDevice->getOrthoMatrix();
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(p[r][c], perspective[r][c], 1e-5f) << r << ", " << c;
            EXPECT_NEAR(o[r][c], orthographic[r][c], 1e-7f) << r << ", " << c;
        }
    }
    // The orthographic matrix takes the pixel edges, measured from the centre, to the
    // viewport's edges, y up.
    const math::Float3 corner = math::transformPoint({kWidth / 2.0f, kHeight / 2.0f, 0.1f}, o);
    EXPECT_NEAR(corner.x, 1.0f, 1e-6f);
    EXPECT_NEAR(corner.y, 1.0f, 1e-6f);

    p[0][0] = 42.0f; // a copy
    EXPECT_NE(renderDevice->getProjectionMatrix()[0][0], 42.0f);
}

TEST(RenderDeviceCreation, RefusesSizesAndPlanesTheProjectionsCannotUse) {
    struct Args {
        std::int32_t w, h;
        float farPlane, nearPlane;
    };
    for (const Args a : {Args{0, 10, 200, 0.1f}, Args{10, 0, 200, 0.1f}, Args{10, 10, 200, 0},
                         Args{10, 10, 1, 1}, Args{10, 10, -200, 0.1f}}) {
        EXPECT_EQ(RenderDevice::create(a.w, a.h, false, nullptr, false, a.farPlane, a.nearPlane),
                  nullptr);
    }
}

// A chosen adapter is the only one tried, software or not; an index past the last gives no
// device rather than another adapter's.
TEST(RenderDeviceCreation, AChosenAdapterIsTheOnlyOneTried) {
    // Software adapters keep their flag here, so the usual choice would pass over lavapipe.
    const char* allow = std::getenv("ISLES_ALLOW_SOFTWARE_ADAPTER");
    const std::string saved = allow ? allow : "";
    process::unsetVariable("ISLES_ALLOW_SOFTWARE_ADAPTER");
    const auto chosen =
        RenderDevice::createOffscreen(16, 16, FarPlane(200.0f), NearPlane(0.1f), 0u);
    const auto beyond =
        RenderDevice::createOffscreen(16, 16, FarPlane(200.0f), NearPlane(0.1f), 255u);
    if (allow) {
        process::setVariable("ISLES_ALLOW_SOFTWARE_ADAPTER", saved);
    }
    ASSERT_NE(chosen, nullptr);
    EXPECT_FALSE(chosen->getDevice()->adapterName().empty());
    EXPECT_EQ(beyond, nullptr);
}

// A screen wider than the device can draw (a full-screen span over several screens, 16400
// pixels): the device draws at the largest size it can, says so once, and frames clear, draw
// and present, scaled to the window, without a validation message.
TEST(RenderDeviceLimits, AWindowLargerThanTheDeviceCanDrawIsDrawnAtTheLargestSize) {
    const testsupport::TestWindow testWindow(L"RenderDeviceLimitsTest", L"wide", win::WS_CAPTION, 0,
                                             0, 400, 100);
    const win::HWND window = testWindow.handle();
    ASSERT_NE(window, nullptr);
    const win::RECT client{0, 0, 16400, 64};

    testing::internal::CaptureStderr();
    auto renderDevice =
        RenderDevice::create(client.right, client.bottom, false, window, false, 200.0f, 0.1f);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_NE(renderDevice, nullptr);
    const gpu::SizeLimit largest = renderDevice->getDevice()->largestTargetSize();
    ASSERT_GT(client.right, static_cast<std::int32_t>(largest.width)) << "lavapipe: 16384";
    EXPECT_NE(said.find("more than the graphics device can draw"), std::string::npos) << said;
    EXPECT_EQ(renderDevice->getScreenWidth(), static_cast<std::int32_t>(largest.width));
    EXPECT_EQ(renderDevice->getScreenHeight(), client.bottom);
    const gpu::Texture2DDesc back = renderDevice->getBackBuffer()->getDesc();
    EXPECT_EQ(back.width, largest.width);
    EXPECT_EQ(back.height, static_cast<std::uint32_t>(client.bottom));

    // A render target asked for at the window's size is made at the device's size too.
    const auto target =
        RenderTarget::create(renderDevice->getDevice(), client.right, client.bottom, 0.1f, 200.0f);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->getTextureView()->texture()->getDesc().width, largest.width);

    gpu::DeviceContext* context = renderDevice->getDeviceContext();
    // A viewport of the window's size is cut to what the device allows.
    const gpu::Viewport windowSized{0.0f, 0.0f, float(client.right), float(client.bottom), 0, 1};
    for (int frame = 0; frame < 3; ++frame) {
        target->bindAsTarget(context);
        target->clearTarget(context, 0.0f, 1.0f, 0.0f, 1.0f);
        context->rsSetViewports(1, &windowSized);
        renderDevice->beginFrame(0.0f, 0.0f, 1.0f, 1.0f);
        renderDevice->bindBackBuffer();
        renderDevice->endFrame();
    }
    gpu::TextureReadback pixels;
    ASSERT_EQ(
        context->readTexture(renderDevice->getBackBuffer(), 0, gpu::ReadAspect::Color, &pixels),
        gpu::Result::Ok);
    const std::size_t last = pixels.bytes.size() - 4; // the bottom-right pixel
    EXPECT_EQ(pixels.bytes[last + 2], 255) << "the back buffer was cleared to blue";
    EXPECT_EQ(renderDevice->getDevice()->validationMessageCount(), 0u);
    EXPECT_EQ(context->errorCount(), 0u);
    EXPECT_GT(renderDevice->getSwapChain()->presentedFrames(), 0u);

    renderDevice.reset();
}

} // namespace
