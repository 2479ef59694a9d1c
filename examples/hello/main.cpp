// isles-hello: a window with a lit, textured sphere over a plane (Escape ends it), or
// `isles-hello --frames N --screenshot FILE` for a headless picture.
#include "HelloApp.h"

#include "framework/ApplicationRunner.h"

int main(int argc, char** argv) {
    ApplicationRunner runner({.program = "isles-hello"}, {argv + 1, argv + argc});
    return runner.run(std::make_unique<HelloApp>());
}
