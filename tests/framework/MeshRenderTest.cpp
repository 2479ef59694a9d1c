// Meshes drawn into an off-screen render target with a plain program: each appears exactly
// where its world, view and projection matrices put it, faces the right way, and carries its
// texture coordinates the right way up. Also the render target's own binding, clears and
// matrices.
#include "framework/OrthoMesh.h"
#include "framework/PlaneMesh.h"
#include "framework/RenderTarget.h"
#include "framework/SphereMesh.h"

#include "support/BoundOutput.h"
#include "support/GpuTest.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr std::int32_t kSize = 64;
constexpr float kNear = 0.1f;
constexpr float kFar = 200.0f;

// Sets up a target, a plain program and a matrix buffer afresh for a test; draw() renders a mesh
// with them and leaves the picture in pixels for the test to look at.
class MeshRenderTest : public testsupport::GpuTest {
  protected:
    void SetUp() override {
        GpuTest::SetUp();
        target = RenderTarget::create(device.get(), kSize, kSize, kNear, kFar);
        ASSERT_NE(target, nullptr);
        const std::vector<std::uint8_t> vs = testsupport::readBinary("meshtest_vs.cso");
        const std::vector<std::uint8_t> ps = testsupport::readBinary("meshtest_ps.cso");
        ASSERT_EQ(device->createVertexShader(vs.data(), vs.size(), &vertexShader), gpu::Result::Ok);
        ASSERT_EQ(device->createPixelShader(ps.data(), ps.size(), &pixelShader), gpu::Result::Ok);
        // Matches the meshes' 32-byte vertex: 12 bytes of position, texture coordinates at 12, and
        // the normal from 20 to 32. A changed vertex needs the same change here, or attributes are
        // read from the wrong bytes.
        const gpu::InputElementDesc layout[] = {
            {.semanticName = "POSITION", .format = gpu::Format::R32G32B32_FLOAT},
            {.semanticName = "TEXCOORD",
             .format = gpu::Format::R32G32_FLOAT,
             .alignedByteOffset = 12},
            {.semanticName = "NORMAL",
             .format = gpu::Format::R32G32B32_FLOAT,
             .alignedByteOffset = 20},
        };
        ASSERT_EQ(device->createInputLayout(layout, 3, vs.data(), vs.size(), &inputLayout),
                  gpu::Result::Ok);
        ASSERT_EQ(device->createBuffer({.byteWidth = 3 * sizeof(math::Matrix),
                                        .usage = gpu::Usage::Dynamic,
                                        .bindFlags = gpu::BindFlag::ConstantBuffer,
                                        .cpuAccessFlags = gpu::CpuAccess::Write},
                                       nullptr, &matrixBuffer),
                  gpu::Result::Ok);
        // The render device's solid state: counter-clockwise faces are front, back faces
        // culled.
        ASSERT_EQ(device->createRasterizerState(
                      {.cullMode = gpu::CullMode::Back, .frontCounterClockwise = true}, &solid),
                  gpu::Result::Ok);
    }
    // Resetting the target here releases it before the base teardown runs; left to the member's
    // destructor, that would happen afterwards.
    void TearDown() override {
        target.reset();
        GpuTest::TearDown();
    }

    void draw(BaseMesh& mesh, const math::Matrix& world, const math::Matrix& view,
              const math::Matrix& projection) {
        target->bindAsTarget(context.get());
        target->clearTarget(context.get(), 0.0f, 0.0f, 0.0f, 0.0f);
        mesh.bindBuffers(context.get(), gpu::Topology::TriangleList);
        gpu::MappedSubresource mapped;
        // WriteDiscard makes the old contents undefined, so the copy below must fill all three
        // matrices, even those that did not change.
        ASSERT_EQ(context->map(matrixBuffer.get(), 0, gpu::Map::WriteDiscard, 0, &mapped),
                  gpu::Result::Ok);
        // The math matrices keep the translation in the last row; transposing moves it to the last
        // column before the upload, in the order world, view, projection.
        const math::Matrix matrices[3] = {math::transpose(world), math::transpose(view),
                                          math::transpose(projection)};
        std::memcpy(mapped.data, matrices, sizeof(matrices));
        context->unmap(matrixBuffer.get(), 0);
        gpu::Buffer* const buffers[] = {matrixBuffer.get()};
        context->vsSetConstantBuffers(0, 1, buffers);
        context->iaSetInputLayout(inputLayout.get());
        context->vsSetShader(vertexShader.get());
        context->psSetShader(pixelShader.get());
        context->rsSetState(solid.get());
        context->drawIndexed(static_cast<std::uint32_t>(mesh.getIndexCount()), 0, 0);
        ASSERT_EQ(context->readTexture(target->getTextureView()->texture(), 0,
                                       gpu::ReadAspect::Color, &pixels),
                  gpu::Result::Ok);
    }

    std::unique_ptr<RenderTarget> target;
    gpu::Ref<gpu::VertexShader> vertexShader;
    gpu::Ref<gpu::PixelShader> pixelShader;
    gpu::Ref<gpu::InputLayout> inputLayout;
    gpu::Ref<gpu::Buffer> matrixBuffer;
    gpu::Ref<gpu::RasterizerState> solid;
    gpu::TextureReadback pixels;
};

// A point of the mesh's object space and what must be seen at the pixel the matrices take it
// to: nothing (clear), or the mesh with texture coordinate (u, v) within a tolerance.
struct Probe {
    math::Float3 point;
    bool covered;
    float u = -1.0f, v = -1.0f; // negative: not checked
};

struct MeshCase {
    const char* what;
    // A factory instead of a finished mesh, because the cases are set up before a fixture has made
    // the device and context that a mesh needs.
    std::function<std::unique_ptr<BaseMesh>(gpu::Device*, gpu::DeviceContext*)> make;
    math::Matrix world, view;
    bool ortho; // the target's orthographic projection, else its perspective one
    std::vector<Probe> probes;
    // Leaves room for sampling: along each axis a probe can lie up to half a pixel from the centre
    // where its pixel is shaded. Seen from 4 units away a pixel is about 0.052 wide, so on the
    // plane of resolution 2 that is 0.026 / 2 = 0.013 in u, within 0.03.
    float tolerance; // on texture coordinates
};

// googletest finds this overload by argument type and prints the case by its description; without
// it a failure would show the raw bytes of the struct.
void PrintTo(const MeshCase& c, std::ostream* os) {
    *os << c.what;
}

class MeshDrawTest : public MeshRenderTest, public testing::WithParamInterface<MeshCase> {};

// Sends each probe through the same matrix product as the mesh and looks at the pixel it falls on.
// The expected place comes from the CPU's arithmetic and the colour from the GPU, so wrong
// matrices, winding or viewport show up as a mismatch.
TEST_P(MeshDrawTest, AppearsWhereTheMatricesSay) {
    const MeshCase& c = GetParam();
    std::unique_ptr<BaseMesh> mesh = c.make(device.get(), context.get());
    ASSERT_NE(mesh, nullptr);
    const math::Matrix projection =
        c.ortho ? target->getOrthoMatrix() : target->getProjectionMatrix();
    draw(*mesh, c.world, c.view, projection);
    const math::Matrix all = c.world * c.view * projection;
    for (const Probe& probe : c.probes) {
        const math::Float3 ndc = math::transformPoint(probe.point, all);
        // Maps -1..1 to 0..64, with y turned over because pixel rows count downwards. The quad
        // probe (-7.5, 3.5) has ndc (-0.234375, 0.109375), which gives 24.5 and 28.5, so pixel
        // (24, 28).
        const auto x = static_cast<std::uint32_t>(std::floor((ndc.x + 1.0f) * 0.5f * kSize));
        const auto y = static_cast<std::uint32_t>(std::floor((1.0f - ndc.y) * 0.5f * kSize));
        // Probes meant to see nothing must lie inside the target as well: an ndc.x of 1 already
        // gives 64, one past the last pixel.
        ASSERT_LT(x, static_cast<std::uint32_t>(kSize));
        ASSERT_LT(y, static_cast<std::uint32_t>(kSize));
        const std::array<float, 4> seen = pixels.pixel(x, y);
        SCOPED_TRACE(testing::Message()
                     << "probe (" << probe.point.x << ", " << probe.point.y << ", " << probe.point.z
                     << ") at pixel " << x << ", " << y);
        if (!probe.covered) {
            EXPECT_EQ(seen, (std::array<float, 4>{0, 0, 0, 0}));
            continue;
        }
        // Red and green carry u and v, while blue and alpha are 1 where the mesh was drawn, so
        // even texture coordinate (0, 0) differs from the clear colour.
        EXPECT_EQ(seen[2], 1.0f);
        EXPECT_EQ(seen[3], 1.0f);
        // The sign of u alone decides whether coordinates are checked, so a probe that gives u
        // must give v too; the default -1 would fail the comparison.
        if (probe.u >= 0.0f) {
            EXPECT_NEAR(seen[0], probe.u, c.tolerance);
            EXPECT_NEAR(seen[1], probe.v, c.tolerance);
        }
    }
}

// Looking straight down at the plane (x right, z up the screen) and straight up at it.
const math::Matrix fromAbove = math::lookAt({1, 4, 1}, {1, 0, 1}, {0, 0, 1});
// From below, x runs to the left on the screen, which reverses the winding of the plane's
// triangles and makes them back faces.
const math::Matrix fromBelow = math::lookAt({1, -4, 1}, {1, 0, 1}, {0, 0, 1});
// At 5 units the target shows about 2.07 to each side of the centre, so probes at 1.3 beside the
// sphere are still in the picture.
const math::Matrix fromFront = math::lookAt({0, 0, -5}, {0, 0, 0}, {0, 1, 0});
// The fixed 2D view: an eye 10 units in front of the screen plane z = 0.
const math::Matrix screenView = math::translation(0, 0, 10);

// Captures the resolution by value, since the returned factory runs after this call has ended. A
// null mesh from create() is passed on, and the test's own assertion catches it.
auto plane(std::int32_t resolution) {
    return [resolution](gpu::Device* d, gpu::DeviceContext* c) -> std::unique_ptr<BaseMesh> {
        return PlaneMesh::create(d, c, resolution);
    };
}
auto sphere(std::int32_t resolution) {
    return [resolution](gpu::Device* d, gpu::DeviceContext* c) -> std::unique_ptr<BaseMesh> {
        return SphereMesh::create(d, c, resolution);
    };
}
// The size is in pixels and the offset moves the centre, y upwards: quad(32, 16, 8, -4) has its
// left edge at -16 + 8 = -8 and its top at 8 - 4 = 4.
auto quad(std::int32_t w, std::int32_t h, std::int32_t x, std::int32_t y) {
    return [=](gpu::Device* d, gpu::DeviceContext* c) -> std::unique_ptr<BaseMesh> {
        return OrthoMesh::create(d, c, w, h, x, y);
    };
}

// The scaled sphere has radius 0.5 about x = 1, so its object-space probes at -2.2 and 1.6 land at
// world x -0.1 and 1.8, outside its span from 0.5 to 1.5. The view from above shows x from about
// -0.66 to 2.66, which keeps the plane's outside probes at -0.4 and 2.4 in the picture. The 2D
// view puts z = 0 at depth 10, between the near and far planes.
INSTANTIATE_TEST_SUITE_P(
    Meshes, MeshDrawTest,
    testing::Values(
        // Resolution 3: x and z from 0 to 2, u = x / 3 and v = z / 3.
        MeshCase{"plane from above",
                 plane(3),
                 math::identity(),
                 fromAbove,
                 false,
                 {{{1.0f, 0, 1.0f}, true, 1.0f / 3, 1.0f / 3},
                  {{0.25f, 0, 0.25f}, true, 0.25f / 3, 0.25f / 3},
                  {{1.75f, 0, 0.5f}, true, 1.75f / 3, 0.5f / 3},
                  {{-0.4f, 0, 1.0f}, false},
                  {{2.4f, 0, 1.0f}, false},
                  {{1.0f, 0, -0.4f}, false}},
                 0.03f},
        MeshCase{"plane from below is culled",
                 plane(3),
                 math::identity(),
                 fromBelow,
                 false,
                 {{{1.0f, 0, 1.0f}, false}, {{0.25f, 0, 0.25f}, false}},
                 0.0f},
        MeshCase{"plane moved by its world matrix",
                 plane(2),
                 math::translation(-0.5f, 0, 0),
                 fromAbove,
                 false,
                 {{{0.5f, 0, 0.5f}, true, 0.25f, 0.25f}, {{2.0f, 0, 0.5f}, false}},
                 0.03f},
        // The face z = -1 faces the eye: u runs with x, v down y, both 0 to 1.
        MeshCase{"sphere from the front",
                 sphere(4),
                 math::identity(),
                 fromFront,
                 false,
                 {{{0, 0, -1}, true, 0.5f, 0.5f},
                  {{0.5f, 0, -0.85f}, true},
                  {{0, -0.5f, -0.85f}, true},
                  {{1.3f, 0, 0}, false},
                  {{0, 1.3f, 0}, false},
                  {{-1.3f, -1.3f, 0}, false}},
                 0.05f},
        MeshCase{"sphere scaled and moved",
                 sphere(4),
                 math::scaling(0.5f, 0.5f, 0.5f) * math::translation(1.0f, 0, 0),
                 fromFront,
                 false,
                 {{{0, 0, -1}, true}, {{-2.2f, 0, 0}, false}, {{1.6f, 0, 0}, false}},
                 0.0f},
        // 32 by 16 pixels, offset 8 right and 4 down: x from -8 to 24, y from -12 to 4.
        // Probes sit on pixel centres inside and outside each edge.
        MeshCase{"screen quad",
                 quad(32, 16, 8, -4),
                 math::identity(),
                 screenView,
                 true,
                 {{{-7.5f, 3.5f, 0}, true, 0.5f / 32, 0.5f / 16},
                  {{23.5f, -11.5f, 0}, true, 31.5f / 32, 15.5f / 16},
                  {{23.5f, 3.5f, 0}, true, 31.5f / 32, 0.5f / 16},
                  {{-7.5f, -11.5f, 0}, true, 0.5f / 32, 15.5f / 16},
                  {{-8.5f, 0, 0}, false},
                  {{24.5f, 0, 0}, false},
                  {{0, 4.5f, 0}, false},
                  {{0, -12.5f, 0}, false}},
                 0.001f},
        MeshCase{"full-screen quad covers every corner pixel",
                 quad(kSize, kSize, 0, 0),
                 math::identity(),
                 screenView,
                 true,
                 {{{-31.5f, 31.5f, 0}, true, 0.5f / kSize, 0.5f / kSize},
                  {{31.5f, -31.5f, 0}, true, 63.5f / kSize, 63.5f / kSize}},
                 0.001f}));

TEST_F(MeshRenderTest, BindBuffersBindsBothBuffersAndPassesTheTopologyThrough) {
    const std::unique_ptr<OrthoMesh> mesh =
        OrthoMesh::create(device.get(), context.get(), 10, 10, 0, 0);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->getIndexCount(), 6);
    for (const gpu::Topology topology : {gpu::Topology::TriangleList, gpu::Topology::PatchList3}) {
        mesh->bindBuffers(context.get(), topology);
        gpu::Ref<gpu::Buffer> vertices, indices;
        // These start at values other than the expected ones, so the checks below cannot pass on
        // variables that the getters left untouched.
        std::uint32_t stride = 0, offset = 1, indexOffset = 1;
        gpu::Format indexFormat = gpu::Format::Unknown;
        gpu::Topology bound = gpu::Topology::Undefined;
        context->iaGetVertexBuffers(0, 1, &vertices, &stride, &offset);
        context->iaGetIndexBuffer(&indices, &indexFormat, &indexOffset);
        context->iaGetPrimitiveTopology(&bound);
        ASSERT_TRUE(vertices);
        ASSERT_TRUE(indices);
        EXPECT_EQ(vertices->getDesc().byteWidth, 4u * 32u); // exactly four vertices
        EXPECT_EQ(indices->getDesc().byteWidth, 6u * 4u);
        EXPECT_EQ(stride, 32u);
        EXPECT_EQ(offset, 0u);
        EXPECT_EQ(indexFormat, gpu::Format::R32_UINT);
        EXPECT_EQ(indexOffset, 0u);
        EXPECT_EQ(bound, topology);
    }
}

// A plane's resolution counts points along a side, so 1 leaves no cell and 100 gives 99 * 99 * 6 =
// 58806 indices, with one vertex for each. A sphere's resolution counts cells along a side of its
// six faces: 6 * 20 * 20 * 6 = 14400.
TEST_F(MeshRenderTest, MeshesRefuseParametersWithoutCells) {
    EXPECT_EQ(PlaneMesh::create(device.get(), context.get(), 1), nullptr);
    EXPECT_EQ(SphereMesh::create(device.get(), context.get(), 0), nullptr);
    EXPECT_EQ(OrthoMesh::create(device.get(), context.get(), 0, 10, 0, 0), nullptr);
    const auto planeMesh = PlaneMesh::create(device.get(), context.get(), 100);
    ASSERT_NE(planeMesh, nullptr);
    EXPECT_EQ(planeMesh->getIndexCount(), 58806);
    EXPECT_EQ(planeMesh->getVertexCount(), 58806);
    const auto sphereMesh = SphereMesh::create(device.get(), context.get(), 20);
    ASSERT_NE(sphereMesh, nullptr);
    EXPECT_EQ(sphereMesh->getIndexCount(), 14400);
}

// ---- The render target itself --------------------------------------------------------------

TEST_F(MeshRenderTest, TargetBindsItsViewsAndViewportOverWhateverWasBound) {
    // Plays the part of leftover state; if the target did not set its own viewport, the check
    // below would find 7 by 3.
    const gpu::Viewport other{.width = 7, .height = 3};
    context->rsSetViewports(1, &other);
    target->bindAsTarget(context.get());
    EXPECT_TRUE(testsupport::boundViewportCovers(*context, float(kSize), float(kSize)));
    testsupport::BoundOutput out;
    ASSERT_TRUE(testsupport::boundOneTarget(*context, out));
    EXPECT_EQ(out.view->texture(), target->getTextureView()->texture());
    EXPECT_EQ(out.view->texture()->getDesc().format, gpu::Format::R32G32B32A32_FLOAT);
    EXPECT_EQ(out.depthView->texture()->getDesc().width, std::uint32_t(kSize));
    EXPECT_EQ(target->getTextureView()->mipCount(), 1u);
    EXPECT_EQ(target->getTargetWidth(), kSize);
    EXPECT_EQ(target->getTargetHeight(), kSize);
}

TEST_F(MeshRenderTest, ClearTargetResetsColourAndDepthButNotStencil) {
    target->bindAsTarget(context.get());
    testsupport::BoundOutput out;
    ASSERT_TRUE(testsupport::boundOneTarget(*context, out));
    // Starting from depth 0.25 and stencil 7 shows which of the two clearTarget() touches: depth
    // must go to 1 and stencil must stay 7.
    context->clearDepthStencilView(out.depthView.get(),
                                   gpu::ClearFlag::Depth | gpu::ClearFlag::Stencil, 0.25f, 7);
    target->clearTarget(context.get(), 0.5f, 0.25f, 2.0f, 1.0f);
    ASSERT_TRUE(testsupport::readBack(*context, out));
    for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{63u, 63u}, std::pair{20u, 41u}}) {
        // A float target keeps values beyond 1.
        EXPECT_EQ(out.colour.pixel(x, y), (std::array<float, 4>{0.5f, 0.25f, 2.0f, 1.0f}));
        EXPECT_EQ(out.depth.pixel(x, y)[0], 1.0f);
        EXPECT_EQ(out.stencil.stencil(x, y), 7);
    }
}

TEST_F(MeshRenderTest, TargetMatricesAreItsOwnSizesProjections) {
    const auto wide = RenderTarget::create(device.get(), 200, 100, 0.5f, 50.0f);
    ASSERT_NE(wide, nullptr);
    const float h = 1.0f / std::tan(3.14159265f / 8.0f);
    const math::Matrix p = wide->getProjectionMatrix();
    EXPECT_NEAR(p[0][0], h / 2.0f, 1e-5f);
    EXPECT_NEAR(p[1][1], h, 1e-5f);
    EXPECT_NEAR(p[2][2], 50.0f / 49.5f, 1e-6f);
    EXPECT_EQ(p[2][3], 1.0f);
    EXPECT_NEAR(p[3][2], -0.5f * 50.0f / 49.5f, 1e-6f);
    const math::Matrix o = wide->getOrthoMatrix();
    EXPECT_EQ(o[0][0], 2.0f / 200.0f);
    EXPECT_EQ(o[1][1], 2.0f / 100.0f);
    EXPECT_NEAR(o[2][2], 1.0f / 49.5f, 1e-7f);
    EXPECT_NEAR(o[3][2], -0.5f / 49.5f, 1e-7f);
    EXPECT_EQ(o[3][3], 1.0f);
}

// The comparison is exact because both calls should run the same arithmetic. Exchanged planes
// would show in element [2][2], which would be 0.5 / -49.5 = -0.0101 in place of 1.0101.
TEST_F(MeshRenderTest, TargetWithNamedPlanesIsTheOneOfThePlainOrder) {
    const auto plain = RenderTarget::create(device.get(), 200, 100, 0.5f, 50.0f);
    const auto named =
        RenderTarget::create(device.get(), 200, 100, NearPlane(0.5f), FarPlane(50.0f));
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->getProjectionMatrix(), plain->getProjectionMatrix());
    EXPECT_EQ(named->getOrthoMatrix(), plain->getOrthoMatrix());
}

// A width of 0 would divide by zero in 2 / width, and equal planes would do so in far / (far -
// near). A near plane of 0 removes the depth offset, so points at different distances would get
// the same depth. The other two rows try a negative height and a far plane behind the eye.
TEST_F(MeshRenderTest, TargetRefusesSizesAndPlanesTheProjectionsCannotUse) {
    struct Args {
        std::int32_t w, h;
        float nearPlane, farPlane;
    };
    for (const Args a : {Args{0, 10, 0.1f, 200}, Args{10, -1, 0.1f, 200}, Args{10, 10, 0, 200},
                         Args{10, 10, 1, 1}, Args{10, 10, 0.1f, -5}}) {
        EXPECT_EQ(RenderTarget::create(device.get(), a.w, a.h, a.nearPlane, a.farPlane), nullptr);
    }
}

} // namespace
