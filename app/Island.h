#pragma once

#include "app/ManipulationShader.h"
#include "app/TextureShader.h"
#include "framework/LightSource.h"
#include "framework/PlaneMesh.h"
#include "framework/RenderDevice.h"
#include "framework/SphereMesh.h"
#include "framework/TextureLibrary.h"
#include "platform/math/Matrix.h"
#include "platform/math/Vector.h"

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

// The rasterizer states an island borrows: solid ones, and the wireframe twins it draws with
// while the render device's wireframe switch is on (a solid state bound per draw would
// otherwise override the switch).
struct IslandStates {
    gpu::RasterizerState* cullBack = nullptr;
    gpu::RasterizerState* cullFront = nullptr;
    gpu::RasterizerState* wireframeCullBack = nullptr;
    gpu::RasterizerState* wireframeCullFront = nullptr;
};

// One floating island: two planes at the same place that the manipulation shader tessellates
// and lifts from the same textures, the top drawn with back faces culled and the draw factor 1,
// the underside with front faces culled and the factor -2. It carries its own copy of the
// scene's lights, moved to its position, and marks each point light (index 4 on) with a small
// textured sphere.
class Island {
  public:
    // Builds the planes, the shaders, the moved light copy with a sphere per point light, and
    // looks up the textures under the three keys: the height field that lifts the surfaces and
    // the noise that animates them (domain t0 and t1), and the texture the surface is painted
    // with (pixel t0); the spheres get "mana". `programs` replaces the terrain's program files
    // where it names one.
    Island(RenderDevice* renderDevice, win::HWND window, const std::vector<LightSource>& lights,
           TextureLibrary* textures, const IslandStates& states, math::Float3 position,
           const wchar_t* noiseKey, const wchar_t* heightKey, const wchar_t* surfaceKey,
           const TerrainPrograms& programs = {});
    ~Island();
    Island(const Island&) = delete;
    Island& operator=(const Island&) = delete;

    // Draws into whatever target is bound: underside, top, then one sphere per point light.
    void draw(RenderDevice* renderDevice, const math::Matrix& world, const math::Matrix& view,
              const math::Matrix& projection);
    // Binds all that draw binds and issues its draws with no vertices: the GPU layer makes the
    // pipelines they need, and nothing is drawn. For set-up, so that no frame makes one.
    void makePipelines(RenderDevice* renderDevice, const math::Matrix& world,
                       const math::Matrix& view, const math::Matrix& projection);

    // The heat map: the surfaces coloured by their tessellation factor, with the heat-map
    // programs (when the run directory has them; otherwise the switch does nothing).
    void setTessellationView(bool on) { heatView = on; }
    bool hasTessellationView() const { return static_cast<bool>(heatShader); }

    const std::vector<LightSource>& getLights() const { return lights; }
    std::size_t getLightSphereCount() const { return lightSpheres.size(); }
    math::Float3 getPosition() const { return position; }

  private:
    void submit(RenderDevice* renderDevice, const math::Matrix& world, const math::Matrix& view,
                const math::Matrix& projection, bool withVertices);

    std::unique_ptr<ManipulationShader> manipulationShader; // draws both surfaces
    std::unique_ptr<TextureShader> textureShader;           // draws the light spheres
    std::unique_ptr<PlaneMesh> bottomPlane;                 // the underside, resolution 100
    std::unique_ptr<PlaneMesh> topPlane;                    // the top surface, resolution 100
    math::Float3 position;                                  // the island's place in the world
    std::vector<LightSource> lights; // own copy of the scene's lights, moved by position
    std::vector<std::unique_ptr<SphereMesh>> lightSpheres;     // one per point light, in order
    IslandStates states;                                       // borrowed from the factory
    std::array<gpu::ShaderResourceView*, 3> terrainTextures{}; // borrowed: domain 0, 1, pixel
    gpu::ShaderResourceView* sphereTexture = nullptr;          // borrowed: "mana"
    std::unique_ptr<ManipulationShader> heatShader;            // the heat map; none without it
    bool heatView = false;                                     // draw the surfaces with it
};
