#pragma once

#include "LitShader.h"

#include "framework/BaseApplication.h"
#include "framework/PlaneMesh.h"
#include "framework/SphereMesh.h"

#include <memory>

// The template application: a textured sphere over a plane, lit by an ambient and a
// directional light, seen through the framework's free-look camera, under its overlay.
class HelloApp : public BaseApplication {
  public:
    void setUp(win::HINSTANCE instance, win::HWND window, std::int32_t clientWidth,
               std::int32_t clientHeight, InputState* inputState, bool vsync,
               bool fullScreen) override;
    bool runFrame() override;
    bool renderFrame() override;

  private:
    std::unique_ptr<SphereMesh> sphere;
    std::unique_ptr<PlaneMesh> plane;
    std::unique_ptr<LitShader> shader;
    LightSource light;
};
