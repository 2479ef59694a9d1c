// The manipulation shader drawing a real plane on lavapipe: the surfaces rise and hang where the
// island needs them, each is seen only from its outside, they are lit, and patches the view
// cannot contain are dropped before any domain work.

#include "app/ManipulationShader.h"
#include "framework/PlaneMesh.h"
#include "support/GpuTest.h"
#include "support/MeshBuffers.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kSize = 64;
constexpr int kResolution = 20; // 19 by 19 units
const float kBackground[4] = {0.0f, 0.0f, 0.0f, 1.0f};

enum class Surfaces { Top, Underside, Both };
enum class Camera { Above, Below };

class ManipulationRenderTest : public testsupport::GpuTest {
  protected:
    void SetUp() override {
        GpuTest::SetUp();
        shader.reset(new ManipulationShader(device.get(), nullptr));
        ASSERT_EQ(device->createRasterizerState(
                      {.cullMode = gpu::CullMode::Back, .frontCounterClockwise = true}, &cullBack),
                  gpu::Result::Ok);
        ASSERT_EQ(
            device->createRasterizerState(
                {.cullMode = gpu::CullMode::Front, .frontCounterClockwise = true}, &cullFront),
            gpu::Result::Ok);
        // A flat-topped height field (rising from the rim), neutral noise, a grey surface.
        height = solidTexture(255, 255, 255);
        noise = solidTexture(128, 128, 128);
        surface = solidTexture(200, 200, 200);
        plane = testsupport::createMesh(device.get(), PlaneMesh::generate(kResolution).data);
        target = createTarget(kSize, kSize);

        LightSource ambient;
        ambient.setAmbient(0.1f, 0.1f, 0.1f, 1.0f);
        LightSource down;
        down.setDiffuse(0.5f, 0.5f, 0.5f, 1.0f);
        down.setDirection(0.0f, -1.0f, 0.0f);
        LightSource up;
        up.setDiffuse(0.5f, 0.5f, 0.5f, 1.0f);
        up.setDirection(0.0f, 1.0f, 0.0f);
        lights = {ambient, down, up, LightSource{}};
    }
    void TearDown() override {
        shader.reset();
        GpuTest::TearDown();
    }

    // The plane centred on the origin.
    math::Matrix world() const {
        const float half = 0.5f * (kResolution - 1);
        return math::translation(-half, 0.0f, -half);
    }
    math::Matrix view(Camera camera) const {
        return camera == Camera::Above
                   ? math::lookAt({0.0f, 40.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f})
                   : math::lookAt({0.0f, -40.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    }
    math::Matrix projection() const { return math::perspective(0.785398f, 1.0f, 0.1f, 200.0f); }

    void drawSurface(const math::Matrix& view, int drawFactor) {
        testsupport::bindMesh(context.get(), plane);
        gpu::ShaderResourceView* const textures[] = {height.get(), noise.get(), surface.get()};
        shader->prepareDraw(context.get(), world(), view, projection(), textures, lights,
                            drawFactor < 0 ? cullFront.get() : cullBack.get(), drawFactor);
        shader->bindAndDraw(context.get(), plane.indexCount);
    }

    // Draws as an island does (underside first) into the cleared target.
    void render(Camera camera, Surfaces surfaces) {
        bindAndClear(target, kBackground);
        if (surfaces != Surfaces::Top) {
            drawSurface(view(camera), -2);
        }
        if (surfaces != Surfaces::Underside) {
            drawSurface(view(camera), 1);
        }
    }

    // Depth the target would hold for a point at height y on the view axis.
    float depthAtHeight(Camera camera, float y) const {
        return math::transformPoint({0.0f, y, 0.0f}, view(camera) * projection()).z;
    }

    std::unique_ptr<ManipulationShader> shader;
    gpu::Ref<gpu::RasterizerState> cullBack;
    gpu::Ref<gpu::RasterizerState> cullFront;
    gpu::Ref<gpu::ShaderResourceView> height;
    gpu::Ref<gpu::ShaderResourceView> noise;
    gpu::Ref<gpu::ShaderResourceView> surface;
    testsupport::MeshBuffers plane;
    testsupport::RenderTarget target;
    std::vector<LightSource> lights;
};

struct View {
    const char* label;
    Camera camera;
    Surfaces surfaces;
    // Whether the centre shows the surface, and if so the height it must be nearer than (the
    // top rises above +2, the underside hangs below -5).
    bool visible;
    float beyondHeight;
};

void PrintTo(const View& v, std::ostream* out) {
    *out << v.label;
}

class SurfaceViewTest : public ManipulationRenderTest,
                        public ::testing::WithParamInterface<View> {};

TEST_P(SurfaceViewTest, EachSurfaceIsDisplacedAndSeenOnlyFromItsOutside) {
    const View& v = GetParam();
    render(v.camera, v.surfaces);
    gpu::TextureReadback colour;
    gpu::TextureReadback depth;
    ASSERT_EQ(context->readTexture(target.color.get(), 0, gpu::ReadAspect::Color, &colour),
              gpu::Result::Ok);
    ASSERT_EQ(context->readTexture(target.depth.get(), 0, gpu::ReadAspect::Depth, &depth),
              gpu::Result::Ok);
    const std::uint32_t c = kSize / 2;
    const auto rgb = colour.pixel(c, c);
    const float d = depth.pixel(c, c)[0];
    if (!v.visible) {
        EXPECT_EQ(d, 1.0f);
        EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0.0f);
        return;
    }
    EXPECT_LT(d, depthAtHeight(v.camera, v.beyondHeight)) << "not displaced far enough";
    // Lit by the light facing it: well above the ambient share of the grey surface (0.08).
    EXPECT_GT(rgb[0], 0.3f);
    EXPECT_NEAR(rgb[0], rgb[1], 0.02f);
}

INSTANTIATE_TEST_SUITE_P(
    Views, SurfaceViewTest,
    ::testing::Values(
        View{"TopFromAbove", Camera::Above, Surfaces::Top, true, 2.0f},
        View{"BothFromAboveShowTheTop", Camera::Above, Surfaces::Both, true, 2.0f},
        View{"UndersideFromAboveIsCulled", Camera::Above, Surfaces::Underside, false, 0.0f},
        View{"UndersideFromBelow", Camera::Below, Surfaces::Underside, true, -5.0f},
        View{"BothFromBelowShowTheUnderside", Camera::Below, Surfaces::Both, true, -5.0f},
        View{"TopFromBelowIsCulled", Camera::Below, Surfaces::Top, false, 0.0f}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ManipulationRenderTest, PatchesOutOfViewReachNoDomainProgram) {
    gpu::Ref<gpu::Query> query;
    ASSERT_EQ(device->createQuery({.query = gpu::QueryType::PipelineStatistics}, &query),
              gpu::Result::Ok);
    const auto countDomainWork = [&](const math::Matrix& view) {
        bindAndClear(target, kBackground);
        context->begin(query.get());
        drawSurface(view, 1);
        context->end(query.get());
        context->flush();
        gpu::QueryDataPipelineStatistics stats;
        EXPECT_EQ(waitForData(query.get(), &stats, sizeof stats), gpu::Result::Ok);
        return stats;
    };
    const gpu::QueryDataPipelineStatistics inView = countDomainWork(view(Camera::Above));
    // The eye above the plane looking straight up: every patch lies behind it.
    const gpu::QueryDataPipelineStatistics away =
        countDomainWork(math::lookAt({0.0f, 40.0f, 0.0f}, {0.0f, 80.0f, 0.0f}, {0.0f, 0.0f, 1.0f}));

    const std::uint64_t patches = 2ull * (kResolution - 1) * (kResolution - 1);
    EXPECT_EQ(inView.hsInvocations, patches);
    EXPECT_GT(inView.dsInvocations, patches);
    EXPECT_EQ(away.hsInvocations, patches);
    EXPECT_EQ(away.dsInvocations, 0u);
    EXPECT_EQ(away.psInvocations, 0u);
}

} // namespace
