/*
 * Loads one model, fits it to a fixed size around the origin and draws its parts each frame. setUp
 * loads the model before frameTheModel turns its bounds into the placement matrix and the starting
 * camera. renderFrame then combines that placement with each part's own transform, and draws the
 * information window after the scene pass has ended.
 */
#include "ModelsApp.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

void ModelsApp::setUp(win::HINSTANCE instance, win::HWND appWindow, std::int32_t width,
                      std::int32_t height, InputState* input, bool vsync, bool fullScreen) {
    BaseApplication::setUp(instance, appWindow, width, height, input, vsync, fullScreen);
    std::string error;
    model = Model::load(renderDevice->getDevice(), *textures, file, &error);
    // Ending the process here lets the rest of the class use the model without checking for null.
    if (!model) {
        std::fprintf(stderr, "isles-models: %s\n", error.c_str());
        std::exit(EXIT_FAILURE);
    }
    // Warnings do not stop the program; the model is still shown.
    for (const std::string& warning : model->warnings()) {
        std::fprintf(stderr, "isles-models: %s\n", warning.c_str());
    }
    shader = std::make_unique<ModelShader>(renderDevice->getDevice(), window);
    light.setAmbient(0.3f, 0.3f, 0.35f, 1.0f);
    light.setDiffuse(0.8f, 0.78f, 0.72f, 1.0f);
    light.setDirection(0.4f, -0.7f, 0.6f);
    frameTheModel();
}

void ModelsApp::frameTheModel() {
    const model::Bounds& bounds = model->bounds();
    const math::Float3 centre{(bounds.min.x + bounds.max.x) / 2, (bounds.min.y + bounds.max.y) / 2,
                              (bounds.min.z + bounds.max.z) / 2};
    const float dx = bounds.max.x - bounds.min.x;
    const float dy = bounds.max.y - bounds.min.y;
    const float dz = bounds.max.z - bounds.min.z;
    // Half the box's diagonal is the radius of a sphere that holds the whole box. A box of 2 by 4
    // by 4 has a diagonal of 6, so the radius is 3 and the scale 5 / 3. A model without extent has
    // radius 0 and keeps scale 1, which avoids a division by zero.
    const float radius = std::sqrt(dx * dx + dy * dy + dz * dz) / 2;
    const float scale = radius > 0.0f ? kViewRadius / radius : 1.0f;
    // Centring comes before scaling; in the other order the offset would have to be scaled too.
    placement = math::multiply(math::translation(-centre.x, -centre.y, -centre.z),
                               math::scaling(scale, scale, scale));
    // A field of view of 45 degrees holds the sphere at 2.6 radii; from the front left and a
    // little above, looking at its centre, so three sides of a box show.
    const float distance = 2.6f * kViewRadius;
    const float pitch = 20.0f;
    const float yaw = 30.0f;
    const float radians = 0.0174532f;
    // The distance is 13, which puts the camera at about (-6.1, 4.4, -10.6). Changing an angle
    // here moves the position and the view direction together, so the origin stays in the middle.
    const float across = distance * std::cos(pitch * radians);
    cameraControl->setPosition(-across * std::sin(yaw * radians),
                               distance * std::sin(pitch * radians),
                               -across * std::cos(yaw * radians));
    cameraControl->setAngles(pitch, yaw, 0.0f);
}

bool ModelsApp::runFrame() {
    return BaseApplication::runFrame() && renderFrame();
}

bool ModelsApp::renderFrame() {
    renderDevice->beginFrame(0.16f, 0.17f, 0.2f, 1.0f);
    cameraControl->rebuildView();
    gpu::DeviceContext* context = renderDevice->getDeviceContext();
    {
        const FramePass scene = pass("model");
        for (const Model::Part& part : model->parts()) {
            part.mesh->bindBuffers(context, gpu::Topology::TriangleList);
            // The part's own transform applies first, then the placement shared by the whole
            // model.
            shader->prepareDraw(context, math::multiply(part.world, placement),
                                cameraControl->getView(), renderDevice->getProjectionMatrix(),
                                part.texture, part.baseColour, light);
            shader->bindAndDraw(context, part.mesh->getIndexCount());
        }
    }
    drawModelWindow();
    drawOverlay();
    renderDevice->endFrame();
    return true;
}

void ModelsApp::drawModelWindow() const {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The window starts 110 pixels above the bottom edge, or at the top when the display is lower
    // than that. The condition keeps a position the user has chosen.
    ImGui::SetNextWindowPos(ImVec2(10.0f, std::max(display.y - 110.0f, 0.0f)),
                            ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Model", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::Text("file: %s", model->fileName().c_str());
        ImGui::Text("meshes: %zu", model->meshCount());
        ImGui::Text("triangles: %llu", static_cast<unsigned long long>(model->triangleCount()));
        ImGui::Text("materials: %zu", model->materialCount());
    }
    // ImGui needs End after every Begin, even when Begin returns false.
    ImGui::End();
}
