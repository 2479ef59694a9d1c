// isles-models FILE: the model viewer (glTF 2.0 .gltf/.glb, Wavefront .obj) in a window, or
// `isles-models FILE --frames N --screenshot PICTURE` for a headless picture.
#include "ModelsApp.h"

#include "framework/ApplicationRunner.h"

#include <cstdio>
#include <memory>
#include <string_view>

int main(int argc, char** argv) {
    const ApplicationRunner::Settings settings{.program = "isles-models"};
    // The file comes first; without one there is nothing to show but how to start.
    if (argc < 2 || std::string_view(argv[1]).starts_with("-")) {
        const bool askedForHelp = argc >= 2 && (std::string_view(argv[1]) == "--help" ||
                                                std::string_view(argv[1]) == "-h");
        std::fprintf(askedForHelp ? stdout : stderr,
                     "usage: isles-models FILE [--frames N [--screenshot PICTURE]]\n"
                     "  FILE: a glTF 2.0 model (.gltf, .glb) or a Wavefront OBJ (.obj)\n");
        return askedForHelp ? 0 : 2;
    }
    ApplicationRunner runner(settings, {argv + 2, argv + argc});
    return runner.run(std::make_unique<ModelsApp>(argv[1]));
}
