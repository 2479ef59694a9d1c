#include "ParticlesApp.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

void ParticlesApp::setUp(win::HINSTANCE instance, win::HWND appWindow, std::int32_t width,
                         std::int32_t height, InputState* input, bool vsync, bool fullScreen) {
    BaseApplication::setUp(instance, appWindow, width, height, input, vsync, fullScreen);
    shader = std::make_unique<ParticleShader>(renderDevice->getDevice(), window);
    createParticles();
    // In front of the fountain, a little above its base, looking slightly down.
    cameraControl->setPosition(0.0f, 3.0f, -12.0f);
    cameraControl->setAngles(8.0f, 0.0f, 0.0f);
}

void ParticlesApp::createParticles() {
    // Each particle somewhere along its first flight, so the first frame shows a fountain.
    std::mt19937 random(23);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<ParticleShader::Particle> start(kMaxParticles);
    for (ParticleShader::Particle& p : start) {
        const float angle = unit(random) * 6.2831853f;
        const float spread = 0.6f + 1.6f * unit(random);
        const float velocity[3] = {std::cos(angle) * spread, 6.5f + 2.0f * unit(random),
                                   std::sin(angle) * spread};
        p.life = 2.0f + 1.5f * unit(random);
        p.age = unit(random) * p.life;
        const float fall = 0.5f * ParticleShader::kGravity * p.age * p.age;
        for (int i = 0; i < 3; ++i) {
            p.velocity[i] = velocity[i];
            p.position[i] = velocity[i] * p.age;
        }
        p.velocity[1] -= ParticleShader::kGravity * p.age;
        p.position[1] = std::max(0.0f, p.position[1] - fall);
    }
    gpu::Device* device = renderDevice->getDevice();
    const gpu::SubresourceData data{start.data()};
    const gpu::Result made = device->createBuffer(
        {.byteWidth = kMaxParticles * sizeof(ParticleShader::Particle),
         .bindFlags = gpu::BindFlag::ShaderResource | gpu::BindFlag::UnorderedAccess,
         .miscFlags = gpu::ResourceMisc::BufferStructured,
         .structureByteStride = sizeof(ParticleShader::Particle),
         .debugName = "particles"},
        &data, &particles);
    // Views of the whole buffer: a null description views every structure. Frames draw
    // particles only when both exist; the layer has said why one could not be made.
    if (gpu::failed(made) ||
        gpu::failed(
            device->createUnorderedAccessView(particles.get(), nullptr, &particlesForSimulation)) ||
        gpu::failed(
            device->createShaderResourceView(particles.get(), nullptr, &particlesForDrawing))) {
        particlesForSimulation = nullptr;
        particlesForDrawing = nullptr;
    }
}

bool ParticlesApp::runFrame() {
    return BaseApplication::runFrame() && renderFrame();
}

bool ParticlesApp::renderFrame() {
    // Real time, but never a standstill or a leap: a slow frame moves the particles less.
    const float seconds = std::clamp(frameTimer->getFrameSeconds(), 1.0f / 120.0f, 1.0f / 20.0f);
    const auto count = static_cast<std::uint32_t>(particleCount);
    renderDevice->beginFrame(0.02f, 0.02f, 0.05f, 1.0f);
    cameraControl->rebuildView();
    gpu::DeviceContext* context = renderDevice->getDeviceContext();
    if (particlesForSimulation && particlesForDrawing) {
        {
            const FramePass step = pass("simulate");
            shader->simulate(context, particlesForSimulation.get(), count, seconds, ++frame);
        }
        const FramePass draw = pass("particles");
        shader->draw(context, particlesForDrawing.get(), count, cameraControl->getView(),
                     renderDevice->getProjectionMatrix());
    }
    // Back to the device's own states for the overlay.
    renderDevice->setBlending(false);
    renderDevice->setDepthTest(true);
    drawParticlesWindow();
    drawOverlay();
    renderDevice->endFrame();
    return true;
}

void ParticlesApp::drawParticlesWindow() {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(10.0f, std::max(display.y - 90.0f, 0.0f)),
                            ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Particles", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::SliderInt("count", &particleCount, 1000, static_cast<int>(kMaxParticles));
        ImGui::Text("simulated by a compute program, drawn as %d quads", particleCount);
    }
    ImGui::End();
}
