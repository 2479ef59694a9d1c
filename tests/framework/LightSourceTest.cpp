/*
 * Checks what a light stores and the matrices it builds from that. The view tests set position and
 * direction, call buildViewMatrix() and then read the result through getViewMatrix(); the
 * projection builders take their numbers as arguments. Projections are compared with worked-out
 * elements, while views are judged by geometric properties, which leaves the choice of up vector
 * open. Points are multiplied as row vectors, so a matrix's translation sits in its last row and a
 * view's axes in its columns.
 */
#include "framework/LightSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using math::Float3;
using math::Float4;
using math::Matrix;

// Uses EXPECT rather than ASSERT, so one wrong component still lets the other two be reported.
void expectFloat3Near(Float3 actual, Float3 expected, float tolerance, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what << ", x";
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what << ", y";
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what << ", z";
}

TEST(LightSource, StartsAllZero) {
    const LightSource light{};
    EXPECT_EQ(light.getAmbient(), (Float4{}));
    EXPECT_EQ(light.getDiffuse(), (Float4{}));
    EXPECT_EQ(light.getSpecular(), (Float4{}));
    EXPECT_EQ(light.getSpecularExponent(), 0.0f);
    EXPECT_EQ(light.getDirection(), (Float3{}));
    EXPECT_EQ(light.getPosition(), (Float3{}));
    EXPECT_EQ(light.getViewMatrix(), Matrix{}) << "all zero, not identity";
    EXPECT_EQ(light.getProjectionMatrix(), Matrix{});
    EXPECT_EQ(light.getOrthoMatrix(), Matrix{});
}

TEST(LightSource, SettersStoreValuesAsGiven) {
    LightSource light{};
    light.setAmbient(0.1f, 0.2f, 0.3f, 1.0f);
    light.setDiffuse(1.0f, 0.5f, 0.25f, 0.0f);
    light.setSpecular(0.9f, 0.8f, 0.7f, 0.6f);
    light.setSpecularExponent(32.0f);
    light.setDirection(0.7f, -0.7f, 0.0f); // not unit length, and kept so
    light.setPosition(50.0f, 10.0f, 50.0f);
    light.setAimPoint(1.0f, 2.0f, 3.0f); // nothing reads it back; it must not disturb the rest
    EXPECT_EQ(light.getAmbient(), (Float4{0.1f, 0.2f, 0.3f, 1.0f}));
    EXPECT_EQ(light.getDiffuse(), (Float4{1.0f, 0.5f, 0.25f, 0.0f}));
    EXPECT_EQ(light.getSpecular(), (Float4{0.9f, 0.8f, 0.7f, 0.6f}));
    EXPECT_EQ(light.getSpecularExponent(), 32.0f);
    EXPECT_EQ(light.getDirection(), (Float3{0.7f, -0.7f, 0.0f}));
    EXPECT_EQ(light.getPosition(), (Float3{50.0f, 10.0f, 50.0f}));
}

// The copy keeps the direction (0, 0, 1), so moving it and rebuilding gives a usable view. Its
// depth translation becomes -9 where the original's stays -3; storage shared between the two would
// make the checks fail.
TEST(LightSource, CopiesAreIndependent) {
    LightSource original{};
    original.setPosition(1, 2, 3);
    original.setDirection(0, 0, 1);
    original.buildViewMatrix();
    LightSource copy = original;
    copy.setPosition(7, 8, 9);
    copy.buildViewMatrix();
    EXPECT_EQ(original.getPosition(), (Float3{1, 2, 3}));
    EXPECT_EQ(copy.getPosition(), (Float3{7, 8, 9}));
    EXPECT_NE(original.getViewMatrix(), copy.getViewMatrix());
}

// The array matters as well as the single object: sizeof is a multiple of the alignment, so
// elements after an aligned first one are aligned too.
TEST(LightSource, LivesOnAlignedStorage) {
    static_assert(alignof(LightSource) == 16);
    const auto light = std::make_unique<LightSource>();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(light.get()) % 16, 0u);
    std::vector<LightSource> lights(6);
    for (const LightSource& l : lights) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&l) % 16, 0u);
    }
}

// What any light's view must be, whatever up vector it settles on: a rigid transform (finite,
// orthonormal axes, not mirrored) that puts the light at the origin looking down +z, so the
// point the light shines at lies straight ahead at the direction's length. Directions along
// and near the vertical are where an up vector can go wrong.
TEST(LightSource, ViewMatrixIsARigidViewFromThePositionAlongTheDirection) {
    // Lengths run from 0.001 to about 5, so a view built without normalising the direction would
    // fail the axis checks. A direction along y has a zero cross product with a y up vector, which
    // leaves no usable right axis.
    const Float3 directions[] = {
        {0, 1, 0},       {0, -1, 0},       {0, -2, 0},       {0, 0.001f, 0},
        {0.5f, -1, 0},   {0.3f, 1, -0.2f}, {0.7f, -0.7f, 0}, {0, -0.999f, 0.01f},
        {0.001f, -5, 0}, {1, 0, 0},        {0, 0, -3},       {-0.2f, -0.9f, 0.3f},
    };
    const Float3 position{50, 10, 50};
    for (const Float3& d : directions) {
        const std::string name = "direction (" + std::to_string(d.x) + ", " + std::to_string(d.y) +
                                 ", " + std::to_string(d.z) + ")";
        LightSource light{};
        light.setPosition(position.x, position.y, position.z);
        light.setDirection(d.x, d.y, d.z);
        light.buildViewMatrix();
        const Matrix view = light.getViewMatrix();

        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                ASSERT_TRUE(std::isfinite(view[i][j])) << name << ": [" << i << "][" << j << "]";
            }
        }
        // The columns of the upper 3x3 are the view's right, up and forward axes in the world.
        const Float3 right{view[0][0], view[1][0], view[2][0]};
        const Float3 up{view[0][1], view[1][1], view[2][1]};
        const Float3 forward{view[0][2], view[1][2], view[2][2]};
        EXPECT_NEAR(math::length(right), 1.0f, 1e-5f) << name << ", right";
        EXPECT_NEAR(math::length(up), 1.0f, 1e-5f) << name << ", up";
        EXPECT_NEAR(math::dot(right, up), 0.0f, 1e-5f) << name << ", right . up";
        EXPECT_NEAR(math::dot(up, forward), 0.0f, 1e-5f) << name << ", up . forward";
        EXPECT_NEAR(math::dot(forward, right), 0.0f, 1e-5f) << name << ", forward . right";
        // Length and right-angle checks pass for a mirrored view too; there the cross product
        // would come out as -forward.
        expectFloat3Near(math::cross(right, up), forward, 1e-5f, name + ", not mirrored");
        EXPECT_EQ(view[0][3], 0.0f) << name;
        EXPECT_EQ(view[1][3], 0.0f) << name;
        EXPECT_EQ(view[2][3], 0.0f) << name;
        EXPECT_EQ(view[3][3], 1.0f) << name;

        expectFloat3Near(forward, math::normalise(d), 1e-5f, name + ", forward");
        expectFloat3Near(math::transformPoint(position, view), {0, 0, 0}, 1e-4f, name + ", eye");
        // For direction (0, -2, 0) the target is (50, 8, 50), and it must land at (0, 0, 2): the
        // view keeps distances.
        expectFloat3Near(math::transformPoint(position + d, view), {0, 0, math::length(d)}, 1e-4f,
                         name + ", target");
    }
}

// Covers both states the matrix can be in when there is no direction to look along: still all
// zero, and already built for (0, 0, 1). The call must leave either one unchanged.
TEST(LightSource, ZeroDirectionLeavesTheViewMatrixAsItWas) {
    LightSource light{};
    light.setPosition(1, 2, 3);
    light.buildViewMatrix();
    EXPECT_EQ(light.getViewMatrix(), Matrix{});

    light.setDirection(0, 0, 1);
    light.buildViewMatrix();
    const Matrix built = light.getViewMatrix();
    light.setDirection(0, 0, 0);
    light.buildViewMatrix();
    EXPECT_EQ(light.getViewMatrix(), built);
}

TEST(LightSource, ProjectionsAreSquareNinetyDegreesAndOrthographic) {
    LightSource light{};
    light.buildProjectionMatrix(0.1f, 100.0f);
    const Matrix projection = light.getProjectionMatrix();
    const float expected[4][4] = {
        {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1.001001f, 1}, {0, 0, -0.1001001f, 0}};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_NEAR(projection[i][j], expected[i][j], 1e-6f) << i << ", " << j;
        }
    }
    // Square and 90 degrees: the corners of the view at depth z are at x, y = +-z.
    expectFloat3Near(math::transformPoint({-30, 30, 30}, projection), {-1, 1, 0.9976643f}, 1e-5f,
                     "corner");

    // Unequal sides reveal a swap of width and height: 2 / 200 = 0.01 and 2 / 100 = 0.02. The
    // depth range 1 to 51 gives a scale of 1 / 50 = 0.02 and an offset of -1 / 50.
    light.buildOrthoMatrix(200.0f, 100.0f, 1.0f, 51.0f);
    const Matrix ortho = light.getOrthoMatrix();
    const float expectedOrtho[4][4] = {
        {0.01f, 0, 0, 0}, {0, 0.02f, 0, 0}, {0, 0, 0.02f, 0}, {0, 0, -0.02f, 1}};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_NEAR(ortho[i][j], expectedOrtho[i][j], 1e-7f) << i << ", " << j;
        }
    }
    EXPECT_EQ(light.getProjectionMatrix(), projection) << "each builder writes its own matrix";
}

} // namespace
