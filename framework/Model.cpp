/*
 * Turns a parsed model into GPU meshes, texture views and a flat list of parts to draw. Loading
 * reads the file and hands the result to the creation step, which builds meshes, then textures,
 * and only then the parts, because these point at objects the first two own. A failure at any
 * stage drops the half-built object, so the caller gets either a complete model or null.
 */
#include "framework/Model.h"

#include "platform/image/TextureLoaders.h"

#include <utility>

std::unique_ptr<Model> Model::load(gpu::Device* device, const TextureLibrary& textures,
                                   const std::string& fileName, std::string* error) {
    const model::LoadResult loaded = model::loadFile(fileName);
    if (!loaded) {
        if (error != nullptr) {
            *error = loaded.error();
        }
        return nullptr;
    }
    return create(device, textures, loaded.model(), fileName, error);
}

std::unique_ptr<Model> Model::create(gpu::Device* device, const TextureLibrary& textures,
                                     const model::ModelData& data, const std::string& fileName,
                                     std::string* error) {
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<Model> result(new Model());
    result->name = fileName;
    std::string why;
    if (device == nullptr) {
        why = "there is no device";
    } else if (result->createMeshes(device, data, why) &&
               result->createTextures(device, data, why)) {
        result->placeParts(textures, data);
        return result;
    }
    if (error != nullptr) {
        *error = fileName + ": " + why;
    }
    return nullptr;
}

Model::~Model() {
    // Parts go first because they hold raw pointers to what the views and meshes own.
    drawParts.clear();
    views.clear();
    meshes.clear();
}

bool Model::createMeshes(gpu::Device* device, const model::ModelData& data, std::string& why) {
    meshes.reserve(data.meshes.size());
    for (const model::Mesh& mesh : data.meshes) {
        meshes.push_back(ModelMesh::create(device, mesh));
        if (meshes.back() == nullptr) {
            why = "the device refused the buffers of a mesh of " +
                  std::to_string(mesh.vertices.size()) + " vertices";
            return false;
        }
    }
    return true;
}

bool Model::createTextures(gpu::Device* device, const model::ModelData& data, std::string& why) {
    views.reserve(data.textures.size());
    for (const model::Texture& texture : data.textures) {
        // Mip levels as the texture library gives image files, so that minified sampling does
        // not alias.
        image::Image withMips = texture.image;
        image::addMipChain(withMips);
        gpu::Ref<gpu::ShaderResourceView> view;
        std::string refused;
        if (gpu::failed(
                image::createTextureView(device, withMips, "model texture", &view, &refused))) {
            why = "texture " + texture.name + ": " + refused;
            return false;
        }
        // One view per texture, in the data's order, lets a material's texture index address this
        // list directly.
        views.push_back(std::move(view));
    }
    return true;
}

void Model::placeParts(const TextureLibrary& library, const model::ModelData& data) {
    gpu::ShaderResourceView* const standIn = library.findTexture(L"default");
    drawParts.reserve(data.draws.size());
    for (const model::Draw& draw : data.draws) {
        // The indices must already be in range here: draw.mesh selects from both the data's meshes
        // and the GPU meshes, which createMeshes filled in the same order.
        const model::Mesh& mesh = data.meshes[draw.mesh];
        Part part{.mesh = meshes[draw.mesh].get(),
                  .world = draw.world,
                  .baseColour = {1.0f, 1.0f, 1.0f, 1.0f},
                  .texture = standIn,
                  .textured = false};
        if (mesh.material >= 0) {
            const model::Material& material = data.materials[mesh.material];
            part.baseColour = material.baseColour;
            if (material.texture >= 0) {
                part.texture = views[material.texture].get();
                part.textured = true;
            }
        }
        drawParts.push_back(part);
    }
    modelBounds = data.bounds;
    triangles = data.triangleCount;
    materials = data.materials.size();
    loadWarnings = data.warnings;
}
