#pragma once

#include "MirrorShader.h"
#include "QuadShader.h"

#include "framework/BaseApplication.h"
#include "framework/OrthoMesh.h"
#include "framework/SphereMesh.h"

#include <array>
#include <memory>

// A cube-map sky and two mirror spheres. At start the sky is drawn into the six faces of a
// cube target (each face a render-target view of one array slice) and its mips are
// generated; each frame the scene (the sky behind, a sharp mirror and a rough one that reads a
// blurred mip) is drawn into a 4x multisampled target, resolved, and taken to the back buffer
// by a post pass.
class SkyApp : public BaseApplication {
  public:
    void setUp(win::HINSTANCE instance, win::HWND window, std::int32_t clientWidth,
               std::int32_t clientHeight, InputState* inputState, bool vsync,
               bool fullScreen) override;
    bool runFrame() override;
    bool renderFrame() override;

  private:
    void createCube();
    void drawCubeFaces();
    void createSceneTargets(std::uint32_t width, std::uint32_t height);
    void drawScene();
    void drawQuad(QuadShader& shader, const QuadShader::Basis& basis,
                  gpu::ShaderResourceView* image);

    std::unique_ptr<SphereMesh> sphere;
    std::unique_ptr<OrthoMesh> quad; // -1..1: the whole target in clip space
    std::unique_ptr<QuadShader> faceShader;
    std::unique_ptr<QuadShader> backgroundShader;
    std::unique_ptr<QuadShader> postShader;
    std::unique_ptr<MirrorShader> mirrorShader;

    static constexpr std::uint32_t kFaceSize = 256;
    gpu::Ref<gpu::Texture2D> cube;
    std::array<gpu::Ref<gpu::RenderTargetView>, 6> faceViews;
    gpu::Ref<gpu::ShaderResourceView> cubeView;

    std::uint32_t samples = 4; // 1 where the adapter cannot draw 4x
    gpu::Ref<gpu::Texture2D> sceneColor;
    gpu::Ref<gpu::RenderTargetView> sceneView;
    gpu::Ref<gpu::Texture2D> sceneDepth;
    gpu::Ref<gpu::DepthStencilView> sceneDepthView;
    gpu::Ref<gpu::Texture2D> resolved;
    gpu::Ref<gpu::ShaderResourceView> resolvedView;
};
