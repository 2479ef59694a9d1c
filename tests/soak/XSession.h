#pragma once
// The soak's own connection to the X server: it counts the frames the demo puts on screen and
// plays the window manager's part (Xvfb has none) when the window is maximised, minimised and
// restored, and owns a second window that can take the keyboard focus away.

#include <chrono>
#include <cstdint>
#include <string>

namespace soak {

class XSession {
  public:
    // Watches `window` (an X window id as xdotool prints it). Throws when there is no display
    // or the server lacks the DAMAGE extension.
    explicit XSession(const std::string& window);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // Reads the server's events for `time`. Every frame the software driver presents is one
    // image put into the window, which the DAMAGE extension reports as one batch of rectangles:
    // the count of batches is the count of frames shown. Frames drawn while the window is
    // unmapped (minimised) reach no pixel and are not counted.
    void pump(std::chrono::milliseconds time);
    std::uint64_t frames() const { return frameCount; }

    // What a window manager does for each request, as the program sees it: the _NET_WM_STATE
    // property changes and the window is moved, resized, unmapped or mapped.
    void resize(int width, int height);
    void maximise();
    void minimise();
    void restore(); // to the geometry it had when the session started, mapped and focused
    // Keyboard focus to the demo's window, or to the session's own small window.
    void focusDemo();
    void focusElsewhere();

    int screenWidth() const;
    int screenHeight() const;

  private:
    void setState(const char* a, const char* b);
    void sync();

    struct Impl;
    Impl* impl;
    std::uint64_t frameCount = 0;
};

} // namespace soak
