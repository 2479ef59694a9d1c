/*
 * Sets up a small lit scene once and then draws it each frame. The base class supplies the device,
 * camera, textures and overlay; every frame runs the base's step first and then renderFrame, which
 * draws both meshes with the one shader.
 */
#include "HelloApp.h"

void HelloApp::setUp(win::HINSTANCE instance, win::HWND appWindow, std::int32_t width,
                     std::int32_t height, InputState* input, bool vsync, bool fullScreen) {
    // This comes first because the lines below use the render device, texture library, window and
    // camera it provides.
    BaseApplication::setUp(instance, appWindow, width, height, input, vsync, fullScreen);
    gpu::Device* device = renderDevice->getDevice();
    textures->loadTextureFile(L"checker", L"res/checker.png");
    sphere = SphereMesh::create(device, renderDevice->getDeviceContext(), 20);
    plane = PlaneMesh::create(device, renderDevice->getDeviceContext(), 21);
    shader = std::make_unique<LitShader>(device, window);
    light.setAmbient(0.2f, 0.2f, 0.25f, 1.0f);
    light.setDiffuse(0.8f, 0.76f, 0.68f, 1.0f);
    light.setDirection(0.5f, -0.8f, 0.4f);
    // Back from the sphere and a little above it, looking slightly down.
    cameraControl->setPosition(0.0f, 2.5f, -6.0f);
    // Taken as degrees, a 20 degree pitch from height 2.5 and distance 6 meets the sphere's axis
    // at 2.5 - 6 x tan 20, about 0.3 above its centre.
    cameraControl->setAngles(20.0f, 0.0f, 0.0f);
}

bool HelloApp::runFrame() {
    // When the base returns false nothing is drawn, and the false is passed on.
    return BaseApplication::runFrame() && renderFrame();
}

bool HelloApp::renderFrame() {
    renderDevice->beginFrame(0.45f, 0.6f, 0.8f, 1.0f);
    // Must precede the draws, which read the view matrix.
    cameraControl->rebuildView();
    gpu::DeviceContext* context = renderDevice->getDeviceContext();
    const auto draw = [&](BaseMesh& mesh, const math::Matrix& world) {
        mesh.bindBuffers(context, gpu::Topology::TriangleList);
        shader->prepareDraw(context, world, cameraControl->getView(),
                            renderDevice->getProjectionMatrix(), textures->findTexture(L"checker"),
                            light);
        shader->bindAndDraw(context, mesh.getIndexCount());
    };
    {
        // The pass lasts until the block closes, which keeps the overlay outside it.
        const FramePass scene = pass("scene");
        // The plane's grid spans 0..20 in x and z: centred under the sphere, one unit down.
        draw(*plane, math::translation(-10.0f, -1.0f, -10.0f));
        draw(*sphere, math::identity());
    }
    drawOverlay();
    renderDevice->endFrame();
    return true;
}
