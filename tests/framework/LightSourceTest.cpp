#include "framework/LightSource.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using math::Float3;
using math::Float4;
using math::Matrix;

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

TEST(LightSource, LivesOnAlignedStorage) {
    static_assert(alignof(LightSource) == 16);
    const auto light = std::make_unique<LightSource>();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(light.get()) % 16, 0u);
    std::vector<LightSource> lights(6);
    for (const LightSource& l : lights) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&l) % 16, 0u);
    }
}

struct UpCase {
    Float3 direction;
    Float3 up; // the up vector chosen before it is made perpendicular to the direction
};

// The view's columns are its right, up and forward axes in world space. The up axis must be
// the chosen up vector with its component along the direction removed.
TEST(LightSource, ViewMatrixPicksAnUpVectorNotAlongTheDirection) {
    const UpCase cases[] = {
        {{0, 1, 0}, {0, 0, 1}},           {{0, -1, 0}, {0, 0, 1}},
        {{0, -2, 0}, {0, 0, 1}},          {{0.5f, -1, 0}, {0, 0, -1}},
        {{0.3f, 1, -0.2f}, {0, 0, 1}},    {{0.7f, -0.7f, 0}, {0, 1, 0}},
        {{0, -0.999f, 0.01f}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}},
    };
    const Float3 position{50, 10, 50};
    for (const UpCase& c : cases) {
        const std::string name = "direction (" + std::to_string(c.direction.x) + ", " +
                                 std::to_string(c.direction.y) + ", " +
                                 std::to_string(c.direction.z) + ")";
        LightSource light{};
        light.setPosition(position.x, position.y, position.z);
        light.setDirection(c.direction.x, c.direction.y, c.direction.z);
        light.buildViewMatrix();
        const Matrix view = light.getViewMatrix();

        const Float3 forward = math::normalise(c.direction);
        const Float3 expectedUp = math::normalise(c.up - forward * math::dot(c.up, forward));
        expectFloat3Near({view[0][1], view[1][1], view[2][1]}, expectedUp, 1e-5f, name + ", up");
        expectFloat3Near({view[0][2], view[1][2], view[2][2]}, forward, 1e-5f, name + ", forward");
        // The light sits at the origin of its view, looking down +z.
        expectFloat3Near(math::transformPoint(position, view), {0, 0, 0}, 1e-4f, name + ", eye");
        expectFloat3Near(math::transformPoint(position + c.direction, view),
                         {0, 0, math::length(c.direction)}, 1e-4f, name + ", target");
    }
}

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
