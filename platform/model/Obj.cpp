// Wavefront OBJ with its MTL files, through tinyobjloader, parsing from memory: the OBJ bytes
// were read through the file seam, and so is every MTL file (a MaterialReader of ours). Faces
// are kept as tinyobjloader reads them and triangulated here as fans, so that every index the
// library hands back is checked before it is used.

#include "platform/model/Internal.h"

#include <tiny_obj_loader.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string_view>
#include <utility>

namespace model::detail {
namespace {

// Reads MTL files beside the model through the source. A missing or unreadable one is not
// fatal: its materials are plain white, and a warning says so.
class MaterialFiles : public tinyobj::MaterialReader {
  public:
    MaterialFiles(Source& source, ModelData& out) : source(source), out(out) {}

    bool operator()(const std::string& name, std::vector<tinyobj::material_t>* materials,
                    std::map<std::string, int>* names, std::string* warn,
                    std::string* err) override {
        const std::string path = source.resolve(name);
        const file::ReadResult read = source.read(path, maxTextFileBytes);
        if (!read.outcome.ok()) {
            out.warnings.push_back(source.path() + ": material file " +
                                   file::explain(path, read.outcome) +
                                   "; its materials are drawn in plain white");
            return false;
        }
        std::istringstream stream(std::string(read.bytes.begin(), read.bytes.end()));
        tinyobj::LoadMtl(names, materials, &stream, warn, err);
        return true;
    }

  private:
    Source& source;
    ModelData& out;
};

math::Float3 position(const tinyobj::attrib_t& attrib, int index) {
    return {attrib.vertices[3 * index], attrib.vertices[3 * index + 1],
            attrib.vertices[3 * index + 2]};
}

math::Float3 faceNormal(math::Float3 a, math::Float3 b, math::Float3 c) {
    const math::Float3 u = b - a;
    const math::Float3 v = c - a;
    const math::Float3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    return length > 0.0f && std::isfinite(length)
               ? math::Float3{n.x / length, n.y / length, n.z / length}
               : math::Float3{0.0f, 1.0f, 0.0f};
}

// What a face's index into `what` says when it does not exist: as the file counts, from 1.
std::string missing(const char* what, int index) {
    return index < 0 ? std::string("a face refers to a ") + what + " before the first one"
                     : std::string("a face refers to ") + what + " " + std::to_string(index + 1) +
                           ", which does not exist";
}

// Every index of a face checked against the attribute arrays it points into.
std::string checkCorner(const tinyobj::attrib_t& attrib, const tinyobj::index_t& index) {
    const auto inRange = [](int i, std::size_t size, std::size_t width) {
        return i >= 0 && static_cast<std::size_t>(i) < size / width;
    };
    if (!inRange(index.vertex_index, attrib.vertices.size(), 3)) {
        return missing("vertex", index.vertex_index);
    }
    if (index.texcoord_index != -1 && !inRange(index.texcoord_index, attrib.texcoords.size(), 2)) {
        return missing("texture coordinate", index.texcoord_index);
    }
    if (index.normal_index != -1 && !inRange(index.normal_index, attrib.normals.size(), 3)) {
        return missing("normal", index.normal_index);
    }
    return {};
}

Vertex cornerVertex(const tinyobj::attrib_t& attrib, const tinyobj::index_t& index) {
    Vertex v;
    v.position = position(attrib, index.vertex_index);
    if (index.texcoord_index >= 0) {
        // OBJ's v grows upwards.
        v.texCoord = {attrib.texcoords[2 * index.texcoord_index],
                      1.0f - attrib.texcoords[2 * index.texcoord_index + 1]};
    }
    if (index.normal_index >= 0) {
        v.normal = {attrib.normals[3 * index.normal_index],
                    attrib.normals[3 * index.normal_index + 1],
                    attrib.normals[3 * index.normal_index + 2]};
    }
    return v;
}

// Appends one face as a fan of triangles, with the face's own normal where a corner has none.
void addFace(const tinyobj::attrib_t& attrib, const tinyobj::index_t* corners, std::size_t count,
             Mesh& mesh) {
    const std::size_t first = mesh.vertices.size();
    bool allNormals = true;
    for (std::size_t c = 0; c < count; ++c) {
        mesh.vertices.push_back(cornerVertex(attrib, corners[c]));
        allNormals = allNormals && corners[c].normal_index >= 0;
    }
    if (!allNormals) {
        const math::Float3 normal =
            faceNormal(mesh.vertices[first].position, mesh.vertices[first + 1].position,
                       mesh.vertices[first + 2].position);
        for (std::size_t c = first; c < mesh.vertices.size(); ++c) {
            mesh.vertices[c].normal = normal;
        }
        mesh.flatNormals = true;
    }
    for (std::size_t c = 1; c + 1 < count; ++c) {
        const auto base = static_cast<std::uint32_t>(first);
        mesh.indices.insert(mesh.indices.end(), {base, base + static_cast<std::uint32_t>(c),
                                                 base + static_cast<std::uint32_t>(c + 1)});
    }
}

// The faces of one shape, as one mesh per material they use.
std::string readShape(Source& source, const tinyobj::attrib_t& attrib,
                      const tinyobj::shape_t& shape, std::size_t materialCount,
                      std::map<int, Mesh>& byMaterial) {
    const tinyobj::mesh_t& faces = shape.mesh;
    std::size_t offset = 0;
    for (std::size_t f = 0; f < faces.num_face_vertices.size(); ++f) {
        const std::size_t count = faces.num_face_vertices[f];
        if (count > faces.indices.size() - offset) {
            return "a face has more corners than the reader can hold";
        }
        const int material = f < faces.material_ids.size() ? faces.material_ids[f] : -1;
        if (material < -1 || material >= static_cast<int>(materialCount)) {
            return "a face refers to material " + std::to_string(material) +
                   ", which does not exist";
        }
        for (std::size_t c = 0; c < count; ++c) {
            if (std::string refused = checkCorner(attrib, faces.indices[offset + c]);
                !refused.empty()) {
                return refused;
            }
        }
        if (count >= 3) {
            const std::uint64_t bytes = count * sizeof(Vertex) + (count - 2) * 3 * 4;
            if (!source.takeMeshBytes(bytes)) {
                return "the meshes need more memory than a model may take";
            }
            Mesh& mesh = byMaterial[material];
            mesh.name = shape.name;
            mesh.material = material;
            addFace(attrib, faces.indices.data() + offset, count, mesh);
        }
        offset += count;
    }
    if (offset != faces.indices.size()) {
        return "a face has more corners than the reader can hold";
    }
    return {};
}

void readMaterials(Source& source, const std::vector<tinyobj::material_t>& materials,
                   ModelData& out) {
    std::map<std::string, std::int32_t> textures;
    for (const tinyobj::material_t& material : materials) {
        Material result;
        result.name = material.name;
        result.baseColour = {material.diffuse[0], material.diffuse[1], material.diffuse[2],
                             material.dissolve};
        if (!material.diffuse_texname.empty()) {
            const auto [known, added] = textures.try_emplace(material.diffuse_texname, -1);
            if (added) {
                known->second = addTextureFile(source, out, material.diffuse_texname);
            }
            result.texture = known->second;
        }
        out.materials.push_back(std::move(result));
    }
}

// Turns tinyobjloader's skin-weight lines ("vw", its own extension, which we do not use) into
// comments: it converts their joint numbers from float to int unchecked, undefined for a
// number out of int's range (the fuzzer found it).
void commentOutSkinWeights(std::string& text) {
    for (std::size_t line = 0; line < text.size();) {
        const std::size_t start = text.find_first_not_of(" \t", line);
        if (start != std::string::npos && text.compare(start, 2, "vw") == 0 &&
            start + 2 < text.size() && (text[start + 2] == ' ' || text[start + 2] == '\t')) {
            text[start] = '#';
        }
        const std::size_t end = text.find_first_of("\r\n", line);
        line = end == std::string::npos ? text.size() : end + 1;
    }
}

} // namespace

std::string readObj(Source& source, std::span<const std::uint8_t> bytes, ModelData& out) {
    std::string text(bytes.begin(), bytes.end());
    commentOutSkinWeights(text);
    std::istringstream stream(std::move(text));
    MaterialFiles materialFiles(source, out);
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warning;
    std::string error;
    // Faces are triangulated here, after their indices are checked.
    if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warning, &error, &stream, &materialFiles,
                          /*triangulate=*/false)) {
        const std::string cause = firstLine(error);
        return cause.empty() ? "not a valid OBJ file" : "not a valid OBJ file: " + cause;
    }
    readMaterials(source, materials, out);
    for (const tinyobj::shape_t& shape : shapes) {
        std::map<int, Mesh> byMaterial;
        if (std::string refused = readShape(source, attrib, shape, materials.size(), byMaterial);
            !refused.empty()) {
            return refused;
        }
        for (auto& [material, mesh] : byMaterial) {
            mirrorZ(mesh);
            out.draws.push_back(Draw{.mesh = static_cast<std::uint32_t>(out.meshes.size()),
                                     .world = math::identity()});
            out.meshes.push_back(std::move(mesh));
        }
    }
    return {};
}

} // namespace model::detail
