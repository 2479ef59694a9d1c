// Islands on an offscreen render device with validation on: their light copies, their spheres,
// what one island's draw issues and leaves bound, and the factory's states.
#include "app/App1.h"
#include "app/IslandFactory.h"
#include "framework/RenderDevice.h"

#include <gtest/gtest.h>

namespace {

// Builds real islands on a 64 by 64 offscreen device and checks what they hold and what they leave
// on the device context. SetUp makes the device first, since the texture library and the island
// factory both need it. islandFactory is not a member of the fixture, so it has to be initialised
// and released around each test.
class IslandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        device = RenderDevice::createOffscreen(64, 64, FarPlane(200.0f), NearPlane(0.1f));
        ASSERT_NE(device, nullptr);
        textures =
            std::make_unique<TextureLibrary>(device->getDevice(), device->getDeviceContext());
        ASSERT_TRUE(islandFactory->init(device.get(), nullptr));
    }
    // The textures and the factory's objects go before the flush, and the counts are read last
    // while the device still lives, so a complaint raised by the teardown itself also fails the
    // test.
    void TearDown() override {
        textures.reset();
        islandFactory->release();
        device->getDeviceContext()->flush();
        EXPECT_EQ(device->getDevice()->validationMessageCount(), 0u);
        EXPECT_EQ(device->getDeviceContext()->errorCount(), 0u);
    }

    // The scene's six lights: ambient, three directional, two point lights.
    static std::vector<LightSource> sceneLights() {
        // A light's index decides its role: the first four slots are never point lights, so the
        // two pushed behind them land at 4 and 5. Slots 1 to 3 keep their default values.
        std::vector<LightSource> lights(4);
        lights[0].setAmbient(0.1f, 0.1f, 0.1f, 1.0f);
        lights.push_back(App1::makePointLight({50, 10, 50}, {1, 1, 1, 1}));
        lights.push_back(App1::makePointLight({30, 10, 50}, {1, 0, 1, 1}));
        return lights;
    }
    std::unique_ptr<Island> island(const std::vector<LightSource>& lights, math::Float3 at) {
        return islandFactory->createIsland(device.get(), lights, textures.get(), at, L"noise",
                                           L"is3", L"brick");
    }

    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<TextureLibrary> textures;
};

TEST_F(IslandTest, EachIslandMovesItsOwnCopyOfTheLightsAndMarksEachPointLight) {
    const std::vector<LightSource> lights = sceneLights();
    const auto a = island(lights, {100, 0, 0});
    const auto b = island(lights, {0, 0, 125});
    const auto four = island({lights.begin(), lights.begin() + 4}, {0, 0, 0});

    EXPECT_EQ(a->getLightSphereCount(), 2u);
    EXPECT_EQ(four->getLightSphereCount(), 0u);
    // Each expected position is the light's own plus the island's: light 4 at (50, 10, 50) on the
    // island at (100, 0, 0) gives (150, 10, 50).
    const struct {
        const Island* island;
        std::size_t light;
        math::Float3 at;
    } cases[] = {
        {a.get(), 4, {150, 10, 50}}, {a.get(), 5, {130, 10, 50}}, {b.get(), 4, {50, 10, 175}},
        {b.get(), 5, {30, 10, 175}}, {a.get(), 0, {100, 0, 0}}, // ambient moved too
    };
    for (const auto& c : cases) {
        const math::Float3 p = c.island->getLights()[c.light].getPosition();
        EXPECT_EQ(p.x, c.at.x) << c.light;
        EXPECT_EQ(p.y, c.at.y) << c.light;
        EXPECT_EQ(p.z, c.at.z) << c.light;
    }
    EXPECT_EQ(lights[4].getPosition().x, 50.0f) << "the caller's list is not changed";
}

TEST_F(IslandTest, ADrawIsUndersideTopAndOneSpherePerPointLightAndLeavesTheSolidStateBound) {
    const auto it = island(sceneLights(), {0, 0, 0});
    gpu::DeviceContext* context = device->getDeviceContext();
    const math::Matrix m = math::identity();
    for (const bool wireframe : {false, true}) {
        device->setWireframe(wireframe);
        // The counter runs on across draws, so only the difference counts: underside, top and two
        // spheres make 4.
        const std::uint64_t before = context->frameCounters().draws;
        it->draw(device.get(), m, m, device->getProjectionMatrix());
        EXPECT_EQ(context->frameCounters().draws - before, 4u);
        gpu::Ref<gpu::RasterizerState> state;
        context->rsGetState(&state);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->getDesc().fillMode, gpu::FillMode::Solid) << wireframe;
        EXPECT_EQ(state->getDesc().cullMode, gpu::CullMode::Back) << wireframe;
    }
}

} // namespace
