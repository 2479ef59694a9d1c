#include "ShadowsApp.h"

namespace {
// The ground's grid spans 0..20 in x and z; it is centred on the origin.
constexpr float kGroundHalf = 10.0f;
// The shadow map covers the ground from the light: its side in texels.
constexpr std::int32_t kShadowMapSize = 1024;
} // namespace

void ShadowsApp::setUp(win::HINSTANCE instance, win::HWND appWindow, std::int32_t width,
                       std::int32_t height, InputState* input, bool vsync, bool fullScreen) {
    BaseApplication::setUp(instance, appWindow, width, height, input, vsync, fullScreen);
    gpu::Device* device = renderDevice->getDevice();
    gpu::DeviceContext* context = renderDevice->getDeviceContext();
    sphere = SphereMesh::create(device, context, 20);
    ground = PlaneMesh::create(device, context, 21);
    depthShader = std::make_unique<DepthShader>(device, window);
    shadowedShader = std::make_unique<ShadowedShader>(device, window);
    shadowMap = ShadowMap::create(device, kShadowMapSize);
    objects = {
        {ground.get(), math::translation(-kGroundHalf, 0.0f, -kGroundHalf), {0.85f, 0.8f, 0.7f, 1}},
        // A sphere resting on the ground, a tall pillar and a ball floating above the ground.
        {sphere.get(), math::translation(0.0f, 1.0f, 0.0f), {0.9f, 0.35f, 0.25f, 1}},
        {sphere.get(),
         math::scaling(0.6f, 2.0f, 0.6f) * math::translation(-3.0f, 2.0f, 1.5f),
         {0.3f, 0.6f, 0.9f, 1}},
        {sphere.get(),
         math::scaling(0.6f, 0.6f, 0.6f) * math::translation(2.8f, 2.2f, -1.0f),
         {0.4f, 0.8f, 0.35f, 1}},
    };
    aimLight();
    // Back from the objects, above them and to their left (the overlay covers the left of the
    // picture), looking down at the ground behind them.
    cameraControl->setPosition(-3.0f, 6.0f, -11.0f);
    cameraControl->setAngles(28.0f, 0.0f, 0.0f);
}

// Sun-like light from the upper left behind the camera; its orthographic view holds the whole
// ground, so every shadow falls inside the map.
void ShadowsApp::aimLight() {
    light.setAmbient(0.25f, 0.25f, 0.3f, 1.0f);
    light.setDiffuse(0.8f, 0.78f, 0.7f, 1.0f);
    const math::Float3 direction{0.5f, -1.0f, 0.35f};
    light.setDirection(direction.x, direction.y, direction.z);
    constexpr float kDistance = 20.0f;
    light.setPosition(-direction.x * kDistance, -direction.y * kDistance, -direction.z * kDistance);
    light.buildViewMatrix();
    light.buildOrthoMatrix(2.0f * kGroundHalf * 1.5f, 2.0f * kGroundHalf * 1.5f, 1.0f, 50.0f);
}

bool ShadowsApp::runFrame() {
    return BaseApplication::runFrame() && renderFrame();
}

bool ShadowsApp::renderFrame() {
    renderDevice->beginFrame(0.45f, 0.6f, 0.8f, 1.0f);
    cameraControl->rebuildView();
    gpu::DeviceContext* context = renderDevice->getDeviceContext();
    drawShadowPass(context);
    drawScenePass(context);
    drawOverlay();
    renderDevice->endFrame();
    return true;
}

void ShadowsApp::drawShadowPass(gpu::DeviceContext* context) {
    const FramePass shadow = pass("shadow");
    shadowMap->bindAndClear(context);
    for (const Object& object : objects) {
        object.mesh->bindBuffers(context, gpu::Topology::TriangleList);
        depthShader->prepareDraw(context, object.world, light.getViewMatrix(),
                                 light.getOrthoMatrix());
        depthShader->bindAndDraw(context, object.mesh->getIndexCount());
    }
}

void ShadowsApp::drawScenePass(gpu::DeviceContext* context) {
    const FramePass scene = pass("scene");
    renderDevice->bindBackBuffer();
    renderDevice->bindFullViewport();
    const ShadowedShader::Camera camera{cameraControl->getView(),
                                        renderDevice->getProjectionMatrix()};
    for (const Object& object : objects) {
        object.mesh->bindBuffers(context, gpu::Topology::TriangleList);
        shadowedShader->prepareDraw(context, object.world, camera, light, *shadowMap,
                                    object.colour);
        shadowedShader->bindAndDraw(context, object.mesh->getIndexCount());
    }
}
