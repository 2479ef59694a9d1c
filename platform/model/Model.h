#pragma once
// Models read from files into system memory, ready for a renderer to upload: glTF 2.0 (.gltf
// with external or embedded buffers and images, .glb) through tinygltf, and Wavefront OBJ with
// its MTL through tinyobjloader, with their base-colour images decoded by the project's own
// PNG and JPEG loaders. Needs no graphics API.
//
// Everything is converted to the project's conventions: left-handed (the files' right-handed
// z is negated; front faces stay counter-clockwise as seen, which is what the framework's
// meshes and rasterizer state take as front), row-major matrices for row vectors, texture v
// growing downwards, 32-bit indices of triangle lists.

#include "platform/file/File.h"
#include "platform/image/Image.h"
#include "platform/math/Matrix.h"
#include "platform/math/Vector.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace model {

// One vertex as the framework's MeshVertex lays it out: position at byte 0, texture
// coordinates at 12, normal at 20, 32 bytes in all.
struct Vertex {
    math::Float3 position; // object space
    math::Float2 texCoord; // v grows downwards
    math::Float3 normal;   // object space, unit length
};
static_assert(sizeof(Vertex) == 32);

// Geometry of one material: a glTF primitive, or the faces of an OBJ shape that share a
// material. Every index is below vertices.size(); indices.size() is a non-zero multiple of 3.
struct Mesh {
    std::string name;                   // the file's mesh or shape name; may be empty
    std::vector<Vertex> vertices;       //
    std::vector<std::uint32_t> indices; // a triangle list, front faces counter-clockwise
    std::int32_t material = -1;         // into ModelData::materials; -1 for plain white
    bool flatNormals = false;           // the file had no normals: computed per face
};

// One placement of a mesh: a glTF node that refers to it, or the identity for OBJ.
struct Draw {
    std::uint32_t mesh = 0; // into ModelData::meshes
    math::Matrix world;     // object to model space
};

struct Material {
    std::string name;
    math::Float4 baseColour{1.0f, 1.0f, 1.0f, 1.0f}; // multiplies the texture
    std::int32_t texture = -1; // into ModelData::textures; -1 for none (white)
};

// A decoded base-colour image. Images that are missing or cannot be decoded are not here:
// their materials have no texture and a warning says why.
struct Texture {
    std::string name; // the file's name for it: its file name, or "image N" when embedded
    image::Image image;
};

struct Bounds {
    math::Float3 min; // model space, over every draw's transformed vertices
    math::Float3 max;
};

struct ModelData {
    std::vector<Mesh> meshes;
    std::vector<Draw> draws; // at least one
    std::vector<Material> materials;
    std::vector<Texture> textures;
    Bounds bounds;
    std::uint64_t triangleCount = 0; // over every draw
    // What was left out, one line each without a newline, naming the file and the cause: a
    // texture that is missing or cannot be decoded, a missing MTL file, a primitive that is
    // not made of triangles.
    std::vector<std::string> warnings;
};

// A model, or one line (without a newline) that names the file and says why it was refused.
class LoadResult {
  public:
    static LoadResult success(ModelData data) { return LoadResult(std::move(data), {}); }
    static LoadResult failure(std::string message) { return LoadResult({}, std::move(message)); }

    bool ok() const { return message.empty(); }
    explicit operator bool() const { return ok(); }
    const ModelData& model() const& { return value; }
    ModelData&& model() && { return std::move(value); }
    const std::string& error() const { return message; }

  private:
    LoadResult(ModelData data, std::string error)
        : value(std::move(data)), message(std::move(error)) {}

    ModelData value;     // empty when the load failed
    std::string message; // empty when the load succeeded
};

enum class Format { Gltf, Glb, Obj };

// Limits on what one file may hold. No real model comes near them; they bound what a broken or
// hostile file can make the loader read and allocate.
// Binary files (.glb, .bin buffers) and image files: 256 MiB holds some 8 million vertices with
// their indices, far past what a viewer draws smoothly in software, and every byte is held
// twice while the model is converted.
inline constexpr std::uint64_t maxBinaryFileBytes = std::uint64_t{256} << 20;
// Text files (.gltf, .obj, .mtl): 64 MiB, a .gltf whose base64 buffers hold 48 MiB or an OBJ
// of about a million triangles.
inline constexpr std::uint64_t maxTextFileBytes = std::uint64_t{64} << 20;
// The texels of all of a model's textures together: 256 million, 1 GiB of decoded RGBA, and
// sixteen textures of 4096 by 4096. Past it, textures are left out with a warning.
inline constexpr std::uint64_t maxModelTexels = std::uint64_t{256} << 20;
// JSON nesting deeper than this is refused before it is parsed: real glTF files nest about
// six levels, and the parser's handling of extension and extra values recurses per level.
inline constexpr int maxJsonDepth = 64;

// Reads a whole regular file of at most `limit` bytes: the file seam by default, a fake file
// system in the fuzzer and tests.
using FileReader = std::function<file::ReadResult(const std::string& path, std::uint64_t limit)>;

struct LoadOptions {
    FileReader readFile;                  // empty: file::readWhole
    std::uint64_t maxTexels = UINT64_MAX; // per texture; larger ones are left out with a warning
    // The system memory the converted meshes may take, vertices and indices together; a file
    // whose meshes need more is refused (one accessor can be used by any number of meshes).
    std::uint64_t maxMeshBytes = std::uint64_t{2} << 30;
};

// The format named by the file's extension (case-insensitive: .gltf, .glb, .obj); false for
// any other.
bool formatOf(const std::string& path, Format& format);

// Reads and converts the file at `path`, with the files it refers to (buffers, images, MTL
// files) found relative to its folder.
LoadResult loadFile(const std::string& path, const LoadOptions& options = {});

// Converts a file already read. `path` names it in messages and locates the files it refers
// to, which are read through `options.readFile`.
LoadResult loadFromMemory(Format format, std::span<const std::uint8_t> bytes,
                          const std::string& path, const LoadOptions& options = {});

} // namespace model
