// isles_capture: renders the island scene offscreen with the demo's shader classes and passes
// (scene, edges, bright areas, bloom composite), with the validation layer on, and
//   - saves the final image from the start camera and from above as PNG files, and
//   - with --bench, measures the frame time (median of N frames, each waited for) and counts the
//     domain-program invocations, for the adaptive hull program and the constant-factor ones.
//
// Run it in the run directory (it reads the .cso files and res/ from there):
//   isles_capture [--out DIR] [--islands N] [--bench FRAMES] [--variants DIR]
// Exit status 1 when anything fails or the validation layer reported a message.
//
// Sections: textures and meshes, the scene, the frame, pictures, measurements, main.

#include "app/BloomShader.h"
#include "app/EdgeDetectionShader.h"
#include "app/LightDetectionShader.h"
#include "app/ManipulationShader.h"
#include "app/TextureShader.h"
#include "framework/LightSource.h"
#include "framework/OrthoMesh.h"
#include "framework/PlaneMesh.h"
#include "framework/SceneCamera.h"
#include "framework/SphereMesh.h"
#include "platform/image/DdsLoader.h"
#include "platform/image/PngLoader.h"
#include "tools/texgen/PngWriter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kWidth = 1200;
constexpr std::uint32_t kHeight = 675;
constexpr float kNear = 0.1f;
constexpr float kFar = 200.0f;

// ---- Textures and meshes ------------------------------------------------------------------

gpu::Format gpuFormat(image::Format format) {
    switch (format) {
    case image::Format::RGBA8_UNORM:
        return gpu::Format::R8G8B8A8_UNORM;
    case image::Format::RGBA8_UNORM_SRGB:
        return gpu::Format::R8G8B8A8_UNORM_SRGB;
    case image::Format::BGRA8_UNORM:
        return gpu::Format::B8G8R8A8_UNORM;
    case image::Format::BGRA8_UNORM_SRGB:
        return gpu::Format::B8G8R8A8_UNORM_SRGB;
    case image::Format::BC1_UNORM:
        return gpu::Format::BC1_UNORM;
    case image::Format::BC1_UNORM_SRGB:
        return gpu::Format::BC1_UNORM_SRGB;
    case image::Format::BC2_UNORM:
        return gpu::Format::BC2_UNORM;
    case image::Format::BC2_UNORM_SRGB:
        return gpu::Format::BC2_UNORM_SRGB;
    case image::Format::BC3_UNORM:
        return gpu::Format::BC3_UNORM;
    case image::Format::BC3_UNORM_SRGB:
        return gpu::Format::BC3_UNORM_SRGB;
    case image::Format::BC4_UNORM:
        return gpu::Format::BC4_UNORM;
    case image::Format::BC4_SNORM:
        return gpu::Format::BC4_SNORM;
    case image::Format::BC5_UNORM:
        return gpu::Format::BC5_UNORM;
    case image::Format::BC5_SNORM:
        return gpu::Format::BC5_SNORM;
    case image::Format::BC6H_UF16:
        return gpu::Format::BC6H_UF16;
    case image::Format::BC6H_SF16:
        return gpu::Format::BC6H_SF16;
    case image::Format::BC7_UNORM:
        return gpu::Format::BC7_UNORM;
    case image::Format::BC7_UNORM_SRGB:
        return gpu::Format::BC7_UNORM_SRGB;
    }
    return gpu::Format::Unknown;
}

gpu::Ref<gpu::ShaderResourceView> loadTexture(gpu::Device* device, const std::string& file) {
    const bool dds = file.size() > 4 && file.substr(file.size() - 4) == ".dds";
    const image::LoadResult loaded = dds ? image::loadDdsFile(file) : image::loadPngFile(file);
    if (!loaded) {
        std::fprintf(stderr, "isles_capture: %s: %s\n", file.c_str(), loaded.error().c_str());
        std::exit(EXIT_FAILURE);
    }
    const image::Image& img = loaded.image();
    std::vector<gpu::SubresourceData> levels;
    for (const image::MipLevel& level : img.levels) {
        levels.push_back({level.data.data(), level.rowPitch, 0});
    }
    gpu::Ref<gpu::Texture2D> texture;
    gpu::Ref<gpu::ShaderResourceView> view;
    device->createTexture2D({.width = img.width,
                             .height = img.height,
                             .mipLevels = static_cast<std::uint32_t>(img.levels.size()),
                             .format = gpuFormat(img.format),
                             .usage = gpu::Usage::Immutable,
                             .bindFlags = gpu::BindFlag::ShaderResource,
                             .debugName = file.c_str()},
                            levels.data(), &texture);
    device->createShaderResourceView(texture.get(), nullptr, &view);
    return view;
}

struct Mesh {
    gpu::Ref<gpu::Buffer> vertices;
    gpu::Ref<gpu::Buffer> indices;
    std::uint32_t indexCount = 0;

    void bindBuffers(gpu::DeviceContext* context) const {
        gpu::Buffer* const buffers[] = {vertices.get()};
        const std::uint32_t strides[] = {sizeof(MeshVertex)};
        const std::uint32_t offsets[] = {0};
        context->iaSetVertexBuffers(0, 1, buffers, strides, offsets);
        context->iaSetIndexBuffer(indices.get(), gpu::Format::R32_UINT, 0);
        context->iaSetPrimitiveTopology(gpu::Topology::TriangleList);
    }
};

Mesh createMesh(gpu::Device* device, const MeshGeneration& generated) {
    Mesh mesh;
    const MeshData& data = generated.data;
    const gpu::SubresourceData vertexData{data.vertices.data()};
    device->createBuffer(
        {.byteWidth = static_cast<std::uint32_t>(data.vertices.size() * sizeof(MeshVertex)),
         .usage = gpu::Usage::Immutable,
         .bindFlags = gpu::BindFlag::VertexBuffer},
        &vertexData, &mesh.vertices);
    const gpu::SubresourceData indexData{data.indices.data()};
    device->createBuffer(
        {.byteWidth = static_cast<std::uint32_t>(data.indices.size() * sizeof(std::uint32_t)),
         .usage = gpu::Usage::Immutable,
         .bindFlags = gpu::BindFlag::IndexBuffer},
        &indexData, &mesh.indices);
    mesh.indexCount = static_cast<std::uint32_t>(data.indices.size());
    return mesh;
}

struct Target {
    gpu::Ref<gpu::Texture2D> colour;
    gpu::Ref<gpu::RenderTargetView> colourView;
    gpu::Ref<gpu::ShaderResourceView> shaderView;
    gpu::Ref<gpu::Texture2D> depth;
    gpu::Ref<gpu::DepthStencilView> depthView;
};

Target createTarget(gpu::Device* device, gpu::Format format, const char* name) {
    Target t;
    device->createTexture2D(
        {.width = kWidth,
         .height = kHeight,
         .format = format,
         .bindFlags = gpu::BindFlag::RenderTarget | gpu::BindFlag::ShaderResource,
         .debugName = name},
        nullptr, &t.colour);
    device->createRenderTargetView(t.colour.get(), nullptr, &t.colourView);
    device->createShaderResourceView(t.colour.get(), nullptr, &t.shaderView);
    device->createTexture2D({.width = kWidth,
                             .height = kHeight,
                             .format = gpu::Format::D24_UNORM_S8_UINT,
                             .bindFlags = gpu::BindFlag::DepthStencil},
                            nullptr, &t.depth);
    device->createDepthStencilView(t.depth.get(), nullptr, &t.depthView);
    return t;
}

// ---- The scene ----------------------------------------------------------------------------

std::vector<LightSource> sceneLights() {
    LightSource ambient, dir1, dir2, dir3, point1, point2;
    ambient.setAmbient(0.1f, 0.1f, 0.1f, 1.0f);
    dir1.setDiffuse(0.3f, 0.3f, 0.3f, 1.0f);
    dir1.setDirection(0.7f, -0.7f, 0.0f);
    dir2.setDiffuse(0.2f, 0.2f, 0.2f, 1.0f);
    dir2.setDirection(-0.7f, 0.7f, 0.0f);
    dir3.setDiffuse(0.1f, 0.1f, 0.1f, 1.0f);
    dir3.setDirection(0.0f, -1.0f, 0.0f);
    for (LightSource* point : {&point1, &point2}) {
        point->setSpecularExponent(1.0f);
    }
    point1.setDiffuse(1.0f, 1.0f, 1.0f, 1.0f);
    point1.setPosition(50.0f, 10.0f, 50.0f);
    point2.setDiffuse(1.0f, 0.0f, 1.0f, 1.0f);
    point2.setPosition(30.0f, 10.0f, 50.0f);
    return {ambient, dir1, dir2, dir3, point1, point2};
}

// One floating island drawn as the demo draws it: underside, top, one sphere per point light.
struct Island {
    math::Float3 position;
    std::vector<LightSource> lights; // moved by the island's position
    std::unique_ptr<ManipulationShader> terrain;
    std::unique_ptr<TextureShader> markers;
};

struct Scene {
    gpu::Ref<gpu::Device> device;
    gpu::Ref<gpu::DeviceContext> context;
    gpu::Ref<gpu::RasterizerState> cullBack;
    gpu::Ref<gpu::RasterizerState> cullFront;
    gpu::Ref<gpu::DepthStencilState> depthOn;
    gpu::Ref<gpu::DepthStencilState> depthOff;
    gpu::Ref<gpu::ShaderResourceView> terrainTextures[3]; // is3, noise, brick
    gpu::Ref<gpu::ShaderResourceView> mana;
    Mesh plane;
    Mesh sphere;
    Mesh quad;
    std::vector<Island> islands;
    std::unique_ptr<EdgeDetectionShader> edges;
    std::unique_ptr<LightDetectionShader> bright;
    std::unique_ptr<BloomShader> bloom;
    Target sceneTarget;
    Target edgeTarget;
    Target brightTarget;
    Target finalTarget; // stands in for the back buffer
    math::Matrix projection;
    math::Matrix ortho;
};

// The hull program of every island's terrain shader: the adaptive one, or another file.
void buildIslands(Scene& s, int count, const std::wstring& hullFile) {
    const math::Float3 positions[] = {{0, 0, 0}, {100, 0, 0}, {0, 0, 125}};
    s.islands.clear();
    for (int i = 0; i < count; ++i) {
        Island island;
        island.position = positions[i];
        island.lights = sceneLights();
        for (LightSource& light : island.lights) {
            const math::Float3 p = light.getPosition();
            light.setPosition(p.x + island.position.x, p.y + island.position.y,
                              p.z + island.position.z);
        }
        island.terrain.reset(new ManipulationShader(s.device.get(), nullptr, L"manipulation_vs.cso",
                                                    hullFile.c_str(), L"manipulation_ds.cso",
                                                    L"manipulation_ps.cso"));
        island.markers.reset(new TextureShader(s.device.get(), nullptr));
        s.islands.push_back(std::move(island));
    }
}

void buildScene(Scene& s) {
    const gpu::FeatureLevel level = gpu::FeatureLevel::Level_11_0;
    if (gpu::failed(gpu::createDevice(nullptr, gpu::CreateDeviceFlag::Debug, &level, 1, &s.device,
                                      nullptr, &s.context))) {
        std::fprintf(stderr, "isles_capture: no device\n");
        std::exit(EXIT_FAILURE);
    }
    gpu::Device* d = s.device.get();
    d->createRasterizerState({.cullMode = gpu::CullMode::Back, .frontCounterClockwise = true},
                             &s.cullBack);
    d->createRasterizerState({.cullMode = gpu::CullMode::Front, .frontCounterClockwise = true},
                             &s.cullFront);
    d->createDepthStencilState({.depthEnable = true}, &s.depthOn);
    d->createDepthStencilState({.depthEnable = false}, &s.depthOff);
    s.terrainTextures[0] = loadTexture(d, "res/island3Down.png");
    s.terrainTextures[1] = loadTexture(d, "res/noiseTexture.png");
    s.terrainTextures[2] = loadTexture(d, "res/brick1.dds");
    s.mana = loadTexture(d, "res/mana.png");
    s.plane = createMesh(d, PlaneMesh::generate(100));
    s.sphere = createMesh(d, SphereMesh::generate(20));
    s.quad = createMesh(d, OrthoMesh::generate(kWidth, kHeight, 0, 0));
    s.edges.reset(new EdgeDetectionShader(d, nullptr));
    s.bright.reset(new LightDetectionShader(d, nullptr));
    s.bloom.reset(new BloomShader(d, nullptr));
    s.sceneTarget = createTarget(d, gpu::Format::R32G32B32A32_FLOAT, "scene");
    s.edgeTarget = createTarget(d, gpu::Format::R32G32B32A32_FLOAT, "edges");
    s.brightTarget = createTarget(d, gpu::Format::R32G32B32A32_FLOAT, "bright");
    s.finalTarget = createTarget(d, gpu::Format::R8G8B8A8_UNORM, "final");
    const float aspect = static_cast<float>(kWidth) / static_cast<float>(kHeight);
    s.projection = math::perspective(3.14159265f / 4.0f, aspect, kNear, kFar);
    s.ortho =
        math::orthographic(static_cast<float>(kWidth), static_cast<float>(kHeight), kNear, kFar);
}

// ---- The frame ----------------------------------------------------------------------------

void bindTarget(Scene& s, const Target& t, const float clear[4]) {
    gpu::RenderTargetView* const views[] = {t.colourView.get()};
    s.context->omSetRenderTargets(1, views, t.depthView.get());
    const gpu::Viewport viewport{0, 0, static_cast<float>(kWidth), static_cast<float>(kHeight),
                                 0, 1};
    s.context->rsSetViewports(1, &viewport);
    s.context->clearRenderTargetView(t.colourView.get(), clear);
    s.context->clearDepthStencilView(t.depthView.get(), gpu::ClearFlag::Depth, 1.0f, 0);
}

void drawIslands(Scene& s, const math::Matrix& view) {
    gpu::DeviceContext* c = s.context.get();
    gpu::ShaderResourceView* const terrain[] = {
        s.terrainTextures[0].get(), s.terrainTextures[1].get(), s.terrainTextures[2].get()};
    for (Island& island : s.islands) {
        const math::Matrix world =
            math::translation(island.position.x, island.position.y, island.position.z);
        s.plane.bindBuffers(c);
        island.terrain->prepareDraw(c, world, view, s.projection, terrain, island.lights,
                                    s.cullFront.get(), -2);
        island.terrain->bindAndDraw(c, s.plane.indexCount);
        s.plane.bindBuffers(c);
        island.terrain->prepareDraw(c, world, view, s.projection, terrain, island.lights,
                                    s.cullBack.get(), 1);
        island.terrain->bindAndDraw(c, s.plane.indexCount);
        for (std::size_t k = 4; k < island.lights.size(); ++k) {
            const math::Float3 p = island.lights[k].getPosition();
            const math::Matrix world2 =
                math::scaling(0.5f, 0.5f, 0.5f) * math::translation(p.x, p.y, p.z);
            s.sphere.bindBuffers(c);
            island.markers->prepareDraw(c, world2, view, s.projection, s.mana.get());
            island.markers->bindAndDraw(c, s.sphere.indexCount);
        }
    }
}

// The demo's four passes, into finalTarget.
void renderFrame(Scene& s, const SceneCamera& camera, gpu::Query* sceneStatistics = nullptr) {
    gpu::DeviceContext* c = s.context.get();
    gpu::ShaderResourceView* const none[] = {nullptr, nullptr};
    c->psSetShaderResources(0, 2, none);
    const float background[4] = {0.2f, 0.2f, 0.3f, 1.0f};
    const float sky[4] = {0.39f, 0.58f, 0.92f, 1.0f};
    const math::Matrix identity = math::identity();
    const math::Matrix screen = camera.getScreenView();

    // Scene.
    c->omSetDepthStencilState(s.depthOn.get(), 0);
    bindTarget(s, s.finalTarget, sky);
    bindTarget(s, s.sceneTarget, background);
    if (sceneStatistics) {
        c->begin(sceneStatistics);
    }
    drawIslands(s, camera.getView());
    if (sceneStatistics) {
        c->end(sceneStatistics);
    }
    // Edges.
    bindTarget(s, s.edgeTarget, background);
    c->omSetDepthStencilState(s.depthOff.get(), 0);
    s.quad.bindBuffers(c);
    s.edges->prepareDraw(c, identity, screen, s.ortho, s.sceneTarget.shaderView.get(),
                         static_cast<float>(kWidth), static_cast<float>(kHeight));
    s.edges->bindAndDraw(c, s.quad.indexCount);
    // Bright areas.
    bindTarget(s, s.brightTarget, background);
    s.quad.bindBuffers(c);
    s.bright->prepareDraw(c, identity, screen, s.ortho, s.sceneTarget.shaderView.get());
    s.bright->bindAndDraw(c, s.quad.indexCount);
    // Composite onto the final image (its depth was cleared at the frame's start).
    gpu::RenderTargetView* const finalViews[] = {s.finalTarget.colourView.get()};
    c->omSetRenderTargets(1, finalViews, s.finalTarget.depthView.get());
    c->omSetDepthStencilState(s.depthOn.get(), 0);
    gpu::ShaderResourceView* const images[] = {s.brightTarget.shaderView.get(),
                                               s.edgeTarget.shaderView.get()};
    s.quad.bindBuffers(c);
    s.bloom->prepareDraw(c, identity, screen, s.ortho, images, static_cast<float>(kWidth),
                         static_cast<float>(kHeight));
    s.bloom->bindAndDraw(c, s.quad.indexCount);
}

// ---- Pictures -----------------------------------------------------------------------------

bool savePng(Scene& s, gpu::Texture2D* texture, const std::string& path) {
    gpu::TextureReadback back;
    if (gpu::failed(s.context->readTexture(texture, 0, gpu::ReadAspect::Color, &back))) {
        std::fprintf(stderr, "isles_capture: cannot read %s back\n", path.c_str());
        return false;
    }
    std::vector<std::uint8_t> rgb;
    rgb.reserve(std::size_t(back.width) * back.height * 3);
    for (std::uint32_t y = 0; y < back.height; ++y) {
        for (std::uint32_t x = 0; x < back.width; ++x) {
            const auto p = back.pixel(x, y);
            for (int k = 0; k < 3; ++k) {
                rgb.push_back(
                    static_cast<std::uint8_t>(std::clamp(p[k], 0.0f, 1.0f) * 255.0f + 0.5f));
            }
        }
    }
    std::string error;
    if (!texgen::writePng(path, back.width, back.height, 3, rgb, error)) {
        std::fprintf(stderr, "isles_capture: %s\n", error.c_str());
        return false;
    }
    std::printf("wrote %s\n", path.c_str());
    return true;
}

SceneCamera startCamera() {
    SceneCamera camera;
    camera.setPosition(0.0f, 0.0f, -10.0f);
    camera.rebuildView();
    return camera;
}

SceneCamera cameraAbove() {
    SceneCamera camera;
    camera.setPosition(50.0f, 75.0f, -35.0f);
    camera.setAngles(45.0f, 0.0f, 0.0f); // tilted down
    camera.rebuildView();
    return camera;
}

// ---- Measurements -------------------------------------------------------------------------

struct Measurement {
    double medianMs = 0;
    gpu::QueryDataPipelineStatistics statistics;
};

Measurement measure(Scene& s, int frames) {
    const SceneCamera camera = startCamera();
    gpu::Ref<gpu::Query> done;
    gpu::Ref<gpu::Query> statistics;
    s.device->createQuery({.query = gpu::QueryType::Event}, &done);
    s.device->createQuery({.query = gpu::QueryType::PipelineStatistics}, &statistics);
    const auto waitForFrame = [&] {
        s.context->end(done.get());
        s.context->flush();
        bool finished = false;
        while (s.context->getData(done.get(), &finished, sizeof finished, 0) ==
               gpu::Result::WasStillDrawing) {
        }
    };
    Measurement m;
    renderFrame(s, camera, statistics.get()); // also creates the pipelines
    waitForFrame();
    s.context->getData(statistics.get(), &m.statistics, sizeof m.statistics, 0);
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
        const auto start = std::chrono::steady_clock::now();
        renderFrame(s, camera);
        waitForFrame();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(times.begin(), times.end());
    m.medianMs = times[times.size() / 2];
    return m;
}

} // namespace

// ---- Main ---------------------------------------------------------------------------------

int main(int argc, char** argv) {
    std::string outDir = ".";
    std::string variantDir;
    int islandCount = 3;
    int benchFrames = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--out") {
            outDir = argv[i + 1];
        } else if (flag == "--islands") {
            islandCount = std::clamp(std::atoi(argv[i + 1]), 1, 3);
        } else if (flag == "--bench") {
            benchFrames = std::max(1, std::atoi(argv[i + 1]));
        } else if (flag == "--variants") {
            variantDir = argv[i + 1];
        } else {
            std::fprintf(stderr, "isles_capture: unknown option %s\n", flag.c_str());
            return EXIT_FAILURE;
        }
    }

    Scene scene;
    buildScene(scene);
    buildIslands(scene, islandCount, L"manipulation_hs.cso");
    std::filesystem::create_directories(outDir);
    bool ok = true;

    renderFrame(scene, startCamera());
    ok = savePng(scene, scene.finalTarget.colour.get(), outDir + "/capture-start.png") && ok;
    ok = savePng(scene, scene.sceneTarget.colour.get(), outDir + "/capture-start-scene.png") && ok;
    renderFrame(scene, cameraAbove());
    ok = savePng(scene, scene.finalTarget.colour.get(), outDir + "/capture-above.png") && ok;

    if (benchFrames > 0) {
        struct Variant {
            const char* label;
            std::wstring hullFile;
        };
        std::vector<Variant> variants = {{"adaptive", L"manipulation_hs.cso"}};
        if (!variantDir.empty()) {
            const std::filesystem::path dir(variantDir);
            variants.push_back({"constant 1", (dir / "manipulation_const1_hs.cso").wstring()});
            variants.push_back({"constant 4", (dir / "manipulation_const4_hs.cso").wstring()});
        }
        std::printf("%d island(s), %ux%u, start camera, median of %d frames (each waited for)\n",
                    islandCount, kWidth, kHeight, benchFrames);
        for (const Variant& v : variants) {
            buildIslands(scene, islandCount, v.hullFile);
            const Measurement m = measure(scene, benchFrames);
            std::printf("  %-10s  %8.1f ms   hull patches %llu, domain invocations %llu, "
                        "pixel invocations %llu (scene pass)\n",
                        v.label, m.medianMs,
                        static_cast<unsigned long long>(m.statistics.hsInvocations),
                        static_cast<unsigned long long>(m.statistics.dsInvocations),
                        static_cast<unsigned long long>(m.statistics.psInvocations));
        }
    }

    scene.context->flush();
    const std::uint64_t messages = scene.device->validationMessageCount();
    std::printf("validation %s, %llu message(s); context errors %llu\n",
                scene.device->validationEnabled() ? "on" : "OFF",
                static_cast<unsigned long long>(messages),
                static_cast<unsigned long long>(scene.context->errorCount()));
    return ok && messages == 0 && scene.context->errorCount() == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
