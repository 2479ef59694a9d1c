// isles-shadows: objects casting shadows on each other and on the ground from a directional
// light (Escape ends it; F1 shows the shadow pass in the Frame window), or
// `isles-shadows --frames N --screenshot FILE` for a headless picture.
#include "ShadowsApp.h"

#include "framework/ApplicationRunner.h"

int main(int argc, char** argv) {
    ApplicationRunner runner({.program = "isles-shadows"}, {argv + 1, argv + argc});
    return runner.run(std::make_unique<ShadowsApp>());
}
