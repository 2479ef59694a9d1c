// The GUI renderer on the real GPU layer (lavapipe, validation on): real GUI frames drawn over
// a scene and read back by pixels, the scene's context state checked through the context's
// getters afterwards, and the edges: growth past the buffers' first size with vertex offsets,
// empty frames, skipped clip rectangles, callbacks, and contexts without a renderer.
#include "platform/gui/Renderer.h"

#include "support/GpuTest.h"

#include <imgui.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdint.h> // the embedded programs name uint32_t unqualified

#include "scene_ds.h"
#include "scene_gs.h"
#include "scene_hs.h"
#include "scene_ps.h"
#include "scene_vs.h"

namespace {

constexpr std::uint32_t kWidth = 320;
constexpr std::uint32_t kHeight = 240;
const float kClear[4] = {0.0f, 0.0f, 64.0f / 255.0f, 1.0f};

using Pixel = std::array<std::uint8_t, 4>;
constexpr Pixel kClearPixel{0, 0, 64, 255};

::testing::AssertionResult near(const gpu::TextureReadback& image, std::uint32_t x, std::uint32_t y,
                                Pixel expected, int tolerance = 1) {
    const Pixel actual = image.rgba8(x, y);
    for (int c = 0; c < 4; ++c) {
        if (std::abs(int(actual[c]) - int(expected[c])) > tolerance) {
            return ::testing::AssertionFailure()
                   << "pixel (" << x << ", " << y << ") is (" << int(actual[0]) << ", "
                   << int(actual[1]) << ", " << int(actual[2]) << ", " << int(actual[3])
                   << "), expected (" << int(expected[0]) << ", " << int(expected[1]) << ", "
                   << int(expected[2]) << ", " << int(expected[3]) << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// A GPU device with a cleared 320x240 target bound and a GUI context of the target's size; no
// renderer yet.
class GuiRendererTest : public testsupport::GpuTest {
  protected:
    void SetUp() override {
        GpuTest::SetUp();
        guiContext = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(float(kWidth), float(kHeight));
        io.DeltaTime = 1.0f / 60.0f;
        io.IniFilename = nullptr;
        target = createTarget(kWidth, kHeight);
        bindAndClear(target, kClear);
    }
    void TearDown() override {
        gui::rendererShutdown();
        ImGui::DestroyContext(guiContext);
        GpuTest::TearDown();
    }

    void startFrame() {
        gui::rendererNewFrame();
        ImGui::NewFrame();
    }
    // Renders the frame and draws it; answers the draws it recorded.
    std::uint64_t drawFrame() {
        ImGui::Render();
        return draw(ImGui::GetDrawData());
    }
    std::uint64_t draw(ImDrawData* drawData) {
        const std::uint64_t before = context->frameCounters().draws;
        gui::rendererRenderDrawData(drawData);
        return context->frameCounters().draws - before;
    }

    ImGuiContext* guiContext = nullptr;
    testsupport::RenderTarget target;
};

// ---- The scene around the GUI ---------------------------------------------------------------

struct SceneVertex {
    float position[3];
    float uv[2];
};

// A textured quad through every stage, with state in every block the GUI renderer touches,
// each piece distinguishable from the renderer's own.
struct Scene {
    gpu::Ref<gpu::VertexShader> vs;
    gpu::Ref<gpu::HullShader> hs;
    gpu::Ref<gpu::DomainShader> ds;
    gpu::Ref<gpu::GeometryShader> gs;
    gpu::Ref<gpu::PixelShader> ps;
    gpu::Ref<gpu::InputLayout> layout;
    gpu::Ref<gpu::Buffer> vertices;
    gpu::Ref<gpu::Buffer> indices;
    gpu::Ref<gpu::Buffer> placement;
    gpu::Ref<gpu::ShaderResourceView> texture;
    gpu::Ref<gpu::SamplerState> sampler;
    gpu::Ref<gpu::RasterizerState> rasterizer;
    gpu::Ref<gpu::BlendState> blend;
    gpu::Ref<gpu::DepthStencilState> depthStencil;
    gpu::Viewport viewports[2] = {{0.0f, 0.0f, float(kWidth), float(kHeight), 0.0f, 0.75f},
                                  {10.0f, 10.0f, 20.0f, 20.0f, 0.0f, 1.0f}};
    // The left half only: the second quad straddles x = 160.
    gpu::Rect scissors[2] = {{0, 0, 160, int(kHeight)}, {1, 2, 3, 4}};
    float blendFactor[4] = {0.5f, 1.0f, 1.0f, 1.0f};
    std::uint32_t sampleMask = 0x00ff00ffu;
    std::uint32_t stencilRef = 5;
    std::uint32_t vertexStride = sizeof(SceneVertex);
    std::uint32_t vertexOffset = sizeof(SceneVertex); // skips a decoy vertex
    std::uint32_t indexOffset = 8;                    // skips two decoy indices
};

// The texture is (200, 40, 40); the blend state scales red by the blend factor's 0.5.
constexpr Pixel kScenePixel{100, 40, 40, 255};

Scene makeScene(testsupport::GpuTest& t) {
    gpu::Device& device = *t.device;
    Scene s;
    EXPECT_EQ(device.createVertexShader(kScene_vs, sizeof(kScene_vs), &s.vs), gpu::Result::Ok);
    EXPECT_EQ(device.createHullShader(kScene_hs, sizeof(kScene_hs), &s.hs), gpu::Result::Ok);
    EXPECT_EQ(device.createDomainShader(kScene_ds, sizeof(kScene_ds), &s.ds), gpu::Result::Ok);
    EXPECT_EQ(device.createGeometryShader(kScene_gs, sizeof(kScene_gs), &s.gs), gpu::Result::Ok);
    EXPECT_EQ(device.createPixelShader(kScene_ps, sizeof(kScene_ps), &s.ps), gpu::Result::Ok);
    const gpu::InputElementDesc elements[] = {
        {.semanticName = "POSITION", .format = gpu::Format::R32G32B32_FLOAT},
        {.semanticName = "TEXCOORD",
         .format = gpu::Format::R32G32_FLOAT,
         .alignedByteOffset = gpu::kAppendAlignedElement},
    };
    EXPECT_EQ(device.createInputLayout(elements, 2, kScene_vs, sizeof(kScene_vs), &s.layout),
              gpu::Result::Ok);
    // Clip-space x and y in [-0.9, -0.5]: pixels [16, 80) x [180, 228). The decoy vertex
    // first would land far away.
    const SceneVertex vertices[] = {{{5.0f, 5.0f, 0.0f}, {0.0f, 0.0f}},
                                    {{-0.9f, -0.9f, 0.0f}, {0.0f, 1.0f}},
                                    {{-0.9f, -0.5f, 0.0f}, {0.0f, 0.0f}},
                                    {{-0.5f, -0.5f, 0.0f}, {1.0f, 0.0f}},
                                    {{-0.5f, -0.9f, 0.0f}, {1.0f, 1.0f}}};
    const std::uint32_t indices[] = {0, 0, 0, 1, 2, 0, 2, 3};
    const gpu::SubresourceData vertexData{vertices};
    const gpu::SubresourceData indexData{indices};
    EXPECT_EQ(device.createBuffer({.byteWidth = sizeof(vertices),
                                   .bindFlags = gpu::BindFlag::VertexBuffer,
                                   .debugName = "scene vertices"},
                                  &vertexData, &s.vertices),
              gpu::Result::Ok);
    EXPECT_EQ(device.createBuffer({.byteWidth = sizeof(indices),
                                   .bindFlags = gpu::BindFlag::IndexBuffer,
                                   .debugName = "scene indices"},
                                  &indexData, &s.indices),
              gpu::Result::Ok);
    EXPECT_EQ(device.createBuffer({.byteWidth = 16,
                                   .usage = gpu::Usage::Dynamic,
                                   .bindFlags = gpu::BindFlag::ConstantBuffer,
                                   .cpuAccessFlags = gpu::CpuAccess::Write,
                                   .debugName = "scene placement"},
                                  nullptr, &s.placement),
              gpu::Result::Ok);
    s.texture = t.solidTexture(200, 40, 40);
    EXPECT_EQ(
        device.createSamplerState(
            {.filter = gpu::Filter::MinMagMipPoint, .debugName = "scene sampler"}, &s.sampler),
        gpu::Result::Ok);
    EXPECT_EQ(device.createRasterizerState({.cullMode = gpu::CullMode::None,
                                            .frontCounterClockwise = true,
                                            .scissorEnable = true,
                                            .debugName = "scene rasterizer"},
                                           &s.rasterizer),
              gpu::Result::Ok);
    gpu::BlendDesc blend{.debugName = "scene blend"};
    blend.renderTarget[0] = {
        .blendEnable = true, .srcBlend = gpu::Blend::BlendFactor, .destBlend = gpu::Blend::Zero};
    EXPECT_EQ(device.createBlendState(blend, &s.blend), gpu::Result::Ok);
    const gpu::DepthStencilOpDesc replace{.stencilPassOp = gpu::StencilOp::Replace};
    EXPECT_EQ(device.createDepthStencilState({.depthFunc = gpu::ComparisonFunc::LessEqual,
                                              .stencilEnable = true,
                                              .frontFace = replace,
                                              .backFace = replace,
                                              .debugName = "scene depth-stencil"},
                                             &s.depthStencil),
              gpu::Result::Ok);
    return s;
}

void placeScene(gpu::DeviceContext& context, const Scene& s, float x, float y) {
    gpu::MappedSubresource mapped;
    ASSERT_EQ(context.map(s.placement.get(), 0, gpu::Map::WriteDiscard, 0, &mapped),
              gpu::Result::Ok);
    const float offset[4] = {x, y, 0.0f, 0.0f};
    std::memcpy(mapped.data, offset, sizeof(offset));
    context.unmap(s.placement.get(), 0);
}

void bindScene(gpu::DeviceContext& context, const Scene& s) {
    gpu::Buffer* const vertexBuffers[] = {s.vertices.get()};
    context.iaSetInputLayout(s.layout.get());
    context.iaSetVertexBuffers(0, 1, vertexBuffers, &s.vertexStride, &s.vertexOffset);
    context.iaSetIndexBuffer(s.indices.get(), gpu::Format::R32_UINT, s.indexOffset);
    context.iaSetPrimitiveTopology(gpu::Topology::PatchList3);
    gpu::Buffer* const constants[] = {s.placement.get()};
    gpu::ShaderResourceView* const textures[] = {s.texture.get()};
    gpu::SamplerState* const samplers[] = {s.sampler.get()};
    context.vsSetShader(s.vs.get());
    context.vsSetConstantBuffers(0, 1, constants);
    context.hsSetShader(s.hs.get());
    context.dsSetShader(s.ds.get());
    context.gsSetShader(s.gs.get());
    context.psSetShader(s.ps.get());
    context.psSetShaderResources(0, 1, textures);
    context.psSetSamplers(0, 1, samplers);
    context.rsSetState(s.rasterizer.get());
    context.rsSetViewports(2, s.viewports);
    context.rsSetScissorRects(2, s.scissors);
    context.omSetBlendState(s.blend.get(), s.blendFactor, s.sampleMask);
    context.omSetDepthStencilState(s.depthStencil.get(), s.stencilRef);
}

// Every piece of the scene's state, read back through the context's getters.
void expectSceneBound(const gpu::DeviceContext& context, const Scene& s) {
    gpu::Ref<gpu::InputLayout> layout;
    context.iaGetInputLayout(&layout);
    EXPECT_EQ(layout, s.layout);
    gpu::Ref<gpu::Buffer> vertexBuffer;
    std::uint32_t stride = 0;
    std::uint32_t offset = 0;
    context.iaGetVertexBuffers(0, 1, &vertexBuffer, &stride, &offset);
    EXPECT_EQ(vertexBuffer, s.vertices);
    EXPECT_EQ(stride, s.vertexStride);
    EXPECT_EQ(offset, s.vertexOffset);
    gpu::Ref<gpu::Buffer> indexBuffer;
    gpu::Format indexFormat = gpu::Format::Unknown;
    context.iaGetIndexBuffer(&indexBuffer, &indexFormat, &offset);
    EXPECT_EQ(indexBuffer, s.indices);
    EXPECT_EQ(indexFormat, gpu::Format::R32_UINT);
    EXPECT_EQ(offset, s.indexOffset);
    gpu::Topology topology = gpu::Topology::Undefined;
    context.iaGetPrimitiveTopology(&topology);
    EXPECT_EQ(topology, gpu::Topology::PatchList3);

    EXPECT_EQ(context.boundShader(gpu::ShaderStage::Vertex), s.vs.get());
    EXPECT_EQ(context.boundShader(gpu::ShaderStage::Hull), s.hs.get());
    EXPECT_EQ(context.boundShader(gpu::ShaderStage::Domain), s.ds.get());
    EXPECT_EQ(context.boundShader(gpu::ShaderStage::Geometry), s.gs.get());
    EXPECT_EQ(context.boundShader(gpu::ShaderStage::Pixel), s.ps.get());
    gpu::Ref<gpu::Buffer> constants;
    context.vsGetConstantBuffers(0, 1, &constants);
    EXPECT_EQ(constants, s.placement);
    gpu::Ref<gpu::ShaderResourceView> texture;
    context.psGetShaderResources(0, 1, &texture);
    EXPECT_EQ(texture, s.texture);
    gpu::Ref<gpu::SamplerState> sampler;
    context.psGetSamplers(0, 1, &sampler);
    EXPECT_EQ(sampler, s.sampler);

    gpu::Ref<gpu::RasterizerState> rasterizer;
    context.rsGetState(&rasterizer);
    EXPECT_EQ(rasterizer, s.rasterizer);
    gpu::Viewport viewports[gpu::kViewportSlots];
    std::uint32_t count = gpu::kViewportSlots;
    context.rsGetViewports(&count, viewports);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(std::memcmp(viewports, s.viewports, sizeof(s.viewports)), 0);
    gpu::Rect scissors[gpu::kViewportSlots];
    count = gpu::kViewportSlots;
    context.rsGetScissorRects(&count, scissors);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(std::memcmp(scissors, s.scissors, sizeof(s.scissors)), 0);

    gpu::Ref<gpu::BlendState> blend;
    float factor[4] = {};
    std::uint32_t mask = 0;
    context.omGetBlendState(&blend, factor, &mask);
    EXPECT_EQ(blend, s.blend);
    EXPECT_EQ(std::memcmp(factor, s.blendFactor, sizeof(factor)), 0);
    EXPECT_EQ(mask, s.sampleMask);
    gpu::Ref<gpu::DepthStencilState> depthStencil;
    std::uint32_t stencilRef = 0;
    context.omGetDepthStencilState(&depthStencil, &stencilRef);
    EXPECT_EQ(depthStencil, s.depthStencil);
    EXPECT_EQ(stencilRef, s.stencilRef);
}

// ---- A GUI frame over a scene ---------------------------------------------------------------

TEST_F(GuiRendererTest, DrawsAWindowOverASceneAndLeavesTheScenesStateBound) {
    const Scene scene = makeScene(*this);
    placeScene(*context, scene, 0.0f, 0.0f);
    bindScene(*context, scene);
    context->drawIndexed(6, 0, 0);

    ASSERT_TRUE(gui::rendererInit(device.get(), context.get()));
    startFrame();
    ImGui::SetNextWindowPos(ImVec2(180.0f, 10.0f));
    ImGui::SetNextWindowSize(ImVec2(130.0f, 120.0f));
    ImGui::Begin("Islands");
    ImGui::Text("Tessellation");
    ImGui::Button("Wireframe");
    const ImVec2 buttonMin = ImGui::GetItemRectMin();
    const ImVec2 buttonMax = ImGui::GetItemRectMax();
    ImDrawList& drawList = *ImGui::GetWindowDrawList();
    drawList.AddRectFilled(ImVec2(190, 90), ImVec2(220, 110), IM_COL32(0, 255, 0, 255));
    // A bar far wider than its own clip rectangle.
    drawList.PushClipRect(ImVec2(240, 90), ImVec2(260, 110), true);
    drawList.AddRectFilled(ImVec2(225, 85), ImVec2(300, 115), IM_COL32(255, 0, 255, 255));
    drawList.PopClipRect();
    // A command with a texture of its own.
    const gpu::Ref<gpu::ShaderResourceView> blue = solidTexture(0, 0, 255);
    drawList.AddImage(blue.get(), ImVec2(270, 90), ImVec2(300, 110));
    ImGui::End();
    EXPECT_GT(drawFrame(), 0u);
    ASSERT_LT(buttonMax.y, 85.0f) << "the button must stay clear of the shapes below it";

    expectSceneBound(*context, scene);
    // The restored state draws the scene again, half of it cut by the scene's scissor.
    placeScene(*context, scene, 0.6f, 1.0f);
    context->drawIndexed(6, 0, 0);

    const gpu::TextureReadback image = read(target.color);
    // The scene: the first quad untouched by the GUI, and the second one in both triangles.
    EXPECT_TRUE(near(image, 48, 204, kScenePixel));
    EXPECT_TRUE(near(image, 118, 66, kScenePixel));
    EXPECT_TRUE(near(image, 155, 104, kScenePixel));
    EXPECT_TRUE(near(image, 168, 84, kClearPixel)) << "the scene's scissor cuts at x = 160";
    // Away from the window nothing changed.
    EXPECT_TRUE(near(image, 10, 10, kClearPixel, 0));
    EXPECT_TRUE(near(image, 300, 200, kClearPixel, 0));
    EXPECT_TRUE(near(image, 176, 60, kClearPixel, 0));
    // The window's background is 6% grey at 94% over the clear colour.
    EXPECT_TRUE(near(image, 185, 125, {14, 14, 18, 255}, 2));
    // Opaque shapes keep their colours exactly; the bar is only where its clip rectangle is.
    EXPECT_TRUE(near(image, 205, 100, {0, 255, 0, 255}, 0));
    EXPECT_TRUE(near(image, 250, 100, {255, 0, 255, 255}, 0));
    EXPECT_TRUE(near(image, 250, 87, {14, 14, 18, 255}, 2));
    EXPECT_TRUE(near(image, 232, 100, {14, 14, 18, 255}, 2));
    EXPECT_TRUE(near(image, 265, 100, {14, 14, 18, 255}, 2));
    EXPECT_TRUE(near(image, 285, 100, {0, 0, 255, 255}, 0));
    // The button: translucent blue over the window.
    const Pixel button =
        image.rgba8(std::uint32_t(buttonMin.x) + 3, std::uint32_t(buttonMin.y) + 3);
    EXPECT_GT(button[2], button[0] + 50);
    EXPECT_GT(button[1], button[0]);
    // The text is white glyphs on the window's dark background.
    int bright = 0;
    for (std::uint32_t y = std::uint32_t(buttonMin.y) - 20; y < std::uint32_t(buttonMin.y); ++y) {
        for (std::uint32_t x = 184; x < 300; ++x) {
            const Pixel p = image.rgba8(x, y);
            bright += p[0] > 180 && p[1] > 180 && p[2] > 180;
        }
    }
    EXPECT_GT(bright, 30);

    // The GUI neither tests nor writes stencil; the scene wrote its reference under both quads.
    const gpu::TextureReadback stencil = read(target.depth, gpu::ReadAspect::Stencil);
    EXPECT_EQ(stencil.stencil(48, 204), scene.stencilRef);
    EXPECT_EQ(stencil.stencil(118, 66), scene.stencilRef);
    EXPECT_EQ(stencil.stencil(185, 125), 0);
}

// ---- Geometry ------------------------------------------------------------------------------

TEST_F(GuiRendererTest, BuffersGrowForLargeFramesAndVertexOffsetsAreHonoured) {
    ASSERT_TRUE(gui::rendererInit(device.get(), context.get()));
    ASSERT_TRUE(ImGui::GetIO().BackendFlags & ImGuiBackendFlags_RendererHasVtxOffset);
    startFrame();
    // A 2x2-pixel square per cell, coloured by its cell: 19200 squares, 76800 vertices, more
    // than 16-bit indices reach, so the list is split at vertex offsets.
    ImDrawList& list = *ImGui::GetBackgroundDrawList();
    for (int cy = 0; cy < int(kHeight) / 2; ++cy) {
        for (int cx = 0; cx < int(kWidth) / 2; ++cx) {
            list.AddRectFilled(ImVec2(float(cx * 2), float(cy * 2)),
                               ImVec2(float(cx * 2 + 2), float(cy * 2 + 2)),
                               IM_COL32(cx, cy, 200, 255));
        }
    }
    ImGui::Render();
    ImDrawData* drawData = ImGui::GetDrawData();
    ASSERT_GT(drawData->TotalVtxCount, 70000);
    bool offset = false;
    for (const ImDrawCmd& command : list.CmdBuffer) {
        offset = offset || command.VtxOffset > 0;
    }
    ASSERT_TRUE(offset) << "the frame must reach the vertex-offset path";
    EXPECT_EQ(draw(drawData), std::uint64_t(list.CmdBuffer.Size));

    const gpu::TextureReadback image = read(target.color);
    int wrong = 0;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const Pixel expected{std::uint8_t(x / 2), std::uint8_t(y / 2), 200, 255};
            wrong += image.rgba8(x, y) != expected;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(GuiRendererTest, EmptyFramesDrawNothing) {
    ASSERT_TRUE(gui::rendererInit(device.get(), context.get()));
    startFrame();
    ImGui::Render();
    EXPECT_EQ(ImGui::GetDrawData()->TotalVtxCount, 0);
    EXPECT_EQ(draw(ImGui::GetDrawData()), 0u);
    ImDrawData noLists;
    noLists.Valid = true;
    noLists.DisplaySize = ImVec2(float(kWidth), float(kHeight));
    EXPECT_EQ(draw(&noLists), 0u);
    gui::rendererRenderDrawData(nullptr);

    const gpu::TextureReadback image = read(target.color);
    int changed = 0;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            changed += image.rgba8(x, y) != kClearPixel;
        }
    }
    EXPECT_EQ(changed, 0);
}

TEST_F(GuiRendererTest, CommandsClippedOffTheTargetAreSkipped) {
    ASSERT_TRUE(gui::rendererInit(device.get(), context.get()));
    startFrame();
    ImDrawList& list = *ImGui::GetBackgroundDrawList();
    const ImVec2 all{float(kWidth), float(kHeight)};
    list.AddRectFilled(ImVec2(10, 10), ImVec2(30, 30), IM_COL32(255, 0, 0, 255));
    list.PushClipRect(ImVec2(400, 400), ImVec2(500, 500)); // beyond the target
    list.AddRectFilled(ImVec2(0, 0), all, IM_COL32(0, 255, 0, 255));
    list.PopClipRect();
    list.PushClipRect(ImVec2(50, 50), ImVec2(50, 200)); // no width
    list.AddRectFilled(ImVec2(0, 0), all, IM_COL32(0, 0, 255, 255));
    list.PopClipRect();
    list.AddRectFilled(ImVec2(40, 10), ImVec2(60, 30), IM_COL32(255, 255, 255, 255));
    ImGui::Render();
    ASSERT_EQ(list.CmdBuffer.Size, 4);
    EXPECT_EQ(draw(ImGui::GetDrawData()), 2u);

    const gpu::TextureReadback image = read(target.color);
    EXPECT_TRUE(near(image, 20, 20, {255, 0, 0, 255}, 0));
    EXPECT_TRUE(near(image, 50, 20, {255, 255, 255, 255}, 0));
    EXPECT_TRUE(near(image, 50, 100, kClearPixel, 0));
    EXPECT_TRUE(near(image, 200, 150, kClearPixel, 0));
}

TEST_F(GuiRendererTest, DisplayPositionIsTheTargetsTopLeftCorner) {
    ASSERT_TRUE(gui::rendererInit(device.get(), context.get()));
    startFrame();
    ImDrawList& list = *ImGui::GetBackgroundDrawList();
    list.AddRectFilled(ImVec2(100, 50), ImVec2(120, 70), IM_COL32(255, 0, 0, 255));
    list.AddRectFilled(ImVec2(300, 200), ImVec2(340, 260), IM_COL32(0, 255, 0, 255));
    ImGui::Render();
    // The list's clip rectangle is the display, (0, 0) to (320, 240) in display coordinates:
    // it ends at (220, 190) on the target.
    ImGui::GetDrawData()->DisplayPos = ImVec2(100, 50);
    EXPECT_EQ(draw(ImGui::GetDrawData()), 1u);

    const gpu::TextureReadback image = read(target.color);
    EXPECT_TRUE(near(image, 0, 0, {255, 0, 0, 255}, 0));
    EXPECT_TRUE(near(image, 19, 19, {255, 0, 0, 255}, 0));
    EXPECT_TRUE(near(image, 20, 20, kClearPixel, 0));
    EXPECT_TRUE(near(image, 210, 170, {0, 255, 0, 255}, 0));
    EXPECT_TRUE(near(image, 225, 170, kClearPixel, 0));
    EXPECT_TRUE(near(image, 210, 195, kClearPixel, 0));
}

// ---- Callbacks ------------------------------------------------------------------------------

// What a draw callback saw of the context while the GUI was drawing.
struct CallbackSight {
    int calls = 0;
    gpu::Ref<gpu::RasterizerState> rasterizer;
    gpu::Ref<gpu::BlendState> blend;
    gpu::Ref<gpu::DepthStencilState> depthStencil;
    gpu::Ref<gpu::SamplerState> sampler;
    gpu::Ref<gpu::Buffer> vertices;
    gpu::Ref<gpu::Buffer> indices;
    gpu::Format indexFormat = gpu::Format::Unknown;
    gpu::Ref<gpu::Buffer> projection;
    gpu::Viewport viewport;
    gpu::DeviceContext* context = nullptr;
};

void lookAndSpoil(const ImDrawList*, const ImDrawCmd* command) {
    auto& sight = *static_cast<CallbackSight*>(command->UserCallbackData);
    gpu::DeviceContext& context = *sight.context;
    ++sight.calls;
    context.rsGetState(&sight.rasterizer);
    context.omGetBlendState(&sight.blend, nullptr, nullptr);
    context.omGetDepthStencilState(&sight.depthStencil, nullptr);
    context.psGetSamplers(0, 1, &sight.sampler);
    context.iaGetVertexBuffers(0, 1, &sight.vertices, nullptr, nullptr);
    context.iaGetIndexBuffer(&sight.indices, &sight.indexFormat, nullptr);
    context.vsGetConstantBuffers(0, 1, &sight.projection);
    std::uint32_t count = 1;
    context.rsGetViewports(&count, &sight.viewport);
    // What a careless callback leaves behind: no blending, a tiny viewport.
    const float factor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    context.omSetBlendState(nullptr, factor, 0xffffffffu);
    const gpu::Viewport tiny{0.0f, 0.0f, 8.0f, 8.0f, 0.0f, 1.0f};
    context.rsSetViewports(1, &tiny);
}

TEST_F(GuiRendererTest, CallbacksRunAndResetRenderStateRestoresTheGuisState) {
    ASSERT_TRUE(gui::rendererInit(device.get(), context.get()));
    startFrame();
    CallbackSight sight;
    sight.context = context.get();
    ImDrawList& list = *ImGui::GetBackgroundDrawList();
    list.AddRectFilled(ImVec2(0, 0), ImVec2(20, 20), IM_COL32(255, 255, 255, 255));
    list.AddCallback(lookAndSpoil, &sight);
    list.AddCallback(ImDrawCallback_ResetRenderState, nullptr);
    // Half-transparent red, over the clear colour, across the display.
    list.AddRectFilled(ImVec2(100, 100), ImVec2(300, 200), IM_COL32(255, 0, 0, 128));
    ImGui::Render();
    EXPECT_EQ(draw(ImGui::GetDrawData()), 2u);
    ASSERT_EQ(sight.calls, 1);

    // Everything the renderer made carries a name, and a small frame fits the buffers made at
    // start-up with their headroom.
    ASSERT_TRUE(sight.rasterizer && sight.blend && sight.depthStencil && sight.sampler);
    ASSERT_TRUE(sight.vertices && sight.indices && sight.projection);
    EXPECT_FALSE(sight.rasterizer->debugName().empty());
    EXPECT_FALSE(sight.blend->debugName().empty());
    EXPECT_FALSE(sight.depthStencil->debugName().empty());
    EXPECT_FALSE(sight.sampler->debugName().empty());
    EXPECT_FALSE(sight.vertices->debugName().empty());
    EXPECT_FALSE(sight.indices->debugName().empty());
    EXPECT_FALSE(sight.projection->debugName().empty());
    const auto* atlas = static_cast<gpu::ShaderResourceView*>(ImGui::GetIO().Fonts->TexID);
    ASSERT_NE(atlas, nullptr);
    EXPECT_FALSE(atlas->debugName().empty());
    EXPECT_FALSE(atlas->texture()->debugName().empty());
    EXPECT_EQ(sight.vertices->getDesc().byteWidth, 5000 * sizeof(ImDrawVert));
    EXPECT_EQ(sight.indices->getDesc().byteWidth, 10000 * sizeof(ImDrawIdx));
    EXPECT_EQ(sight.indexFormat,
              sizeof(ImDrawIdx) == 2 ? gpu::Format::R16_UINT : gpu::Format::R32_UINT);
    EXPECT_TRUE(sight.rasterizer->getDesc().scissorEnable);
    EXPECT_EQ(sight.rasterizer->getDesc().cullMode, gpu::CullMode::None);
    EXPECT_FALSE(sight.depthStencil->getDesc().depthEnable);
    EXPECT_EQ(sight.depthStencil->getDesc().depthWriteMask, gpu::DepthWriteMask::Zero);
    EXPECT_EQ(sight.viewport.width, float(kWidth));
    EXPECT_EQ(sight.viewport.height, float(kHeight));

    const gpu::TextureReadback image = read(target.color);
    EXPECT_TRUE(near(image, 10, 10, {255, 255, 255, 255}, 0));
    // Blended again after the reset, and drawn with the display-sized viewport.
    EXPECT_TRUE(near(image, 250, 150, {128, 0, 32, 255}, 2));
    EXPECT_TRUE(near(image, 99, 150, kClearPixel, 0));
}

// ---- Contexts -------------------------------------------------------------------------------

TEST_F(GuiRendererTest, InitSetsUpTheContextAndShutdownTakesItAllBack) {
    ImGuiIO& io = ImGui::GetIO();
    ASSERT_TRUE(gui::rendererInit(device.get(), context.get()));
    EXPECT_NE(io.BackendRendererUserData, nullptr);
    EXPECT_NE(io.BackendRendererName, nullptr);
    const auto* atlas = static_cast<gpu::ShaderResourceView*>(io.Fonts->TexID);
    ASSERT_NE(atlas, nullptr);
    const gpu::Texture2DDesc& desc = atlas->texture()->getDesc();
    EXPECT_EQ(int(desc.width), io.Fonts->TexWidth);
    EXPECT_EQ(int(desc.height), io.Fonts->TexHeight);
    EXPECT_EQ(desc.format, gpu::Format::R8G8B8A8_UNORM);

    // A second context has no renderer until it gets its own.
    ImGuiContext* other = ImGui::CreateContext();
    ImGui::SetCurrentContext(other);
    EXPECT_EQ(ImGui::GetIO().BackendRendererUserData, nullptr);
    gui::rendererNewFrame();
    EXPECT_EQ(ImGui::GetIO().Fonts->TexID, nullptr);
    ImGui::DestroyContext(other);
    ImGui::SetCurrentContext(guiContext);

    gui::rendererShutdown();
    EXPECT_EQ(io.BackendRendererUserData, nullptr);
    EXPECT_EQ(io.BackendRendererName, nullptr);
    EXPECT_EQ(io.Fonts->TexID, nullptr);
    EXPECT_FALSE(io.BackendFlags & ImGuiBackendFlags_RendererHasVtxOffset);
}

TEST_F(GuiRendererTest, NewFrameRecreatesReleasedDeviceObjects) {
    ASSERT_TRUE(gui::rendererInit(device.get(), context.get()));
    gui::testing::releaseDeviceObjects();
    EXPECT_EQ(ImGui::GetIO().Fonts->TexID, nullptr);
    startFrame();
    EXPECT_NE(ImGui::GetIO().Fonts->TexID, nullptr);
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(20, 20),
                                                  IM_COL32(255, 255, 0, 255));
    EXPECT_EQ(drawFrame(), 1u);
    EXPECT_TRUE(near(read(target.color), 10, 10, {255, 255, 0, 255}, 0));
}

using GuiRendererWithoutContextTest = testsupport::GpuTest;

TEST_F(GuiRendererWithoutContextTest, InitAnswersFalseAndTheRestDoNothing) {
    ASSERT_EQ(ImGui::GetCurrentContext(), nullptr);
    EXPECT_FALSE(gui::rendererInit(device.get(), context.get()));
    // The rest do nothing without a renderer.
    gui::rendererNewFrame();
    gui::rendererRenderDrawData(nullptr);
    gui::rendererShutdown();
    EXPECT_EQ(context->frameCounters().draws, 0u);
}

} // namespace
