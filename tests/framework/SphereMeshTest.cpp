/*
 * Checks the sphere generator by its output alone: a cube whose faces are cut into a grid of
 * cells, two triangles per cell, with the points moved onto the unit sphere. The parameterized
 * tests run over several resolutions and check size, length, facing and texture range, relying on
 * the vertices being an unindexed list ordered by face and then by cell. The plain tests compare
 * chosen points with values worked out by hand from the mapping, and check that unusable
 * resolutions give an error and no vertices.
 */
#include "framework/SphereMesh.h"

#include "MeshTestHelpers.h"

#include <climits>

namespace {

struct SphereCase {
    int resolution;
    // Six faces of resolution squared cells with six vertices each: resolution 2 gives 6 * 4 * 6 =
    // 144.
    std::size_t vertices;
};

void PrintTo(const SphereCase& c, std::ostream* os) {
    *os << "resolution " << c.resolution;
}

class SphereMeshTest : public testing::TestWithParam<SphereCase> {};

TEST_P(SphereMeshTest, IsAUnitSphereWithNormalsEqualToPositions) {
    const MeshGeneration sphere = SphereMesh::generate(GetParam().resolution);
    ASSERT_TRUE(sphere.ok()) << sphere.error;
    const auto& v = sphere.data.vertices;
    ASSERT_EQ(v.size(), GetParam().vertices);
    EXPECT_TRUE(indicesCount(sphere.data));
    for (std::size_t i = 0; i < v.size(); ++i) {
        const auto& p = v[i].position;
        ASSERT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 1.0f, 2e-6f) << i;
        ASSERT_TRUE(sameFloat3(v[i].normal, p)) << i;
        ASSERT_GE(v[i].texCoord.x, 0.0f);
        // The upper bounds leave room for rounding in the texture steps; the lower bounds are
        // exact.
        ASSERT_LE(v[i].texCoord.x, 1.0f + 1e-5f);
        ASSERT_GE(v[i].texCoord.y, 0.0f);
        ASSERT_LE(v[i].texCoord.y, 1.0f + 1e-5f);
    }
}

// Faces come in the order -z, +z, +x, -x, +y, -y; each triangle lies on its face's side and
// is counter-clockwise seen from outside.
TEST_P(SphereMeshTest, FacesInOrderAndFrontFacingOutwards) {
    const int r = GetParam().resolution;
    const MeshGeneration sphere = SphereMesh::generate(r);
    ASSERT_TRUE(sphere.ok()) << sphere.error;
    const auto& v = sphere.data.vertices;
    const MeshVertex::Float3 outward[6] = {{0, 0, -1}, {0, 0, 1}, {1, 0, 0},
                                           {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    // Converting first keeps the product in std::size_t. For r = 2 this is 24, so t = 48 falls on
    // face 2, which is +x.
    const std::size_t perFace = std::size_t(r) * r * 6;
    for (std::size_t t = 0; t < v.size(); t += 3) {
        const MeshVertex::Float3& n = outward[t / perFace];
        const MeshVertex::Float3 centre{
            (v[t].position.x + v[t + 1].position.x + v[t + 2].position.x) / 3,
            (v[t].position.y + v[t + 1].position.y + v[t + 2].position.y) / 3,
            (v[t].position.z + v[t + 1].position.z + v[t + 2].position.z) / 3};
        // The dot product with a unit axis is the centre's signed coordinate on that axis. It
        // equals the largest magnitude only when the triangle lies on that face's side: on the
        // opposite side it would be negative.
        const float along = centre.x * n.x + centre.y * n.y + centre.z * n.z;
        const float largest =
            std::max({std::fabs(centre.x), std::fabs(centre.y), std::fabs(centre.z)});
        ASSERT_FLOAT_EQ(along, largest) << "triangle " << t / 3 << " is off its face";
        const MeshVertex::Float3 cross =
            triangleCross(v[t].position, v[t + 1].position, v[t + 2].position);
        // The sphere is centred on the origin, so a triangle's centre also serves as its outward
        // direction. A degenerate triangle has a zero cross product and fails as well.
        ASSERT_LT(cross.x * centre.x + cross.y * centre.y + cross.z * centre.z, 0.0f)
            << "triangle " << t / 3 << " faces inwards";
    }
}

// Every face carries the whole texture: its first cell starts at (0, 0) and its last ends at
// (1, 1).
TEST_P(SphereMeshTest, EachFaceSpansTheTexture) {
    const int r = GetParam().resolution;
    const MeshGeneration sphere = SphereMesh::generate(r);
    ASSERT_TRUE(sphere.ok()) << sphere.error;
    const std::size_t perFace = std::size_t(r) * r * 6;
    for (std::size_t face = 0; face < 6; ++face) {
        // The texture's corners are the third vertex of a face's first cell and the fifth of its
        // last: indices 2 and 4 for face 0 at r = 1.
        const auto& firstCell = sphere.data.vertices[face * perFace + 2];
        const auto& lastCell = sphere.data.vertices[(face + 1) * perFace - 2];
        EXPECT_TRUE(sameFloat2(firstCell.texCoord, {0, 0})) << face;
        EXPECT_NEAR(lastCell.texCoord.x, 1.0f, 1e-5f) << face;
        EXPECT_NEAR(lastCell.texCoord.y, 1.0f, 1e-5f) << face;
    }
}

INSTANTIATE_TEST_SUITE_P(Resolutions, SphereMeshTest,
                         testing::Values(SphereCase{1, 36}, SphereCase{2, 144},
                                         SphereCase{20, 14400}));

bool contains(const MeshData& mesh, MeshVertex::Float3 point, float tolerance) {
    for (const MeshVertex& vertex : mesh.vertices) {
        if (sameFloat3(vertex.position, point, tolerance)) {
            return true;
        }
    }
    return false;
}

TEST(SphereMesh, CubeCornersMapToTheDiagonal) {
    const MeshGeneration sphere = SphereMesh::generate(1);
    ASSERT_TRUE(sphere.ok()) << sphere.error;
    // At a cube corner the mapping scales each coordinate by sqrt(1 - 1/2 - 1/2 + 1/3).
    const float c = std::sqrt(1.0f / 3.0f);
    for (const float sx : {-c, c}) {
        for (const float sy : {-c, c}) {
            for (const float sz : {-c, c}) {
                EXPECT_TRUE(contains(sphere.data, {sx, sy, sz}, 1e-6f)) << sx << sy << sz;
            }
        }
    }
}

TEST(SphereMesh, FaceCentresStayAndEdgeMidpointsBend) {
    // Two cells per side is the smallest grid with vertices at face centres and edge midpoints.
    const MeshGeneration sphere = SphereMesh::generate(2);
    ASSERT_TRUE(sphere.ok()) << sphere.error;
    const float h = std::sqrt(0.5f);
    // At a face centre the scale is sqrt(1) and the other coordinates are 0, so no tolerance is
    // needed.
    EXPECT_TRUE(contains(sphere.data, {0, 0, -1}, 0.0f));
    EXPECT_TRUE(contains(sphere.data, {0, 1, 0}, 0.0f));
    EXPECT_TRUE(contains(sphere.data, {h, 0, -h}, 1e-6f));
    EXPECT_TRUE(contains(sphere.data, {0, -h, h}, 1e-6f));
}

TEST(SphereMesh, FirstVertexIsTheMappedCubePointBelowTheTopLeftCorner) {
    const MeshGeneration sphere = SphereMesh::generate(20);
    ASSERT_TRUE(sphere.ok()) << sphere.error;
    const MeshVertex& first = sphere.data.vertices[0];
    // Cube point (-1, 1 - s, -1) with s = 0.1, mapped in double precision for reference.
    const double x = -1.0, y = 1.0 - double(2.0f / 20.0f), z = -1.0;
    // With y = 0.9 this comes to about (-0.604, 0.520, -0.604).
    const MeshVertex::Float3 expected{
        float(x * std::sqrt(1 - y * y / 2 - z * z / 2 + y * y * z * z / 3)),
        float(y * std::sqrt(1 - z * z / 2 - x * x / 2 + z * z * x * x / 3)),
        float(z * std::sqrt(1 - x * x / 2 - y * y / 2 + x * x * y * y / 3))};
    EXPECT_TRUE(sameFloat3(first.position, expected, 2e-7f));
    EXPECT_TRUE(sameFloat2(first.texCoord, {0, 1.0f / 20.0f}));
    // The third vertex is the cell's corner (-1, 1, -1).
    const float c = std::sqrt(1.0f / 3.0f);
    EXPECT_TRUE(sameFloat3(sphere.data.vertices[2].position, {-c, c, -c}, 1e-6f));
}

TEST(SphereMesh, RefusesResolutionsWithoutCellsOrTooLarge) {
    // The values cover no cells, negative counts and sizes too large to build: 5000 would need 900
    // million vertices, and INT_MAX squared does not fit an int.
    for (const int resolution : {0, -1, INT_MIN, 5000, INT_MAX}) {
        const MeshGeneration sphere = SphereMesh::generate(resolution);
        EXPECT_FALSE(sphere.ok()) << resolution;
        EXPECT_FALSE(sphere.error.empty()) << resolution;
        EXPECT_TRUE(sphere.data.vertices.empty());
    }
}

} // namespace
