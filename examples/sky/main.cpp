// isles-sky: a window with two mirror spheres under a cube-map sky (Escape ends it), or
// `isles-sky --frames N --screenshot FILE` for a headless picture.
#include "SkyApp.h"

#include "framework/ApplicationRunner.h"

int main(int argc, char** argv) {
    ApplicationRunner runner({.program = "isles-sky"}, {argv + 1, argv + argc});
    return runner.run(std::make_unique<SkyApp>());
}
