// The demo's five shader classes on the real GPU layer: what each prepareDraw binds, the bytes
// of its constant buffers (read back from the buffers the context holds), its sampler, and the
// manipulation shader's light packing, timer and patch topology.

#include "app/BloomShader.h"
#include "app/EdgeDetectionShader.h"
#include "app/LightDetectionShader.h"
#include "app/ManipulationShader.h"
#include "app/TextureShader.h"
#include "framework/PlaneMesh.h"
#include "support/GpuTest.h"
#include "support/MeshBuffers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace {

// A matrix whose 16 entries all differ, so a transpose (or none) shows.
math::Matrix numbered(float base) {
    // Entry [r][c] is base + 4r + c: with base 100, [1][2] is 106 and [2][1] is 109, so swapped
    // indices give a different number. Whole numbers this small are exact in a float, which lets
    // the checks compare with equality.
    math::Matrix m;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            m[r][c] = base + static_cast<float>(4 * r + c);
        }
    }
    return m;
}

// The three matrices as the record stores them: each transposed.
void expectTransposedMatrices(const std::vector<float>& record, const math::Matrix& world,
                              const math::Matrix& view, const math::Matrix& projection) {
    // Three matrices of 16 floats. The assertion ends this helper before the loops could index
    // past a shorter record.
    ASSERT_EQ(record.size(), 48u);
    const math::Matrix* matrices[] = {&world, &view, &projection};
    for (int k = 0; k < 3; ++k) {
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                // Matrix k starts at float 16k and its indices are swapped. For k = 1, r = 0, c =
                // 3 that is float 19, which must equal view[3][0].
                EXPECT_EQ(record[16 * k + 4 * r + c], (*matrices[k])[c][r])
                    << "matrix " << k << " row " << r << " column " << c;
            }
        }
    }
}

// The addressing mode is the one thing that differs between the classes: the screen-quad shaders
// clamp, the manipulation shader wraps. All other settings are expected to be the same, and a
// maxLod of FLT_MAX leaves the mip chain uncapped.
void expectSampler(gpu::SamplerState* sampler, gpu::TextureAddressMode addressing) {
    ASSERT_NE(sampler, nullptr);
    const gpu::SamplerDesc& d = sampler->getDesc();
    EXPECT_EQ(d.filter, gpu::Filter::Anisotropic);
    EXPECT_EQ(d.addressU, addressing);
    EXPECT_EQ(d.addressV, addressing);
    EXPECT_EQ(d.addressW, addressing);
    EXPECT_EQ(d.mipLodBias, 0.0f);
    EXPECT_EQ(d.maxAnisotropy, 1u);
    EXPECT_EQ(d.comparisonFunc, gpu::ComparisonFunc::Always);
    EXPECT_EQ(d.minLod, 0.0f);
    EXPECT_EQ(d.maxLod, FLT_MAX);
}

// Reads back what a prepareDraw left on the device context, so the tests judge the bindings a draw
// would use and need no access to the shaders' private members.
class ShaderClassTest : public testsupport::GpuTest {
  protected:
    // The context fills the reference in place. It stays null when the slot is empty, which the
    // tests use to show that a shader binds no constants there.
    gpu::Ref<gpu::Buffer> boundConstants(gpu::ShaderStage stage, std::uint32_t slot) {
        gpu::Ref<gpu::Buffer> buffer;
        context->getConstantBuffers(stage, slot, 1, &buffer);
        return buffer;
    }
    // The local reference ends on return, so the raw pointer is for comparison with views the test
    // itself still holds.
    gpu::ShaderResourceView* boundView(gpu::ShaderStage stage, std::uint32_t slot) {
        gpu::Ref<gpu::ShaderResourceView> view;
        context->getShaderResources(stage, slot, 1, &view);
        return view.get();
    }
    gpu::Ref<gpu::SamplerState> boundSampler(gpu::ShaderStage stage, std::uint32_t slot) {
        gpu::Ref<gpu::SamplerState> sampler;
        context->getSamplers(stage, slot, 1, &sampler);
        return sampler;
    }
    // An empty slot records a failure and gives an empty vector, so a null buffer is never read.
    std::vector<float> floatsAt(gpu::ShaderStage stage, std::uint32_t slot) {
        const gpu::Ref<gpu::Buffer> buffer = boundConstants(stage, slot);
        EXPECT_TRUE(buffer);
        return buffer ? readBufferAs<float>(buffer.get()) : std::vector<float>{};
    }
};

// ---- Texture, light detection, edge detection and bloom shaders -----------------------------

// One interface over the four screen-quad classes: each takes matrices and one or two images,
// and two of them the screen size.
using Prepare = std::function<void(gpu::DeviceContext*, const math::Matrix&, const math::Matrix&,
                                   const math::Matrix&,
                                   std::span<gpu::ShaderResourceView* const, 2>, float, float)>;

// One row describes a class by what its prepareDraw is expected to bind; the tests branch on these
// fields and not on the label.
struct QuadShaderKind {
    const char* label;
    int images;                                // how many textures prepareDraw binds
    bool screenSize;                           // pixel b0 holds the screen size
    std::function<Prepare(gpu::Device*)> make; // a shader, owned by the returned call
};

void PrintTo(const QuadShaderKind& k, std::ostream* out) {
    *out << k.label;
}

// The rows hold functions and not shaders, because the table is built before a test has a device.
// A new screen-quad class needs only a row here to run through every QuadShaderTest.
const QuadShaderKind kQuadShaders[] = {
    {"Texture", 1, false,
     [](gpu::Device* device) -> Prepare {
         // std::function requires a callable that can be copied, so the lambda shares ownership of
         // the shader; a unique_ptr capture would not compile. The shader lives as long as the
         // last copy of the returned call.
         std::shared_ptr<TextureShader> s(new TextureShader(device, nullptr));
         return [s](gpu::DeviceContext* c, const math::Matrix& w, const math::Matrix& v,
                    const math::Matrix& p, std::span<gpu::ShaderResourceView* const, 2> t, float,
                    float) { s->prepareDraw(c, w, v, p, t[0]); };
     }},
    {"LightDetection", 1, false,
     [](gpu::Device* device) -> Prepare {
         std::shared_ptr<LightDetectionShader> s(new LightDetectionShader(device, nullptr));
         return [s](gpu::DeviceContext* c, const math::Matrix& w, const math::Matrix& v,
                    const math::Matrix& p, std::span<gpu::ShaderResourceView* const, 2> t, float,
                    float) { s->prepareDraw(c, w, v, p, t[0]); };
     }},
    {"EdgeDetection", 1, true,
     [](gpu::Device* device) -> Prepare {
         std::shared_ptr<EdgeDetectionShader> s(new EdgeDetectionShader(device, nullptr));
         // Takes only the first image, but passes the screen size on, unlike the two rows above.
         return [s](gpu::DeviceContext* c, const math::Matrix& w, const math::Matrix& v,
                    const math::Matrix& p, std::span<gpu::ShaderResourceView* const, 2> t,
                    float width, float height) { s->prepareDraw(c, w, v, p, t[0], width, height); };
     }},
    {"Bloom", 2, true,
     [](gpu::Device* device) -> Prepare {
         std::shared_ptr<BloomShader> s(new BloomShader(device, nullptr));
         // The whole span goes through, since this class binds both images.
         return [s](gpu::DeviceContext* c, const math::Matrix& w, const math::Matrix& v,
                    const math::Matrix& p, std::span<gpu::ShaderResourceView* const, 2> t,
                    float width, float height) { s->prepareDraw(c, w, v, p, t, width, height); };
     }},
};

class QuadShaderTest : public ShaderClassTest,
                       public ::testing::WithParamInterface<QuadShaderKind> {};

// Calls prepareDraw twice with different values throughout and checks only the second set. A
// matrix, image or size kept from the first call would show as a mismatch.
TEST_P(QuadShaderTest, PrepareDrawWritesTransposedMatricesAndBindsItsInputs) {
    const QuadShaderKind& kind = GetParam();
    const Prepare prepare = kind.make(device.get());
    const auto first = solidTexture(255, 0, 0);
    const auto second = solidTexture(0, 255, 0);
    const auto untouched = solidTexture(0, 0, 255);
    // Pixel t1 holds something beforehand; only the bloom shader replaces it.
    gpu::ShaderResourceView* const before[] = {untouched.get()};
    // Starts at slot 1, leaving t0 alone. For the one-image classes this view must still be there
    // at the end, which proves that they do not touch t1.
    context->psSetShaderResources(1, 1, before);

    // A first call that the second must fully replace.
    gpu::ShaderResourceView* const stale[] = {untouched.get(), untouched.get()};
    prepare(context.get(), numbered(500), numbered(600), numbered(700), stale, 1.0f, 1.0f);

    // A real translation keeps its offsets in the last row, entries [3][0] to [3][2]. Transposed,
    // they become floats 3, 7 and 11 of the record, the three read one by one below.
    const math::Matrix world = math::translation(1.0f, 2.0f, 3.0f);
    const math::Matrix view = numbered(100);
    const math::Matrix projection = numbered(200);
    gpu::ShaderResourceView* const images[] = {first.get(), second.get()};
    prepare(context.get(), world, view, projection, images, 1200.0f, 675.0f);

    const std::vector<float> matrices = floatsAt(gpu::ShaderStage::Vertex, 0);
    expectTransposedMatrices(matrices, world, view, projection);
    // A translation arrives in the last column of the stored world matrix.
    EXPECT_EQ(matrices[3], 1.0f);
    EXPECT_EQ(matrices[7], 2.0f);
    EXPECT_EQ(matrices[11], 3.0f);

    EXPECT_EQ(boundView(gpu::ShaderStage::Pixel, 0), first.get());
    EXPECT_EQ(boundView(gpu::ShaderStage::Pixel, 1),
              kind.images == 2 ? second.get() : untouched.get());
    expectSampler(boundSampler(gpu::ShaderStage::Pixel, 0).get(), gpu::TextureAddressMode::Clamp);

    // A class without a screen size must leave pixel b0 empty. The others fill four floats: width,
    // height and two zeros, which bring the buffer up to the 16 bytes that constant buffer sizes
    // are a multiple of.
    const gpu::Ref<gpu::Buffer> pixelConstants = boundConstants(gpu::ShaderStage::Pixel, 0);
    if (kind.screenSize) {
        EXPECT_EQ(floatsAt(gpu::ShaderStage::Pixel, 0),
                  (std::vector<float>{1200.0f, 675.0f, 0.0f, 0.0f}));
    } else {
        EXPECT_FALSE(pixelConstants);
    }
}

// A null image must replace the view already in t0. If the shader skipped null inputs, the earlier
// texture would stay bound and be sampled in its place.
TEST_P(QuadShaderTest, AnEmptyTextureIsBoundAsGiven) {
    const Prepare prepare = GetParam().make(device.get());
    const auto some = solidTexture(9, 9, 9);
    gpu::ShaderResourceView* const before[] = {some.get()};
    context->psSetShaderResources(0, 1, before);
    gpu::ShaderResourceView* const none[] = {nullptr, nullptr};
    // The identity equals its own transpose, so this call shows only that the matrices are still
    // written when there is no image.
    prepare(context.get(), math::identity(), math::identity(), math::identity(), none, 8.0f, 8.0f);
    EXPECT_EQ(boundView(gpu::ShaderStage::Pixel, 0), nullptr);
    expectTransposedMatrices(floatsAt(gpu::ShaderStage::Vertex, 0), math::identity(),
                             math::identity(), math::identity());
}

// The label becomes the last part of each test's name, so labels must be unique and hold nothing
// but letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Classes, QuadShaderTest, ::testing::ValuesIn(kQuadShaders),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- Buffers the device does not make -------------------------------------------------------

// A shader class whose own constant buffer has a size the device refuses (no multiple of 16).
class OddBufferShader final : public BaseShader {
  public:
    // Construction makes no buffer of its own. The refusal is kept for makeBuffer, so that the
    // test can place it inside the exit check.
    explicit OddBufferShader(gpu::Device* device) : BaseShader(device, nullptr) {}
    // 20 bytes is five floats, between the valid sizes 16 and 32. The refused result goes straight
    // to required(), which ends the process, so the assignment to buffer is not reached.
    void makeBuffer() {
        buffer = required(shaderbuffers::createConstantBuffer(device, 20, "OddBufferShader screen"),
                          "OddBufferShader screen");
    }

  protected:
    // No bindings and no programs: nothing but the constant buffer can fail here.
    ShaderInterface bindings() const override { return {}; }
    void loadPrograms(const wchar_t*, const wchar_t*) override {}

  private:
    gpu::Ref<gpu::Buffer> buffer;
};

class RefusedObjectTest : public ShaderClassTest {
  protected:
    // In this style the child process starts the test program afresh and runs just this test,
    // instead of carrying on from a fork. A fork copies only the calling thread, which is
    // unreliable once other threads are running.
    static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Said where it happens, by name, and the load ends there with a box and status 1, as for an
// unusable program file, instead of surfacing later as a draw without a pipeline.
TEST_F(RefusedObjectTest, ABufferTheDeviceRefusesIsNamedAndEndsTheProgram) {
    // Each EXPECT_EXIT runs makeBuffer in its own child process, so the exit does not end the test
    // run and the call can be made twice. The pattern is searched for in the child's error output,
    // and each check looks for one of the two messages.
    OddBufferShader shader(device.get());
    EXPECT_EXIT(shader.makeBuffer(), ::testing::ExitedWithCode(1),
                "OddBufferShader screen: the device did not make this constant buffer of 20 "
                "bytes \\(InvalidArg\\)");
    EXPECT_EXIT(shader.makeBuffer(), ::testing::ExitedWithCode(1),
                "\\[ERROR\\] Could not create OddBufferShader screen");
}

// ---- Manipulation shader --------------------------------------------------------------------

// Light i has distinct values in every field it can send.
LightSource numberedLight(int i) {
    // Light 4, for example, has diffuse (4.1, 4.2, 4.3, 4.4), position (40, 1, -4) and exponent
    // 104, so an entry filled from the wrong light is noticed.
    LightSource light;
    const float f = static_cast<float>(i);
    light.setAmbient(0.01f * f + 0.1f, 0.01f * f + 0.2f, 0.01f * f + 0.3f, 0.9f);
    light.setDiffuse(f + 0.1f, f + 0.2f, f + 0.3f, f + 0.4f);
    light.setDirection(f + 0.5f, -f, 2.0f * f);
    light.setPosition(10.0f * f, 1.0f, -f);
    light.setSpecularExponent(100.0f + f);
    return light;
}

// The order matters: packLights assigns roles by index, and light i carries the values of i.
std::vector<LightSource> numberedLights(int count) {
    std::vector<LightSource> lights;
    for (int i = 0; i < count; ++i) {
        lights.push_back(numberedLight(i));
    }
    return lights;
}

// The expected count is the number of lights less four, held between 0 and 10: 6 gives 2, 17 gives
// 10 and 2 gives 0.
struct LightCase {
    const char* label;
    int lights;
    int pointLights; // entries sent
};

void PrintTo(const LightCase& c, std::ostream* out) {
    *out << c.label;
}

// packLights is static and works on plain data, so these tests need no device.
class LightPackingTest : public ::testing::TestWithParam<LightCase> {};

TEST_P(LightPackingTest, SendsAmbientThreeDirectionalAndAtMostTenPointLights) {
    const LightCase& c = GetParam();
    const std::vector<LightSource> lights = numberedLights(c.lights);
    const LightBufferData data = ManipulationShader::packLights(lights);

    // Stands in for each light the list lacks. With two lights, directional entries 1 and 2 are
    // compared with it, as lights 2 and 3 do not exist.
    const LightSource none{};
    const auto light = [&](int i) -> const LightSource& {
        return i < c.lights ? lights[static_cast<std::size_t>(i)] : none;
    };
    EXPECT_EQ(data.ambient, (math::Float3{light(0).getAmbient().x, light(0).getAmbient().y,
                                          light(0).getAmbient().z}));
    // The count is stored as a float, so the expected value is converted before comparing.
    EXPECT_EQ(data.pointLightCount, static_cast<float>(c.pointLights));
    for (int i = 0; i < 3; ++i) {
        // Light 0 is the ambient one, so directional entry i comes from light i + 1.
        EXPECT_EQ(data.directionalLights[i].diffuse, light(i + 1).getDiffuse()) << i;
        EXPECT_EQ(data.directionalLights[i].direction, light(i + 1).getDirection()) << i;
        EXPECT_EQ(data.directionalLights[i].padding, 0.0f) << i;
    }
    // Walks all the slots, not just the filled ones. With six lights, entries 0 and 1 are lights 4
    // and 5 and the rest must be zero; with 17, the last entry is light 13 and lights 14 to 16 are
    // dropped.
    for (int j = 0; j < kMaxPointLights; ++j) {
        const PointLightData& entry = data.pointLights[j];
        if (j < c.pointLights) {
            EXPECT_EQ(entry.diffuse, lights[j + 4].getDiffuse()) << j;
            EXPECT_EQ(entry.position, lights[j + 4].getPosition()) << j;
            EXPECT_EQ(entry.specularExponent, lights[j + 4].getSpecularExponent()) << j;
        } else {
            const PointLightData zero{};
            // Comparing bytes covers padding fields too, so nothing left over can reach the buffer
            // in an unused entry.
            EXPECT_EQ(std::memcmp(&entry, &zero, sizeof entry), 0) << "entry " << j;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, LightPackingTest,
    ::testing::Values(LightCase{"FourLightsNoPointLight", 4, 0},
                      LightCase{"TheDemosSixLights", 6, 2},
                      LightCase{"FourteenLightsFillAllTen", 14, 10},
                      LightCase{"LightsBeyondTheFourteenthAreIgnored", 17, 10},
                      // Fewer than four: the missing ones read as unset (all-zero) lights.
                      LightCase{"TwoLightsLeaveTheRestZero", 2, 0}),
    [](const auto& info) { return std::string(info.param.label); });

// Adds the shader and a front-culling state to the device that the base fixture sets up, so the
// base SetUp has to run first. TearDown goes the other way and drops the shader before the base
// cleans up.
class ManipulationShaderTest : public ShaderClassTest {
  protected:
    void SetUp() override {
        ShaderClassTest::SetUp();
        shader.reset(new ManipulationShader(device.get(), nullptr));
        ASSERT_EQ(
            device->createRasterizerState(
                {.cullMode = gpu::CullMode::Front, .frontCounterClockwise = true}, &cullFront),
            gpu::Result::Ok);
    }
    void TearDown() override {
        shader.reset();
        ShaderClassTest::TearDown();
    }

    std::unique_ptr<ManipulationShader> shader;
    gpu::Ref<gpu::RasterizerState> cullFront;
};

// Follows one underside draw from prepareDraw to bindAndDraw. The target and the mesh are bound
// first because the test ends with a real draw, which needs both.
TEST_F(ManipulationShaderTest, PrepareDrawFillsAndBindsEveryStageThenSetsStateAndPatches) {
    const auto height = solidTexture(200, 200, 200);
    const auto noise = solidTexture(128, 128, 128);
    const auto surface = solidTexture(10, 120, 30);
    gpu::ShaderResourceView* const textures[] = {height.get(), noise.get(), surface.get()};
    const std::vector<LightSource> lights = numberedLights(6);
    const testsupport::RenderTarget target = createTarget(8, 8);
    const float clear[4] = {0, 0, 0, 1};
    bindAndClear(target, clear);
    const testsupport::MeshBuffers plane =
        testsupport::createMesh(device.get(), PlaneMesh::generate(3).data);
    testsupport::bindMesh(context.get(), plane);

    const math::Matrix world = math::translation(100.0f, 0.0f, 125.0f);
    // The factor -2 goes with the front-culling state, as for an island's underside. Three
    // different textures are passed so that a swap between height, noise and surface shows in the
    // view checks.
    shader->prepareDraw(context.get(), world, numbered(10), numbered(20), textures, lights,
                        cullFront.get(), -2);

    // Matrices at vertex and domain b0, one buffer; the timer at domain b1; lights at pixel b0.
    const gpu::Ref<gpu::Buffer> matrices = boundConstants(gpu::ShaderStage::Vertex, 0);
    // The same buffer object must be at both stages, so one write serves both and they cannot see
    // different matrices.
    EXPECT_EQ(boundConstants(gpu::ShaderStage::Domain, 0), matrices);
    const std::vector<float> record = floatsAt(gpu::ShaderStage::Vertex, 0);
    expectTransposedMatrices(record, world, numbered(10), numbered(20));
    EXPECT_EQ(record[3], 100.0f);
    EXPECT_EQ(record[11], 125.0f);

    // Float 0 is the time and float 1 the draw factor; two zeros fill the record to 16 bytes. The
    // time depends on when the call runs, so only its sign is checked.
    const std::vector<float> timer = floatsAt(gpu::ShaderStage::Domain, 1);
    ASSERT_EQ(timer.size(), 4u);
    EXPECT_GE(timer[0], 0.0f);
    EXPECT_EQ(timer[1], -2.0f);
    EXPECT_EQ(timer[2], 0.0f);
    EXPECT_EQ(timer[3], 0.0f);

    const gpu::Ref<gpu::Buffer> lightBuffer = boundConstants(gpu::ShaderStage::Pixel, 0);
    ASSERT_TRUE(lightBuffer);
    const std::vector<std::uint8_t> lightBytes = readBuffer(lightBuffer.get());
    // LightPackingTest checks how lights map to entries; here it is enough that the buffer holds
    // exactly the bytes packLights returns, at exactly that size.
    const LightBufferData expected = ManipulationShader::packLights(lights);
    ASSERT_EQ(lightBytes.size(), sizeof expected);
    EXPECT_EQ(std::memcmp(lightBytes.data(), &expected, sizeof expected), 0);

    EXPECT_EQ(boundView(gpu::ShaderStage::Domain, 0), height.get());
    EXPECT_EQ(boundView(gpu::ShaderStage::Domain, 1), noise.get());
    EXPECT_EQ(boundView(gpu::ShaderStage::Pixel, 0), surface.get());
    const gpu::Ref<gpu::SamplerState> sampler = boundSampler(gpu::ShaderStage::Domain, 0);
    EXPECT_EQ(boundSampler(gpu::ShaderStage::Pixel, 0), sampler);
    expectSampler(sampler.get(), gpu::TextureAddressMode::Wrap);

    gpu::Ref<gpu::RasterizerState> state;
    context->rsGetState(&state);
    EXPECT_EQ(state.get(), cullFront.get());
    // Starts as Undefined, so the check passes only if the context reports patches of three
    // control points, the input the hull stage needs.
    gpu::Topology topology = gpu::Topology::Undefined;
    context->iaGetPrimitiveTopology(&topology);
    EXPECT_EQ(topology, gpu::Topology::PatchList3);

    // Its draw binds hull and domain.
    shader->bindAndDraw(context.get(), plane.indexCount);
    gpu::Ref<gpu::HullShader> hull;
    gpu::Ref<gpu::DomainShader> domain;
    context->hsGetShader(&hull);
    context->dsGetShader(&domain);
    EXPECT_TRUE(hull);
    EXPECT_TRUE(domain);
}

TEST_F(ManipulationShaderTest, TimeGrowsFromCallToCallAndTheDrawFactorArrivesAsAFloat) {
    const auto texture = solidTexture(128, 128, 128);
    gpu::ShaderResourceView* const textures[] = {texture.get(), texture.get(), texture.get()};
    const std::vector<LightSource> lights = numberedLights(6);
    float times[2] = {};
    const int factors[2] = {-2, 1};
    // Only prepareDraw runs, without a target or a mesh. The timer is read back inside the loop
    // because the next call puts new values in domain b1.
    for (int call = 0; call < 2; ++call) {
        shader->prepareDraw(context.get(), math::identity(), math::identity(), math::identity(),
                            textures, lights, cullFront.get(), factors[call]);
        const std::vector<float> timer = floatsAt(gpu::ShaderStage::Domain, 1);
        ASSERT_EQ(timer.size(), 4u);
        times[call] = timer[0];
        EXPECT_EQ(timer[1], static_cast<float>(factors[call]));
    }
    // An underside and a top drawn back to back: nearly equal times, the second larger.
    EXPECT_GT(times[1], times[0]);
    // The upper bound catches a clock that jumps between the two calls, which would displace an
    // island's underside and top by different times.
    EXPECT_LT(times[1] - times[0], 1.0f);
}

} // namespace
