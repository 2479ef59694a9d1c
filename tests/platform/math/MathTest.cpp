/*
 * Checks the matrix and vector functions against values worked out by hand, and so fixes the
 * conventions the rest of the program relies on: row vectors multiplied from the left, left-handed
 * axes, translation in the last row and projected depth running from 0 at the near plane to 1 at
 * the far one. Most tests walk a table of named cases, and two helpers compare element by element
 * within a tolerance and put the case's name into the failure. Exact equality is kept for inputs
 * whose results a float holds without rounding. The tests share no changing state, so they can run
 * in any order.
 */
#include "platform/math/Matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

namespace {

using math::Float3;
using math::Matrix;

// Taking the array by reference lets a test pass a nested braced list directly. Elements left out
// of the list become zero, so rows({}) is the all-zero matrix.
Matrix rows(const float (&r)[4][4]) {
    Matrix m;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            m[i][j] = r[i][j];
        }
    }
    return m;
}

// The tolerance is absolute, not relative to the element's size, so it has to suit the largest
// entry compared. EXPECT rather than ASSERT lets one run report each element that differs.
void expectMatrixNear(const Matrix& actual, const Matrix& expected, float tolerance,
                      const std::string& what) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_NEAR(actual[i][j], expected[i][j], tolerance)
                << what << ", row " << i << ", column " << j;
        }
    }
}

// A tolerance of 0 demands exact equality, which the scale and move checks further down use.
void expectFloat3Near(Float3 actual, Float3 expected, float tolerance, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what << ", x";
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what << ", y";
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what << ", z";
}

constexpr float pi = std::numbers::pi_v<float>;

// ---- storage --------------------------------------------------------------------------------

TEST(Matrix, IsSixteenByteAlignedRowMajorFloats) {
    // These hold at compile time, so a new member or changed padding stops the build. Sixteen
    // floats of 4 bytes fill the 64 bytes exactly.
    static_assert(alignof(Matrix) == 16);
    static_assert(sizeof(Matrix) == 64);
    static_assert(sizeof(math::Float2) == 8 && sizeof(Float3) == 12 && sizeof(math::Float4) == 16);
    const Matrix t = math::translation(1.0f, 2.0f, 3.0f);
    // Row i, column j is element 4 * i + j when the rows lie one after another, so row 3, column 0
    // is element 12.
    const float* flat = &t[0][0];
    // The translation sits in the last row: elements 12, 13, 14 of the row-major array.
    EXPECT_EQ(flat[12], 1.0f);
    EXPECT_EQ(flat[13], 2.0f);
    EXPECT_EQ(flat[14], 3.0f);
    EXPECT_EQ(Matrix{}, rows({})) << "a fresh matrix is all zero, not identity";
}

// ---- builders pinned to their rows ----------------------------------------------------------

struct BuilderCase {
    const char* name;
    Matrix actual;
    // Kept as a plain array so that the table can spell it as nested braces; rows() turns it into
    // a Matrix when the case is compared.
    float expected[4][4];
};

TEST(MatrixBuilders, ProduceTheirDefiningRows) {
    // The orthographic rows follow from 1 / (far - near) = 1 / 199.9 = 0.0050025 for the depth
    // scale and -near / (far - near) = -0.00050025 for the offset. Their last column stays 0, 0,
    // 0, 1, so w remains 1, while the perspective rows copy z into w.
    const BuilderCase cases[] = {
        {"identity", math::identity(), {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
        {"translation",
         math::translation(1.5f, -2.0f, 3.0f),
         {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1.5f, -2, 3, 1}}},
        {"scaling",
         math::scaling(2.0f, 3.0f, -4.0f),
         {{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, -4, 0}, {0, 0, 0, 1}}},
        // The camera's fixed screen view: eye (0, 0, -10) looking at the origin, y up.
        {"screen look-at",
         math::lookAt({0, 0, -10}, {0, 0, 0}, {0, 1, 0}),
         {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 10, 1}}},
        // Eye (3, 0, 0) looking along -x: right is +z, and the eye is 3 units behind.
        {"look-at along -x",
         math::lookAt({3, 0, 0}, {0, 0, 0}, {0, 1, 0}),
         {{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 3, 1}}},
        // The application's projection: pi/4, 1200/675, near 0.1, far 200.
        // h = 1 / tan(pi/8), w = h / aspect, far/(far-near), -near*far/(far-near).
        {"perspective 1200x675",
         math::perspective(0.7853982f, 1200.0f / 675.0f, 0.1f, 200.0f),
         {{1.3579951f, 0, 0, 0},
          {0, 2.4142137f, 0, 0},
          {0, 0, 1.0005003f, 1},
          {0, 0, -0.10005003f, 0}}},
        // A light's projection: pi/2, square, near 0.1, far 100.
        {"perspective square",
         math::perspective(1.5707964f, 1.0f, 0.1f, 100.0f),
         {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1.001001f, 1}, {0, 0, -0.1001001f, 0}}},
        {"orthographic 1200x675",
         math::orthographic(1200.0f, 675.0f, 0.1f, 200.0f),
         {{2.0f / 1200.0f, 0, 0, 0},
          {0, 2.0f / 675.0f, 0, 0},
          {0, 0, 0.0050025013f, 0},
          {0, 0, -0.00050025013f, 1}}},
    };
    // The largest entry is 10, where neighbouring floats lie about 9.5e-7 apart, so 2e-6 leaves
    // room for roughly two rounding steps there.
    for (const BuilderCase& c : cases) {
        expectMatrixNear(c.actual, rows(c.expected), 2e-6f, c.name);
    }
}

TEST(MatrixBuilders, RotationsFollowTheLeftHandedSense) {
    struct Case {
        const char* name;
        Matrix rotation;
        Float3 from;
        Float3 to;
    };
    const Case cases[] = {
        {"x: +y towards +z", math::rotationX(pi / 2), {0, 1, 0}, {0, 0, 1}},
        {"x: +z towards -y", math::rotationX(pi / 2), {0, 0, 1}, {0, -1, 0}},
        {"y: +z towards +x", math::rotationY(pi / 2), {0, 0, 1}, {1, 0, 0}},
        {"y: +x towards -z", math::rotationY(pi / 2), {1, 0, 0}, {0, 0, -1}},
        {"z: +x towards +y", math::rotationZ(pi / 2), {1, 0, 0}, {0, 1, 0}},
        // Yaw turns the view to the right, pitch tilts it down.
        {"yaw 90", math::rotationPitchYawRoll(0, pi / 2, 0), {0, 0, 1}, {1, 0, 0}},
        {"pitch 90", math::rotationPitchYawRoll(pi / 2, 0, 0), {0, 0, 1}, {0, -1, 0}},
        {"roll 90", math::rotationPitchYawRoll(0, 0, pi / 2), {0, 1, 0}, {-1, 0, 0}},
        // Order: pitch before yaw. Looking down 90 then yawing leaves the view straight down;
        // the up vector, pitched to +z, is then yawed to +x.
        {"pitch then yaw: look",
         math::rotationPitchYawRoll(pi / 2, pi / 2, 0),
         {0, 0, 1},
         {0, -1, 0}},
        {"pitch then yaw: up", math::rotationPitchYawRoll(pi / 2, pi / 2, 0), {0, 1, 0}, {1, 0, 0}},
        // Roll before pitch: +x rolled to +y, then pitched to +z.
        {"roll then pitch", math::rotationPitchYawRoll(pi / 2, 0, pi / 2), {1, 0, 0}, {0, 0, 1}},
    };
    // The float nearest to pi / 2 has a cosine of about -4e-8 rather than 0, so the turned points
    // are compared with a small tolerance instead of exactly.
    for (const Case& c : cases) {
        expectFloat3Near(math::transformPoint(c.from, c.rotation), c.to, 1e-6f, c.name);
    }
}

TEST(MatrixBuilders, RollPitchYawIsTheProductOfItsAxes) {
    // Pitch, yaw and roll in radians. The sets mix signs, angles beyond a quarter turn and a zero
    // yaw, so a swapped sine or a wrong sign shows up.
    const float angles[][3] = {{0.3f, -1.2f, 0.7f}, {-2.0f, 3.0f, -0.4f}, {1.0f, 0.0f, 2.5f}};
    for (const auto& a : angles) {
        const float pitch = a[0];
        const float yaw = a[1];
        const float roll = a[2];
        // With row vectors the leftmost factor acts first: roll about z, then pitch about x, then
        // yaw about y. Another order gives a different rotation.
        const Matrix product =
            math::rotationZ(roll) * math::rotationX(pitch) * math::rotationY(yaw);
        expectMatrixNear(math::rotationPitchYawRoll(pitch, yaw, roll), product, 1e-6f, "product");
        // Closed form of the same rotation, written out independently of the axis builders.
        const float cp = std::cos(pitch);
        const float sp = std::sin(pitch);
        const float cy = std::cos(yaw);
        const float sy = std::sin(yaw);
        const float cr = std::cos(roll);
        const float sr = std::sin(roll);
        // Row 2 is where +z goes: (cp * sy, -sp, cp * cy). A pitch of 90 degrees makes it (0, -1,
        // 0), straight down, as in the table of the test before.
        const float closed[4][4] = {
            {cr * cy + sr * sp * sy, sr * cp, sr * sp * cy - cr * sy, 0},
            {cr * sp * sy - sr * cy, cr * cp, sr * sy + cr * sp * cy, 0},
            {cp * sy, -sp, cp * cy, 0},
            {0, 0, 0, 1},
        };
        expectMatrixNear(math::rotationPitchYawRoll(pitch, yaw, roll), rows(closed), 1e-6f,
                         "closed form");
    }
}

// ---- composition ----------------------------------------------------------------------------

TEST(MatrixOps, MultiplyComposesLeftToRightForRowVectors) {
    const Matrix a = rows({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}});
    const Matrix b = rows({{2, 0, 0, 1}, {0, 1, 3, 0}, {1, 0, 1, 0}, {0, 2, 0, 1}});
    // Element (0, 0) is row 0 of a times column 0 of b: 1*2 + 2*0 + 3*1 + 4*0 = 5. Small whole
    // numbers are exact in float, so the products can be compared with ==.
    const Matrix expected =
        rows({{5, 10, 9, 5}, {17, 22, 25, 13}, {29, 34, 41, 21}, {41, 46, 57, 29}});
    EXPECT_EQ(a * b, expected);
    EXPECT_EQ(math::multiply(a, math::identity()), a);
    EXPECT_EQ(math::identity() * a, a);

    // Scale, then move: the point is scaled about the origin before it is translated.
    const Matrix world = math::scaling(2, 2, 2) * math::translation(10, 0, 0);
    // 1 * 2 + 10 = 12 on x; in the reversed product below, the move is scaled as well: (1 + 10) *
    // 2 = 22.
    expectFloat3Near(math::transformPoint({1, 1, 1}, world), {12, 2, 2}, 0, "scale then move");
    const Matrix other = math::translation(10, 0, 0) * math::scaling(2, 2, 2);
    expectFloat3Near(math::transformPoint({1, 1, 1}, other), {22, 2, 2}, 0, "move then scale");
}

TEST(MatrixOps, TransposeSwapsRowsAndColumns) {
    const Matrix a = rows({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}});
    EXPECT_EQ(math::transpose(a),
              rows({{1, 5, 9, 13}, {2, 6, 10, 14}, {3, 7, 11, 15}, {4, 8, 12, 16}}));
    EXPECT_EQ(math::transpose(math::transpose(a)), a);
    // This compiles only while transpose, identity and the comparison can be evaluated at compile
    // time.
    static_assert(math::transpose(math::identity()) == math::identity());
}

TEST(MatrixOps, TransformPointDividesByW) {
    // With near 1 and far 11 the depth after the division is 1.1 - 1.1 / z: 0 at z = 1, 1 at z =
    // 11, 0.88 at z = 5 and 0.55 at z = 2.
    const Matrix projection = math::perspective(pi / 2, 2.0f, 1.0f, 11.0f);
    struct Case {
        const char* name;
        Float3 point;
        Float3 expected;
    };
    // With a 90 degree vertical view and aspect 2, the edges at depth z are |y| = z, |x| = 2z.
    const Case cases[] = {
        {"near centre", {0, 0, 1}, {0, 0, 0}},         {"far centre", {0, 0, 11}, {0, 0, 1}},
        {"top edge", {0, 5, 5}, {0, 1, 0.88f}},        {"right edge", {10, 0, 5}, {1, 0, 0.88f}},
        {"bottom left", {-4, -2, 2}, {-1, -1, 0.55f}},
    };
    for (const Case& c : cases) {
        expectFloat3Near(math::transformPoint(c.point, projection), c.expected, 1e-6f, c.name);
    }

    // Half the width times 2 / 1200 gives 1, and half the height times 2 / 675 gives 1, so
    // opposite corners of the box land on opposite corners of the screen range.
    const Matrix ortho = math::orthographic(1200, 675, 0.1f, 200);
    expectFloat3Near(math::transformPoint({600, 337.5f, 0.1f}, ortho), {1, 1, 0}, 1e-6f,
                     "ortho top right, near");
    expectFloat3Near(math::transformPoint({-600, -337.5f, 200}, ortho), {-1, -1, 1}, 1e-6f,
                     "ortho bottom left, far");
}

TEST(MatrixOps, LookAtPutsTheEyeAtTheOriginLookingDownZ) {
    struct Case {
        Float3 eye;
        Float3 focus;
        Float3 up;
    };
    const Case cases[] = {
        {{1, 2, 3}, {4, -2, 3}, {0, 1, 0}},
        {{-5, 0.5f, 7}, {-5, 10, 7.5f}, {0, 0, 1}},
        {{0, 0, 0}, {1, 1, 1}, {0, 3, 0}}, // up need not be unit length or perpendicular
    };
    for (const Case& c : cases) {
        const Matrix view = math::lookAt(c.eye, c.focus, c.up);
        // A view matrix only turns and moves, so the focus keeps its distance from the eye. The
        // first case looks along (3, -4, 0) and must end at depth 5.
        const float distance = math::length(c.focus - c.eye);
        expectFloat3Near(math::transformPoint(c.eye, view), {0, 0, 0}, 1e-5f, "eye");
        expectFloat3Near(math::transformPoint(c.focus, view), {0, 0, distance}, 1e-5f, "focus");
        // A point straight up from the eye stays above it on screen.
        const Float3 above = math::transformPoint(c.eye + math::normalise(c.up), view);
        // Only the sign is checked, because up may lean along the view direction. Looking along
        // (1, 1, 1) with up along y, the point lands at y = 0.816, not 1.
        EXPECT_GT(above.y, 0.0f);
        EXPECT_NEAR(above.x, 0.0f, 1e-5f);
    }
}

// ---- vectors --------------------------------------------------------------------------------

TEST(Vector, CrossDotAndNormalise) {
    static_assert(math::cross(Float3{1, 0, 0}, Float3{0, 1, 0}) == Float3{0, 0, 1});
    static_assert(math::cross(Float3{0, 1, 0}, Float3{1, 0, 0}) == Float3{0, 0, -1});
    static_assert(math::dot(Float3{1, 2, 3}, Float3{4, -5, 6}) == 12.0f);
    EXPECT_EQ(math::cross(Float3{2, 3, 4}, Float3{5, 6, 7}), (Float3{-3, 6, -3}));
    expectFloat3Near(math::normalise({3, 0, -4}), {0.6f, 0, -0.8f}, 1e-7f, "normalise");
    // Dividing by a zero length would give NaN, and NaN equals nothing, itself included, so this
    // comparison would fail.
    EXPECT_EQ(math::normalise({0, 0, 0}), (Float3{0, 0, 0})) << "zero stays zero, never NaN";
}

} // namespace
