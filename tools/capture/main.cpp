// isles_capture: renders the island scene offscreen with the demo's shader classes and passes
// (scene, edges, bright areas, bloom composite), with the validation layer on, and
//   - saves the final image from the start camera and from above as PNG files, and
//   - with --bench, measures the frame time (median of N frames, each waited for) and counts the
//     domain-program invocations, for the adaptive hull program and the constant-factor ones.
//
// Run it in the run directory (it reads the .cso files and res/ from there):
//   - with --window FRAMES, shows FRAMES frames in a window through a swap chain (for frame
//     debuggers, which capture at a present).
//
// Run it in the run directory (it reads the .cso files and res/ from there):
//   isles_capture [--out DIR] [--islands N] [--bench FRAMES] [--variants DIR] [--window FRAMES]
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
#include "framework/RenderTarget.h"
#include "framework/SceneCamera.h"
#include "framework/SphereMesh.h"
#include "framework/TextureLibrary.h"
#include "platform/gpu/SwapChain.h"
#include "platform/window/Win32.h"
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

// All targets, viewports, the ortho matrix, the screen quad and the window share this size. The
// passes lean on that: they read each other's images pixel for pixel and reuse depth buffers, so a
// target of another size would not fit. The ratio is 1200 / 675 = 16:9.
constexpr std::uint32_t kWidth = 1200;
constexpr std::uint32_t kHeight = 675;
constexpr float kNear = 0.1f;
// The far plane has to lie beyond the islands as seen from both cameras. The farthest island
// origin, (0, 0, 125), is 135 units from the start camera at z = -10 and about 184 from the one
// above, both under 200.
constexpr float kFar = 200.0f;

// ---- Textures and meshes ------------------------------------------------------------------

// The window's back buffer and depth buffer, without a window.
struct Target {
    // The views below refer to this texture and to the depth texture. Copying a Target copies
    // references, not pixels, which is how showInWindow sets the offscreen one aside and puts it
    // back.
    gpu::Ref<gpu::Texture2D> colour;
    gpu::Ref<gpu::RenderTargetView> colourView;
    gpu::Ref<gpu::ShaderResourceView> shaderView;
    gpu::Ref<gpu::Texture2D> depth;
    gpu::Ref<gpu::DepthStencilView> depthView;
};

// The colour texture can be both drawn to and read by shaders. Only the colour format is the
// caller's choice; the depth format is fixed.
Target createBackBuffer(gpu::Device* device, gpu::Format format, const char* name) {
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
    // Depth gets the same width and height as colour because both are bound together, and Direct3D
    // wants the views of one binding to match in size.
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
    // Exactly opposite to dir1 and a little weaker, so surfaces turned away from the first light
    // still get some diffuse light.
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
    // Offset of the island in the world. It becomes the translation in the terrain's world matrix
    // and is also added to the light positions, so the two must change together.
    math::Float3 position;
    std::vector<LightSource> lights; // moved by the island's position
    std::unique_ptr<ManipulationShader> terrain;
    std::unique_ptr<TextureShader> markers;
};

// Owns everything a frame needs. Images flow from sceneTarget into edgeTarget and brightTarget,
// and from those two into finalTarget. Members are destroyed in reverse order, so the device and
// context, declared first, outlive the meshes, shaders and targets made from them.
struct Scene {
    gpu::Ref<gpu::Device> device;
    gpu::Ref<gpu::DeviceContext> context;
    gpu::Ref<gpu::RasterizerState> cullBack;
    gpu::Ref<gpu::RasterizerState> cullFront;
    gpu::Ref<gpu::DepthStencilState> depthOn;
    gpu::Ref<gpu::DepthStencilState> depthOff;
    std::unique_ptr<TextureLibrary> textures;
    // Plain pointers looked up in the texture library; Scene takes no reference of its own through
    // them, so they belong with the library declared above.
    gpu::ShaderResourceView* terrainTextures[3] = {}; // is3, noise, brick
    gpu::ShaderResourceView* mana = nullptr;
    std::unique_ptr<PlaneMesh> plane;
    std::unique_ptr<SphereMesh> sphere;
    std::unique_ptr<OrthoMesh> quad;
    // Filled by buildIslands, not by buildScene, so that the measurements can swap hull programs
    // without rebuilding the rest of the scene.
    std::vector<Island> islands;
    std::unique_ptr<EdgeDetectionShader> edges;
    std::unique_ptr<LightDetectionShader> bright;
    std::unique_ptr<BloomShader> bloom;
    std::unique_ptr<RenderTarget> sceneTarget;
    std::unique_ptr<RenderTarget> edgeTarget;
    std::unique_ptr<RenderTarget> brightTarget;
    // renderFrame draws its last pass here and savePng reads it. showInWindow temporarily replaces
    // the colour texture and its view with those of the swap chain.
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
        // Light positions are stored in world space. For the second island, at (100, 0, 0), the
        // point light at (50, 10, 50) moves to (150, 10, 50). Directions are left alone, as they
        // do not depend on where the island is.
        for (LightSource& light : island.lights) {
            const math::Float3 p = light.getPosition();
            light.setPosition(p.x + island.position.x, p.y + island.position.y,
                              p.z + island.position.z);
        }
        island.terrain.reset(new ManipulationShader(s.device.get(), nullptr, L"manipulation_vs.cso",
                                                    hullFile.c_str(), L"manipulation_ds.cso",
                                                    L"manipulation_ps.cso"));
        island.markers.reset(new TextureShader(s.device.get(), nullptr));
        // An island holds unique_ptrs and so cannot be copied; it has to be moved into the list.
        s.islands.push_back(std::move(island));
    }
}

// Creates everything that does not depend on the island count or the hull program. It has to run
// before buildIslands, which needs the device, and before renderFrame. Without a device nothing
// else can work, so that failure ends the program here.
void buildScene(Scene& s) {
    // Hull and domain programs exist only from feature level 11.0 on, so no lower level is
    // offered.
    const gpu::FeatureLevel level = gpu::FeatureLevel::Level_11_0;
    // The debug flag asks for the validation layer, whose message count decides the exit status at
    // the end of main.
    if (gpu::failed(gpu::createDevice(nullptr, gpu::CreateDeviceFlag::Debug, &level, 1, &s.device,
                                      nullptr, &s.context))) {
        std::fprintf(stderr, "isles_capture: no device\n");
        std::exit(EXIT_FAILURE);
    }
    gpu::Device* d = s.device.get();
    // Both states treat counter-clockwise triangles as front faces and differ only in the side
    // they drop. drawIslands uses the pair to draw the same plane once from each side.
    d->createRasterizerState({.cullMode = gpu::CullMode::Back, .frontCounterClockwise = true},
                             &s.cullBack);
    d->createRasterizerState({.cullMode = gpu::CullMode::Front, .frontCounterClockwise = true},
                             &s.cullFront);
    d->createDepthStencilState({.depthEnable = true}, &s.depthOn);
    d->createDepthStencilState({.depthEnable = false}, &s.depthOff);
    s.textures.reset(new TextureLibrary(d, s.context.get()));
    s.textures->loadTextureFile(L"is3", L"res/island3Down.png");
    s.textures->loadTextureFile(L"noise", L"res/noiseTexture.png");
    s.textures->loadTextureFile(L"brick", L"res/brick1.dds");
    s.textures->loadTextureFile(L"mana", L"res/mana.png");
    // The lookups use the names given to loadTextureFile above, so a renamed key must change in
    // both places. The array order is the order in which the terrain shader receives the textures.
    s.terrainTextures[0] = s.textures->findTexture(L"is3");
    s.terrainTextures[1] = s.textures->findTexture(L"noise");
    s.terrainTextures[2] = s.textures->findTexture(L"brick");
    s.mana = s.textures->findTexture(L"mana");
    s.plane = PlaneMesh::create(d, s.context.get(), 100);
    s.sphere = SphereMesh::create(d, s.context.get(), 20);
    s.quad = OrthoMesh::create(d, s.context.get(), kWidth, kHeight, 0, 0);
    s.edges.reset(new EdgeDetectionShader(d, nullptr));
    s.bright.reset(new LightDetectionShader(d, nullptr));
    s.bloom.reset(new BloomShader(d, nullptr));
    s.sceneTarget = RenderTarget::create(d, kWidth, kHeight, kNear, kFar);
    s.edgeTarget = RenderTarget::create(d, kWidth, kHeight, kNear, kFar);
    s.brightTarget = RenderTarget::create(d, kWidth, kHeight, kNear, kFar);
    s.finalTarget = createBackBuffer(d, gpu::Format::R8G8B8A8_UNORM, "final");
    const float aspect = static_cast<float>(kWidth) / static_cast<float>(kHeight);
    // The field of view is a quarter of pi, 45 degrees, and the aspect is 1200 / 675, about 1.78.
    // The cast to float matters: integer division would give 1.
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

// Draws into whatever target and depth state are bound, so renderFrame sets both first. Each
// island costs two terrain draws and one sphere per point light: three islands make 6 terrain
// draws and 6 spheres.
void drawIslands(Scene& s, const math::Matrix& view) {
    gpu::DeviceContext* c = s.context.get();
    gpu::ShaderResourceView* const terrain[] = {s.terrainTextures[0], s.terrainTextures[1],
                                                s.terrainTextures[2]};
    for (Island& island : s.islands) {
        const math::Matrix world =
            math::translation(island.position.x, island.position.y, island.position.z);
        s.plane->bindBuffers(c, gpu::Topology::TriangleList);
        // First of two draws of the same plane. This one drops front faces, the one after it drops
        // back faces, and the last argument differs as well, which gives the underside and the top
        // from a single mesh.
        island.terrain->prepareDraw(c, world, view, s.projection, terrain, island.lights,
                                    s.cullFront.get(), -2);
        island.terrain->bindAndDraw(c, s.plane->getIndexCount());
        // The mesh is bound anew before each draw, because the markers at the end of the previous
        // island leave the sphere's buffers bound.
        s.plane->bindBuffers(c, gpu::Topology::TriangleList);
        island.terrain->prepareDraw(c, world, view, s.projection, terrain, island.lights,
                                    s.cullBack.get(), 1);
        island.terrain->bindAndDraw(c, s.plane->getIndexCount());
        // Indices from 4 up are the point lights, by the order sceneLights returns.
        for (std::size_t k = 4; k < island.lights.size(); ++k) {
            const math::Float3 p = island.lights[k].getPosition();
            // The light's position already includes the island's offset, so the island's own world
            // matrix must not be applied again; that would move the marker by the offset twice.
            const math::Matrix world2 =
                math::scaling(0.5f, 0.5f, 0.5f) * math::translation(p.x, p.y, p.z);
            s.sphere->bindBuffers(c, gpu::Topology::TriangleList);
            island.markers->prepareDraw(c, world2, view, s.projection, s.mana);
            island.markers->bindAndDraw(c, s.sphere->getIndexCount());
        }
    }
}

// The demo's four passes, into finalTarget.
void renderFrame(Scene& s, const SceneCamera& camera, gpu::Query* sceneStatistics = nullptr) {
    gpu::DeviceContext* c = s.context.get();
    gpu::ShaderResourceView* const none[] = {nullptr, nullptr};
    // The composite of the previous frame read the bright and edge images, which this frame draws
    // into again. Direct3D does not allow a texture to be bound for reading and as a target at
    // once, so the first two pixel shader slots are emptied first.
    c->psSetShaderResources(0, 2, none);
    const float background[4] = {0.2f, 0.2f, 0.3f, 1.0f};
    const float sky[4] = {0.39f, 0.58f, 0.92f, 1.0f};
    const math::Matrix identity = math::identity();
    const math::Matrix screen = camera.getScreenView();

    // Scene.
    c->omSetDepthStencilState(s.depthOn.get(), 0);
    // Bound here only to be cleared; the next line replaces it with the scene target. The
    // composite later relies on this cleared depth.
    bindTarget(s, s.finalTarget, sky);
    s.sceneTarget->bindAsTarget(c);
    s.sceneTarget->clearTarget(c, background[0], background[1], background[2], 1.0f);
    if (sceneStatistics) {
        c->begin(sceneStatistics);
    }
    drawIslands(s, camera.getView());
    if (sceneStatistics) {
        c->end(sceneStatistics);
    }
    // Edges.
    s.edgeTarget->bindAsTarget(c);
    s.edgeTarget->clearTarget(c, background[0], background[1], background[2], 1.0f);
    // The full-screen quad has to write every pixel whatever its depth, so the test is off for
    // this pass and the next.
    c->omSetDepthStencilState(s.depthOff.get(), 0);
    s.quad->bindBuffers(c, gpu::Topology::TriangleList);
    s.edges->prepareDraw(c, identity, screen, s.ortho, s.sceneTarget->getTextureView(),
                         static_cast<float>(kWidth), static_cast<float>(kHeight));
    s.edges->bindAndDraw(c, s.quad->getIndexCount());
    // Bright areas.
    s.brightTarget->bindAsTarget(c);
    s.brightTarget->clearTarget(c, background[0], background[1], background[2], 1.0f);
    s.quad->bindBuffers(c, gpu::Topology::TriangleList);
    s.bright->prepareDraw(c, identity, screen, s.ortho, s.sceneTarget->getTextureView());
    s.bright->bindAndDraw(c, s.quad->getIndexCount());
    // Composite onto the final image (its depth was cleared at the frame's start).
    gpu::RenderTargetView* const finalViews[] = {s.finalTarget.colourView.get()};
    // Binds without clearing. The viewport is not set again either, which works because the
    // frame's targets all have the same size.
    c->omSetRenderTargets(1, finalViews, s.finalTarget.depthView.get());
    // With the test on again, the quad is compared with the value 1.0 that bindTarget left, since
    // no pass has drawn into this depth buffer in between.
    c->omSetDepthStencilState(s.depthOn.get(), 0);
    gpu::ShaderResourceView* const images[] = {s.brightTarget->getTextureView(),
                                               s.edgeTarget->getTextureView()};
    s.quad->bindBuffers(c, gpu::Topology::TriangleList);
    s.bloom->prepareDraw(c, identity, screen, s.ortho, images, static_cast<float>(kWidth),
                         static_cast<float>(kHeight));
    s.bloom->bindAndDraw(c, s.quad->getIndexCount());
}

// ---- Pictures -----------------------------------------------------------------------------

bool savePng(Scene& s, gpu::Texture2D* texture, const std::string& path) {
    gpu::TextureReadback back;
    if (gpu::failed(s.context->readTexture(texture, 0, gpu::ReadAspect::Color, &back))) {
        std::fprintf(stderr, "isles_capture: cannot read %s back\n", path.c_str());
        return false;
    }
    std::vector<std::uint8_t> rgb;
    // The cast comes first so that the product is computed in size_t. For one frame it is 1200 *
    // 675 * 3 = 2,430,000 bytes.
    rgb.reserve(std::size_t(back.width) * back.height * 3);
    for (std::uint32_t y = 0; y < back.height; ++y) {
        for (std::uint32_t x = 0; x < back.width; ++x) {
            const auto p = back.pixel(x, y);
            for (int k = 0; k < 3; ++k) {
                // Clamping keeps the result in 0 to 255, as converting a larger float to a byte is
                // undefined. Adding 0.5 rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128, and 1.0
                // becomes 255.5, cut to 255.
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
    // Comes after the setters, so that the view is built from the final position.
    camera.rebuildView();
    return camera;
}

SceneCamera cameraAbove() {
    SceneCamera camera;
    // x = 50 is halfway between the first two islands, at x = 0 and x = 100.
    camera.setPosition(50.0f, 75.0f, -35.0f);
    camera.setAngles(45.0f, 0.0f, 0.0f); // tilted down
    camera.rebuildView();
    return camera;
}

// ---- Measurements -------------------------------------------------------------------------

struct Measurement {
    // Covers the whole frame, from recording to the end of the GPU work, while the statistics
    // below cover the scene pass of one separate frame.
    double medianMs = 0;
    gpu::QueryDataPipelineStatistics statistics;
};

// Runs one untimed frame for the counts and then times the given number without the query, so that
// counting adds nothing to the times. Frames must be at least 1, or the median would index an
// empty list; main ensures it.
Measurement measure(Scene& s, int frames) {
    const SceneCamera camera = startCamera();
    gpu::Ref<gpu::Query> done;
    gpu::Ref<gpu::Query> statistics;
    s.device->createQuery({.query = gpu::QueryType::Event}, &done);
    s.device->createQuery({.query = gpu::QueryType::PipelineStatistics}, &statistics);
    // Ends an event query behind the frame's commands, submits them and polls until the event is
    // reached. Any result other than WasStillDrawing ends the loop, an error included. The loop
    // spins without sleeping, so a sleep interval does not blur the measured time.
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
    // Read after the wait: the statistics query ended before the event did, so its work lies
    // within what was waited for.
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
    // With an even count this is the upper of the two middle values: for 4 frames index 2, the
    // third smallest. A few slow frames hardly move it, as they would an average.
    m.medianMs = times[times.size() / 2];
    return m;
}

} // namespace

// ---- Window ---------------------------------------------------------------------------------

// Shows `frames` frames from the start camera in a window: the final pass draws into the swap
// chain's back buffer.
bool showInWindow(Scene& s, int frames) {
    const win::HINSTANCE instance = win::GetModuleHandleW(nullptr);
    win::WNDCLASSEXW wc{};
    // Windows requires the structure's size here; RegisterClassExW fails without it.
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = win::DefWindowProcW;
    wc.hInstance = instance;
    wc.lpszClassName = L"isles_capture";
    win::RegisterClassExW(&wc);
    const win::HWND window =
        win::CreateWindowExW(0, L"isles_capture", L"isles_capture", win::WS_CAPTION, 0, 0, kWidth,
                             kHeight, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) {
        std::fprintf(stderr, "isles_capture: no window\n");
        return false;
    }
    win::ShowWindow(window, win::SW_SHOW);
    bool ok = true;
    {
        gpu::Ref<gpu::SwapChain> chain;
        // Must equal the offscreen size, since the back buffer is paired with the existing depth
        // buffer.
        const gpu::SwapChainDesc desc{.width = kWidth, .height = kHeight, .outputWindow = window};
        if (gpu::failed(gpu::createSwapChain(s.device.get(), desc, &chain))) {
            std::fprintf(stderr, "isles_capture: no swap chain\n");
            return false;
        }
        // This copy keeps the offscreen textures alive while the scene points at the back buffer.
        const Target offscreen = s.finalTarget;
        chain->getBuffer(0, &s.finalTarget.colour);
        s.device->createRenderTargetView(s.finalTarget.colour.get(), nullptr,
                                         &s.finalTarget.colourView);
        for (int i = 0; i < frames && ok; ++i) {
            win::MSG msg;
            // Empties the message queue before each frame, so that Windows does not treat the
            // window as hung. The loop around it ends only by the frame count or a failed present.
            while (win::PeekMessageW(&msg, nullptr, 0, 0, win::PM_REMOVE) != 0) {
                win::TranslateMessage(&msg);
                win::DispatchMessageW(&msg);
            }
            renderFrame(s, startCamera());
            ok = gpu::succeeded(chain->present(1, 0));
        }
        // Restored for the measurements that may follow, and inside the block, so that the scene
        // has dropped the back buffer before the swap chain is released. The window is destroyed
        // after that.
        s.finalTarget = offscreen;
    }
    win::DestroyWindow(window);
    return ok;
}

// ---- Main ---------------------------------------------------------------------------------

int main(int argc, char** argv) {
    std::string outDir = ".";
    std::string variantDir;
    int islandCount = 3;
    int benchFrames = 0;
    int windowFrames = 0;
    // Options come as pairs of flag and value, hence the step of 2.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--out") {
            outDir = argv[i + 1];
        } else if (flag == "--islands") {
            // Text that is not a number reads as 0, so it gives 1 island; 7 gives 3.
            islandCount = std::clamp(std::atoi(argv[i + 1]), 1, 3);
        } else if (flag == "--bench") {
            // At least 1, because 0 means that the option was not given and measure needs one
            // frame. The window option follows the same rule.
            benchFrames = std::max(1, std::atoi(argv[i + 1]));
        } else if (flag == "--variants") {
            variantDir = argv[i + 1];
        } else if (flag == "--window") {
            windowFrames = std::max(1, std::atoi(argv[i + 1]));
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
    // The call stands to the left of &&, so the picture is still written when an earlier step has
    // failed, while ok keeps the failure.
    ok = savePng(scene, scene.finalTarget.colour.get(), outDir + "/capture-start.png") && ok;
    // The scene before edges and bloom. It must be saved before the next renderFrame, which
    // overwrites the same target.
    ok = savePng(scene, scene.sceneTarget->getTextureView()->texture(),
                 outDir + "/capture-start-scene.png") &&
         ok;
    renderFrame(scene, cameraAbove());
    ok = savePng(scene, scene.finalTarget.colour.get(), outDir + "/capture-above.png") && ok;

    if (windowFrames > 0) {
        ok = showInWindow(scene, windowFrames) && ok;
    }
    if (benchFrames > 0) {
        struct Variant {
            const char* label;
            std::wstring hullFile;
        };
        std::vector<Variant> variants = {{"adaptive", L"manipulation_hs.cso"}};
        if (!variantDir.empty()) {
            const std::filesystem::path dir(variantDir);
            // The constant-factor programs are looked up in the given directory, while the
            // adaptive one comes from the run directory. Without --variants only the adaptive one
            // is measured.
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

    // Submits whatever is still pending before the messages and errors are counted.
    scene.context->flush();
    const std::uint64_t messages = scene.device->validationMessageCount();
    std::printf("validation %s, %llu message(s); context errors %llu\n",
                scene.device->validationEnabled() ? "on" : "OFF",
                static_cast<unsigned long long>(messages),
                static_cast<unsigned long long>(scene.context->errorCount()));
    return ok && messages == 0 && scene.context->errorCount() == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
