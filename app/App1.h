#pragma once

#include "app/BloomShader.h"
#include "app/EdgeDetectionShader.h"
#include "app/Island.h"
#include "app/LightDetectionShader.h"
#include "framework/BaseApplication.h"
#include "framework/LightSource.h"
#include "framework/OrthoMesh.h"
#include "framework/RenderTarget.h"
#include "platform/math/Vector.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

// The demo: three floating islands lit by one ambient, three directional and two point
// lights, drawn into an off-screen target each frame; an edge pass and a bright-area pass read
// that image and the final pass composites both onto the back buffer, under the GUI overlay
// (frame rate and the "Wireframe mode" checkbox).
//
// Sections: lifetime and set-up, frame, passes, tools' access, fields.
class App1 : public BaseApplication {
  public:
    App1() = default;
    // Runs the base teardown, then destroys the scene and the islands' shared states.
    ~App1() override;

    // The base set-up, then the scene: shared states, textures, lights, islands, post-processing
    // shaders, the screen quad and the three render targets.
    void setUp(win::HINSTANCE instance, win::HWND window, std::int32_t clientWidth,
               std::int32_t clientHeight, InputState* inputState, bool vsync,
               bool fullScreen) override;
    // The base frame step, then renderFrame; false when either answers false.
    bool runFrame() override;
    // Frees the post-processing inputs, runs the four passes and the GUI, presents.
    bool renderFrame() override;

    // A light with only a diffuse colour, a position and specular exponent 1.
    static LightSource makePointLight(math::Float3 position, math::Float4 colour);

    // ---- Passes, in frame order. Public so tools can time them and tests can check each
    // pass's work through the context; only renderFrame runs them in the program.
    void scenePass();
    void edgePass();
    void brightPass();
    void finalPass();
    void drawGui();

    // ---- Tools' access ----------------------------------------------------------------------
    // The steps of renderFrame, in order; an observer hears each one as it is done.
    enum class FrameStep { InputsFreed, Scene, Edges, Bright, Final, Gui, Presented };
    void setFrameObserver(std::function<void(FrameStep)> observer) {
        frameObserver = std::move(observer);
    }
    // Program files the frame draws with; an empty name keeps the demo's own file.
    struct ProgramSet {
        TerrainPrograms terrain;  // the islands' surfaces
        std::wstring edgePixel;   // the edge pass
        std::wstring brightPixel; // the bright-area pass
        std::wstring bloomPixel;  // the final composite
    };
    // Before setUp: the frame uses these program files instead of its own (to measure others).
    void useProgramSet(ProgramSet set) { programs = std::move(set); }
    // Before setUp: the islands' terrain uses this hull program file instead of its own.
    void useHullProgram(std::wstring file) { programs.terrain.hull = std::move(file); }
    const Island* getIsland(std::int32_t index) const { return islands.at(index).get(); }
    std::int32_t getIslandCount() const { return islandCount; }
    const RenderTarget* getSceneTarget() const { return sceneTarget.get(); }
    // The frame's passes, in order: each pass labels itself with its name, the "Frame" window
    // lists them so, and the tools that measure the frame take their names from this list.
    static constexpr const char* kScenePass = "scene";
    static constexpr const char* kEdgePass = "edges";
    static constexpr const char* kBrightPass = "bright areas";
    static constexpr const char* kCompositePass = "composite";
    static constexpr std::array<const char*, 5> kPassNames = {kScenePass, kEdgePass, kBrightPass,
                                                              kCompositePass, kOverlayPass};
    // The islands coloured by their tessellation factor (the inspector's "Tessellation"
    // switch); takes effect at the next frame step.
    bool tessellationView() const { return heatOn && heatAvailable; }
    void setTessellationView(bool on) { heatOn = on; }

  private:
    // One line when nothing of the run directory (res/, the program files) is in the working
    // directory, saying to start the program there.
    void sayWhereToStartWhenNothingIsHere();
    void loadTextures();
    // Runs the four passes with draws of no vertices, so that the pipelines a frame uses are
    // made during set-up rather than at its first draw. (Wireframe's are left to the first
    // wireframe frame: making them too cost set-up about a fifth of a second.)
    void makePipelines();
    std::uint32_t drawCount(std::uint32_t count) const { return makingPipelines ? 0u : count; }
    void reached(FrameStep step) {
        if (frameObserver) {
            frameObserver(step);
        }
    }
    void buildIslands();
    void buildPostProcessing();
    void drawTessellationSwitch();

    math::Float3 backgroundColour{};                            // clear colour of the targets
    std::unique_ptr<EdgeDetectionShader> edgeShader;            // edges of the scene image
    std::unique_ptr<LightDetectionShader> lightDetectionShader; // its bright areas
    std::unique_ptr<BloomShader> bloomShader;                   // composites both
    std::unique_ptr<OrthoMesh> screenQuad;                      // full-screen quad, centred
    std::unique_ptr<RenderTarget> sceneTarget;                  // receives the lit scene
    std::unique_ptr<RenderTarget> edgeTarget;                   // the edge image
    std::unique_ptr<RenderTarget> brightTarget;                 // the bright-area image
    static constexpr std::int32_t kIslands = 3;                 // islands the scene holds
    std::int32_t islandCount = kIslands;                        // islands drawn
    std::array<std::unique_ptr<Island>, kIslands> islands;      // the scene's islands
    float screenWidth = 0.0f;                     // client width, for the edge and bloom programs
    float screenHeight = 0.0f;                    // client height, likewise
    ProgramSet programs;                          // empty names: the demo's own programs
    bool makingPipelines = false;                 // set-up's passes: draws without vertices
    std::function<void(FrameStep)> frameObserver; // tools' and tests' view of the frame
    bool heatOn = false;                          // the "Tessellation" switch
    bool heatAvailable = false;                   // the heat-map programs exist
};
