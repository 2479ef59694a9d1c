#include "SkyApp.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr gpu::Format kSceneFormat = gpu::Format::R8G8B8A8_UNORM;
constexpr gpu::Format kDepthFormat = gpu::Format::D32_FLOAT;

// Direct3D's cube faces in slice order (+X, -X, +Y, -Y, +Z, -Z): the direction through each
// face's centre, and those along its texel columns (right) and up its rows.
constexpr std::array<QuadShader::Basis, 6> kFaces = {{
    {{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {}},
    {{-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {}},
    {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, -1, 0}, {}},
    {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {}},
    {{0, 0, 1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {}},
    {{0, 0, -1, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {}},
}};
constexpr math::Float4 kSun{0.45f, 0.35f, 0.82f, 0.0f};

// The example cannot go on without these; say which and stop, as a failed shader load does.
template <typename T>
void require(gpu::Result result, const gpu::Ref<T>& object, const char* what) {
    if (gpu::failed(result) || !object) {
        std::fprintf(stderr, "isles-sky: could not create the %s (%s)\n", what,
                     gpu::resultName(result));
        std::exit(1);
    }
}

} // namespace

void SkyApp::setUp(win::HINSTANCE instance, win::HWND appWindow, std::int32_t width,
                   std::int32_t height, InputState* input, bool vsync, bool fullScreen) {
    BaseApplication::setUp(instance, appWindow, width, height, input, vsync, fullScreen);
    gpu::Device* device = renderDevice->getDevice();
    gpu::DeviceContext* context = renderDevice->getDeviceContext();
    sphere = SphereMesh::create(device, context, 40);
    quad = OrthoMesh::create(device, context, 2, 2, 0, 0);
    faceShader = std::make_unique<QuadShader>(device, window, L"face_ps.cso");
    backgroundShader = std::make_unique<QuadShader>(device, window, L"background_ps.cso");
    postShader = std::make_unique<QuadShader>(device, window, L"post_ps.cso");
    mirrorShader = std::make_unique<MirrorShader>(device, window);
    createCube();
    drawCubeFaces();
    createSceneTargets(static_cast<std::uint32_t>(renderDevice->getScreenWidth()),
                       static_cast<std::uint32_t>(renderDevice->getScreenHeight()));
    // Back from the spheres, a little above them: the sharp mirror in the middle, the rough one
    // to its right, the overlay over the sky on the left.
    cameraControl->setPosition(0.4f, 0.6f, -5.4f);
    cameraControl->setAngles(6.0f, 0.0f, 0.0f);
}

void SkyApp::createCube() {
    gpu::Device* device = renderDevice->getDevice();
    // The full mip chain, generated from the faces; six slices seen as one cube.
    const gpu::Texture2DDesc desc{
        .width = kFaceSize,
        .height = kFaceSize,
        .mipLevels = 0,
        .arraySize = 6,
        .format = kSceneFormat,
        .bindFlags = gpu::BindFlag::RenderTarget | gpu::BindFlag::ShaderResource,
        .miscFlags = gpu::ResourceMisc::GenerateMips | gpu::ResourceMisc::TextureCube,
        .debugName = "sky cube"};
    require(device->createTexture2D(desc, nullptr, &cube), cube, "sky cube");
    for (std::uint32_t face = 0; face < 6; ++face) {
        // One face: a 2D-array view of one slice at the top level.
        const gpu::RenderTargetViewDesc view{
            .viewDimension = gpu::ViewDimension::Texture2DArray,
            .texture2DArray = {.mipSlice = 0, .firstArraySlice = face, .arraySize = 1}};
        require(device->createRenderTargetView(cube.get(), &view, &faceViews[face]),
                faceViews[face], "cube face view");
    }
    // No description: the whole cube, every mip (a TextureCube view, as the texture is one).
    require(device->createShaderResourceView(cube.get(), nullptr, &cubeView), cubeView,
            "cube view");
}

void SkyApp::drawCubeFaces() {
    gpu::DeviceContext* context = renderDevice->getDeviceContext();
    const FramePass faces = pass("sky faces");
    const gpu::Viewport viewport{0.0f, 0.0f, float(kFaceSize), float(kFaceSize), 0.0f, 1.0f};
    context->rsSetViewports(1, &viewport);
    renderDevice->setDepthTest(false);
    for (std::uint32_t face = 0; face < 6; ++face) {
        gpu::RenderTargetView* const views[] = {faceViews[face].get()};
        context->omSetRenderTargets(1, views, nullptr);
        QuadShader::Basis basis = kFaces[face];
        basis.extra = kSun;
        drawQuad(*faceShader, basis, nullptr);
    }
    // The cube leaves the output before its mips are made from the faces.
    context->omSetRenderTargets(0, nullptr, nullptr);
    context->generateMips(cubeView.get());
    renderDevice->setDepthTest(true);
    renderDevice->bindBackBuffer();
    renderDevice->bindFullViewport();
}

void SkyApp::createSceneTargets(std::uint32_t width, std::uint32_t height) {
    gpu::Device* device = renderDevice->getDevice();
    // 4x where the adapter draws both formats with 4 samples; else one sample.
    std::uint32_t colorLevels = 0;
    std::uint32_t depthLevels = 0;
    const bool checked =
        gpu::succeeded(device->checkMultisampleQualityLevels(kSceneFormat, 4, &colorLevels)) &&
        gpu::succeeded(device->checkMultisampleQualityLevels(kDepthFormat, 4, &depthLevels));
    samples = checked && colorLevels > 0 && depthLevels > 0 ? 4 : 1;
    const gpu::SampleDesc sampling{.count = samples, .quality = 0};
    require(device->createTexture2D({.width = width,
                                     .height = height,
                                     .format = kSceneFormat,
                                     .sampleDesc = sampling,
                                     .bindFlags = gpu::BindFlag::RenderTarget,
                                     .debugName = "scene (multisampled)"},
                                    nullptr, &sceneColor),
            sceneColor, "scene target");
    require(device->createRenderTargetView(sceneColor.get(), nullptr, &sceneView), sceneView,
            "scene target view");
    require(device->createTexture2D({.width = width,
                                     .height = height,
                                     .format = kDepthFormat,
                                     .sampleDesc = sampling,
                                     .bindFlags = gpu::BindFlag::DepthStencil,
                                     .debugName = "scene depth (multisampled)"},
                                    nullptr, &sceneDepth),
            sceneDepth, "scene depth");
    require(device->createDepthStencilView(sceneDepth.get(), nullptr, &sceneDepthView),
            sceneDepthView, "scene depth view");
    require(device->createTexture2D({.width = width,
                                     .height = height,
                                     .format = kSceneFormat,
                                     .bindFlags = gpu::BindFlag::ShaderResource,
                                     .debugName = "scene (resolved)"},
                                    nullptr, &resolved),
            resolved, "resolved scene");
    require(device->createShaderResourceView(resolved.get(), nullptr, &resolvedView), resolvedView,
            "resolved scene view");
}

bool SkyApp::runFrame() {
    return BaseApplication::runFrame() && renderFrame();
}

bool SkyApp::renderFrame() {
    renderDevice->beginFrame(0.0f, 0.0f, 0.0f, 1.0f);
    cameraControl->rebuildView();
    gpu::DeviceContext* context = renderDevice->getDeviceContext();
    drawScene();
    {
        // Each pixel's samples averaged into the image the post pass reads.
        const FramePass resolve = pass("resolve");
        if (samples > 1) {
            context->resolveSubresource(resolved.get(), 0, sceneColor.get(), 0, kSceneFormat);
        } else {
            context->copyResource(resolved.get(), sceneColor.get());
        }
    }
    {
        const FramePass post = pass("post");
        renderDevice->bindBackBuffer();
        renderDevice->setDepthTest(false);
        drawQuad(*postShader, {}, resolvedView.get());
        renderDevice->setDepthTest(true);
    }
    drawOverlay();
    renderDevice->endFrame();
    return true;
}

void SkyApp::drawScene() {
    gpu::DeviceContext* context = renderDevice->getDeviceContext();
    const FramePass scene = pass("scene");
    gpu::RenderTargetView* const views[] = {sceneView.get()};
    context->omSetRenderTargets(1, views, sceneDepthView.get());
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    context->clearRenderTargetView(sceneView.get(), black);
    context->clearDepthStencilView(sceneDepthView.get(), gpu::ClearFlag::Depth, 1.0f, 0);
    renderDevice->bindFullViewport();
    // The sky behind: the camera's ray through each pixel, from the view's axes (its columns)
    // scaled by the projection's half extents at distance 1.
    const math::Matrix view = cameraControl->getView();
    const math::Matrix projection = renderDevice->getProjectionMatrix();
    const QuadShader::Basis camera{{view[0][2], view[1][2], view[2][2], 0.0f},
                                   {view[0][0] / projection[0][0], view[1][0] / projection[0][0],
                                    view[2][0] / projection[0][0], 0.0f},
                                   {view[0][1] / projection[1][1], view[1][1] / projection[1][1],
                                    view[2][1] / projection[1][1], 0.0f},
                                   {}};
    renderDevice->setDepthTest(false);
    drawQuad(*backgroundShader, camera, cubeView.get());
    renderDevice->setDepthTest(true);
    // A sharp mirror reads the top level; a rough one a small mip, so its sky is blurred.
    const math::Float3 eye = cameraControl->getPosition();
    const auto mirror = [&](float x, float mipLevel, const math::Float4& tint) {
        sphere->bindBuffers(context, gpu::Topology::TriangleList);
        mirrorShader->prepareDraw(context, math::translation(x, 0.0f, 0.0f), view, projection, eye,
                                  mipLevel, tint, cubeView.get());
        mirrorShader->bindAndDraw(context, sphere->getIndexCount());
    };
    mirror(0.4f, 0.0f, {0.85f, 0.9f, 1.0f, 1.0f});
    mirror(2.8f, 5.0f, {1.0f, 0.85f, 0.65f, 1.0f});
}

void SkyApp::drawQuad(QuadShader& shader, const QuadShader::Basis& basis,
                      gpu::ShaderResourceView* image) {
    gpu::DeviceContext* context = renderDevice->getDeviceContext();
    quad->bindBuffers(context, gpu::Topology::TriangleList);
    shader.prepareDraw(context, basis, image);
    shader.bindAndDraw(context, quad->getIndexCount());
}
