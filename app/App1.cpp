/*
 * Builds the island scene and draws each frame as a chain of passes over shared render targets:
 * scenePass fills sceneTarget, edgePass and brightPass each read it into a target of their own,
 * and finalPass combines those two on the back buffer before the GUI goes on top. setUp ends with
 * a dry run of the same four passes, in which makingPipelines makes drawCount answer 0 and sends
 * the islands down their makePipelines path. The passes also hand state to each other through the
 * device, such as the depth test, so their order matters.
 */
#include "app/App1.h"

#include "app/IslandFactory.h"
#include "platform/file/File.h"
#include "platform/gui/Renderer.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {
// Goes to beginFrame only; the off-screen targets are cleared with backgroundColour instead.
constexpr math::Float4 kSkyColour{0.39f, 0.58f, 0.92f, 1.0f};

// The demo's program files, read from the working directory like res/.
constexpr const char* kProgramFiles[] = {
    "text_vs.cso",          "text_ps.cso",         "lightDetection_ps.cso",
    "edgeDetection_ps.cso", "bloomShader_ps.cso",  "manipulation_vs.cso",
    "manipulation_hs.cso",  "manipulation_ds.cso", "manipulation_ps.cso",
};

// The heat map's colour for a tessellation factor, as the heat-map pixel program makes it:
// blue at 1, then cyan, green, yellow, red at 64, evenly over the factor's logarithm.
ImVec4 heatColour(float factor) {
    // The lower bound of 1 keeps zero and negative factors away from log2; factors above 64 stay
    // at the red end.
    const float t = std::clamp(std::log2(std::max(factor, 1.0f)) / 6.0f, 0.0f, 1.0f);
    // A factor of 8 gives log2 = 3 and t = 0.5, so red is 0, green is min(2, 2) clamped to 1 and
    // blue is 0: pure green, the middle of the scale.
    return {std::clamp(4.0f * t - 2.0f, 0.0f, 1.0f),
            std::clamp(std::min(4.0f * t, 4.0f - 4.0f * t), 0.0f, 1.0f),
            std::clamp(2.0f - 4.0f * t, 0.0f, 1.0f), 1.0f};
}

// A post-processing shader with its own pixel program, or with `pixelFile` when one is named.
template <typename Shader>
std::unique_ptr<Shader> makePostShader(gpu::Device* device, win::HWND window,
                                       const std::wstring& pixelFile) {
    // Only the chosen arm is evaluated, so a named file is loaded in place of the class's own and
    // not in addition to it.
    return pixelFile.empty() ? std::make_unique<Shader>(device, window)
                             : std::make_unique<Shader>(device, window, pixelFile.c_str());
}
} // namespace

// ---- Lifetime and set-up --------------------------------------------------------------------

App1::~App1() {
    tearDownBase();
    // Left to implicit destruction, the islands would go only after this body, too late for the
    // release at its end. Resetting an empty pointer does nothing, so islands that were never
    // built need no special case.
    for (auto& island : islands) {
        island.reset();
    }
    edgeShader.reset();
    lightDetectionShader.reset();
    bloomShader.reset();
    screenQuad.reset();
    sceneTarget.reset();
    edgeTarget.reset();
    brightTarget.reset();
    // Last: the islands borrowed these states.
    islandFactory->release();
}

// The steps depend on each other: the islands look up their textures by key, so loadTextures comes
// before buildIslands, and makePipelines runs real passes, so it needs the islands, shaders,
// targets and clear colour in place.
void App1::setUp(win::HINSTANCE instance, win::HWND appWindow, std::int32_t width,
                 std::int32_t height, InputState* input, bool vsync, bool fullScreen) {
    BaseApplication::setUp(instance, appWindow, width, height, input, vsync, fullScreen);
    // Taken from the same client size that the quad and the render targets are built with, not
    // from the width and height arguments.
    screenWidth = static_cast<float>(clientWidth);
    screenHeight = static_cast<float>(clientHeight);
    if (!islandFactory->init(renderDevice.get(), window)) {
        win::MessageBoxW(window, IslandFactory::kStateFailure, L"Error", win::MB_OK);
        std::exit(EXIT_FAILURE);
    }
    sayWhereToStartWhenNothingIsHere();
    loadTextures();
    buildIslands();
    buildPostProcessing();
    backgroundColour = {0.2f, 0.2f, 0.3f};
    makePipelines();
    // Each island looks for the same two heat-map files when it is built, so the first answers for
    // the rest.
    heatAvailable = islands[0]->hasTessellationView();
    // The callback holds a plain pointer to this object, so it must not be called after the object
    // is gone.
    inspector->setControls([this] { drawTessellationSwitch(); });
}

// Started from another folder, every texture and then the first program would fail one by one,
// each naming only its own file: one line first says what they have in common.
void App1::sayWhereToStartWhenNothingIsHere() {
    if (file::kindOf("res") != file::Status::Missing) {
        return;
    }
    // A single program file that is found keeps the message back: the folder is then probably
    // right and the later errors name what is absent.
    for (const char* program : kProgramFiles) {
        if (file::kindOf(program) != file::Status::Missing) {
            return;
        }
    }
    // The overload with an error code does not throw; if the path cannot be read, the message
    // simply has an empty name in that place.
    std::error_code error;
    const std::string here = std::filesystem::current_path(error).string();
    const std::string line =
        "isles: the working directory " + here +
        " holds neither res/ nor any .cso program file: start isles from its run directory "
        "(build/<preset>/run), where they are\n";
    win::OutputDebugStringA(line.c_str());
}

// The keys are a contract with the lookups: buildIslands asks for "noise", "is3" and "brick", and
// Island's constructor for "mana".
void App1::loadTextures() {
    textures->loadTextureFile(L"is1", L"res/island1.png");
    textures->loadTextureFile(L"is2", L"res/island2.png");
    textures->loadTextureFile(L"is3", L"res/island3Down.png");
    textures->loadTextureFile(L"noise", L"res/noiseTexture.png");
    textures->loadTextureFile(L"brick", L"res/brick1.dds");
    textures->loadTextureFile(L"mana", L"res/mana.png");
}

LightSource App1::makePointLight(math::Float3 position, math::Float4 colour) {
    LightSource light{};
    light.setDiffuse(colour.x, colour.y, colour.z, colour.w);
    light.setPosition(position.x, position.y, position.z);
    light.setSpecularExponent(1.0f);
    return light;
}

// The lights live only here: each island keeps its own moved copy.
void App1::buildIslands() {
    LightSource ambientLight{};
    ambientLight.setAmbient(0.1f, 0.1f, 0.1f, 1.0f);
    LightSource dir1{};
    dir1.setDiffuse(0.3f, 0.3f, 0.3f, 1.0f);
    dir1.setDirection(0.7f, -0.7f, 0.0f);
    LightSource dir2{};
    dir2.setDiffuse(0.2f, 0.2f, 0.2f, 1.0f);
    dir2.setDirection(-0.7f, 0.7f, 0.0f);
    LightSource dir3{};
    dir3.setDiffuse(0.1f, 0.1f, 0.1f, 1.0f);
    dir3.setDirection(0.0f, -1.0f, 0.0f);
    // Positions are relative to an island, whose constructor adds its own: (50, 10, 50) becomes
    // (150, 10, 50) at the second island.
    const LightSource pointLight1 = makePointLight({50.0f, 10.0f, 50.0f}, {1.0f, 1.0f, 1.0f, 1.0f});
    const LightSource pointLight2 = makePointLight({30.0f, 10.0f, 50.0f}, {1.0f, 0.0f, 1.0f, 1.0f});
    // The order matters: Island treats every light from index 4 on as a point light and gives it a
    // sphere, so a fourth directional light placed before pointLight1 would push that one to index
    // 5 and get a sphere itself.
    const std::vector<LightSource> lights = {ambientLight, dir1,        dir2,
                                             dir3,         pointLight1, pointLight2};

    // One entry for each island. The loop reads this array up to islandCount, so raising kIslands
    // needs another position here.
    const math::Float3 positions[] = {
        {0.0f, 0.0f, 0.0f}, {100.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 125.0f}};
    for (std::int32_t i = 0; i < islandCount; ++i) {
        islands[i] =
            islandFactory->createIsland(renderDevice.get(), lights, textures.get(), positions[i],
                                        L"noise", L"is3", L"brick", programs.terrain);
    }
}

void App1::buildPostProcessing() {
    gpu::Device* device = renderDevice->getDevice();
    edgeShader = makePostShader<EdgeDetectionShader>(device, window, programs.edgePixel);
    lightDetectionShader =
        makePostShader<LightDetectionShader>(device, window, programs.brightPixel);
    bloomShader = makePostShader<BloomShader>(device, window, programs.bloomPixel);
    // The quad and all three targets take the client size, so a target's image covers the window
    // pixel for pixel when the quad is drawn with it.
    screenQuad = OrthoMesh::create(device, renderDevice->getDeviceContext(), clientWidth,
                                   clientHeight, 0, 0);
    sceneTarget = RenderTarget::create(device, clientWidth, clientHeight, kNearPlane, kFarPlane);
    edgeTarget = RenderTarget::create(device, clientWidth, clientHeight, kNearPlane, kFarPlane);
    brightTarget = RenderTarget::create(device, clientWidth, clientHeight, kNearPlane, kFarPlane);
}

// The passes bind their full state as in a frame and then draw 0 indices. They are called directly
// and not through renderFrame, so a frame observer hears nothing of this run and endFrame is not
// called.
void App1::makePipelines() {
    makingPipelines = true;
    scenePass();
    edgePass();
    brightPass();
    finalPass();
    // If this stayed set, every later frame would go on drawing 0 indices.
    makingPipelines = false;
}

// ---- Frame ----------------------------------------------------------------------------------

bool App1::runFrame() {
    if (!BaseApplication::runFrame()) {
        return false;
    }
    for (std::int32_t i = 0; i < islandCount; ++i) {
        // Handed over before any island is drawn, so one frame never mixes the two views.
        islands[i]->setTessellationView(tessellationView());
    }
    return renderFrame();
}

bool App1::renderFrame() {
    // The last frame's final pass left the bright and edge images bound here, and both are
    // drawn into again in this frame.
    gpu::ShaderResourceView* const nullSRV[2] = {nullptr, nullptr};
    // Slots 0 and 1 are the ones finalPass fills. sceneTarget needs no such step, as finalPass has
    // already replaced it in slot 0 with the bright image.
    renderDevice->getDeviceContext()->psSetShaderResources(0, 2, nullSRV);
    reached(FrameStep::InputsFreed);
    scenePass();
    reached(FrameStep::Scene);
    edgePass();
    reached(FrameStep::Edges);
    brightPass();
    reached(FrameStep::Bright);
    finalPass();
    reached(FrameStep::Final);
    drawGui();
    reached(FrameStep::Gui);
    renderDevice->endFrame();
    reached(FrameStep::Presented);
    return true;
}

// ---- Passes ---------------------------------------------------------------------------------

void App1::scenePass() {
    gpu::DeviceContext* context = renderDevice->getDeviceContext();
    // Held in a named variable so that the label lives until the pass returns; a temporary would
    // be destroyed on this very line.
    const FramePass label = pass(kScenePass);
    sceneTarget->bindAsTarget(context);
    sceneTarget->clearTarget(context, backgroundColour.x, backgroundColour.y, backgroundColour.z,
                             1.0f);
    renderDevice->beginFrame(kSkyColour.x, kSkyColour.y, kSkyColour.z, kSkyColour.w);
    cameraControl->rebuildView();
    const math::Matrix worldMatrix = renderDevice->getWorldMatrix();
    const math::Matrix viewMatrix = cameraControl->getView();
    const math::Matrix projectionMatrix = renderDevice->getProjectionMatrix();
    for (std::int32_t i = 0; i < islandCount; ++i) {
        // Both arms end in Island::submit with the same matrices and differ only in whether the
        // draws have indices.
        if (makingPipelines) {
            islands[i]->makePipelines(renderDevice.get(), worldMatrix, viewMatrix,
                                      projectionMatrix);
        } else {
            islands[i]->draw(renderDevice.get(), worldMatrix, viewMatrix, projectionMatrix);
        }
    }
}

// Every screen-quad draw: the quad's buffers, then the shader's parameters, then its draw, with
// the identity world, the camera's fixed screen view and the pixel-sized orthographic
// projection, so the quad fills the client area exactly.
void App1::edgePass() {
    gpu::DeviceContext* context = renderDevice->getDeviceContext();
    const FramePass label = pass(kEdgePass);
    // Binding this target also takes sceneTarget off the output, which must happen before its
    // image can be read as a shader input below.
    edgeTarget->bindAsTarget(context);
    edgeTarget->clearTarget(context, backgroundColour.x, backgroundColour.y, backgroundColour.z,
                            1.0f);
    // Stays off through brightPass, which does not set it; finalPass turns it on again.
    renderDevice->setDepthTest(false);
    screenQuad->bindBuffers(context, gpu::Topology::TriangleList);
    edgeShader->prepareDraw(context, renderDevice->getWorldMatrix(), cameraControl->getScreenView(),
                            renderDevice->getOrthoMatrix(), sceneTarget->getTextureView(),
                            screenWidth, screenHeight);
    edgeShader->bindAndDraw(context, drawCount(screenQuad->getIndexCount()));
}

// Reads the scene image, not the result of edgePass, so the two images do not depend on each
// other. It does rely on edgePass having switched the depth test off.
void App1::brightPass() {
    gpu::DeviceContext* context = renderDevice->getDeviceContext();
    const FramePass label = pass(kBrightPass);
    brightTarget->bindAsTarget(context);
    brightTarget->clearTarget(context, backgroundColour.x, backgroundColour.y, backgroundColour.z,
                              1.0f);
    screenQuad->bindBuffers(context, gpu::Topology::TriangleList);
    lightDetectionShader->prepareDraw(
        context, renderDevice->getWorldMatrix(), cameraControl->getScreenView(),
        renderDevice->getOrthoMatrix(), sceneTarget->getTextureView());
    lightDetectionShader->bindAndDraw(context, drawCount(screenQuad->getIndexCount()));
}

void App1::finalPass() {
    gpu::DeviceContext* context = renderDevice->getDeviceContext();
    const FramePass label = pass(kCompositePass);
    renderDevice->bindBackBuffer();
    // The order decides the slots: the bright areas go to t0 and the edges to t1, where the pixel
    // program expects them.
    gpu::ShaderResourceView* const images[2] = {brightTarget->getTextureView(),
                                                edgeTarget->getTextureView()};
    renderDevice->setDepthTest(true);
    screenQuad->bindBuffers(context, gpu::Topology::TriangleList);
    bloomShader->prepareDraw(context, renderDevice->getWorldMatrix(),
                             cameraControl->getScreenView(), renderDevice->getOrthoMatrix(), images,
                             screenWidth, screenHeight);
    bloomShader->bindAndDraw(context, drawCount(screenQuad->getIndexCount()));
}

void App1::drawGui() {
    drawOverlay();
}

// The inspector's "Tessellation" switch and the heat map's key: the colours of factors 1 to 64.
void App1::drawTessellationSwitch() {
    // The checkbox stays visible but greyed out. EndDisabled comes before the early return below,
    // so the pair is balanced on both paths.
    ImGui::BeginDisabled(!heatAvailable);
    ImGui::Checkbox("Tessellation", &heatOn);
    ImGui::EndDisabled();
    if (!heatAvailable) {
        ImGui::SameLine();
        ImGui::TextDisabled("(heat-map programs not found)");
        return;
    }
    // Doubling gives seven swatches, 1, 2, 4 up to 64. As heatColour works on the logarithm, they
    // lie evenly on the scale, one sixth apart.
    for (int factor = 1; factor <= 64; factor *= 2) {
        ImGui::SameLine();
        char id[16];
        // ImGui tells widgets apart by their label, so each swatch needs its own. The longest,
        // "factor 64", takes 10 bytes with its terminator.
        std::snprintf(id, sizeof id, "factor %d", factor);
        ImGui::ColorButton(id, heatColour(static_cast<float>(factor)), ImGuiColorEditFlags_NoBorder,
                           ImVec2(ImGui::GetTextLineHeight(), ImGui::GetTextLineHeight()));
    }
    ImGui::SameLine();
    ImGui::TextDisabled("1 .. 64");
}
