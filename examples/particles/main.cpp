// isles-particles: a window with a fountain of 100 000 particles moved by a compute program
// (Escape ends it), or `isles-particles --frames N --screenshot FILE` for a headless picture.
#include "ParticlesApp.h"

#include "framework/ApplicationRunner.h"

int main(int argc, char** argv) {
    ApplicationRunner runner({.program = "isles-particles"}, {argv + 1, argv + argc});
    return runner.run(std::make_unique<ParticlesApp>());
}
