#pragma once

#include "app/ShaderBuffers.h"
#include "framework/BaseShader.h"
#include "framework/FrameTimer.h"
#include "framework/LightSource.h"

#include <span>
#include <string>
#include <vector>

// The terrain's program files, one per stage; an empty name keeps the shader's own file.
struct TerrainPrograms {
    std::wstring vertex;
    std::wstring hull;
    std::wstring domain;
    std::wstring pixel;
};

// Draws an island surface: a flat plane the GPU tessellates in 3-point patches, lifts in the
// domain program from two textures (times the draw factor, animated by the shader's own running
// time), and lights in the pixel program with the ambient colour, three directional lights and
// up to ten point lights. The only shader that sets a rasterizer state and the topology.
class ManipulationShader : public BaseShader {
  public:
    // Loads "manipulation_vs.cso", "manipulation_hs.cso", "manipulation_ds.cso" and
    // "manipulation_ps.cso" from the working directory.
    ManipulationShader(gpu::Device* device, win::HWND window);
    // The same with other program files (e.g. a hull program with fixed factors, to measure).
    ManipulationShader(gpu::Device* device, win::HWND window, const wchar_t* vertexFile,
                       const wchar_t* hullFile, const wchar_t* domainFile,
                       const wchar_t* pixelFile);
    // The same with the given files in place of the shader's own (empty names keep them).
    ManipulationShader(gpu::Device* device, win::HWND window, const TerrainPrograms& programs);

    // Fills and binds the matrices (vertex and domain b0), the time and draw factor (domain b1)
    // and the lights (pixel b0); binds textures[0] and [1] to domain t0 and t1 and textures[2]
    // to pixel t0 (all borrowed), the wrapping sampler to domain and pixel s0, then the
    // rasterizer state and the 3-point patch topology, replacing what the mesh bound. `lights`
    // is ambient, three directional lights, then point lights; at most ten point lights are
    // sent. The draw factor lifts the surface: 1 for a top, -2 for an underside.
    void prepareDraw(gpu::DeviceContext* context, const math::Matrix& world,
                     const math::Matrix& view, const math::Matrix& projection,
                     std::span<gpu::ShaderResourceView* const, 3> textures,
                     const std::vector<LightSource>& lights, gpu::RasterizerState* rasterizerState,
                     int drawFactor);

    // What the class binds, by stage: every program it loads may use less, never more.
    static ShaderInterface classInterface();

    // The light record `lights` gives: light 0's ambient colour, lights 1 to 3 as directional
    // lights and lights 4 to 13 as point lights, unused entries zero. Missing lights of the
    // first four count as all-zero lights.
    static LightBufferData packLights(const std::vector<LightSource>& lights);

  protected:
    ShaderInterface bindings() const override;
    void loadPrograms(const wchar_t* vertexFile, const wchar_t* pixelFile) override;

  private:
    gpu::Ref<gpu::Buffer> matrixBuffer;       // one MatrixBufferData
    gpu::Ref<gpu::SamplerState> samplerState; // the domain and pixel programs' sampler
    gpu::Ref<gpu::Buffer> lightBuffer;        // one LightBufferData
    gpu::Ref<gpu::Buffer> timerBuffer;        // one TimerBufferData
    float elapsedTime = 0.0f;                 // seconds since loading ended, as of the last draw
    FrameTimer timer;                         // ticked once per prepareDraw
};
