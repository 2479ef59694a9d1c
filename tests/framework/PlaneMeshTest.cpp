/*
 * Checks the flat grid made by PlaneMesh::generate, from a single cell worked out by hand to a
 * resolution of 100 sampled at chosen cells. The grid lies in the plane y = 0 with cells one unit
 * wide, and triangles do not share vertices, so each cell owns six. Further tests cover winding
 * and normals for all triangles of a small grid, and resolutions that must be refused without
 * leaving geometry behind.
 */
#include "framework/PlaneMesh.h"

#include "MeshTestHelpers.h"

#include <climits>

namespace {

TEST(PlaneMesh, ResolutionTwoIsOneCell) {
    // Resolution counts points along a side, so there is one cell fewer: 2 points make 1 cell.
    const MeshGeneration plane = PlaneMesh::generate(2);
    ASSERT_TRUE(plane.ok()) << plane.error;
    const auto& v = plane.data.vertices;
    ASSERT_EQ(v.size(), 6u);
    EXPECT_TRUE(indicesCount(plane.data));
    // Each entry is position, texture coordinate, normal. The coordinates step by 1/2, so the far
    // corner has 0.5 and not 1.
    const MeshVertex expected[6] = {
        {{0, 0, 0}, {0, 0}, {0, 1, 0}},    {{1, 0, 1}, {0.5f, 0.5f}, {0, 1, 0}},
        {{0, 0, 1}, {0, 0.5f}, {0, 1, 0}}, {{0, 0, 0}, {0, 0}, {0, 1, 0}},
        {{1, 0, 0}, {0.5f, 0}, {0, 1, 0}}, {{1, 0, 1}, {0.5f, 0.5f}, {0, 1, 0}},
    };
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(sameFloat3(v[i].position, expected[i].position)) << i;
        EXPECT_TRUE(sameFloat2(v[i].texCoord, expected[i].texCoord)) << i;
        EXPECT_TRUE(sameFloat3(v[i].normal, expected[i].normal)) << i;
    }
}

// Texture coordinates are running sums of 1/resolution, which in single precision differ
// from the products of the cell index and the step.
float runningSum(int additions, float step) {
    float sum = 0.0f;
    for (int i = 0; i < additions; ++i) {
        sum += step;
    }
    return sum;
}

TEST(PlaneMesh, ResolutionHundredCoversTheGridWithRunningSums) {
    const MeshGeneration plane = PlaneMesh::generate(100);
    ASSERT_TRUE(plane.ok()) << plane.error;
    const auto& v = plane.data.vertices;
    // 99 * 99 cells of 6 vertices.
    ASSERT_EQ(v.size(), 58806u);
    EXPECT_TRUE(indicesCount(plane.data));

    const float step = 1.0f / 100.0f;
    EXPECT_TRUE(sameFloat3(v.front().position, {0, 0, 0}));
    EXPECT_TRUE(sameFloat2(v.front().texCoord, {0, 0}));
    EXPECT_TRUE(sameFloat3(v.back().position, {99, 0, 99}));
    // The last cell has index 98, so its near corner has 98 steps summed and its far corner one
    // more. The comparison is exact, so the additions must happen in this order.
    const float last = runningSum(98, step) + step;
    EXPECT_TRUE(sameFloat2(v.back().texCoord, {last, last}));
    EXPECT_NEAR(last, 0.99f, 1e-5f);

    // Cell (i, j) starts at vertex 6 * (j * 99 + i).
    struct Cell {
        int i, j;
    };
    for (const Cell cell : {Cell{1, 0}, Cell{0, 1}, Cell{37, 61}, Cell{98, 0}, Cell{0, 98}}) {
        // Cells run along x first, then z: cell (37, 61) starts at 6 * (61 * 99 + 37) = 36456.
        const MeshVertex& first = v[6 * (cell.j * 99 + cell.i)];
        EXPECT_TRUE(sameFloat3(first.position, {float(cell.i), 0, float(cell.j)}));
        EXPECT_TRUE(
            sameFloat2(first.texCoord, {runningSum(cell.i, step), runningSum(cell.j, step)}))
            << cell.i << ", " << cell.j;
    }
}

TEST(PlaneMesh, EveryTriangleIsCounterClockwiseFromAboveAndFacesUp) {
    const MeshGeneration plane = PlaneMesh::generate(5);
    ASSERT_TRUE(plane.ok()) << plane.error;
    const auto& v = plane.data.vertices;
    ASSERT_EQ(v.size(), 16u * 6);
    // Vertices are read directly in threes. The first triangle, (0, 0), (1, 1), (0, 1) in x and z,
    // gives 1 * 1 - 1 * 0 = 1.
    for (std::size_t t = 0; t < v.size(); t += 3) {
        // Seen from +y with x right and z up the screen: positive signed area.
        const float area =
            (v[t + 1].position.x - v[t].position.x) * (v[t + 2].position.z - v[t].position.z) -
            (v[t + 1].position.z - v[t].position.z) * (v[t + 2].position.x - v[t].position.x);
        EXPECT_GT(area, 0.0f) << "triangle " << t / 3;
        for (std::size_t k = t; k < t + 3; ++k) {
            EXPECT_TRUE(sameFloat3(v[k].normal, {0, 1, 0}));
            EXPECT_EQ(v[k].position.y, 0.0f);
        }
    }
}

TEST(PlaneMesh, RefusesResolutionsWithoutCellsOrTooLarge) {
    // A resolution of 1 leaves no cells. At 20000 there would be 19999 * 19999 * 6 vertices, about
    // 2.4 billion, more than an int can count.
    for (const int resolution : {1, 0, -1, INT_MIN, 20000, INT_MAX}) {
        const MeshGeneration plane = PlaneMesh::generate(resolution);
        EXPECT_FALSE(plane.ok()) << resolution;
        EXPECT_FALSE(plane.error.empty()) << resolution;
        EXPECT_TRUE(plane.data.vertices.empty());
        EXPECT_TRUE(plane.data.indices.empty());
    }
}

} // namespace
