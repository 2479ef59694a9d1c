// The swap chain on a real window under X: frames are presented with and without vertical
// sync while the window is resized, maximised, minimised, restored and made full-screen;
// presenting never fails and the validation layer stays silent. Through the surface seam: a
// zero-sized surface, a rebuild that fails, and an adapter that cannot blit.

#include <SDL.h>
#include <chrono>
#include <gtest/gtest.h>

#include "platform/gpu/Context.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/SwapChain.h"
#include "platform/gpu/detail/SwapChainNative.h"
#include "platform/window/SdlWindow.h"
#include "platform/window/Win32.h"
#include "support/GpuTest.h"

namespace gpu {
namespace {

class SwapChainTest : public testsupport::GpuTest {
  protected:
    void SetUp() override {
        instance = win::GetModuleHandleW(nullptr);
        win::WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = win::DefWindowProcW;
        wc.hInstance = instance;
        wc.lpszClassName = L"SwapChainTest";
        ASSERT_NE(win::RegisterClassExW(&wc), 0);
        window = win::CreateWindowExW(0, L"SwapChainTest", L"SwapChainTest",
                                      win::WS_CAPTION | win::WS_SYSMENU | win::WS_MINIMIZEBOX |
                                          win::WS_MAXIMIZEBOX,
                                      0, 0, 320, 180, nullptr, nullptr, instance, nullptr);
        ASSERT_NE(window, nullptr);
        win::ShowWindow(window, win::SW_SHOW);
        GpuTest::SetUp();
    }

    void TearDown() override {
        chain = nullptr;
        GpuTest::TearDown();
        context = nullptr;
        device = nullptr;
        win::DestroyWindow(window);
        win::UnregisterClassW(L"SwapChainTest", instance);
    }

    void pump() {
        win::MSG msg;
        while (win::PeekMessageW(&msg, nullptr, 0, 0, win::PM_REMOVE) != 0) {
            win::TranslateMessage(&msg);
            win::DispatchMessageW(&msg);
        }
    }

    void createChain() {
        Ref<Factory> factory;
        ASSERT_EQ(createFactory(&factory), Result::Ok);
        ASSERT_EQ(factory->createSwapChain(
                      device.get(), {.width = 320, .height = 180, .outputWindow = window}, &chain),
                  Result::Ok);
        ASSERT_EQ(chain->getBuffer(0, &backBuffer), Result::Ok);
        ASSERT_EQ(device->createRenderTargetView(backBuffer.get(), nullptr, &backBufferView),
                  Result::Ok);
    }

    // Draws a frame into the back buffer and presents it.
    Result present(std::uint32_t syncInterval) {
        pump();
        RenderTargetView* rtv = backBufferView.get();
        context->omSetRenderTargets(1, &rtv, nullptr);
        const float colour[4] = {0.39f, 0.58f, 0.92f, 1.0f};
        context->clearRenderTargetView(rtv, colour);
        return chain->present(syncInterval, 0);
    }
    void frame(std::uint32_t syncInterval) { ASSERT_EQ(present(syncInterval), Result::Ok); }

    win::HINSTANCE instance = nullptr;
    win::HWND window = nullptr;
    Ref<SwapChain> chain;
    Ref<Texture2D> backBuffer;
    Ref<RenderTargetView> backBufferView;
};

TEST_F(SwapChainTest, PresentsThroughResizeMaximiseMinimiseAndFullScreen) {
    createChain();
    EXPECT_EQ(backBuffer->getDesc().width, 320u);
    EXPECT_EQ(backBuffer->getDesc().height, 180u);

    for (int i = 0; i < 3; ++i) {
        frame(1);
    }
    frame(0);
    EXPECT_GE(chain->presentedFrames(), 3u);

    SDL_SetWindowSize(win::sdlWindowOf(window), 500, 300); // resize: the back buffer stays
    for (int i = 0; i < 3; ++i) {
        frame(1);
    }
    win::ShowWindow(window, win::SW_MAXIMIZE);
    frame(0);
    frame(1);
    win::ShowWindow(window, win::SW_MINIMIZE);
    frame(1);
    frame(0);
    win::ShowWindow(window, win::SW_RESTORE);
    frame(1);
    ASSERT_EQ(chain->setFullscreenState(true), Result::Ok);
    bool fullscreen = false;
    ASSERT_EQ(chain->getFullscreenState(&fullscreen), Result::Ok);
    EXPECT_TRUE(fullscreen);
    frame(1);
    frame(0);
    ASSERT_EQ(chain->setFullscreenState(false), Result::Ok);
    frame(1);
    EXPECT_EQ(backBuffer->getDesc().width, 320u) << "the application never sees a resize";
    EXPECT_GE(chain->presentedFrames(), 8u);
}

// A window larger than the adapter can draw (16400 wide, as over several screens): a chain
// asked for at its size gets the largest back buffer the adapter can draw, and frames are drawn
// in silence. This surface takes only its window's size, which no image can have: frames are
// not shown until the window is smaller again, and that is said once.
TEST_F(SwapChainTest, AWindowLargerThanTheAdapterCanDrawIsDrawnAndShownOnceSmaller) {
    SDL_SetWindowSize(win::sdlWindowOf(window), 16400, 64);
    pump();
    win::RECT client{};
    win::GetClientRect(window, &client);
    const SizeLimit largest = device->largestTargetSize();
    ASSERT_GT(client.right, static_cast<std::int32_t>(largest.width)) << "lavapipe: 16384";
    Ref<Factory> factory;
    ASSERT_EQ(createFactory(&factory), Result::Ok);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(factory->createSwapChain(device.get(),
                                       {.width = static_cast<std::uint32_t>(client.right),
                                        .height = static_cast<std::uint32_t>(client.bottom),
                                        .outputWindow = window},
                                       &chain),
              Result::Ok);
    ASSERT_EQ(chain->getBuffer(0, &backBuffer), Result::Ok);
    EXPECT_EQ(backBuffer->getDesc().width, largest.width);
    EXPECT_EQ(backBuffer->getDesc().height, static_cast<std::uint32_t>(client.bottom));
    ASSERT_EQ(device->createRenderTargetView(backBuffer.get(), nullptr, &backBufferView),
              Result::Ok);
    for (int i = 0; i < 3; ++i) {
        frame(1);
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("the back buffer is 16384 x"), std::string::npos) << said;
    const std::string notShown = "frames are drawn but not shown";
    ASSERT_NE(said.find(notShown), std::string::npos) << said;
    EXPECT_EQ(said.find(notShown), said.rfind(notShown)) << "said once: " << said;
    EXPECT_EQ(chain->presentedFrames(), 0u);
    const TextureReadback pixels = read(backBuffer);
    EXPECT_EQ(pixels.bytes[pixels.bytes.size() - 2], 235) << "the last pixel is drawn";

    SDL_SetWindowSize(win::sdlWindowOf(window), 600, 64);
    for (int i = 0; i < 3; ++i) {
        frame(1);
    }
    EXPECT_GE(chain->presentedFrames(), 1u);
    // Textures larger than the adapter's largest image are refused, as Direct3D refuses them.
    Ref<Texture2D> tooWide;
    EXPECT_EQ(device->createTexture2D({.width = largest.width + 16,
                                       .height = 4,
                                       .format = Format::R8G8B8A8_UNORM,
                                       .bindFlags = BindFlag::ShaderResource},
                                      nullptr, &tooWide),
              Result::InvalidArg);
}

TEST_F(SwapChainTest, AMinimisedWindowSkipsPresentingWithoutWaitingForTheDevice) {
    createChain();
    frame(1);
    const std::uint64_t shown = chain->presentedFrames();
    // A real minimise, then a surface that reports zero size.
    win::ShowWindow(window, win::SW_MINIMIZE);
    for (int i = 0; i < 3; ++i) {
        frame(1);
        EXPECT_EQ(context->lastFrameCounters().deviceWaits, 0u) << "minimised frame " << i;
    }
    win::ShowWindow(window, win::SW_RESTORE);
    frame(1);
    const std::uint64_t restored = chain->presentedFrames();
    EXPECT_GT(restored, shown);
    chain->native().seam.zeroSize = true;
    for (int i = 0; i < 3; ++i) {
        frame(1);
        EXPECT_EQ(context->lastFrameCounters().deviceWaits, 0u) << "zero-size frame " << i;
    }
    EXPECT_EQ(chain->presentedFrames(), restored);
    chain->native().seam.zeroSize = false;
    frame(1);
    EXPECT_EQ(chain->presentedFrames(), restored + 1);
}

TEST_F(SwapChainTest, AFailedRebuildIsReportedOnceAndTriedAgainAtEveryPresent) {
    createChain();
    frame(1);
    const std::uint64_t shown = chain->presentedFrames();
    chain->native().seam.failRebuild = true;
    chain->native().stale = true; // as after the window's surface changed
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(present(1), Result::Fail);
    }
    EXPECT_EQ(context->errorCount(ErrorCode::SwapChainRebuild), 1u) << "reported once";
    EXPECT_EQ(chain->presentedFrames(), shown);
    chain->native().seam.failRebuild = false;
    frame(1);
    EXPECT_EQ(chain->presentedFrames(), shown + 1) << "the window is not left black";
    expectedErrors = {ErrorCode::SwapChainRebuild};
}

// A frame whose commands could not be begun takes no image: none is left acquired, and no
// semaphore is left signalled with nothing to wait for it. The next frames are shown.
TEST_F(SwapChainTest, AFrameThatCannotRecordTakesNoImageAndTheNextFramesAreShown) {
    createDeviceWith({.failingCommandBufferBegins = 1});
    createChain();
    EXPECT_EQ(present(1), Result::OutOfMemory); // the begin's failure
    EXPECT_EQ(chain->native().acquireIndex, 0u) << "no image was acquired";
    EXPECT_EQ(chain->presentedFrames(), 0u);
    for (int i = 0; i < 8; ++i) {
        frame(1);
    }
    EXPECT_EQ(chain->presentedFrames(), 8u);
    expectedErrors = {ErrorCode::RecordingFailed};
}

TEST_F(SwapChainTest, AHiddenWindowNeverStallsTheMessageLoop) {
    createChain();
    frame(1);
    const std::uint64_t shown = chain->presentedFrames();
    win::ShowWindow(window, win::SW_HIDE);
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        frame(1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    }
    EXPECT_EQ(chain->presentedFrames(), shown);
    win::ShowWindow(window, win::SW_SHOW);
    frame(1);
    EXPECT_GT(chain->presentedFrames(), shown);
}

TEST_F(SwapChainTest, WithoutBlitsTheBackBufferIsCopied) {
    createChain();
    chain->native().seam.noBlit = true;
    chain->native().stale = true;
    for (int i = 0; i < 3; ++i) {
        frame(1);
    }
    EXPECT_FALSE(chain->native().blit);
    EXPECT_GE(chain->presentedFrames(), 3u);
}

// Without blits, a back buffer of another size than the window is copied unscaled, which each
// swap chain says once however many frames it presents.
TEST_F(SwapChainTest, EachSwapChainSaysOnceThatItCopiesUnscaled) {
    SDL_SetWindowSize(win::sdlWindowOf(window), 400, 240); // the back buffer is 320 x 180
    const std::string unscaled = "copied unscaled";
    for (int made = 0; made < 2; ++made) {
        createChain();
        chain->native().seam.noBlit = true;
        chain->native().stale = true;
        ::testing::internal::CaptureStderr();
        for (int i = 0; i < 3; ++i) {
            frame(1);
        }
        const std::string said = ::testing::internal::GetCapturedStderr();
        ASSERT_NE(said.find(unscaled), std::string::npos) << "swap chain " << made << ": " << said;
        EXPECT_EQ(said.find(unscaled), said.rfind(unscaled)) << "said once: " << said;
        context->omSetRenderTargets(0, nullptr, nullptr);
        backBufferView = nullptr;
        backBuffer = nullptr;
        chain = nullptr;
    }
}

} // namespace
} // namespace gpu
