/*
 * Draws one island as two plane grids that share a terrain shader, one for the top and one for the
 * underside, plus a small sphere at each point light. The constructor makes the meshes and
 * shaders, moves its own copy of the lights and looks up the textures. draw and makePipelines both
 * go through submit, so set-up binds the same state as a real frame. The raster states are
 * borrowed and have to outlive the island.
 */
#include "app/Island.h"

#include <filesystem>

namespace {
constexpr const wchar_t* kHeatDomainFile = L"manipulation_heat_ds.cso";
constexpr const wchar_t* kHeatPixelFile = L"manipulation_heat_ps.cso";
constexpr std::int32_t kPlaneResolution = 100;
constexpr std::int32_t kSphereResolution = 20;
constexpr std::size_t kFirstPointLight = 4; // ambient, then three directional lights
constexpr int kTopFactor = 1;
constexpr int kUndersideFactor = -2;
} // namespace

Island::Island(RenderDevice* renderDevice, win::HWND window,
               const std::vector<LightSource>& sceneLights, TextureLibrary* textures,
               const IslandStates& islandStates, math::Float3 islandPosition,
               const wchar_t* noiseKey, const wchar_t* heightKey, const wchar_t* surfaceKey,
               const TerrainPrograms& programs) {
    gpu::Device* device = renderDevice->getDevice();
    gpu::DeviceContext* context = renderDevice->getDeviceContext();
    topPlane = PlaneMesh::create(device, context, kPlaneResolution);
    bottomPlane = PlaneMesh::create(device, context, kPlaneResolution);

    manipulationShader = std::make_unique<ManipulationShader>(device, window, programs);
    textureShader = std::make_unique<TextureShader>(device, window);
    // Made with the other, so both count the same time from loading; an optional debug view,
    // so a run directory without its programs goes without it.
    std::error_code ec;
    // Both files are needed, and the error-code overloads turn a failed query into "not there"
    // instead of an exception.
    if (std::filesystem::is_regular_file(kHeatDomainFile, ec) &&
        std::filesystem::is_regular_file(kHeatPixelFile, ec)) {
        // Only the domain and pixel programs are named; the names left empty keep the shader's own
        // files.
        TerrainPrograms heat;
        heat.domain = kHeatDomainFile;
        heat.pixel = kHeatPixelFile;
        heatShader = std::make_unique<ManipulationShader>(device, window, heat);
    }

    lights = sceneLights;
    for (std::size_t i = 0; i < lights.size(); ++i) {
        // Every light moves, the ambient and directional ones too (their positions go unused).
        const math::Float3 p = lights[i].getPosition();
        lights[i].setPosition(p.x + islandPosition.x, p.y + islandPosition.y,
                              p.z + islandPosition.z);
        if (i >= kFirstPointLight) {
            lightSpheres.push_back(SphereMesh::create(device, context, kSphereResolution));
        }
    }

    states = islandStates;
    position = islandPosition;

    // The array goes to the terrain shader as it stands, and its order is not that of the
    // constructor's parameters: the height key comes first, then noise, then surface.
    terrainTextures[0] = textures->findTexture(heightKey);
    terrainTextures[1] = textures->findTexture(noiseKey);
    terrainTextures[2] = textures->findTexture(surfaceKey);
    sphereTexture = textures->findTexture(L"mana");
}

Island::~Island() = default;

void Island::draw(RenderDevice* renderDevice, const math::Matrix& world, const math::Matrix& view,
                  const math::Matrix& projection) {
    submit(renderDevice, world, view, projection, true);
}

void Island::makePipelines(RenderDevice* renderDevice, const math::Matrix& world,
                           const math::Matrix& view, const math::Matrix& projection) {
    submit(renderDevice, world, view, projection, false);
}

void Island::submit(RenderDevice* renderDevice, const math::Matrix& world, const math::Matrix& view,
                    const math::Matrix& projection, bool withVertices) {
    // With a count of 0 every bind and draw call below still happens, but nothing is drawn.
    const auto count = [&](const auto& mesh) { return withVertices ? mesh.getIndexCount() : 0u; };
    gpu::DeviceContext* context = renderDevice->getDeviceContext();
    const math::Matrix islandWorld = world * math::translation(position.x, position.y, position.z);
    const bool wireframe = renderDevice->isWireframeOn();
    // If the heat view is asked for but its shader was not made, the ordinary terrain shader is
    // used.
    ManipulationShader* terrain =
        heatView && heatShader ? heatShader.get() : manipulationShader.get();

    // Mesh buffers first: the shader then replaces the mesh's topology with its patches.
    bottomPlane->bindBuffers(context, gpu::Topology::TriangleList);
    // Both planes are made alike and so face the same way. Dropping front faces here leaves this
    // one visible from below, while the top plane drops back faces and is seen from above.
    terrain->prepareDraw(context, islandWorld, view, projection, terrainTextures, lights,
                         wireframe ? states.wireframeCullFront : states.cullFront,
                         kUndersideFactor);
    terrain->bindAndDraw(context, count(*bottomPlane));

    topPlane->bindBuffers(context, gpu::Topology::TriangleList);
    terrain->prepareDraw(context, islandWorld, view, projection, terrainTextures, lights,
                         wireframe ? states.wireframeCullBack : states.cullBack, kTopFactor);
    terrain->bindAndDraw(context, count(*topPlane));

    // The spheres are given no raster state of their own and use the one the top surface left
    // bound, solid or wireframe, so they have to come after it.
    for (std::size_t k = 0; k < lightSpheres.size(); ++k) {
        // Sphere k belongs to light k + 4: with six lights there are two spheres, at lights[4] and
        // lights[5]. These positions already include the island's offset, so islandWorld is not
        // applied to them.
        const math::Float3 p = lights[k + kFirstPointLight].getPosition();
        const math::Matrix sphereWorld =
            math::scaling(0.5f, 0.5f, 0.5f) * math::translation(p.x, p.y, p.z);
        lightSpheres[k]->bindBuffers(context, gpu::Topology::TriangleList);
        textureShader->prepareDraw(context, sphereWorld, view, projection, sphereTexture);
        textureShader->bindAndDraw(context, count(*lightSpheres[k]));
    }
    // What is drawn after the islands (the screen quads) relies on the solid cull-back state,
    // which the top surface leaves bound when the frame is solid.
    if (wireframe) {
        context->rsSetState(states.cullBack);
    }
}
