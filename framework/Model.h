#pragma once

#include "framework/ModelMesh.h"
#include "framework/TextureLibrary.h"
#include "platform/gpu/Device.h"
#include "platform/math/Matrix.h"
#include "platform/math/Vector.h"
#include "platform/model/Model.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A model file on the GPU: glTF 2.0 (.gltf, .glb) or Wavefront OBJ, read by platform/model,
// with one ModelMesh per mesh and one texture per base-colour image. Drawing it means, for
// each part: set the part's world matrix, its base colour and texture, bind its mesh with a
// triangle list, and draw its index count. Coordinates are the framework's: left-handed, row
// vectors, front faces counter-clockwise.
class Model {
  public:
    // One placement of one mesh with its material, in the order the file gives them.
    struct Part {
        ModelMesh* mesh;                  // owned by the model
        math::Matrix world;               // object to model space
        math::Float4 baseColour;          // multiplies the texture
        gpu::ShaderResourceView* texture; // the base-colour texture, else the white stand-in
        bool textured;                    // false when `texture` is the stand-in
    };

    // Reads `fileName` (used as given) and makes its meshes and textures on `device`. Null when
    // the file is refused or the device refuses a buffer or texture; then *error (when given)
    // is one line naming the file and the cause. A texture that is missing or cannot be decoded
    // is not an error: its parts use `textures`' white "default" stand-in, and warnings() has
    // a line for it. The stand-in's view is borrowed: `textures` must outlive the model.
    // Textures are 8-bit UNORM with a full mip chain, as the texture library makes them; their
    // coordinates may run past 0..1 (glTF repeats by default), so sample them with wrapping.
    static std::unique_ptr<Model> load(gpu::Device* device, const TextureLibrary& textures,
                                       const std::string& fileName, std::string* error = nullptr);
    // The same from a model already read into memory; `fileName` names it in messages.
    static std::unique_ptr<Model> create(gpu::Device* device, const TextureLibrary& textures,
                                         const model::ModelData& data, const std::string& fileName,
                                         std::string* error = nullptr);

    ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    const std::vector<Part>& parts() const { return drawParts; }
    // Over every part's transformed vertices, in model space.
    const model::Bounds& bounds() const { return modelBounds; }
    const std::string& fileName() const { return name; }
    // What the file holds: its meshes (a glTF primitive or the faces of an OBJ shape that share
    // a material), the triangles drawn (over every part), its materials.
    std::size_t meshCount() const { return meshes.size(); }
    std::uint64_t triangleCount() const { return triangles; }
    std::size_t materialCount() const { return materials; }
    // One line for each texture left out and each primitive skipped, naming the file.
    const std::vector<std::string>& warnings() const { return loadWarnings; }

  private:
    Model() = default;
    bool createMeshes(gpu::Device* device, const model::ModelData& data, std::string& why);
    bool createTextures(gpu::Device* device, const model::ModelData& data, std::string& why);
    void placeParts(const TextureLibrary& library, const model::ModelData& data);

    std::string name;                                     // the file, as given
    std::vector<std::unique_ptr<ModelMesh>> meshes;       // one per model::Mesh
    std::vector<gpu::Ref<gpu::ShaderResourceView>> views; // one per decoded texture
    std::vector<Part> drawParts;                          // one per model::Draw
    model::Bounds modelBounds;                            //
    std::uint64_t triangles = 0;                          // over every part
    std::size_t materials = 0;                            // in the file
    std::vector<std::string> loadWarnings;                //
};
