/*
 * Runs a Win32 program around one window: sets up the window and display mode, pumps messages and
 * steps the application when the queue is empty. Windows calls hostWindowProc as a free function,
 * so it finds its object through currentHost, which must be set from before window creation until
 * after destruction. Input flows from that procedure into inputState, whose address the
 * application receives in setUp and which stepApplication advances after each frame.
 */
#include "framework/WindowHost.h"

#include "framework/BaseApplication.h"
#include "platform/gui/WindowMessages.h"

WindowHost* currentHost = nullptr;

WindowHost::WindowHost(std::unique_ptr<BaseApplication> app, int screenWidth, int screenHeight,
                       bool vsync, bool fullScreenMode) {
    // Must be set before createWindow, which reads it to choose between a display switch and a
    // centred window.
    fullScreen = fullScreenMode;
    createWindow(screenWidth, screenHeight);
    // The requested size is that of the whole window, caption included, so the smaller drawable
    // area is asked back. A client rectangle starts at 0, 0, which makes right and bottom its
    // width and height.
    win::RECT rect;
    win::GetClientRect(window, &rect);
    application = std::move(app);
    application->setUp(instance, window, rect.right, rect.bottom, &inputState, vsync, fullScreen);
}

WindowHost::~WindowHost() {
    // The application, and with it the render device, goes while the window still exists.
    application.reset();
    closeWindow();
}

void WindowHost::createWindow(int& width, int& height) {
    currentHost = this;
    instance = win::GetModuleHandleW(nullptr);
    className = L"Engine";

    win::WNDCLASSEXW wc{};
    wc.cbSize = sizeof(win::WNDCLASSEXW);
    wc.style = win::CS_OWNDC | win::CS_HREDRAW | win::CS_VREDRAW;
    wc.lpfnWndProc = hostWindowProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = instance;
    wc.hIcon = win::LoadIconW(nullptr, win::IDI_WINLOGO);
    wc.hIconSm = wc.hIcon;
    wc.hCursor = win::LoadCursorW(nullptr, win::IDC_ARROW);
    wc.hbrBackground = win::GetStockObject(win::BLACK_BRUSH);
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = className;
    win::RegisterClassExW(&wc);

    int x = 0;
    int y = 0;
    if (fullScreen) {
        width = win::GetSystemMetrics(win::SM_CXSCREEN);
        height = win::GetSystemMetrics(win::SM_CYSCREEN);
        win::DEVMODEW dmScreenSettings{};
        dmScreenSettings.dmSize = 220;
        dmScreenSettings.dmPelsWidth = static_cast<win::DWORD>(width);
        dmScreenSettings.dmPelsHeight = static_cast<win::DWORD>(height);
        dmScreenSettings.dmBitsPerPel = 32;
        // Only members flagged here are taken from the structure; an unflagged size or depth would
        // be ignored.
        dmScreenSettings.dmFields = win::DM_BITSPERPEL | win::DM_PELSWIDTH | win::DM_PELSHEIGHT;
        win::ChangeDisplaySettingsW(&dmScreenSettings, win::CDS_FULLSCREEN);
    } else {
        // Centres the window: 1280 by 720 on a 1920 by 1080 screen lands at x = 320, y = 180.
        x = (win::GetSystemMetrics(win::SM_CXSCREEN) - width) / 2;
        y = (win::GetSystemMetrics(win::SM_CYSCREEN) - height) / 2;
    }

    window = win::CreateWindowExW(win::WS_EX_APPWINDOW, className, className,
                                  win::WS_CAPTION | win::WS_SYSMENU | win::WS_MINIMIZEBOX |
                                      win::WS_MAXIMIZEBOX,
                                  x, y, width, height, nullptr, nullptr, instance, nullptr);
    win::ShowWindow(window, win::SW_SHOW);
    win::SetForegroundWindow(window);
    win::SetFocus(window);
}

void WindowHost::runLoop() {
    win::MSG msg{};
    bool done = false;
    while (!done) {
        if (win::PeekMessageW(&msg, nullptr, 0, 0, win::PM_REMOVE) != win::FALSE) {
            win::TranslateMessage(&msg);
            win::DispatchMessageW(&msg);
            // WM_QUIT belongs to no window, so dispatching it reaches no procedure and the loop
            // has to recognise it here.
            if (msg.message == win::WM_QUIT) {
                done = true;
            }
        } else if (!stepApplication()) {
            done = true;
        }
    }
    win::PostQuitMessage(0);
}

bool WindowHost::stepApplication() {
    // The answer is kept so that frameStepDone also runs after the last frame.
    const bool goOn = application->runFrame();
    // Releases of keys this frame step saw pressed for the first time take effect only now.
    inputState.frameStepDone();
    return goOn;
}

win::LRESULT WindowHost::passToDefault(win::HWND hwnd, win::UINT message, win::WPARAM wParam,
                                       win::LPARAM lParam) {
    return win::DefWindowProcW(hwnd, message, wParam, lParam);
}

void WindowHost::closeWindow() {
    win::ShowCursor(win::TRUE);
    if (fullScreen) {
        win::ChangeDisplaySettingsW(nullptr, 0);
    }
    // Sends WM_DESTROY to hostWindowProc before returning, so currentHost must still be set. The
    // class can be unregistered only once its window is gone.
    win::DestroyWindow(window);
    window = nullptr;
    win::UnregisterClassW(className, instance);
    instance = nullptr;
    currentHost = nullptr;
}

win::LRESULT hostWindowProc(win::HWND window, win::UINT message, win::WPARAM wParam,
                            win::LPARAM lParam) {
    InputState& input = currentHost->inputState;
    switch (message) {
    case win::WM_CLOSE:
        // WM_DESTROY is handled in a nested call before this returns.
        win::DestroyWindow(window);
        win::PostQuitMessage(0);
        return 0;
    case win::WM_DESTROY:
        win::PostQuitMessage(0);
        return 0;
    case win::WM_KEYDOWN:
        input.pressKey(static_cast<std::uint32_t>(wParam));
        break;
    case win::WM_KEYUP:
        input.releaseKey(static_cast<std::uint32_t>(wParam));
        break;
    case win::WM_MOUSEMOVE:
        // The low 16 bits hold x and the high 16 bits y: 0x00C80064 gives x = 100, y = 200.
        input.setPointerX(win::LOWORD(lParam));
        input.setPointerY(win::HIWORD(lParam));
        break;
    case win::WM_LBUTTONDOWN:
    case win::WM_LBUTTONUP:
        input.setLeftButton(message == win::WM_LBUTTONDOWN);
        break;
    case win::WM_RBUTTONDOWN:
    case win::WM_RBUTTONUP:
        input.setRightButton(message == win::WM_RBUTTONDOWN);
        break;
    default:
        break;
    }
    // Input is recorded before the GUI sees the message, so the GUI never hides a key or button
    // from the camera controls; its answer only decides whether the default procedure runs.
    if (gui::handleWindowMessage(window, message, wParam, lParam) != 0) {
        return 1;
    }
    return currentHost->passToDefault(window, message, wParam, lParam);
}
