#pragma once
// What the format readers share: where the model's own files are read from, the budget of
// system memory its meshes may take, and the steps every format ends with.

#include "platform/model/Model.h"

#include <cstdint>
#include <span>
#include <string>

namespace model::detail {

// The model file and the files it refers to.
class Source {
  public:
    Source(const std::string& path, const LoadOptions& options);

    const std::string& path() const { return modelPath; }
    const LoadOptions& options() const { return loadOptions; }
    // `relative` (a name from inside the model file) as a path beside the model file.
    std::string resolve(const std::string& relative) const;
    // The whole of `path`, or why not. The files one model names (buffers, images, MTL files)
    // may together hold at most maxBinaryFileBytes: a file past what is left is refused as
    // over the limit, so that naming one large file many times reads it only so often.
    file::ReadResult read(const std::string& path, std::uint64_t limit);

    // Takes `bytes` from the mesh budget; false, taking nothing, when they do not fit.
    bool takeMeshBytes(std::uint64_t bytes);
    // The texels the next texture may have: the caller's limit, or what is left of the
    // model's; and takes `texels` from what is left.
    std::uint64_t texelsAllowed() const;
    void takeTexels(std::uint64_t texels);

  private:
    std::string modelPath;        // as given
    std::string folder;           // modelPath up to its last separator, with it; empty if none
    LoadOptions loadOptions;      //
    std::uint64_t meshBytesLeft;  // of options.maxMeshBytes
    std::uint64_t namedBytesLeft; // of maxBinaryFileBytes, for the files the model names
    std::uint64_t texelsLeft;     // of maxModelTexels
};

// Each reader fills `out` and returns an empty string, or returns the cause of a refusal
// without the file's name. Warnings go to out.warnings, complete with the file's name.
std::string readGltf(Source& source, Format format, std::span<const std::uint8_t> bytes,
                     ModelData& out);
std::string readObj(Source& source, std::span<const std::uint8_t> bytes, ModelData& out);

// Gives every triangle of a mesh without normals its own three vertices with the triangle's
// normal; false when the mesh budget does not allow the copies.
bool computeFlatNormals(Source& source, Mesh& mesh);
// Turns a mesh of a right-handed file left-handed: negates z of positions and normals. The
// winding stays as it is (see Geometry.cpp).
void mirrorZ(Mesh& mesh);
// A matrix of a right-handed file's row-vector transform for left-handed coordinates.
math::Matrix mirrorZ(const math::Matrix& matrix);
// Checks every value is finite, then fills in the bounds and the triangle count. Returns the
// cause of a refusal, or an empty string.
std::string finish(ModelData& model);

// Decodes an image's bytes (PNG or JPEG, told by their first bytes) into a new texture of
// `model`; its index, or -1 with a warning naming `name` when the image cannot be used.
std::int32_t addTexture(Source& source, ModelData& model, const std::string& name,
                        std::span<const std::uint8_t> bytes);
// Reads an image file beside the model and decodes it as addTexture does; -1 with a warning
// when it is missing or cannot be decoded.
std::int32_t addTextureFile(Source& source, ModelData& model, const std::string& relative);

// The first line of a library's message, without trailing space: our messages are one line.
std::string firstLine(const std::string& text);

} // namespace model::detail
