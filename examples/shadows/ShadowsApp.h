#pragma once

#include "DepthShader.h"
#include "ShadowedShader.h"

#include "framework/BaseApplication.h"
#include "framework/LightSource.h"
#include "framework/PlaneMesh.h"
#include "framework/ShadowMap.h"
#include "framework/SphereMesh.h"

#include <memory>
#include <vector>

// A directional light's shadow map at work: a few objects over a ground, drawn first from the
// light into the shadow map (the pass "shadow"), then from the camera with each point looked up
// in the map (the pass "scene").
class ShadowsApp : public BaseApplication {
  public:
    void setUp(win::HINSTANCE instance, win::HWND window, std::int32_t clientWidth,
               std::int32_t clientHeight, InputState* inputState, bool vsync,
               bool fullScreen) override;
    bool runFrame() override;
    bool renderFrame() override;

  private:
    // One thing in the scene: a mesh placed by its world matrix, in one colour.
    struct Object {
        BaseMesh* mesh;
        math::Matrix world;
        math::Float4 colour;
    };

    void aimLight();
    void drawShadowPass(gpu::DeviceContext* context);
    void drawScenePass(gpu::DeviceContext* context);

    std::unique_ptr<SphereMesh> sphere;
    std::unique_ptr<PlaneMesh> ground;
    std::unique_ptr<DepthShader> depthShader;
    std::unique_ptr<ShadowedShader> shadowedShader;
    std::unique_ptr<ShadowMap> shadowMap;
    std::vector<Object> objects;
    LightSource light;
};
