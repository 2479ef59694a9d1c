// Not a test: how long the model loader takes for large models, from the file to converted
// meshes in system memory. The models are generated at start into a scratch folder: a grid of
// side by side squares with positions, normals and texture coordinates, as GLB, as .gltf with
// the same buffer embedded in base64, and as OBJ.
//
//   isles_model_bench [--benchmark_filter=...]

#include "platform/model/Model.h"
#include "support/System.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Flat arrays that run in step: vertex v has 3 floats at 3 * v in positions and normals and 2
// floats at 2 * v in texCoords. The writers below rely on this.
struct Grid {
    std::vector<float> positions, normals, texCoords;
    std::vector<std::uint32_t> indices;
};

// `side` by `side` squares of two triangles each, in the y = 0 plane.
Grid makeGrid(std::uint32_t side) {
    Grid grid;
    // A row of squares needs one more point than squares. Points are stored along x first, so
    // point (x, z) has index z * points + x, which the index loop uses.
    const std::uint32_t points = side + 1;
    for (std::uint32_t z = 0; z < points; ++z) {
        for (std::uint32_t x = 0; x < points; ++x) {
            grid.positions.insert(grid.positions.end(),
                                  {static_cast<float>(x), 0.0f, static_cast<float>(z)});
            grid.normals.insert(grid.normals.end(), {0.0f, 1.0f, 0.0f});
            grid.texCoords.insert(grid.texCoords.end(),
                                  {static_cast<float>(x) / side, static_cast<float>(z) / side});
        }
    }
    for (std::uint32_t z = 0; z < side; ++z) {
        for (std::uint32_t x = 0; x < side; ++x) {
            // For a single square a, b, c, d are 0, 1, 2, 3, giving the triangles 0 2 1 and 1 2 3.
            // (c - a) x (b - a) points to +y, so the winding agrees with the stored normals.
            const std::uint32_t a = z * points + x, b = a + 1, c = a + points, d = c + 1;
            grid.indices.insert(grid.indices.end(), {a, c, b, b, c, d});
        }
    }
    return grid;
}

template <typename T>
void append(std::vector<std::uint8_t>& out, const std::vector<T>& values) {
    // Copies the values as they lie in memory. glTF buffers are little-endian, so the files come
    // out right on a little-endian machine, and T must be a plain number type.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(values.data());
    out.insert(out.end(), bytes, bytes + values.size() * sizeof(T));
}

std::string base64(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(bytes.size() / 3 * 4 + 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Packs up to three bytes into 24 bits, with zeros for those past the end, and cuts them
        // into four 6-bit digits. Shifts bind tighter than &, so n >> 18 & 63 is the top digit.
        // The single byte 0x4D gives digits 19 and 16 and two padding signs: "TQ==".
        const std::uint32_t n = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += digits[n >> 18 & 63];
        out += digits[n >> 12 & 63];
        out += i + 1 < bytes.size() ? digits[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

// The glTF document of a grid whose buffer is `uri` (empty for a GLB's own buffer).
std::string gltfJson(const Grid& grid, std::size_t bufferBytes, const std::string& uri) {
    const std::size_t vertices = grid.positions.size() / 3;
    // Byte lengths of the four blocks, in the order gridBuffer appends them. One square has 4
    // vertices and 6 indices: 48, 48, 32 and 24 bytes, so the blocks start at 0, 48, 96 and 128.
    // Changing the order in one place breaks the other.
    const std::size_t p = vertices * 12, n = vertices * 12, t = vertices * 8;
    const std::size_t i = grid.indices.size() * 4;
    auto view = [](std::size_t offset, std::size_t length) {
        return "{\"buffer\":0,\"byteOffset\":" + std::to_string(offset) +
               ",\"byteLength\":" + std::to_string(length) + "}";
    };
    auto accessor = [](int view, std::size_t count, const char* type, int component) {
        return "{\"bufferView\":" + std::to_string(view) + ",\"count\":" + std::to_string(count) +
               ",\"type\":\"" + type + "\",\"componentType\":" + std::to_string(component) + "}";
    };
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],)"
           R"("nodes":[{"mesh":0}],"meshes":[{"primitives":[{"attributes":)"
           R"({"POSITION":0,"NORMAL":1,"TEXCOORD_0":2},"indices":3}]}],"accessors":[)" +
           accessor(0, vertices, "VEC3", 5126) + "," + accessor(1, vertices, "VEC3", 5126) + "," +
           accessor(2, vertices, "VEC2", 5126) + "," +
           accessor(3, grid.indices.size(), "SCALAR", 5125) + "],\"bufferViews\":[" + view(0, p) +
           "," + view(p, n) + "," + view(p + n, t) + "," + view(p + n + t, i) +
           "],\"buffers\":[{\"byteLength\":" + std::to_string(bufferBytes) +
           (uri.empty() ? "" : ",\"uri\":\"" + uri + "\"") + "}]}";
}

std::vector<std::uint8_t> gridBuffer(const Grid& grid) {
    std::vector<std::uint8_t> buffer;
    append(buffer, grid.positions);
    append(buffer, grid.normals);
    append(buffer, grid.texCoords);
    append(buffer, grid.indices);
    return buffer;
}

void writeGlb(const fs::path& path, const Grid& grid) {
    const std::vector<std::uint8_t> buffer = gridBuffer(grid);
    std::string json = gltfJson(grid, buffer.size(), "");
    // GLB chunks must have lengths that are multiples of 4, and the JSON chunk is padded with
    // spaces. This has to come before the headers, which store the padded length. The buffer needs
    // no padding, as it holds only 4-byte values.
    json.resize((json.size() + 3) / 4 * 4, ' ');
    // The last value is the length of the whole file: 12 bytes of file header, then 8 bytes of
    // chunk header before the JSON and 8 before the buffer.
    const std::uint32_t header[3] = {
        0x46546C67, 2, static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + buffer.size())};
    const std::uint32_t jsonChunk[2] = {static_cast<std::uint32_t>(json.size()), 0x4E4F534A};
    const std::uint32_t binChunk[2] = {static_cast<std::uint32_t>(buffer.size()), 0x004E4942};
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    out.write(reinterpret_cast<const char*>(jsonChunk), sizeof jsonChunk);
    out.write(json.data(), static_cast<std::streamsize>(json.size()));
    out.write(reinterpret_cast<const char*>(binChunk), sizeof binChunk);
    out.write(reinterpret_cast<const char*>(buffer.data()),
              static_cast<std::streamsize>(buffer.size()));
}

void writeEmbedded(const fs::path& path, const Grid& grid) {
    const std::vector<std::uint8_t> buffer = gridBuffer(grid);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before anything loads it.
    std::ofstream(path, std::ios::binary)
        << gltfJson(grid, buffer.size(), "data:application/octet-stream;base64," + base64(buffer));
}

void writeObj(const fs::path& path, const Grid& grid) {
    std::ofstream out(path, std::ios::binary);
    char line[96];
    for (std::size_t v = 0; v < grid.positions.size() / 3; ++v) {
        // OBJ measures the second texture coordinate from the bottom and glTF from the top, hence
        // 1 - v. %g keeps six significant digits, so whole positions up to 512 are exact while
        // some texture coordinates are rounded.
        std::snprintf(line, sizeof line, "v %g %g %g\nvt %g %g\nvn 0 1 0\n", grid.positions[3 * v],
                      grid.positions[3 * v + 1], grid.positions[3 * v + 2], grid.texCoords[2 * v],
                      1.0 - grid.texCoords[2 * v + 1]);
        out << line;
    }
    for (std::size_t i = 0; i < grid.indices.size(); i += 3) {
        // OBJ counts from 1. Each vertex wrote one v, one vt and one vn line, so the same number
        // serves for all three references of a corner.
        const std::uint32_t a = grid.indices[i] + 1, b = grid.indices[i + 1] + 1,
                            c = grid.indices[i + 2] + 1;
        std::snprintf(line, sizeof line, "f %u/%u/%u %u/%u/%u %u/%u/%u\n", a, a, a, b, b, b, c, c,
                      c);
        out << line;
    }
}

// Set by main before the benchmarks run; load reads it to find the files.
fs::path folder;

void load(benchmark::State& state, const char* file) {
    const std::string path = (folder / file).string();
    std::uint64_t triangles = 0;
    // The result is destroyed at the end of each pass, so the measured time includes freeing the
    // model as well as loading it.
    for (auto _ : state) {
        const model::LoadResult loaded = model::loadFile(path);
        if (!loaded) {
            // Marks the benchmark as failed with the loader's message; returning at once keeps the
            // counters below from being set for a failed load.
            state.SkipWithError(loaded.error().c_str());
            return;
        }
        triangles = loaded.model().triangleCount;
    }
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["MiB"] = static_cast<double>(fs::file_size(path)) / (1 << 20);
    // The count is for one load. This flag multiplies it by the number of iterations and divides
    // by the time, giving triangles per second.
    state.counters["triangles/s"] = benchmark::Counter(
        static_cast<double>(triangles), benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

int main(int argc, char** argv) {
    folder = testsupport::makeScratchFolder("isles-model-bench");
    const Grid large = makeGrid(1024); // 2 million triangles
    // The embedded form grows by a third in base64. The 1024 grid's buffer of about 59 MB would
    // become about 78 MB of text, above the 64 MiB that the loader's tests give as the limit for a
    // .gltf file; this one stays near 20 MB.
    const Grid medium = makeGrid(512); // half a million
    writeGlb(folder / "grid1024.glb", large);
    writeEmbedded(folder / "grid512.gltf", medium);
    writeObj(folder / "grid512.obj", medium);
    // Registering only stores the function and its file name. The load happens in
    // RunSpecifiedBenchmarks, so the files must still exist until that returns.
    benchmark::RegisterBenchmark("load/glb 1024x1024", load, "grid1024.glb")
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("load/gltf base64 512x512", load, "grid512.gltf")
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("load/obj 512x512", load, "grid512.obj")
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(folder);
    return 0;
}
