/*
 * Checks the screen-aligned quad made by OrthoMesh::generate against hand-worked edges, for even
 * and odd sizes and for shifted positions. Each case runs through one parameterised test that
 * compares corners, texture coordinates, normals and index order, then derives the winding from
 * the positions themselves. A separate test covers refused sizes, which must give an error and no
 * geometry.
 */
#include "framework/OrthoMesh.h"

#include "MeshTestHelpers.h"

#include <climits>

namespace {

struct QuadCase {
    int width, height, offsetX, offsetY;
    float left, right, top, bottom;
};

// GoogleTest finds this by argument lookup and uses it to name the case in failure messages.
void PrintTo(const QuadCase& c, std::ostream* os) {
    *os << c.width << " by " << c.height << " at (" << c.offsetX << ", " << c.offsetY << ")";
}

class OrthoMeshTest : public testing::TestWithParam<QuadCase> {};

TEST_P(OrthoMeshTest, CornersTextureAndWinding) {
    const QuadCase& c = GetParam();
    const MeshGeneration quad = OrthoMesh::generate(c.width, c.height, c.offsetX, c.offsetY);
    ASSERT_TRUE(quad.ok()) << quad.error;
    const auto& v = quad.data.vertices;
    ASSERT_EQ(v.size(), 4u);
    // Both triangles share the diagonal from vertex 0 to vertex 2.
    EXPECT_EQ(quad.data.indices, (std::vector<std::uint32_t>{0, 2, 1, 0, 3, 2}));
    EXPECT_TRUE(sameFloat3(v[0].position, {c.left, c.bottom, 0}));
    EXPECT_TRUE(sameFloat3(v[1].position, {c.left, c.top, 0}));
    EXPECT_TRUE(sameFloat3(v[2].position, {c.right, c.top, 0}));
    EXPECT_TRUE(sameFloat3(v[3].position, {c.right, c.bottom, 0}));
    EXPECT_TRUE(sameFloat2(v[0].texCoord, {0, 1}));
    EXPECT_TRUE(sameFloat2(v[1].texCoord, {0, 0}));
    EXPECT_TRUE(sameFloat2(v[2].texCoord, {1, 0}));
    EXPECT_TRUE(sameFloat2(v[3].texCoord, {1, 1}));
    for (const MeshVertex& vertex : v) {
        EXPECT_TRUE(sameFloat3(vertex.normal, {0, 0, -1}));
    }
    // Counter-clockwise on screen (x right, y up): positive signed area per triangle.
    for (std::size_t t = 0; t < 6; t += 3) {
        const auto& a = v[quad.data.indices[t]].position;
        const auto& b = v[quad.data.indices[t + 1]].position;
        const auto& d = v[quad.data.indices[t + 2]].position;
        // For 800 by 600 the first triangle gives 800 * 600 - 600 * 0 = 480000.
        EXPECT_GT((b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x), 0.0f) << t / 3;
    }
}

// Odd sizes put the spare pixel right and below: 801 wide runs from -400 to 401. For 3 by 5 at
// (-7, 9), left is -1 - 7 = -8 and top is 2 + 9 = 11.
INSTANTIATE_TEST_SUITE_P(Sizes, OrthoMeshTest,
                         testing::Values(QuadCase{800, 600, 0, 0, -400, 400, 300, -300},
                                         QuadCase{801, 601, 0, 0, -400, 401, 300, -301},
                                         QuadCase{800, 600, 100, -50, -300, 500, 250, -350},
                                         QuadCase{1200, 675, 0, 0, -600, 600, 337, -338},
                                         QuadCase{1, 1, 0, 0, 0, 1, 0, -1},
                                         QuadCase{3, 5, -7, 9, -8, -5, 11, 6}));

TEST(OrthoMesh, RefusesSizesThatAreNotPositive) {
    struct Size {
        int width, height;
    };
    // INT_MIN is included because it has no positive counterpart in an int.
    for (const Size size :
         {Size{0, 600}, Size{800, 0}, Size{-800, 600}, Size{800, -1}, Size{INT_MIN, INT_MIN}}) {
        const MeshGeneration quad = OrthoMesh::generate(size.width, size.height, 0, 0);
        EXPECT_FALSE(quad.ok()) << size.width << " by " << size.height;
        EXPECT_FALSE(quad.error.empty());
        EXPECT_TRUE(quad.data.vertices.empty());
        EXPECT_TRUE(quad.data.indices.empty());
    }
}

} // namespace
