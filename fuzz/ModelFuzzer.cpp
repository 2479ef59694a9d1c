// The model loader on one input: the first byte picks the format (glTF text, GLB or OBJ), the
// rest is the model file followed by the files it names, apart by separator lines; a fake file
// system serves them in the order they are asked for (a buffer, an image, an MTL file), and
// says "missing" once they run out.
// So the JSON, the GLB container, the OBJ and MTL parsers, the accessor checks and the image
// decoders are all reached from memory. Whatever the input, a load either fails with one line
// naming the file or gives a model whose every index is in range.

#include "fuzz/CheckImage.h"
#include "platform/model/Model.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Kept small so that each run stays cheap; sizes themselves are still checked before use.
constexpr std::uint64_t kMaxTexels = 64 * 64;
constexpr std::uint64_t kMaxMeshBytes = 1 << 20;
constexpr std::string_view kSeparator = "\n#isles-file#\n";
constexpr const char* kModelName = "fuzz/model";

bool finite(math::Float3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void checkModel(const model::ModelData& data) {
    if (data.draws.empty()) {
        std::abort();
    }
    for (const model::Mesh& mesh : data.meshes) {
        if (mesh.indices.empty() || mesh.indices.size() % 3 != 0 ||
            (mesh.material < -1 || mesh.material >= static_cast<int>(data.materials.size()))) {
            std::abort();
        }
        for (std::uint32_t index : mesh.indices) {
            if (index >= mesh.vertices.size()) {
                std::abort();
            }
        }
        for (const model::Vertex& vertex : mesh.vertices) {
            if (!finite(vertex.position) || !finite(vertex.normal)) {
                std::abort();
            }
        }
    }
    for (const model::Draw& draw : data.draws) {
        if (draw.mesh >= data.meshes.size()) {
            std::abort();
        }
    }
    for (const model::Material& material : data.materials) {
        if (material.texture < -1 || material.texture >= static_cast<int>(data.textures.size())) {
            std::abort();
        }
    }
    for (const model::Texture& texture : data.textures) {
        checkImage(image::LoadResult::success(texture.image));
    }
    if (!finite(data.bounds.min) || !finite(data.bounds.max)) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const model::Format formats[] = {model::Format::Gltf, model::Format::Glb, model::Format::Obj};
    const model::Format format = formats[data[0] % 3];
    std::vector<std::string_view> parts;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    for (std::size_t split; (split = rest.find(kSeparator)) != std::string_view::npos;) {
        parts.push_back(rest.substr(0, split));
        rest.remove_prefix(split + kSeparator.size());
    }
    parts.push_back(rest);

    std::map<std::string, std::size_t> served; // file name -> part
    model::LoadOptions options;
    options.maxTexels = kMaxTexels;
    options.maxMeshBytes = kMaxMeshBytes;
    options.readFile = [&](const std::string& name, std::uint64_t limit) {
        const auto at = served.try_emplace(name, served.size() + 1).first;
        file::ReadResult result;
        if (at->second >= parts.size()) {
            result.outcome.status = file::Status::Missing;
        } else if (parts[at->second].size() > limit) {
            result.outcome = {.status = file::Status::TooLarge, .limit = limit};
        } else {
            result.bytes.assign(parts[at->second].begin(), parts[at->second].end());
        }
        return result;
    };
    const std::string_view main = parts[0];
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(main.data());
    const model::LoadResult result =
        model::loadFromMemory(format, std::span(bytes, main.size()), kModelName, options);
    if (!result) {
        const std::string& error = result.error();
        if (error.rfind(kModelName, 0) != 0 || error.find('\n') != std::string::npos) {
            std::abort();
        }
        return 0;
    }
    checkModel(result.model());
    for (const std::string& warning : result.model().warnings) {
        if (warning.find('\n') != std::string::npos) {
            std::abort();
        }
    }
    return 0;
}
