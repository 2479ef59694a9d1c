/*
 * Generates a sphere as a triangle list and uploads it. generate walks the six cube faces cell by
 * cell, writes flat cube positions through place, and only then bends them all onto the sphere
 * with toSphere. create builds the object first and has createBuffers run generate and the upload,
 * so a refused resolution and a failed upload both end as null.
 */
#include "framework/SphereMesh.h"

#include <cmath>
#include <limits>

namespace {

// One cube face: P(a, b) places the two running coordinates on the face.
struct Face {
    // The three are always a permutation of x, y and z, so place fills every component.
    int aAxis, bAxis, fixedAxis; // which of x, y, z each coordinate writes
    float fixedValue;
    // Start and direction have opposite signs, so each coordinate crosses the face from one edge
    // to the other. Flipping one pair alone would mirror the face's texture and reverse its
    // winding.
    float aStart, aDirection;
    float bStart, bDirection;
    MeshVertex::Float3 normal;
};

constexpr int X = 0, Y = 1, Z = 2;

constexpr Face faces[6] = {
    {X, Y, Z, -1.0f, -1.0f, 1.0f, 1.0f, -1.0f, {0.0f, 0.0f, -1.0f}},
    {X, Y, Z, 1.0f, 1.0f, -1.0f, 1.0f, -1.0f, {0.0f, 0.0f, 1.0f}},
    {Z, Y, X, 1.0f, -1.0f, 1.0f, 1.0f, -1.0f, {1.0f, 0.0f, 0.0f}},
    {Z, Y, X, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, {-1.0f, 0.0f, 0.0f}},
    {X, Z, Y, 1.0f, -1.0f, 1.0f, 1.0f, -1.0f, {0.0f, 1.0f, 0.0f}},
    {X, Z, Y, -1.0f, -1.0f, 1.0f, -1.0f, 1.0f, {0.0f, -1.0f, 0.0f}},
};

MeshVertex::Float3 place(const Face& face, float a, float b) {
    float p[3];
    p[face.aAxis] = a;
    p[face.bAxis] = b;
    p[face.fixedAxis] = face.fixedValue;
    return {p[0], p[1], p[2]};
}

// The closed-form cube-to-sphere map, in single precision with the terms in this order.
MeshVertex::Float3 toSphere(MeshVertex::Float3 c) {
    // The corner (1, 1, 1) gets the factor sqrt(1 - 1/2 - 1/2 + 1/3), about 0.577 per axis, which
    // has length 1; a face centre stays where it is.
    const float x = c.x, y = c.y, z = c.z;
    return {x * std::sqrt(1.0f - y * y / 2.0f - z * z / 2.0f + y * y * z * z / 3.0f),
            y * std::sqrt(1.0f - z * z / 2.0f - x * x / 2.0f + z * z * x * x / 3.0f),
            z * std::sqrt(1.0f - x * x / 2.0f - y * y / 2.0f + x * x * y * y / 3.0f)};
}

} // namespace

MeshGeneration SphereMesh::generate(std::int32_t resolution) {
    if (resolution < 1) {
        return {{}, "sphere resolution must be at least 1, got " + std::to_string(resolution)};
    }
    // Six faces of resolution squared cells, six vertices per cell: resolution 2 gives 144.
    const std::uint64_t count = std::uint64_t(resolution) * 6 * std::uint64_t(resolution) * 6;
    if (count * sizeof(MeshVertex) > std::numeric_limits<std::uint32_t>::max()) {
        return {{}, "sphere resolution " + std::to_string(resolution) + " is too large"};
    }

    MeshGeneration result;
    MeshData& mesh = result.data;
    mesh.vertices.reserve(static_cast<std::size_t>(count));
    mesh.indices.reserve(static_cast<std::size_t>(count));

    // A cube edge is 2 long and a texture edge 1, so resolution 4 steps by 0.5 and 0.25.
    const float s = 2.0f / static_cast<float>(resolution);
    const float t = 1.0f / static_cast<float>(resolution);
    for (const Face& face : faces) {
        float b = face.bStart;
        float v = 0.0f;
        for (std::int32_t row = 0; row < resolution; ++row) {
            float a = face.aStart;
            float u = 0.0f;
            for (std::int32_t column = 0; column < resolution; ++column) {
                // The same sum that advances a below, so neighbouring cells meet at equal
                // positions.
                const float a1 = a + face.aDirection * s;
                const float b1 = b + face.bDirection * s;
                // Both triangles share the diagonal from (a, b1) to (a1, b); their vertex order
                // sets the winding.
                const MeshVertex cell[6] = {
                    {place(face, a, b1), {u, v + t}, face.normal},
                    {place(face, a1, b), {u + t, v}, face.normal},
                    {place(face, a, b), {u, v}, face.normal},
                    {place(face, a, b1), {u, v + t}, face.normal},
                    {place(face, a1, b1), {u + t, v + t}, face.normal},
                    {place(face, a1, b), {u + t, v}, face.normal},
                };
                for (const MeshVertex& vertex : cell) {
                    // Taken before the push, so the index is that of the vertex about to be added.
                    mesh.indices.push_back(static_cast<std::uint32_t>(mesh.vertices.size()));
                    mesh.vertices.push_back(vertex);
                }
                a += face.aDirection * s;
                u += t;
            }
            b += face.bDirection * s;
            v += t;
        }
    }

    for (MeshVertex& vertex : mesh.vertices) {
        vertex.position = toSphere(vertex.position);
        // Replaces the flat face normal; on a unit sphere about the origin the mapped position is
        // the outward normal, so the mapping has to come first.
        vertex.normal = vertex.position;
    }
    return result;
}

std::unique_ptr<SphereMesh> SphereMesh::create(gpu::Device* device, gpu::DeviceContext*,
                                               std::int32_t resolution) {
    std::unique_ptr<SphereMesh> mesh(new SphereMesh(resolution));
    if (device == nullptr || !mesh->SphereMesh::createBuffers(device)) {
        return nullptr;
    }
    return mesh;
}

bool SphereMesh::createBuffers(gpu::Device* device) {
    const MeshGeneration sphere = generate(resolution);
    return sphere.ok() && uploadBuffers(device, sphere.data);
}
