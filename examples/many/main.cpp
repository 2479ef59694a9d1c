// isles-many [--objects N] [--instanced]: N tiles (1000 to 100000, 10000 unless given), a draw
// each or one instanced draw, in a window, or with `--frames N --screenshot PICTURE` headless.
#include "ManyApp.h"

#include "framework/ApplicationRunner.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

namespace {

// Takes this program's own options out of `options`; false (after a line) when one is wrong.
bool takeOwnOptions(std::vector<char*>& options, std::uint32_t& objects, bool& instanced) {
    for (std::size_t i = 0; i < options.size();) {
        const std::string_view option = options[i];
        if (option == "--instanced") {
            instanced = true;
            options.erase(options.begin() + std::ptrdiff_t(i));
        } else if (option == "--objects") {
            const std::string_view value = i + 1 < options.size() ? options[i + 1] : "";
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), objects);
            if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
                objects < ManyApp::kMinObjects || objects > ManyApp::kMaxObjects) {
                std::fprintf(stderr, "isles-many: --objects takes a whole number from %u to %u\n",
                             ManyApp::kMinObjects, ManyApp::kMaxObjects);
                return false;
            }
            options.erase(options.begin() + std::ptrdiff_t(i),
                          options.begin() + std::ptrdiff_t(i + 2));
        } else {
            ++i;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> options(argv + 1, argv + argc);
    std::uint32_t objects = 10000;
    bool instanced = false;
    if (!takeOwnOptions(options, objects, instanced)) {
        return 2;
    }
    ApplicationRunner runner({.program = "isles-many"}, options);
    return runner.run(std::make_unique<ManyApp>(objects, instanced));
}
