#pragma once

#include "app/Island.h"
#include "framework/LightSource.h"
#include "framework/RenderDevice.h"
#include "framework/TextureLibrary.h"
#include "platform/gpu/Device.h"
#include "platform/math/Vector.h"
#include "platform/window/Win32.h"

#include <memory>
#include <vector>

// Builds the islands and owns what they all share: the window that owns their shaders' error
// boxes and the rasterizer states they draw with. One object for the whole process, reached
// through `islandFactory`; init fills it, release empties it.
class IslandFactory {
  public:
    // Keeps the window, then makes the states (cull back, cull front, then their wireframe
    // twins). False at the first state that cannot be made; the rest are not attempted.
    bool init(RenderDevice* renderDevice, win::HWND window);
    // A new island at `position` with its own copy of `lights`, drawn with the factory's
    // states and the textures under the three keys (see Island). `programs` replaces the
    // terrain's program files where it names one (to measure other programs).
    std::unique_ptr<Island> createIsland(RenderDevice* renderDevice,
                                         std::vector<LightSource> lights, TextureLibrary* textures,
                                         math::Float3 position, const wchar_t* noiseKey,
                                         const wchar_t* heightKey, const wchar_t* surfaceKey,
                                         const TerrainPrograms& programs = {}) const;
    // Releases the states (the islands that borrow them must be gone) and forgets the window.
    void release();

    // The message init's failure carries.
    static constexpr const wchar_t* kStateFailure = L"Failed to create rasterizer state.";

  private:
    IslandStates states() const;

    gpu::Ref<gpu::RasterizerState> cullBackState;           // solid, back faces culled: tops
    gpu::Ref<gpu::RasterizerState> cullFrontState;          // solid, front faces culled: undersides
    gpu::Ref<gpu::RasterizerState> wireframeCullBackState;  // the wireframe twin of cullBack
    gpu::Ref<gpu::RasterizerState> wireframeCullFrontState; // the wireframe twin of cullFront
    win::HWND window = nullptr; // owner of every island's shader error boxes
};

// The process-wide factory; empty until init.
extern IslandFactory* const islandFactory;
