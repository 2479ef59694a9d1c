// Runs a fuzz target's LLVMFuzzerTestOneInput over files, for builds without libFuzzer: the
// unit tests replay the committed seeds and regression inputs through it with the normal
// compiler (and, in the sanitizer preset, with the sanitizers). A crash or abort in the target
// fails the run. Arguments are files or directories (read one level deep, in name order); a
// directory that does not exist is skipped with a note, since a target may have no regression
// inputs yet, but at least one input must be found.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

bool replay(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "replay: cannot read %s\n", file.string().c_str());
        return false;
    }
    // A buffer of exactly the input's size, as libFuzzer gives, so that a read past the end
    // shows under the address sanitizer.
    const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
    std::fprintf(stderr, "replay: %s (%zu bytes)\n", file.string().c_str(), data.size());
    LLVMFuzzerTestOneInput(data.data(), data.size());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <file or directory>...\n", argv[0]);
        return 2;
    }
    std::size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        const fs::path path = argv[i];
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            std::vector<fs::path> files;
            for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
                if (entry.is_regular_file()) {
                    files.push_back(entry.path());
                }
            }
            std::sort(files.begin(), files.end());
            for (const fs::path& file : files) {
                if (!replay(file)) {
                    return 1;
                }
                ++count;
            }
        } else if (fs::is_regular_file(path, ec)) {
            if (!replay(path)) {
                return 1;
            }
            ++count;
        } else if (!fs::exists(path, ec)) {
            std::fprintf(stderr, "replay: %s does not exist; skipped\n", path.string().c_str());
        } else {
            std::fprintf(stderr, "replay: %s is neither a file nor a directory\n",
                         path.string().c_str());
            return 1;
        }
    }
    if (count == 0) {
        std::fprintf(stderr, "replay: no inputs found\n");
        return 1;
    }
    std::fprintf(stderr, "replay: %zu inputs, no failures\n", count);
    return 0;
}
