// Renders with the compiled programs through the GPU layer, offscreen on the software adapter,
// and reads the pixels back: the terrain's shape, winding, rim and lighting, and what each
// post-processing pass makes of a known input image.
//
// Sections: helpers (maths, meshes, device fixture), terrain, post-processing.

#include "app/ShaderBuffers.h"
#include "framework/OrthoMesh.h"
#include "framework/PlaneMesh.h"
#include "platform/gpu/Context.h"
#include "platform/gpu/Device.h"
#include "support/GpuTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// ---- Helpers --------------------------------------------------------------------------------

// The real maths and records: what the framework and the shader classes use.
using math::identity;
using math::lookAt;
using math::Matrix;
using math::orthographic;
using math::perspective;

// The scene's far plane as the build gives it to the programs: the scene image stores view depth
// over it.
constexpr float kFarPlane = ISLES_FAR_PLANE;

MatrixBufferData transposed(const Matrix& world, const Matrix& view, const Matrix& projection) {
    return shaderbuffers::transposedMatrices(world, view, projection);
}

// A framework mesh's triangles as a plain vertex list: the tests draw without indices.
std::vector<MeshVertex> triangles(const MeshGeneration& mesh) {
    EXPECT_TRUE(mesh.ok()) << mesh.error;
    std::vector<MeshVertex> out;
    for (std::uint32_t index : mesh.data.indices) {
        out.push_back(mesh.data.vertices[index]);
    }
    return out;
}

// The islands' plane mesh: resolution 100, cells of one unit.
std::vector<MeshVertex> planeVertices() {
    return triangles(PlaneMesh::generate(100));
}

// A screen quad of width x height pixels around the centre, texture (0, 0) at the top left.
std::vector<MeshVertex> quadVertices(float width, float height) {
    return triangles(OrthoMesh::generate(static_cast<std::int32_t>(width),
                                         static_cast<std::int32_t>(height), 0, 0));
}

const std::string kRunDir = ISLES_RUN_DIR;
const std::string kVariantDir = ISLES_SHADER_VARIANT_DIR;

constexpr std::array<float, 4> kBackground = {0.2f, 0.2f, 0.3f, 1.0f};

bool isBackground(const std::array<float, 4>& pixel) {
    return std::abs(pixel[0] - kBackground[0]) < 1e-3f &&
           std::abs(pixel[1] - kBackground[1]) < 1e-3f &&
           std::abs(pixel[2] - kBackground[2]) < 1e-3f;
}

// The shared device fixture with an RGBA32F colour target with depth, and loaders.
class ShaderRender : public testsupport::GpuTest {
  protected:
    // A compiled program from the run directory, or from `directory`.
    template <typename T>
    gpu::Ref<T> program(const std::string& file, const std::string& directory = kRunDir) {
        const auto code = testsupport::readBinary(directory + "/" + file);
        if constexpr (std::is_same_v<T, gpu::VertexShader>) {
            vertexCode_ = code;
        }
        return createProgram<T>(code, file);
    }

    // The mesh input layout for the last vertex program loaded.
    gpu::Ref<gpu::InputLayout> meshLayout() {
        const gpu::InputElementDesc elements[3] = {
            {"POSITION", 0, gpu::Format::R32G32B32_FLOAT, 0, 0},
            {"TEXCOORD", 0, gpu::Format::R32G32_FLOAT, 0, gpu::kAppendAlignedElement},
            {"NORMAL", 0, gpu::Format::R32G32B32_FLOAT, 0, gpu::kAppendAlignedElement}};
        gpu::Ref<gpu::InputLayout> layout;
        EXPECT_EQ(
            device->createInputLayout(elements, 3, vertexCode_.data(), vertexCode_.size(), &layout),
            gpu::Result::Ok);
        return layout;
    }

    gpu::Ref<gpu::Buffer> vertexBuffer(const std::vector<MeshVertex>& vertices) {
        gpu::BufferDesc desc;
        desc.byteWidth = static_cast<std::uint32_t>(vertices.size() * sizeof(MeshVertex));
        desc.usage = gpu::Usage::Immutable;
        desc.bindFlags = gpu::BindFlag::VertexBuffer;
        gpu::SubresourceData data;
        data.sysMem = vertices.data();
        gpu::Ref<gpu::Buffer> buffer;
        EXPECT_EQ(device->createBuffer(desc, &data, &buffer), gpu::Result::Ok);
        return buffer;
    }

    template <typename Record>
    gpu::Ref<gpu::Buffer> constants(const Record& record) {
        gpu::BufferDesc desc;
        desc.byteWidth = sizeof(Record);
        desc.usage = gpu::Usage::Dynamic;
        desc.bindFlags = gpu::BindFlag::ConstantBuffer;
        desc.cpuAccessFlags = gpu::CpuAccess::Write;
        gpu::Ref<gpu::Buffer> buffer;
        EXPECT_EQ(device->createBuffer(desc, nullptr, &buffer), gpu::Result::Ok);
        gpu::MappedSubresource mapped;
        EXPECT_EQ(context->map(buffer.get(), 0, gpu::Map::WriteDiscard, 0, &mapped),
                  gpu::Result::Ok);
        std::memcpy(mapped.data, &record, sizeof(Record));
        context->unmap(buffer.get(), 0);
        return buffer;
    }

    // A sampled texture from RGBA pixels, row 0 at the top.
    template <typename Pixel>
    gpu::Ref<gpu::ShaderResourceView> texture(std::uint32_t width, std::uint32_t height,
                                              gpu::Format format,
                                              const std::vector<Pixel>& pixels) {
        gpu::Texture2DDesc desc;
        desc.width = width;
        desc.height = height;
        desc.format = format;
        desc.usage = gpu::Usage::Immutable;
        desc.bindFlags = gpu::BindFlag::ShaderResource;
        gpu::SubresourceData data;
        data.sysMem = pixels.data();
        data.sysMemPitch = static_cast<std::uint32_t>(width * sizeof(Pixel));
        gpu::Ref<gpu::Texture2D> texture;
        EXPECT_EQ(device->createTexture2D(desc, &data, &texture), gpu::Result::Ok);
        gpu::Ref<gpu::ShaderResourceView> view;
        EXPECT_EQ(device->createShaderResourceView(texture.get(), nullptr, &view), gpu::Result::Ok);
        return view;
    }

    gpu::Ref<gpu::SamplerState> sampler(gpu::TextureAddressMode address) {
        gpu::SamplerDesc desc;
        desc.filter = gpu::Filter::Anisotropic;
        desc.addressU = desc.addressV = desc.addressW = address;
        desc.comparisonFunc = gpu::ComparisonFunc::Always;
        desc.minLod = 0.0f;
        gpu::Ref<gpu::SamplerState> state;
        EXPECT_EQ(device->createSamplerState(desc, &state), gpu::Result::Ok);
        return state;
    }

    gpu::Ref<gpu::RasterizerState> rasterizer(gpu::CullMode cull) {
        gpu::RasterizerDesc desc;
        desc.cullMode = cull;
        desc.frontCounterClockwise = true;
        gpu::Ref<gpu::RasterizerState> state;
        EXPECT_EQ(device->createRasterizerState(desc, &state), gpu::Result::Ok);
        return state;
    }

    // Binds a fresh RGBA32F target (and depth) of the given size, cleared to the background.
    void bindTarget(std::uint32_t width, std::uint32_t height) {
        target_ = createTarget(width, height, gpu::Format::R32G32B32A32_FLOAT);
        testsupport::GpuTest::bindTarget(target_);
        context->clearRenderTargetView(target_.rtv.get(), kBackground.data());
        context->clearDepthStencilView(target_.dsv.get(), gpu::ClearFlag::Depth, 1.0f, 0);
    }

    gpu::TextureReadback readTarget() { return read(target_.color); }

    void drawVertices(gpu::Buffer* vertices, std::uint32_t count, gpu::Topology topology) {
        const std::uint32_t stride = sizeof(MeshVertex), offset = 0;
        gpu::Buffer* buffers[1] = {vertices};
        context->iaSetVertexBuffers(0, 1, buffers, &stride, &offset);
        context->iaSetPrimitiveTopology(topology);
        context->draw(count, 0);
    }

    std::vector<std::uint8_t> vertexCode_;
    testsupport::RenderTarget target_;
};

// ---- Terrain --------------------------------------------------------------------------------

struct Light {
    float ambient = 0.0f;
    float diffuse = 0.0f;                         // strength of a white directional light
    math::Float3 direction = {0.0f, -1.0f, 0.0f}; // the way it shines, not normalised
    bool pointAbove = false; // a white point light 12 units above the island's centre
};

class TerrainRender : public ShaderRender {
  protected:
    static constexpr std::uint32_t kSize = 96;
    static constexpr float kCentre = 49.5f;
    // The terrain's height scale: how high the top rises where the height field is 1.
    static constexpr float kPeak = 7.5f;
    // The island is where the height field exceeds this; heights are measured from it.
    static constexpr float kCoastLevel = 0.1f;

    // The fixture's height field at texture coordinates (u, v): a dome, 1 in the middle, 0 from
    // the inscribed circle outwards.
    static float dome(float u, float v) {
        const float du = u - 0.5f, dv = v - 0.5f;
        return std::max(0.0f, 1.0f - 4.0f * (du * du + dv * dv));
    }
    // Height of the top above the plane at world (x, z) of an island at the origin (the plane's
    // texture coordinates are a hundredth of its world coordinates): zero at the coast.
    static float topHeight(float x, float z) {
        return kPeak * std::max(0.0f, dome(x / 100.0f, z / 100.0f) - kCoastLevel) /
               (1.0f - kCoastLevel);
    }
    // The coast of that dome lies on a circle of this radius (world units) around (50, 50).
    static float coastRadius() { return 100.0f * std::sqrt((1.0f - kCoastLevel) / 4.0f); }

    void SetUp() override {
#ifdef __SANITIZE_ADDRESS__
        // Under the sanitizer the software driver's tessellated draws crawl (four of them did
        // not finish in four minutes, waiting in the driver); the default build runs these.
        GTEST_SKIP() << "tessellated draws are too slow under AddressSanitizer";
#endif
        ShaderRender::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        vertexShader_ = program<gpu::VertexShader>("manipulation_vs.cso");
        layout_ = meshLayout();
        hullShader_ = program<gpu::HullShader>("manipulation_hs.cso");
        domainShader_ = program<gpu::DomainShader>("manipulation_ds.cso");
        pixelShader_ = program<gpu::PixelShader>("manipulation_ps.cso");
        plane_ = vertexBuffer(planeVertices());
        // Height field: the dome. Noise at one half adds no relief; a mid-grey surface.
        constexpr std::uint32_t kField = 64;
        std::vector<std::array<std::uint8_t, 4>> field(kField * kField);
        for (std::uint32_t y = 0; y < kField; ++y) {
            for (std::uint32_t x = 0; x < kField; ++x) {
                const float height = dome((x + 0.5f) / kField, (y + 0.5f) / kField);
                const auto level = static_cast<std::uint8_t>(std::lround(height * 255.0f));
                field[y * kField + x] = {level, level, level, 255};
            }
        }
        heightField_ = texture(kField, kField, gpu::Format::R8G8B8A8_UNORM, field);
        noise_ = texture(4, 4, gpu::Format::R8G8B8A8_UNORM,
                         std::vector<std::array<std::uint8_t, 4>>(16, {128, 128, 128, 255}));
        surface_ = texture(4, 4, gpu::Format::R8G8B8A8_UNORM,
                           std::vector<std::array<std::uint8_t, 4>>(16, {128, 128, 128, 255}));
        wrap_ = sampler(gpu::TextureAddressMode::Wrap);
        cullBack_ = rasterizer(gpu::CullMode::Back);
        cullFront_ = rasterizer(gpu::CullMode::Front);
    }

    // Draws one surface of an island at the origin: 1 the top, -2 the underside.
    void drawSurface(float drawFactor, const Matrix& view, const Matrix& projection,
                     const Light& light = {.ambient = 0.1f, .diffuse = 1.0f}) {
        LightBufferData lights = {};
        lights.ambient = {light.ambient, light.ambient, light.ambient};
        lights.directionalLights[0].diffuse = {light.diffuse, light.diffuse, light.diffuse,
                                               light.diffuse};
        lights.directionalLights[0].direction = light.direction;
        if (light.pointAbove) {
            lights.pointLightCount = 1;
            lights.pointLights[0].diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
            lights.pointLights[0].position = {kCentre, 12.0f, kCentre};
            lights.pointLights[0].specularExponent = 1.0f;
        }
        auto matrices = constants(transposed(identity(), view, projection));
        auto timer = constants(TimerBufferData{0.0f, drawFactor, {0, 0}});
        auto lightBuffer = constants(lights);

        gpu::Buffer* domainBuffers[2] = {matrices.get(), timer.get()};
        gpu::Buffer* vertexBuffers[1] = {matrices.get()};
        gpu::Buffer* pixelBuffers[1] = {lightBuffer.get()};
        gpu::ShaderResourceView* domainViews[2] = {heightField_.get(), noise_.get()};
        gpu::ShaderResourceView* pixelViews[1] = {surface_.get()};
        gpu::SamplerState* samplers[1] = {wrap_.get()};
        context->vsSetConstantBuffers(0, 1, vertexBuffers);
        context->dsSetConstantBuffers(0, 2, domainBuffers);
        context->dsSetShaderResources(0, 2, domainViews);
        context->dsSetSamplers(0, 1, samplers);
        context->psSetConstantBuffers(0, 1, pixelBuffers);
        context->psSetShaderResources(0, 1, pixelViews);
        context->psSetSamplers(0, 1, samplers);
        context->rsSetState(drawFactor < 0 ? cullFront_.get() : cullBack_.get());
        context->iaSetInputLayout(layout_.get());
        context->vsSetShader(vertexShader_.get());
        context->hsSetShader(hullShader_.get());
        context->dsSetShader(domainShader_.get());
        context->psSetShader(pixelShader_.get());
        drawVertices(plane_.get(), 99 * 99 * 6, gpu::Topology::PatchList3);
    }

    static Matrix fromAbove() {
        return lookAt({kCentre, 60, kCentre}, {kCentre, 0, kCentre}, {0, 0, 1});
    }
    static Matrix fromBelow() {
        return lookAt({kCentre, -60, kCentre}, {kCentre, 0, kCentre}, {0, 0, 1});
    }
    static Matrix lens() {
        return perspective(1.2f, 1.0f, 0.1f, kFarPlane);
    }

    gpu::Ref<gpu::VertexShader> vertexShader_;
    gpu::Ref<gpu::InputLayout> layout_;
    gpu::Ref<gpu::HullShader> hullShader_;
    gpu::Ref<gpu::DomainShader> domainShader_;
    gpu::Ref<gpu::PixelShader> pixelShader_;
    gpu::Ref<gpu::Buffer> plane_;
    gpu::Ref<gpu::ShaderResourceView> heightField_, noise_, surface_;
    gpu::Ref<gpu::SamplerState> wrap_;
    gpu::Ref<gpu::RasterizerState> cullBack_, cullFront_;
};

// Each surface shows only from its own side: the hull keeps the patches' winding, so the top
// is front-facing from above and the underside (front faces culled) from below.
TEST_F(TerrainRender, EachSurfaceShowsFromItsOwnSideOnly) {
    struct Case {
        const char* what;
        float drawFactor;
        bool above;
        bool visible;
    };
    const Case cases[] = {{"top from above", 1, true, true},
                          {"top from below", 1, false, false},
                          {"underside from above", -2, true, false},
                          {"underside from below", -2, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bindTarget(kSize, kSize);
        drawSurface(c.drawFactor, c.above ? fromAbove() : fromBelow(), lens());
        const auto pixels = readTarget();
        EXPECT_EQ(!isBackground(pixels.pixel(kSize / 2, kSize / 2)), c.visible);
    }
}

// From above, the top is the dome measured from the coast level: inside the coastline every
// pixel is covered (no cracks between patches) and lies at the field's height, which rises
// towards the centre and comes down to the plane at the coast; beyond the coastline (the view's
// corners) the plane is not drawn.
TEST_F(TerrainRender, TopRisesTowardsTheCentreWithoutCracks) {
    bindTarget(kSize, kSize);
    drawSurface(1, fromAbove(), lens());
    const auto pixels = readTarget();
    const float centreDepth = pixels.pixel(kSize / 2, kSize / 2)[3] * kFarPlane;
    EXPECT_NEAR(centreDepth, 60.0f - kPeak, 0.5f);

    // lens(): one unit of normalised device coordinates spans tan(0.6) units per unit of depth.
    const float spread = std::tan(0.6f);
    // Pixels within this distance of the coast, either side, are not judged.
    constexpr float kCoastMargin = 1.5f;
    int inside = 0, holes = 0, offSurface = 0, beyond = 0, drawnBeyond = 0;
    float worst = 0.0f;
    for (std::uint32_t y = 0; y < kSize; ++y) {
        for (std::uint32_t x = 0; x < kSize; ++x) {
            // Screen right is world +x, screen up world +z.
            const float nx = (x + 0.5f) * 2.0f / kSize - 1.0f;
            const float nz = 1.0f - (y + 0.5f) * 2.0f / kSize;
            // Where the pixel's ray meets the plane, as a distance from the dome's centre.
            const float ground = std::hypot(kCentre + 60.0f * spread * nx - 50.0f,
                                            kCentre + 60.0f * spread * nz - 50.0f);
            const auto& pixel = pixels.pixel(x, y);
            if (ground > coastRadius() + kCoastMargin) {
                ++beyond;
                drawnBeyond += isBackground(pixel) ? 0 : 1;
            } else if (ground < coastRadius() - kCoastMargin) {
                ++inside;
                if (isBackground(pixel)) {
                    ++holes;
                    continue;
                }
                const float depth = pixel[3] * kFarPlane;
                const float expected =
                    topHeight(kCentre + depth * spread * nx, kCentre + depth * spread * nz);
                const float error = std::abs(60.0f - depth - expected);
                offSurface += error > 0.2f ? 1 : 0;
                worst = std::max(worst, error);
            }
        }
    }
    ASSERT_GT(inside, static_cast<int>(kSize * kSize / 2));
    ASSERT_GT(beyond, 0);
    EXPECT_EQ(holes, 0);
    EXPECT_EQ(offSurface, 0) << "worst height error " << worst;
    EXPECT_EQ(drawnBeyond, 0);
}

// Rough relief seen at a slant: wherever two patches split their shared edge differently, the
// surface opens and the background shows through. The adaptive hull, and one that gives
// neighbouring edges unrelated factors, must both leave the lower half of the view (all
// island) covered.
TEST_F(TerrainRender, SharedEdgesNeverCrack) {
    std::vector<std::array<std::uint8_t, 4>> rough(64 * 64);
    std::uint32_t seed = 12345;
    for (auto& texel : rough) {
        seed = seed * 1664525u + 1013904223u;
        const auto value = static_cast<std::uint8_t>(seed >> 24);
        texel = {value, value, value, 255};
    }
    noise_ = texture(64, 64, gpu::Format::R8G8B8A8_UNORM, rough);
    const Matrix slant = lookAt({kCentre, 30, 0}, {kCentre, 0, 50}, {0, 1, 0});
    const std::pair<std::string, std::string> hulls[] = {
        {kRunDir, "manipulation_hs.cso"}, {kVariantDir, "manipulation_scrambled_hs.cso"}};
    for (const auto& [directory, hull] : hulls) {
        SCOPED_TRACE(hull);
        hullShader_ = program<gpu::HullShader>(hull, directory);
        bindTarget(kSize, kSize);
        drawSurface(1, slant, lens());
        const auto pixels = readTarget();
        int holes = 0;
        for (std::uint32_t y = kSize / 2; y < kSize; ++y) {
            for (std::uint32_t x = 0; x < kSize; ++x) {
                holes += isBackground(pixels.pixel(x, y)) ? 1 : 0;
            }
        }
        EXPECT_EQ(holes, 0);
    }
}

// Close to the eye the adaptive hull is at least as fine as constant factor 4. Its blocks of
// 8x8 cells at factor 32 make as many triangles as 64 cells at factor 4, so where the far plane
// leaves only terrain near the eye (under 18 units deep), level with the island's rim through a
// wide lens, it draws at least as many; sized by on-screen length alone it drew half.
TEST_F(TerrainRender, NearTheEyeTrianglesAreAtLeastAsFineAsConstantFactor4) {
    const Matrix level = lookAt({kCentre, 4, -8}, {kCentre, 4, 0}, {0, 1, 0});
    const Matrix wideShortLens = perspective(1.6f, 1.0f, 0.1f, 18.0f);
    const std::pair<std::string, std::string> hulls[] = {
        {kRunDir, "manipulation_hs.cso"}, {kVariantDir, "manipulation_const4_hs.cso"}};
    std::uint64_t triangles[2] = {};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(hulls[i].second);
        hullShader_ = program<gpu::HullShader>(hulls[i].second, hulls[i].first);
        gpu::Ref<gpu::Query> statistics;
        ASSERT_EQ(device->createQuery({.query = gpu::QueryType::PipelineStatistics}, &statistics),
                  gpu::Result::Ok);
        bindTarget(kSize, kSize);
        context->begin(statistics.get());
        drawSurface(1, level, wideShortLens);
        context->end(statistics.get());
        context->flush();
        gpu::QueryDataPipelineStatistics data;
        ASSERT_EQ(waitForData(statistics.get(), &data, sizeof(data)), gpu::Result::Ok);
        triangles[i] = data.cPrimitives; // those left in view after clipping
        const auto pixels = readTarget();
        int island = 0;
        for (std::uint32_t y = 0; y < kSize; ++y) {
            for (std::uint32_t x = 0; x < kSize; ++x) {
                island += isBackground(pixels.pixel(x, y)) ? 0 : 1;
            }
        }
        EXPECT_GT(island, int(kSize * kSize / 10)) << "the rim is in view";
    }
    EXPECT_GE(triangles[0], triangles[1]) << "adaptive hull's triangles against factor 4's";
}

// Seen side-on through an orthographic lens, the underside hangs twice as deep as the top
// rises, and the two meet: every column of the island is one unbroken run of pixels.
TEST_F(TerrainRender, UndersideHangsTwiceAsDeepAndMeetsTheTopAtTheRim) {
    constexpr float kViewHeight = 40.0f; // world units over kSize pixels
    const Matrix side = lookAt({-60, 0, kCentre}, {kCentre, 0, kCentre}, {0, 1, 0});
    const Matrix lensSide = orthographic(120.0f, kViewHeight, 0.1f, 300.0f);
    bindTarget(kSize, kSize);
    drawSurface(1, side, lensSide);
    drawSurface(-2, side, lensSide);
    const auto pixels = readTarget();

    const float unitsPerRow = kViewHeight / kSize;
    int top = -1, bottom = -1;
    for (std::uint32_t y = 0; y < kSize; ++y) {
        if (!isBackground(pixels.pixel(kSize / 2, y))) {
            top = top < 0 ? static_cast<int>(y) : top;
            bottom = static_cast<int>(y);
        }
    }
    ASSERT_GE(top, 0);
    const float rise = (kSize / 2.0f - top) * unitsPerRow;
    const float depth = (bottom + 1 - kSize / 2.0f) * unitsPerRow;
    EXPECT_NEAR(rise, kPeak, 2 * unitsPerRow);
    EXPECT_NEAR(depth, 2.0f * kPeak, 2 * unitsPerRow);

    for (std::uint32_t x = 0; x < kSize; ++x) {
        int runs = 0;
        bool inside = false;
        for (std::uint32_t y = 0; y < kSize; ++y) {
            const bool island = !isBackground(pixels.pixel(x, y));
            runs += island && !inside ? 1 : 0;
            inside = island;
        }
        EXPECT_LE(runs, 1) << "column " << x;
    }
}

// The highest the top can reach: a field at its maximum with the noise at its maximum lifts the
// plateau to kPeak plus half of each relief scale (1.6 and 0.6). With the gentle bob (0.35,
// zero at time 0 for an island at the origin) that stays under the demo's point lights at 10
// units and their marker spheres (radius 0.5). Seen side-on in a window from 8.4 to 10 units
// up, the undisplaced plane lies far below the view: only a culling bound that covers the full
// displacement keeps the patches whose rim slopes show there.
TEST_F(TerrainRender, HighestTopStaysUnderTheLightsAndInsideTheCullingBound) {
    const std::vector<std::array<std::uint8_t, 4>> full(16, {255, 255, 255, 255});
    heightField_ = texture(4, 4, gpu::Format::R8G8B8A8_UNORM, full);
    noise_ = texture(4, 4, gpu::Format::R8G8B8A8_UNORM, full);
    constexpr float kLow = 8.4f, kHigh = 10.0f;
    const float middle = (kLow + kHigh) / 2.0f;
    const Matrix side = lookAt({-60, middle, kCentre}, {kCentre, middle, kCentre}, {0, 1, 0});
    bindTarget(kSize, kSize);
    drawSurface(1, side, orthographic(120.0f, kHigh - kLow, 0.1f, 300.0f));
    const auto pixels = readTarget();

    const float unitsPerRow = (kHigh - kLow) / kSize;
    int highestRow = -1;
    for (std::uint32_t y = 0; y < kSize && highestRow < 0; ++y) {
        for (std::uint32_t x = 0; x < kSize; ++x) {
            if (!isBackground(pixels.pixel(x, y))) {
                highestRow = static_cast<int>(y);
                break;
            }
        }
    }
    ASSERT_GE(highestRow, 0) << "the raised rim was culled or never drawn";
    const float highest = kHigh - (highestRow + 0.5f) * unitsPerRow;
    EXPECT_NEAR(highest, kPeak + 0.5f * 1.6f + 0.5f * 0.6f, 2 * unitsPerRow);
    EXPECT_LT(highest + 0.35f, 10.0f - 0.5f);
}

// Lighting: the ambient colour adds, directional lights count whatever their length and light
// the flank that faces them (the normals follow the displaced surface), and a point light
// brightens what lies under it more than what lies farther away.
TEST_F(TerrainRender, LightsAddUpAsDescribed) {
    struct Samples {
        float centre, westFlank, eastFlank;
    };
    auto render = [&](const Light& light) {
        bindTarget(kSize, kSize);
        drawSurface(1, fromAbove(), lens(), light);
        const auto pixels = readTarget();
        // Screen right is world +x (east) from above with this camera.
        return Samples{pixels.pixel(kSize / 2, kSize / 2)[0], pixels.pixel(kSize / 8, kSize / 2)[0],
                       pixels.pixel(7 * kSize / 8, kSize / 2)[0]};
    };
    const float grey = 128.0f / 255.0f;
    const auto dark = render({});
    const auto ambient = render({.ambient = 0.25f});
    const auto sun = render({.diffuse = 0.5f});
    const auto longSun = render({.diffuse = 0.5f, .direction = {0.0f, -5.0f, 0.0f}});
    const auto westward = render({.diffuse = 0.5f, .direction = {-1.0f, -1.0f, 0.0f}});
    const auto point = render({.pointAbove = true});

    EXPECT_NEAR(dark.centre, 0.0f, 1e-3f);
    EXPECT_NEAR(ambient.centre, 0.25f * grey, 0.01f);
    EXPECT_NEAR(ambient.westFlank, 0.25f * grey, 0.01f);
    // The dome's top faces straight up at the centre.
    EXPECT_NEAR(sun.centre, 0.5f * grey, 0.02f);
    EXPECT_NEAR(longSun.centre, sun.centre, 1e-3f);
    // Shining towards the west, the light falls on the east flank.
    EXPECT_GT(westward.eastFlank, westward.westFlank + 0.025f);
    EXPECT_GT(point.centre, 0.1f);
    EXPECT_GT(point.centre, 2.0f * point.westFlank);
}

// ---- Post-processing ------------------------------------------------------------------------

class PostRender : public ShaderRender {
  protected:
    static constexpr std::uint32_t kWidth = 160, kHeight = 120;

    void SetUp() override {
        ShaderRender::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        vertexShader_ = program<gpu::VertexShader>("text_vs.cso");
        layout_ = meshLayout();
        quad_ = vertexBuffer(quadVertices(kWidth, kHeight));
        clamp_ = sampler(gpu::TextureAddressMode::Clamp);
        // The islands' back-culling state, which the frame leaves bound for the passes.
        cullBack_ = rasterizer(gpu::CullMode::Back);
    }

    // An RGBA32F image, `colour(x, y)` per pixel.
    template <typename F>
    gpu::Ref<gpu::ShaderResourceView> image(F colour) {
        std::vector<std::array<float, 4>> pixels(kWidth * kHeight);
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                pixels[y * kWidth + x] = colour(x, y);
            }
        }
        return texture(kWidth, kHeight, gpu::Format::R32G32B32A32_FLOAT, pixels);
    }

    gpu::TextureReadback runPass(const std::string& pixelProgram,
                                 std::vector<gpu::ShaderResourceView*> inputs) {
        auto pixelShader = program<gpu::PixelShader>(pixelProgram);
        bindTarget(kWidth, kHeight);
        const Matrix view = lookAt({0, 0, -10}, {0, 0, 0}, {0, 1, 0});
        auto matrices =
            constants(transposed(identity(), view, orthographic(kWidth, kHeight, 0.1f, 200.0f)));
        auto screen = constants(ScreenBufferData{float(kWidth), float(kHeight), {0, 0}});
        gpu::Buffer* vertexBuffers[1] = {matrices.get()};
        gpu::Buffer* pixelBuffers[1] = {screen.get()};
        gpu::SamplerState* samplers[1] = {clamp_.get()};
        context->vsSetConstantBuffers(0, 1, vertexBuffers);
        context->psSetConstantBuffers(0, 1, pixelBuffers);
        context->psSetShaderResources(0, static_cast<std::uint32_t>(inputs.size()), inputs.data());
        context->psSetSamplers(0, 1, samplers);
        context->rsSetState(cullBack_.get());
        context->iaSetInputLayout(layout_.get());
        context->vsSetShader(vertexShader_.get());
        context->hsSetShader(nullptr);
        context->dsSetShader(nullptr);
        context->psSetShader(pixelShader.get());
        drawVertices(quad_.get(), 6, gpu::Topology::TriangleList);
        return readTarget();
    }

    gpu::Ref<gpu::VertexShader> vertexShader_;
    gpu::Ref<gpu::InputLayout> layout_;
    gpu::Ref<gpu::Buffer> quad_;
    gpu::Ref<gpu::SamplerState> clamp_;
    gpu::Ref<gpu::RasterizerState> cullBack_;
};

// The bright pass keeps only what is bright (weighed by brightness), spread along the row: the
// first half of the bloom. Away from the step the spread changes nothing; next to it, the
// bright side reaches into the dark one.
TEST_F(PostRender, LightDetectionKeepsTheBrightPartsSpreadAlongTheRow) {
    auto scene = image([](std::uint32_t x, std::uint32_t) -> std::array<float, 4> {
        return x < kWidth / 2 ? std::array<float, 4>{0.1f, 0.15f, 0.2f, 0.5f}
                              : std::array<float, 4>{1.0f, 0.9f, 0.8f, 0.5f};
    });
    const auto out = runPass("lightDetection_ps.cso", {scene.get()});
    const auto dark = out.pixel(kWidth / 4, kHeight / 2);
    const auto bright = out.pixel(3 * kWidth / 4, kHeight / 2);
    EXPECT_NEAR(dark[0], 0.0f, 1e-4f);
    EXPECT_NEAR(dark[2], 0.0f, 1e-4f);
    EXPECT_NEAR(bright[0], 1.0f, 1e-4f);
    EXPECT_NEAR(bright[1], 0.9f, 1e-4f);
    EXPECT_NEAR(bright[2], 0.8f, 1e-4f);
    // Next to the step, the share of the bell (1 - t^2)^2 over 7% of the image height (8.4
    // pixels) each way whose taps round onto the bright side: its integral from 1.5 / 8.4 to 1
    // is 0.336 of the whole two pixels left of the step, from 5.5 / 8.4 to 1 it is 0.039 six
    // pixels left. Each pixel's taps are placed by its own noise, which moves a 4-row average
    // by up to 0.08; the average over all rows stays within 0.002 of these. The margins take in
    // a different placement, not a different bell: a radius 10% off moves the second by 0.02.
    auto rowMean = [&](std::uint32_t x) {
        float sum = 0.0f;
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            sum += out.pixel(x, y)[0];
        }
        return sum / kHeight;
    };
    EXPECT_NEAR(rowMean(kWidth / 2 - 2), 0.336f, 0.03f);
    EXPECT_NEAR(rowMean(kWidth / 2 - 6), 0.039f, 0.01f);
}

// A depth step (alpha) becomes an outline; faint colour texture does not.
TEST_F(PostRender, EdgeDetectionOutlinesDepthSteps) {
    auto scene = image([](std::uint32_t x, std::uint32_t y) -> std::array<float, 4> {
        const float shade = (x + y) % 2 ? 0.30f : 0.32f;
        return {shade, shade, shade, x < kWidth / 2 ? 0.1f : 1.0f};
    });
    const auto out = runPass("edgeDetection_ps.cso", {scene.get()});
    for (std::uint32_t x = 0; x < kWidth; ++x) {
        const float edge = out.pixel(x, kHeight / 2)[0];
        if (x == kWidth / 2 - 1 || x == kWidth / 2) {
            EXPECT_GT(edge, 0.9f) << x;
        } else if (x + 2 < kWidth / 2 || x > kWidth / 2 + 1) {
            EXPECT_LT(edge, 0.05f) << x;
        }
    }
}

// A plane seen at a glancing angle, its depth running from 10 to 190 units across the image
// (inverse depth linear on screen, as for any plane), is no edge anywhere.
TEST_F(PostRender, EdgeDetectionIgnoresPlanesAtGlancingAngles) {
    auto scene = image([](std::uint32_t x, std::uint32_t y) -> std::array<float, 4> {
        const float t = 0.9f * (x + 0.5f) / kWidth + 0.1f * (y + 0.5f) / kHeight;
        const float depth = 1.0f / ((1.0f - t) / 10.0f + t / 190.0f);
        return {0.3f, 0.3f, 0.3f, depth / kFarPlane};
    });
    const auto out = runPass("edgeDetection_ps.cso", {scene.get()});
    float strongest = 0.0f;
    for (std::uint32_t y = 1; y + 1 < kHeight; ++y) {
        for (std::uint32_t x = 1; x + 1 < kWidth; ++x) {
            strongest = std::max(strongest, out.pixel(x, y)[0]);
        }
    }
    EXPECT_LT(strongest, 0.05f);
}

// The frame's last three passes together show the scene, spread bright areas softly around
// them (falling with distance, within about 7% of the screen height) and draw outlines dark. The
// bloom is split between the edge pass (along rows) and the composite (along columns), so the
// passes run in the frame's order, each on what the one before made.
TEST_F(PostRender, BloomSpreadsBrightAreasAndDrawsOutlines) {
    const float sceneGrey = 0.1f;
    // A white spot on grey, and a depth step (nearer left of x = 10) that the edge pass outlines.
    auto scene = image([&](std::uint32_t x, std::uint32_t y) -> std::array<float, 4> {
        const bool spot = x >= 76 && x < 84 && y >= 56 && y < 64;
        const float depth = x < 10 ? 0.1f : 0.5f;
        return spot ? std::array<float, 4>{1.0f, 1.0f, 1.0f, depth}
                    : std::array<float, 4>{sceneGrey, sceneGrey, sceneGrey, depth};
    });
    const auto edgeOut = runPass("edgeDetection_ps.cso", {scene.get()});
    auto edges = image([&](std::uint32_t x, std::uint32_t y) { return edgeOut.pixel(x, y); });
    const auto brightOut = runPass("lightDetection_ps.cso", {scene.get()});
    auto bright = image([&](std::uint32_t x, std::uint32_t y) { return brightOut.pixel(x, y); });
    const auto out = runPass("bloomShader_ps.cso", {bright.get(), edges.get()});
    // Averaged over a few rows through the spot: the taps' per-pixel placement adds grain.
    auto red = [&](std::uint32_t x) {
        float sum = 0.0f;
        for (std::uint32_t y = 58; y < 62; ++y) {
            sum += out.pixel(x, y)[0];
        }
        return sum / 4.0f;
    };
    EXPECT_GT(red(80), 1.0f);
    EXPECT_GT(red(86), red(89));
    EXPECT_GT(red(89), sceneGrey + 0.005f);
    EXPECT_NEAR(red(150), sceneGrey, 0.002f);
    EXPECT_NEAR(red(20), sceneGrey, 0.002f);
    EXPECT_LT(red(10), 0.05f);
}

} // namespace
