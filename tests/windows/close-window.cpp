// close-window TITLE: asks the top-level window titled TITLE to close, as its close button
// does (WM_CLOSE). Exit status 0 when the request was posted, 1 when no such window exists.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: close-window TITLE\n");
        return 2;
    }
    HWND window = FindWindowA(nullptr, argv[1]);
    if (window == nullptr) {
        std::fprintf(stderr, "close-window: no window titled \"%s\"\n", argv[1]);
        return 1;
    }
    return PostMessageA(window, WM_CLOSE, 0, 0) ? 0 : 1;
}
