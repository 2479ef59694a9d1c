/*
 * Makes the rasterizer states the islands share and hands each new island the stored window and
 * those states. init must succeed before createIsland, because creation reads the members init
 * fills. Islands get plain pointers while the references stay in the factory, so release has to
 * come after the last island is destroyed.
 */
#include "app/IslandFactory.h"

namespace {
IslandFactory theIslandFactory;

// The states differ only in fill, culling and name. Counter-clockwise triangles count as front
// faces; flipping that flag would make cull back remove the side that is meant to be seen, for
// tops and undersides alike.
gpu::RasterizerDesc islandRasterizer(gpu::FillMode fill, gpu::CullMode cull, const char* name) {
    return {
        .fillMode = fill,
        .cullMode = cull,
        .frontCounterClockwise = true,
        .depthBias = 0,
        .depthBiasClamp = 0.0f,
        .slopeScaledDepthBias = 0.0f,
        .depthClipEnable = true,
        .scissorEnable = false,
        .multisampleEnable = false,
        .antialiasedLineEnable = false,
        .debugName = name,
    };
}
} // namespace

IslandFactory* const islandFactory = &theIslandFactory;

bool IslandFactory::init(RenderDevice* renderDevice, win::HWND appWindow) {
    window = appWindow;
    gpu::Device* device = renderDevice->getDevice();
    // Pairs each member with its description, so one loop makes them in the order listed.
    const struct {
        gpu::Ref<gpu::RasterizerState>* state;
        gpu::RasterizerDesc desc;
    } made[] = {
        {&cullBackState,
         islandRasterizer(gpu::FillMode::Solid, gpu::CullMode::Back, "island cull back")},
        {&cullFrontState,
         islandRasterizer(gpu::FillMode::Solid, gpu::CullMode::Front, "island cull front")},
        {&wireframeCullBackState, islandRasterizer(gpu::FillMode::Wireframe, gpu::CullMode::Back,
                                                   "island wireframe cull back")},
        {&wireframeCullFrontState, islandRasterizer(gpu::FillMode::Wireframe, gpu::CullMode::Front,
                                                    "island wireframe cull front")},
    };
    for (const auto& m : made) {
        // A failure leaves the window and the states made so far in their members until release
        // clears them.
        if (gpu::failed(device->createRasterizerState(m.desc, m.state))) {
            return false;
        }
    }
    return true;
}

// get() lends the pointer and gives up no ownership; before init the pointers are null.
IslandStates IslandFactory::states() const {
    return {
        .cullBack = cullBackState.get(),
        .cullFront = cullFrontState.get(),
        .wireframeCullBack = wireframeCullBackState.get(),
        .wireframeCullFront = wireframeCullFrontState.get(),
    };
}

std::unique_ptr<Island>
IslandFactory::createIsland(RenderDevice* renderDevice, std::vector<LightSource> lights,
                            TextureLibrary* textures, math::Float3 position,
                            const wchar_t* noiseKey, const wchar_t* heightKey,
                            const wchar_t* surfaceKey, const TerrainPrograms& programs) const {
    // The by-value light list lives until this call returns, and the island keeps its own copy.
    return std::make_unique<Island>(renderDevice, window, lights, textures, states(), position,
                                    noiseKey, heightKey, surfaceKey, programs);
}

void IslandFactory::release() {
    cullBackState.reset();
    cullFrontState.reset();
    wireframeCullBackState.reset();
    wireframeCullFrontState.reset();
    window = nullptr;
}
