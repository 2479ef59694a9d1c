// The swap chain on a real window under X: frames are presented with and without vertical
// sync while the window is resized, maximised, minimised, restored and made full-screen;
// presenting never fails and the validation layer stays silent.

#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/gpu/Context.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/SwapChain.h"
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

    // Draws a frame into the back buffer and presents it.
    void frame(std::uint32_t syncInterval) {
        pump();
        RenderTargetView* rtv = backBufferView.get();
        context->omSetRenderTargets(1, &rtv, nullptr);
        const float colour[4] = {0.39f, 0.58f, 0.92f, 1.0f};
        context->clearRenderTargetView(rtv, colour);
        ASSERT_EQ(chain->present(syncInterval, 0), Result::Ok);
    }

    win::HINSTANCE instance = nullptr;
    win::HWND window = nullptr;
    Ref<SwapChain> chain;
    Ref<RenderTargetView> backBufferView;
};

TEST_F(SwapChainTest, PresentsThroughResizeMaximiseMinimiseAndFullScreen) {
    Ref<Factory> factory;
    ASSERT_EQ(createFactory(&factory), Result::Ok);
    ASSERT_EQ(factory->createSwapChain(
                  device.get(), {.width = 320, .height = 180, .outputWindow = window}, &chain),
              Result::Ok);
    Ref<Texture2D> backBuffer;
    ASSERT_EQ(chain->getBuffer(0, &backBuffer), Result::Ok);
    EXPECT_EQ(backBuffer->getDesc().width, 320u);
    EXPECT_EQ(backBuffer->getDesc().height, 180u);
    ASSERT_EQ(device->createRenderTargetView(backBuffer.get(), nullptr, &backBufferView),
              Result::Ok);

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
    chain->getFullscreenState(&fullscreen);
    EXPECT_TRUE(fullscreen);
    frame(1);
    frame(0);
    ASSERT_EQ(chain->setFullscreenState(false), Result::Ok);
    frame(1);
    EXPECT_EQ(backBuffer->getDesc().width, 320u) << "the application never sees a resize";
    EXPECT_GE(chain->presentedFrames(), 8u);
}

} // namespace
} // namespace gpu
