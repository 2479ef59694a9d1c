// The steps every format's meshes go through: flat normals where the file has none, the
// change of handedness, and the final checks with bounds and counts.

#include "platform/model/Internal.h"

#include <cmath>
#include <limits>

namespace model::detail {
namespace {

math::Float3 faceNormal(math::Float3 a, math::Float3 b, math::Float3 c) {
    // Computed in double so that tiny and huge triangles alike give a unit normal.
    const double ux = double{b.x} - a.x, uy = double{b.y} - a.y, uz = double{b.z} - a.z;
    const double vx = double{c.x} - a.x, vy = double{c.y} - a.y, vz = double{c.z} - a.z;
    const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (!(length > 0.0) || !std::isfinite(length)) {
        return {0.0f, 1.0f, 0.0f}; // a degenerate triangle covers no pixel: any normal does
    }
    return {static_cast<float>(nx / length), static_cast<float>(ny / length),
            static_cast<float>(nz / length)};
}

bool finite(math::Float3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

std::string meshName(const Mesh& mesh, std::size_t index) {
    return "mesh " + std::to_string(index) + (mesh.name.empty() ? "" : " '" + mesh.name + "'");
}

std::string checkFinite(const ModelData& model) {
    for (std::size_t m = 0; m < model.meshes.size(); ++m) {
        const Mesh& mesh = model.meshes[m];
        for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
            const Vertex& vertex = mesh.vertices[v];
            const char* what = !finite(vertex.position) ? "position"
                               : !finite(vertex.normal) ? "normal"
                               : !std::isfinite(vertex.texCoord.x + vertex.texCoord.y)
                                   ? "texture "
                                     "coordinate"
                                   : nullptr;
            if (what != nullptr) {
                return meshName(mesh, m) + ": vertex " + std::to_string(v) + " has a " + what +
                       " that is infinite or not a number";
            }
        }
    }
    return {};
}

} // namespace

bool computeFlatNormals(Source& source, Mesh& mesh) {
    if (!source.takeMeshBytes(std::uint64_t{mesh.indices.size()} * sizeof(Vertex))) {
        return false;
    }
    std::vector<Vertex> corners;
    corners.reserve(mesh.indices.size());
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        Vertex a = mesh.vertices[mesh.indices[i]];
        Vertex b = mesh.vertices[mesh.indices[i + 1]];
        Vertex c = mesh.vertices[mesh.indices[i + 2]];
        a.normal = b.normal = c.normal = faceNormal(a.position, b.position, c.position);
        corners.push_back(a);
        corners.push_back(b);
        corners.push_back(c);
    }
    for (std::size_t i = 0; i < mesh.indices.size(); ++i) {
        mesh.indices[i] = static_cast<std::uint32_t>(i);
    }
    mesh.vertices = std::move(corners);
    mesh.flatNormals = true;
    return true;
}

void mirrorZ(Mesh& mesh) {
    // The winding stays: a mirrored scene seen through a left-handed camera is the file's scene
    // seen through its right-handed one, so front faces stay counter-clockwise on screen, which
    // is what the framework's meshes and rasterizer state take as front.
    for (Vertex& vertex : mesh.vertices) {
        vertex.position.z = -vertex.position.z;
        vertex.normal.z = -vertex.normal.z;
    }
}

math::Matrix mirrorZ(const math::Matrix& matrix) {
    // S * M * S with S = scaling(1, 1, -1): an element changes sign when exactly one of its row
    // and column is z.
    math::Matrix result = matrix;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            if ((i == 2) != (j == 2)) {
                result[i][j] = -result[i][j];
            }
        }
    }
    return result;
}

std::string finish(ModelData& model) {
    if (std::string refused = checkFinite(model); !refused.empty()) {
        return refused;
    }
    if (model.draws.empty()) {
        return "has no triangles to draw";
    }
    constexpr float huge = std::numeric_limits<float>::max();
    math::Float3 low{huge, huge, huge};
    math::Float3 high{-huge, -huge, -huge};
    model.triangleCount = 0;
    for (const Draw& draw : model.draws) {
        const Mesh& mesh = model.meshes[draw.mesh];
        model.triangleCount += mesh.indices.size() / 3;
        for (const Vertex& vertex : mesh.vertices) {
            const math::Float3 p = math::transformPoint(vertex.position, draw.world);
            if (!finite(p)) {
                return "a vertex is infinite or not a number after its node's transform";
            }
            low = {std::fmin(low.x, p.x), std::fmin(low.y, p.y), std::fmin(low.z, p.z)};
            high = {std::fmax(high.x, p.x), std::fmax(high.y, p.y), std::fmax(high.z, p.z)};
        }
    }
    model.bounds = {low, high};
    return {};
}

} // namespace model::detail
