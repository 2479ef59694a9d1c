// Depth textures drawn and then sampled (typeless formats, comparison samplers, the ordering
// between depth writes and reads), geometry programs between the vertex and pixel programs, and
// per-instance elements with step rates, on the real device under validation.

#include "support/GpuLayerTest.h"

namespace gpu::testing {
namespace {

// Depth maps, geometry programs and instanced input are drawn into small targets whose pixels are
// read back and compared. The first fixture makes one texture with two views and moves it between
// drawDepth(), which binds it as depth target, and drawSampled(), which binds another target
// before reading it. The second puts a geometry program between the vertex and pixel programs and
// checks its reflection, its output and the draws that must be refused. The third feeds three
// vertex slots that advance at different rates. Order matters when binding: useSquares() picks its
// own topology, so tests set theirs after it.
const std::array<float, 4> kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1}, kBlue{0, 0, 1, 1},
    kBlack{0, 0, 0, 1};

// A depth texture as a shadow map is made: depth-stencil and shader-resource views of one
// texture.
struct DepthCase {
    const char* name;
    Format texture;
    Format depthView;
    Format sampledView;
    float tolerance; // 24-bit depth holds the values to about 6e-8
};

class DepthTest : public GpuTest {
  public:
    struct DepthMap {
        Ref<Texture2D> texture;
        Ref<DepthStencilView> dsv;
        Ref<ShaderResourceView> srv;
    };

    // Creates the texture and both views from the three formats of the case. A failed step is
    // reported with the case's name, and the later steps are still tried.
    DepthMap depthMap(const DepthCase& c) {
        DepthMap m;
        EXPECT_EQ(
            device->createTexture2D({.width = 16,
                                     .height = 16,
                                     .format = c.texture,
                                     .bindFlags = BindFlag::DepthStencil | BindFlag::ShaderResource,
                                     .debugName = "depth map"},
                                    nullptr, &m.texture),
            Result::Ok)
            << c.name;
        // The rest of the description keeps its defaults. The format has to be named because a
        // typeless texture has none that a view could take over.
        DepthStencilViewDesc dsv;
        dsv.format = c.depthView;
        EXPECT_EQ(device->createDepthStencilView(m.texture.get(), &dsv, &m.dsv), Result::Ok)
            << c.name;
        ShaderResourceViewDesc srv;
        srv.format = c.sampledView;
        EXPECT_EQ(device->createShaderResourceView(m.texture.get(), &srv, &m.srv), Result::Ok)
            << c.name;
        return m;
    }

    // Depth alone: no pixel program, no colour target.
    void drawDepth(const DepthMap& m, bool clear, float x0, float x1, float z) {
        context->omSetRenderTargets(0, nullptr, m.dsv.get());
        // A depth range of 0 to 1 leaves z as it is, so a rectangle at 0.25 stores 0.25 in the
        // map.
        const Viewport vp{0, 0, 16, 16, 0, 1};
        context->rsSetViewports(1, &vp);
        if (clear) {
            // 1.0 is the far end, so a rectangle drawn at a smaller z passes the depth test.
            // Without the clear, the depths of the previous pass stay and the new rectangle is
            // tested against them.
            context->clearDepthStencilView(m.dsv.get(), ClearFlag::Depth, 1.0f, 0);
        }
        useColorProgram();
        // useColorProgram() has set up the pipeline for colour, so the null has to come after it.
        // With no pixel program, the rectangle's red goes nowhere.
        context->psSetShader(nullptr);
        Ref<Buffer> vb = vertexBuffer(rect(x0, -1, x1, 1, z, kRed));
        setVertices<ColorVertex>(vb);
        context->draw(6, 0);
    }

    // Draws the depth map's value (red) and its comparison with 0.5 (green, and blue through
    // SampleCmp) into `target`.
    void drawSampled(const DepthMap& m, const RenderTarget& target) {
        // Binding the colour target first takes the map off the depth slot. In the other order the
        // map would still be the depth target, and psSetShaderResources would leave its slots
        // empty.
        bindTarget(target);
        context->clearRenderTargetView(target.rtv.get(), kBlack.data());
        useTexturedProgram("depth_ps");
        ShaderResourceView* views[] = {m.srv.get(), m.srv.get()};
        context->psSetShaderResources(0, 2, views);
        SamplerState* samplers[] = {pointSampler().get(), compareSampler().get()};
        context->psSetSamplers(0, 2, samplers);
        context->draw(6, 0);
    }

    // Point filtering returns one stored texel, so the depths of a map's two halves do not blend
    // at their border.
    Ref<SamplerState> pointSampler() {
        Ref<SamplerState> out;
        EXPECT_EQ(device->createSamplerState({.filter = Filter::MinMagMipPoint}, &out), Result::Ok);
        return out;
    }
    // Passes where the reference (0.5) is less than the stored depth: lit in front of it.
    Ref<SamplerState> compareSampler() {
        Ref<SamplerState> out;
        EXPECT_EQ(device->createSamplerState({.filter = Filter::ComparisonMinMagMipPoint,
                                              .comparisonFunc = ComparisonFunc::Less},
                                             &out),
                  Result::Ok);
        return out;
    }
};

// Depth is drawn, sampled, drawn over (loading what was there) and sampled again in one frame:
// each change between depth target and sampled texture is a barrier that synchronization
// validation checks, and the second read must see the second draw.
TEST_F(DepthTest, DepthDrawnThenSampledAndComparedThenDrawnAgain) {
    const DepthCase cases[] = {
        {"R24G8 typeless", Format::R24G8_TYPELESS, Format::D24_UNORM_S8_UINT,
         Format::R24_UNORM_X8_TYPELESS, 1e-4f},
        {"R32 typeless", Format::R32_TYPELESS, Format::D32_FLOAT, Format::R32_FLOAT, 1e-4f},
        {"D32 float", Format::D32_FLOAT, Format::D32_FLOAT, Format::D32_FLOAT, 1e-4f},
    };
    for (const DepthCase& c : cases) {
        const DepthMap m = depthMap(c);
        // Float targets keep the sampled depth precise: the steps of an 8-bit channel are about
        // 0.004, far coarser than the 1e-4 tolerance. Two targets keep the first result while the
        // second is drawn, so both can be read after the four passes are recorded.
        const RenderTarget first = createTarget(16, 16, Format::R32G32B32A32_FLOAT, false);
        const RenderTarget second = createTarget(16, 16, Format::R32G32B32A32_FLOAT, false);
        drawDepth(m, true, -1, 0, 0.25f); // left half at 0.25, right half cleared to 1
        drawSampled(m, first);
        drawDepth(m, false, 0, 1, 0.375f); // the right half comes forward, the left stays
        drawSampled(m, second);
        const TextureReadback a = read(first.color);
        const TextureReadback b = read(second.color);
        // Pixel 4 lies in the left half and pixel 12 in the right. The comparison asks whether 0.5
        // is less than the stored depth, which 0.25 fails, so green and blue are 0; the cleared
        // half holds 1 and passes.
        EXPECT_TRUE(near(a.pixel(4, 8), {0.25f, 0, 0, 1}, c.tolerance)) << c.name;
        EXPECT_TRUE(near(a.pixel(12, 8), {1, 1, 1, 1}, c.tolerance)) << c.name;
        EXPECT_TRUE(near(b.pixel(4, 8), {0.25f, 0, 0, 1}, c.tolerance)) << c.name;
        // 0.375 passed the depth test against the 1 kept from the first pass. Had the second read
        // missed the second draw, this pixel would still be 1 in all channels.
        EXPECT_TRUE(near(b.pixel(12, 8), {0.375f, 0, 0, 1}, c.tolerance)) << c.name;
        context->flush();
    }
}

// The map is drawn every frame and sampled after: the next frame's depth pass waits for the
// last frame's reads.
TEST_F(DepthTest, EachFrameDrawsTheMapItSamples) {
    const DepthMap m = depthMap({"R24G8", Format::R24G8_TYPELESS, Format::D24_UNORM_S8_UINT,
                                 Format::R24_UNORM_X8_TYPELESS, 1e-4f});
    const RenderTarget target = createTarget(16, 16, Format::R32G32B32A32_FLOAT, false);
    // Neighbouring depths fall on different sides of 0.5, so the comparison flips from frame to
    // frame, and a map left over from the frame before would show in red, green and blue alike.
    const float depths[] = {0.25f, 0.75f, 0.375f};
    for (const float z : depths) {
        drawDepth(m, true, -1, 1, z);
        drawSampled(m, target);
        const float passed = 0.5f < z ? 1.0f : 0.0f;
        EXPECT_TRUE(near(read(target.color).pixel(8, 8), {z, passed, passed, 1}, 1e-4f)) << z;
        context->flush();
    }
}

// As with colour targets: binding the map as depth target unbinds it from input, and binding
// it as input while it is the depth target leaves the slot empty.
TEST_F(DepthTest, TheMapIsNeverInputAndDepthTargetAtOnce) {
    const DepthMap m = depthMap({"R24G8", Format::R24G8_TYPELESS, Format::D24_UNORM_S8_UINT,
                                 Format::R24_UNORM_X8_TYPELESS, 1e-4f});
    ShaderResourceView* srv = m.srv.get();
    context->psSetShaderResources(0, 1, &srv);
    // The map is in pixel slot 0 at this point, and becoming the depth target must empty that
    // slot.
    context->omSetRenderTargets(0, nullptr, m.dsv.get());
    Ref<ShaderResourceView> bound;
    context->psGetShaderResources(0, 1, &bound);
    EXPECT_FALSE(bound);
    // The reverse order: the map stays the depth target and this call leaves slot 0 empty.
    context->psSetShaderResources(0, 1, &srv);
    context->psGetShaderResources(0, 1, &bound);
    EXPECT_FALSE(bound);
    // With the depth target gone, the same call succeeds, which shows that the empty slot came
    // from the conflicting binding and not from the view itself.
    context->omSetRenderTargets(0, nullptr, nullptr);
    context->psSetShaderResources(0, 1, &srv);
    context->psGetShaderResources(0, 1, &bound);
    EXPECT_EQ(bound.get(), srv);
}

TEST_F(DepthTest, TypelessTexturesTakeOnlyTheViewFormatsTheirKindAllows) {
    struct Case {
        const char* name;
        Format texture;
        BindFlag bind;
        // Checked first. Where creation is refused there is no texture, and the view columns of
        // that row are not read.
        Result created;
        Format dsv; // Unknown: no depth-stencil view asked for
        Result dsvResult;
        Format srv;
        Result srvResult;
    };
    const BindFlag both = BindFlag::DepthStencil | BindFlag::ShaderResource;
    // The two R24G8 view formats are not interchangeable: D24_UNORM_S8_UINT serves the
    // depth-stencil view and R24_UNORM_X8_TYPELESS the sampled one, so the swapped row is refused
    // on both sides. Two rows stop at creation with different results: Unsupported for R24G8
    // without depth, InvalidArg for a view format given to a texture.
    const Case cases[] = {
        {"R24G8 sampled as its depth", Format::R24G8_TYPELESS, both, Result::Ok,
         Format::D24_UNORM_S8_UINT, Result::Ok, Format::R24_UNORM_X8_TYPELESS, Result::Ok},
        {"R24G8 with the views swapped", Format::R24G8_TYPELESS, both, Result::Ok,
         Format::R24_UNORM_X8_TYPELESS, Result::InvalidArg, Format::D24_UNORM_S8_UINT,
         Result::InvalidArg},
        {"R24G8 views must name a format", Format::R24G8_TYPELESS, both, Result::Ok,
         Format::Unknown, Result::InvalidArg, Format::Unknown, Result::InvalidArg},
        {"R32 sampled as its depth", Format::R32_TYPELESS, both, Result::Ok, Format::D32_FLOAT,
         Result::Ok, Format::R32_FLOAT, Result::Ok},
        {"R32 as depth is not D24", Format::R32_TYPELESS, both, Result::Ok,
         Format::D24_UNORM_S8_UINT, Result::InvalidArg, Format::R32_FLOAT, Result::Ok},
        {"R32 without depth is a colour texture", Format::R32_TYPELESS, BindFlag::ShaderResource,
         Result::Ok, Format::Unknown, Result::Ok, Format::R32_FLOAT, Result::Ok},
        {"R24G8 without depth", Format::R24G8_TYPELESS, BindFlag::ShaderResource,
         Result::Unsupported, Format::Unknown, Result::Ok, Format::Unknown, Result::Ok},
        {"a view format is no texture format", Format::R24_UNORM_X8_TYPELESS, both,
         Result::InvalidArg, Format::Unknown, Result::Ok, Format::Unknown, Result::Ok},
    };
    for (const Case& c : cases) {
        Ref<Texture2D> texture;
        ASSERT_EQ(device->createTexture2D(
                      {.width = 8, .height = 8, .format = c.texture, .bindFlags = c.bind}, nullptr,
                      &texture),
                  c.created)
            << c.name;
        if (!texture) {
            continue;
        }
        EXPECT_EQ(texture->getDesc().format, c.texture) << "the description stays typeless";
        // The bind flags decide whether this view is tried, not the format. The row about naming a
        // format has both flags and passes Unknown here to see it refused.
        if (has(c.bind, BindFlag::DepthStencil)) {
            Ref<DepthStencilView> dsv;
            DepthStencilViewDesc desc;
            desc.format = c.dsv;
            EXPECT_EQ(device->createDepthStencilView(texture.get(), &desc, &dsv), c.dsvResult)
                << c.name;
        }
        Ref<ShaderResourceView> srv;
        ShaderResourceViewDesc desc;
        desc.format = c.srv;
        EXPECT_EQ(device->createShaderResourceView(texture.get(), &desc, &srv), c.srvResult)
            << c.name;
    }
}

// ---- Geometry programs ------------------------------------------------------------------------

class GeometryTest : public GpuTest {
  public:
    // Binds a whole pipeline for drawing points, with `geometry` in the middle, and leaves the
    // vertex buffer and the draw to the test. The point list it sets has to be overridden
    // afterwards by a test that draws another topology.
    void useSquares(const std::string& geometry = "squares_gs") {
        squaresVs = vertexProgram("squares_vs");
        squaresGs = program<GeometryShader>(geometry);
        squaresPs = pixelProgram("squares_ps");
        // The position takes 12 bytes and the colour is appended at byte 12, the order in which
        // the tests fill their ColorVertex values.
        layout = layoutFor("squares_vs",
                           {{.semanticName = "POSITION", .format = Format::R32G32B32_FLOAT},
                            {.semanticName = "COLOR",
                             .format = Format::R32G32B32A32_FLOAT,
                             .alignedByteOffset = kAppendAlignedElement}});
        context->iaSetInputLayout(layout.get());
        context->vsSetShader(squaresVs.get());
        context->gsSetShader(squaresGs.get());
        context->psSetShader(squaresPs.get());
        context->iaSetPrimitiveTopology(Topology::PointList);
    }

    // Kept in the fixture because the draw comes after useSquares() has returned; locals would
    // have given up their references by then.
    Ref<VertexShader> squaresVs;
    Ref<GeometryShader> squaresGs;
    Ref<PixelShader> squaresPs;
    Ref<GeometryShader> adjacency;
    Ref<InputLayout> layout;
};

TEST_F(GeometryTest, ReflectionReadsWhatTheGeometryProgramReadsAndWrites) {
    useSquares();
    const ShaderReflection& r = squaresGs->reflection();
    EXPECT_EQ(r.stage, ShaderStage::Geometry);
    EXPECT_EQ(r.geometryInput, GeometryPrimitive::Points);
    EXPECT_EQ(r.geometryOutput, GeometryPrimitive::TriangleStrip);
    // Four vertices of a strip are the two triangles of one square.
    EXPECT_EQ(r.maxVertexCount, 4u);
    EXPECT_TRUE(r.writesPosition);
    // What it reads per vertex of its primitive is what the vertex program writes.
    ASSERT_EQ(r.stageInputs.size(), 2u);
    ASSERT_EQ(squaresVs->reflection().stageOutputs.size(), 2u);
    for (const ShaderVarying& in : r.stageInputs) {
        const auto& outs = squaresVs->reflection().stageOutputs;
        // A varying matches when location, semantic name and component count all agree. Agreement
        // on one of them would not show that both stages mean the same value.
        const bool written = std::any_of(outs.begin(), outs.end(), [&](const ShaderVarying& o) {
            return o.location == in.location && o.semanticName == in.semanticName &&
                   o.components == in.components;
        });
        EXPECT_TRUE(written) << in.semanticName;
    }
    EXPECT_FALSE(squaresVs->reflection().writesPosition) << "the centre is no SV_POSITION";
    EXPECT_TRUE(vertexProgram("color_vs")->reflection().writesPosition);
    EXPECT_EQ(vertexProgram("color_vs")->reflection().geometryInput, GeometryPrimitive::None);
    // This program takes triangles, which the refusal test further down relies on to get past the
    // check of the primitive.
    const Ref<GeometryShader> noPosition = program<GeometryShader>("squaresNoPosition_gs");
    EXPECT_EQ(noPosition->reflection().geometryInput, GeometryPrimitive::Triangles);
    EXPECT_FALSE(noPosition->reflection().writesPosition);
}

TEST_F(GeometryTest, PointsBecomeSquaresBetweenVertexAndPixelPrograms) {
    RenderTarget target = createTarget(32, 32, Format::R8G8B8A8_UNORM, false);
    bindTarget(target);
    context->clearRenderTargetView(target.rtv.get(), kBlack.data());
    useSquares();
    // Clip x maps to pixel (x + 1) / 2 * 32 and clip y to (1 - y) / 2 * 32, so (-0.5, 0.5) is
    // centred on (8, 8) and (0.5, -0.5) on (24, 24).
    Ref<Buffer> points = vertexBuffer(
        std::vector<ColorVertex>{{-0.5f, 0.5f, 0.5f, 1, 0, 0, 1}, {0.5f, -0.5f, 0.5f, 0, 1, 0, 1}});
    setVertices<ColorVertex>(points);
    Ref<Query> stats;
    ASSERT_EQ(device->createQuery({.query = QueryType::PipelineStatistics}, &stats), Result::Ok);
    context->begin(stats.get());
    context->draw(2, 0);
    context->end(stats.get());
    const TextureReadback pixels = read(target.color);
    // Each point is a square 8 pixels wide around its centre; the rest stays clear.
    EXPECT_TRUE(near(pixels.pixel(8, 8), kRed));
    // The squares cover pixels 4 to 11 and 20 to 27 on both axes. (5, 5) and (26, 21) test close
    // to their corners, (16, 16) the gap between them and (2, 2) the border.
    EXPECT_TRUE(near(pixels.pixel(5, 5), kRed));
    EXPECT_TRUE(near(pixels.pixel(24, 24), kGreen));
    EXPECT_TRUE(near(pixels.pixel(26, 21), kGreen));
    EXPECT_TRUE(near(pixels.pixel(16, 16), kBlack));
    EXPECT_TRUE(near(pixels.pixel(2, 2), kBlack));
    QueryDataPipelineStatistics counts;
    ASSERT_EQ(waitForData(stats.get(), &counts, sizeof(counts)), Result::Ok);
    EXPECT_EQ(counts.gsInvocations, 2u);
    EXPECT_EQ(counts.gsPrimitives, 4u) << "two strips of two triangles";
}

// A triangle list with adjacency: six vertices a triangle, the corners at 0, 2 and 4. The
// geometry program sees all six; without one, the neighbours are dropped, as in Direct3D.
TEST_F(GeometryTest, AdjacencyReachesTheGeometryProgramAndIsDroppedWithoutOne) {
    RenderTarget target = createTarget(16, 16, Format::R8G8B8A8_UNORM, false);
    // Corners in red around the left half, neighbours in green far outside the target.
    Ref<Buffer> vertices = vertexBuffer(std::vector<ColorVertex>{{-1, -1, 0.5f, 1, 0, 0, 1},
                                                                 {-3, 0, 0.5f, 0, 1, 0, 1},
                                                                 {-1, 1, 0.5f, 1, 0, 0, 1},
                                                                 {0, 3, 0.5f, 0, 1, 0, 1},
                                                                 {0, -1, 0.5f, 1, 0, 0, 1},
                                                                 {0, -3, 0.5f, 0, 1, 0, 1}});
    for (const bool withProgram : {true, false}) {
        bindTarget(target);
        context->clearRenderTargetView(target.rtv.get(), kBlack.data());
        useSquares();
        if (withProgram) {
            adjacency = program<GeometryShader>("adjacency_gs");
            EXPECT_EQ(adjacency->reflection().geometryInput, GeometryPrimitive::TrianglesAdjacency);
            context->gsSetShader(adjacency.get());
        } else {
            useColorProgram();
            // useSquares() has just bound a geometry program, so this pass has to take it out
            // explicitly.
            context->gsSetShader(nullptr);
        }
        setVertices<ColorVertex>(vertices);
        // Set after the helpers because useSquares() chose a point list.
        context->iaSetPrimitiveTopology(Topology::TriangleListAdj);
        context->draw(6, 0);
        const TextureReadback pixels = read(target.color);
        // The corners (-1, -1), (-1, 1) and (0, -1) enclose this pixel. Had the six vertices been
        // taken as two plain triangles, the first would lie at x <= -1 and the second would
        // collapse onto x = 0, leaving the pixel black.
        EXPECT_TRUE(near(pixels.pixel(2, 8), kRed)) << withProgram;
        EXPECT_TRUE(near(pixels.pixel(12, 8), kBlack)) << withProgram;
    }
}

TEST_F(GeometryTest, DrawsTheGeometryProgramCannotTakeAreRefused) {
    struct Case {
        const char* name;
        const char* program;
        Topology topology;
        ErrorCode error;
    };
    // squaresNoPosition_gs gets a triangle list, which it accepts, so its draw fails on the
    // missing position and not on the primitive. The row before it shows that plain triangles do
    // not stand in for triangles with adjacency.
    const Case cases[] = {
        {"triangles drawn into a program for points", "squares_gs", Topology::TriangleList,
         ErrorCode::GeometryInputMismatch},
        {"lines drawn into a program for points", "squares_gs", Topology::LineStrip,
         ErrorCode::GeometryInputMismatch},
        {"triangles with adjacency drawn into a program for points", "squares_gs",
         Topology::TriangleListAdj, ErrorCode::GeometryInputMismatch},
        {"triangles drawn into a program for triangles with adjacency", "adjacency_gs",
         Topology::TriangleList, ErrorCode::GeometryInputMismatch},
        {"a program that writes no position", "squaresNoPosition_gs", Topology::TriangleList,
         ErrorCode::DrawWithoutPosition},
    };
    RenderTarget target = createTarget(16, 16, Format::R8G8B8A8_UNORM, false);
    bindTarget(target);
    // Six vertices are enough for at least one primitive of each topology in the table, so the
    // vertex count gives no reason to refuse a draw.
    Ref<Buffer> points = vertexBuffer(rect(-1, -1, 1, 1, 0.5f, kRed));
    for (const Case& c : cases) {
        useSquares(c.program);
        setVertices<ColorVertex>(points);
        context->iaSetPrimitiveTopology(c.topology);
        // Four rows raise the same code, so the check is for one more than before and not for a
        // total.
        const std::uint64_t before = context->errorCount(c.error);
        context->draw(6, 0);
        EXPECT_EQ(context->errorCount(c.error), before + 1) << c.name;
        expectedErrors.push_back(c.error);
    }
    // The five refused draws must leave the counter untouched.
    EXPECT_EQ(context->frameCounters().draws, 0u);
}

// ---- Instancing ----------------------------------------------------------------------------

struct InstanceVertex {
    // Position alone, 12 bytes, matching the stride of slot 0. Offset and colour come from buffers
    // of their own.
    float x, y, z;
};

class InstancingTest : public GpuTest {
  public:
    // Slot 0 steps per vertex, slot 1 by one element per instance and slot 2 at the rate under
    // test. The colour has a slot to itself so that its rate can differ from the offset's. The
    // result is returned unchecked because one test expects refusals.
    Result layoutWith(std::uint32_t colorStepRate, Ref<InputLayout>* out) {
        const InputElementDesc elements[] = {
            {.semanticName = "POSITION", .format = Format::R32G32B32_FLOAT},
            {.semanticName = "OFFSET",
             .format = Format::R32G32_FLOAT,
             .inputSlot = 1,
             .inputSlotClass = InputClassification::PerInstanceData,
             .instanceDataStepRate = 1},
            {.semanticName = "COLOR",
             .format = Format::R32G32B32A32_FLOAT,
             .inputSlot = 2,
             .inputSlotClass = InputClassification::PerInstanceData,
             .instanceDataStepRate = colorStepRate},
        };
        const auto code = readCso("instanced_vs");
        return device->createInputLayout(elements, 3, code.data(), code.size(), out);
    }
};

// Four instances side by side, each a quarter of the target wide; the colours step every
// instance, every other instance, or never.
TEST_F(InstancingTest, PerInstanceElementsStepByTheirRate) {
    struct Case {
        const char* name;
        std::uint32_t stepRate;
        std::array<std::array<float, 4>, 4> colors; // of instances 0..3
    };
    // At a rate r above 0, instance i takes colour i / r, rounded down: rate 2 gives indices 0, 0,
    // 1, 1 and rate 3 gives 0, 0, 0, 1. Rate 0 has no such quotient and stays on the first colour
    // for the whole draw.
    const Case cases[] = {
        {"every instance", 1, {kRed, kGreen, kBlue, kBlack}},
        {"every second instance", 2, {kRed, kRed, kGreen, kGreen}},
        {"every third instance", 3, {kRed, kRed, kRed, kGreen}},
        {"one colour for all (step rate 0)", 0, {kRed, kRed, kRed, kRed}},
    };
    RenderTarget target = createTarget(32, 8, Format::R8G8B8A8_UNORM, false);
    const Ref<VertexShader> vs = vertexProgram("instanced_vs");
    const Ref<PixelShader> ps = pixelProgram("color_ps");
    // A quad over the left quarter; the offsets move each instance one quarter to the right.
    const Ref<Buffer> quad = vertexBuffer(std::vector<InstanceVertex>{{-1, -1, 0.5f},
                                                                      {-1, 1, 0.5f},
                                                                      {-0.5f, 1, 0.5f},
                                                                      {-1, -1, 0.5f},
                                                                      {-0.5f, 1, 0.5f},
                                                                      {-0.5f, -1, 0.5f}});
    // Clip space is 2 wide, so a quarter is 0.5. Instance 3 moves by 1.5, which takes its left
    // edge from -1 to 0.5.
    const Ref<Buffer> offsets =
        vertexBuffer(std::vector<std::array<float, 2>>{{0, 0}, {0.5f, 0}, {1.0f, 0}, {1.5f, 0}});
    const Ref<Buffer> colors =
        vertexBuffer(std::vector<std::array<float, 4>>{kRed, kGreen, kBlue, kBlack});
    for (const Case& c : cases) {
        // The rate is part of the layout, so each case needs a new one, while buffers and programs
        // are shared.
        Ref<InputLayout> layout;
        ASSERT_EQ(layoutWith(c.stepRate, &layout), Result::Ok) << c.name;
        bindTarget(target);
        // White is none of the instance colours, so an instance that was not drawn cannot pass for
        // the black one.
        context->clearRenderTargetView(target.rtv.get(), std::array<float, 4>{1, 1, 1, 1}.data());
        context->iaSetInputLayout(layout.get());
        Buffer* buffers[] = {quad.get(), offsets.get(), colors.get()};
        const std::uint32_t strides[] = {12, 8, 16};
        const std::uint32_t zeros[] = {0, 0, 0};
        context->iaSetVertexBuffers(0, 3, buffers, strides, zeros);
        context->iaSetPrimitiveTopology(Topology::TriangleList);
        context->vsSetShader(vs.get());
        context->psSetShader(ps.get());
        context->drawInstanced(6, 4, 0, 0);
        const TextureReadback pixels = read(target.color);
        for (std::uint32_t i = 0; i < 4; ++i) {
            // Each quarter is 8 pixels wide, so i * 8 + 4 reads near its middle: 4, 12, 20 and 28.
            EXPECT_TRUE(near(pixels.pixel(i * 8 + 4, 4), c.colors[i]))
                << c.name << ", instance " << i;
        }
    }
}

TEST_F(InstancingTest, StepRatesTheLayerCannotHonourAreRefused) {
    const auto code = readCso("instanced_vs");
    // A step rate belongs to per-instance data. The position is left in the default per-vertex
    // class, so its rate of 2 makes the description invalid.
    const InputElementDesc perVertexWithRate[] = {
        {.semanticName = "POSITION", .format = Format::R32G32B32_FLOAT, .instanceDataStepRate = 2},
        {.semanticName = "OFFSET", .format = Format::R32G32_FLOAT, .inputSlot = 1},
        {.semanticName = "COLOR", .format = Format::R32G32B32A32_FLOAT, .inputSlot = 2}};
    // Offset and colour both read slot 1 but ask for rates 1 and 2. Either rate works in a slot of
    // its own, as layoutWith() shows; the layer does not take both in one slot and answers
    // Unsupported, not InvalidArg.
    const InputElementDesc slotDisagrees[] = {
        {.semanticName = "POSITION", .format = Format::R32G32B32_FLOAT},
        {.semanticName = "OFFSET",
         .format = Format::R32G32_FLOAT,
         .inputSlot = 1,
         .inputSlotClass = InputClassification::PerInstanceData,
         .instanceDataStepRate = 1},
        {.semanticName = "COLOR",
         .format = Format::R32G32B32A32_FLOAT,
         .inputSlot = 1,
         .alignedByteOffset = kAppendAlignedElement,
         .inputSlotClass = InputClassification::PerInstanceData,
         .instanceDataStepRate = 2}};
    Ref<InputLayout> layout;
    EXPECT_EQ(device->createInputLayout(perVertexWithRate, 3, code.data(), code.size(), &layout),
              Result::InvalidArg);
    EXPECT_EQ(device->createInputLayout(slotDisagrees, 3, code.data(), code.size(), &layout),
              Result::Unsupported);
    // An adapter without divisors steps every instance, and says so for any other rate.
    createDeviceWith({.withoutOptionalFeatures = true});
    // layoutWith() uses the new device from here on. Rate 1 is the ordinary step from instance to
    // instance, while 2 and 0 would both need a divisor.
    EXPECT_EQ(layoutWith(1, &layout), Result::Ok);
    EXPECT_EQ(layoutWith(2, &layout), Result::Unsupported);
    EXPECT_EQ(layoutWith(0, &layout), Result::Unsupported);
}

} // namespace
} // namespace gpu::testing
