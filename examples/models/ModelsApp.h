#pragma once

#include "ModelShader.h"

#include "framework/BaseApplication.h"
#include "framework/LightSource.h"
#include "framework/Model.h"

#include <memory>
#include <string>

// The model viewer: one glTF 2.0 or OBJ file, every part with its node's transform, its
// base-colour texture and normals, lit by an ambient and a directional light; the camera
// starts in front of the model, a little above it, with the whole model in view.
class ModelsApp : public BaseApplication {
  public:
    explicit ModelsApp(std::string file) : file(std::move(file)) {}

    // Loads the file; one line naming the file and the cause and exit status 1 when it is
    // refused. A texture left out is said in a line and its parts are drawn untextured.
    void setUp(win::HINSTANCE instance, win::HWND window, std::int32_t clientWidth,
               std::int32_t clientHeight, InputState* inputState, bool vsync,
               bool fullScreen) override;
    bool runFrame() override;
    bool renderFrame() override;

  private:
    // The model is scaled to a sphere of this radius around the origin, whatever its units,
    // so that it fits the depth range and the camera's speeds suit it.
    static constexpr float kViewRadius = 5.0f;

    void frameTheModel();
    void drawModelWindow() const;

    std::string file;             // as given on the command line
    std::unique_ptr<Model> model; // its meshes and textures
    std::unique_ptr<ModelShader> shader;
    math::Matrix placement; // model space to the view's world: centred and scaled
    LightSource light;
};
