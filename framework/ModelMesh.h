#pragma once

#include "framework/BaseMesh.h"
#include "framework/MeshData.h"
#include "platform/model/Model.h"

#include <memory>

// One mesh of a loaded model (platform/model) in device buffers: its vertices as MeshVertex
// records and its triangle list, front faces counter-clockwise like every mesh of the
// framework. Drawn with a triangle-list topology.
class ModelMesh : public BaseMesh {
  public:
    // The mesh in device buffers; null when it is empty or a buffer cannot be made.
    static std::unique_ptr<ModelMesh> create(gpu::Device* device, const model::Mesh& mesh);

    // The mesh's data as the buffers hold it.
    static MeshData generate(const model::Mesh& mesh);

  protected:
    bool createBuffers(gpu::Device* device) override;

  private:
    explicit ModelMesh(const model::Mesh& mesh) : source(&mesh) {}

    const model::Mesh* source; // borrowed, only while the buffers are made
};
