// What the framework relies on from the context and device, checked on the real device:
// persistence of bindings, renaming on write-discard, pass-to-pass sampling, unbound slots,
// depth clears, tessellation rules, object lifetime, shader and state creation.

#include <cstdlib>

#include "platform/gpu/detail/Core.h"
#include "platform/gpu/detail/StateTracker.h"
#include "platform/process/Environment.h"
#include "support/GpuLayerTest.h"
#include "support/System.h"

namespace gpu::testing {
namespace {

// Each channel is 0 or 1, values that a normalized format stores exactly, so rounding cannot blur
// the comparisons below.
const std::array<float, 4> kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1}, kBlack{0, 0, 0, 1};

// The device, the context and the drawing helpers come from GpuTest; this class adds only a clear
// that treats colour, depth and stencil together.
class SemanticsTest : public GpuTest {
  public:
    // Depth goes to 1.0, the far end of the range, so geometry at z 0.5 lies in front of it. A
    // target without a depth view gets just the colour clear.
    void clear(const RenderTarget& t, std::array<float, 4> c) {
        context->clearRenderTargetView(t.rtv.get(), c.data());
        if (t.dsv) {
            context->clearDepthStencilView(t.dsv.get(), ClearFlag::Depth | ClearFlag::Stencil, 1.0f,
                                           0);
        }
    }
};

// The program, vertex buffer and viewport are set up once, for the first target. After the flush
// only the output changes, so green in the second target proves that the rest survived both the
// change of target and the change of frame.
TEST_F(SemanticsTest, BindingsPersistAcrossDrawsPassesAndFrames) {
    RenderTarget a = createTarget(16, 16);
    RenderTarget b = createTarget(16, 16);
    bindTarget(a);
    clear(a, kBlack);
    useColorProgram();
    // The rectangle spans clip space from -1 to 1 on both axes, so it covers the whole target and
    // pixel (8, 8) of 16 by 16 lies well inside it.
    Ref<Buffer> vb = vertexBuffer(rect(-1, -1, 1, 1, 0.5f, kGreen));
    setVertices<ColorVertex>(vb);
    context->draw(6, 0);
    context->flush(); // a new frame: nothing is bound again below but the target
    RenderTargetView* rtv = b.rtv.get();
    // The output is set directly, without the bindTarget helper, so that nothing else is set along
    // with it. The second draw depends on the viewport left over from the first target.
    context->omSetRenderTargets(1, &rtv, b.dsv.get());
    clear(b, kBlack);
    context->draw(6, 0);
    EXPECT_TRUE(near(read(a.color).pixel(8, 8), kGreen));
    EXPECT_TRUE(near(read(b.color).pixel(8, 8), kGreen));
    // What is bound is reported back, with the same objects.
    Ref<Buffer> bound;
    std::uint32_t stride = 0;
    context->iaGetVertexBuffers(0, 1, &bound, &stride, nullptr);
    EXPECT_EQ(bound, vb);
    EXPECT_EQ(stride, sizeof(ColorVertex));
    Ref<VertexShader> vs;
    context->vsGetShader(&vs);
    EXPECT_EQ(vs, colorVs);
}

TEST_F(SemanticsTest, WriteDiscardRenamesWithoutSubmittingAndRunsOutLoudly) {
    // 1024 bytes hold exactly four slices of 256: first, second and two through more. The new
    // device has to be made before the buffer, because a buffer belongs to the device that created
    // it.
    createDeviceWith({.uploadRingBytesPerFrame = 1024});
    Ref<Buffer> constants = dynamicConstants(256);
    MappedSubresource first, second;
    ASSERT_EQ(context->map(constants.get(), 0, Map::WriteDiscard, 0, &first), Result::Ok);
    context->unmap(constants.get(), 0);
    ASSERT_EQ(context->map(constants.get(), 0, Map::WriteDiscard, 0, &second), Result::Ok);
    context->unmap(constants.get(), 0);
    EXPECT_NE(first.data, second.data) << "a discard must hand out fresh memory";
    // The counters of the last frame change when a frame ends. Had either discard forced a submit,
    // the bytes uploaded so far would show up here instead of 0.
    EXPECT_EQ(context->lastFrameCounters().uploadBytes, 0u) << "no frame was submitted";
    MappedSubresource more;
    EXPECT_EQ(context->map(constants.get(), 0, Map::WriteDiscard, 0, &more), Result::Ok);
    context->unmap(constants.get(), 0);
    EXPECT_EQ(context->map(constants.get(), 0, Map::WriteDiscard, 0, &more), Result::Ok);
    context->unmap(constants.get(), 0);
    // The fifth 256-byte slice does not fit in 1024 bytes: an error, not a silent overwrite.
    EXPECT_EQ(context->map(constants.get(), 0, Map::WriteDiscard, 0, &more), Result::OutOfMemory);
    // Names the error provoked on purpose, so that the fixture can tell it from an unexpected one.
    expectedErrors = {ErrorCode::UploadRingFull};
    context->flush(); // the next frame has its own region
    EXPECT_EQ(context->map(constants.get(), 0, Map::WriteDiscard, 0, &more), Result::Ok);
    context->unmap(constants.get(), 0);
}

// Two quads share one buffer of 12 vertices. The first six are written and drawn, then the other
// six are added with no flush in between, so the first draw is still waiting to be submitted when
// the second write happens.
TEST_F(SemanticsTest, WriteNoOverwriteAppendsToTheCurrentContents) {
    RenderTarget target = createTarget(16, 16, Format::R8G8B8A8_UNORM, false);
    bindTarget(target);
    clear(target, kBlack);
    useColorProgram();
    Ref<Buffer> vertices;
    ASSERT_EQ(device->createBuffer({.byteWidth = 12 * sizeof(ColorVertex),
                                    .usage = Usage::Dynamic,
                                    .bindFlags = BindFlag::VertexBuffer,
                                    .cpuAccessFlags = CpuAccess::Write},
                                   nullptr, &vertices),
              Result::Ok);
    setVertices<ColorVertex>(vertices);
    const auto left = rect(-1, -1, 0, 1, 0.5f, kRed);
    const auto right = rect(0, -1, 1, 1, 0.5f, kGreen);
    MappedSubresource mapped;
    ASSERT_EQ(context->map(vertices.get(), 0, Map::WriteDiscard, 0, &mapped), Result::Ok);
    std::memcpy(mapped.data, left.data(), 6 * sizeof(ColorVertex));
    context->unmap(vertices.get(), 0);
    context->draw(6, 0);
    // This mode promises not to touch vertices that a recorded draw may still read. That is why
    // the write below starts after the first six and leaves them alone.
    ASSERT_EQ(context->map(vertices.get(), 0, Map::WriteNoOverwrite, 0, &mapped), Result::Ok);
    // The cast comes before the addition, so + 6 steps over six whole vertices, not six bytes. It
    // matches the start vertex 6 of the next draw.
    std::memcpy(static_cast<ColorVertex*>(mapped.data) + 6, right.data(), 6 * sizeof(ColorVertex));
    context->unmap(vertices.get(), 0);
    context->draw(6, 6);
    const TextureReadback pixels = read(target.color);
    // The left quad covers x from -1 to 0, which is columns 0 to 7 of 16, and the right quad
    // covers columns 8 to 15. Columns 3 and 12 are well inside each half, away from the shared
    // edge.
    EXPECT_TRUE(near(pixels.pixel(3, 8), kRed));
    EXPECT_TRUE(near(pixels.pixel(12, 8), kGreen));
}

// Both constant buffers are written in the first frame and not again, while the draw happens after
// four flushes. Green can appear only if the transform and the paint are still readable after
// their frame has ended.
TEST_F(SemanticsTest, ContentsMappedOnceStayValidInLaterFrames) {
    RenderTarget target = createTarget(16, 16);
    bindTarget(target);
    const Constants c = constantsProgram();
    // The identity matrix is its own transpose, so the result does not depend on whether the
    // program reads it by rows or by columns.
    const std::array<float, 16> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    write(c.transform, identity);
    write(c.paint, kGreen);
    Ref<Buffer> vb = vertexBuffer(std::vector<std::array<float, 3>>{
        {-1, -1, 0.5f}, {-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, 1, 0.5f}, {1, -1, 0.5f}});
    setVertices<std::array<float, 3>>(vb);
    // Several frames pass (their ring regions are reused) before the buffers are drawn with.
    for (int i = 0; i < 4; ++i) {
        context->flush();
    }
    // The clear is recorded after the flushes, in the same frame as the draw. If the old constants
    // were lost, the pixel would not come out green.
    clear(target, kBlack);
    context->draw(6, 0);
    EXPECT_TRUE(near(read(target.color).pixel(8, 8), kGreen));
}

TEST_F(SemanticsTest, TextureDrawnInOnePassIsSampledInTheNext) {
    RenderTarget scene = createTarget(16, 16, Format::R8G8B8A8_UNORM, false);
    RenderTarget output = createTarget(16, 16);
    bindTarget(scene);
    clear(scene, kBlack);
    drawColor(rect(-1, -1, 1, 1, 0.5f, kRed));
    // The scene has to stop being the output before it is bound as an input. Were it still the
    // target, the bind below would leave the slot empty and the sample would not be red.
    bindTarget(output);
    clear(output, kBlack);
    useTexturedProgram();
    ShaderResourceView* srv = scene.srv.get();
    context->psSetShaderResources(0, 1, &srv);
    context->draw(6, 0);
    EXPECT_TRUE(near(read(output.color).pixel(8, 8), kRed));

    // Binding the scene as output again unbinds it from the pixel stage, as Direct3D does;
    // binding it as input while it is output leaves the slot empty.
    bindTarget(scene);
    Ref<ShaderResourceView> bound;
    context->psGetShaderResources(0, 1, &bound);
    EXPECT_FALSE(bound);
    context->psSetShaderResources(0, 1, &srv);
    context->psGetShaderResources(0, 1, &bound);
    EXPECT_FALSE(bound);
}

TEST_F(SemanticsTest, UnboundTextureReadsZeroAndUnboundSamplerIsTheDefault) {
    RenderTarget target = createTarget(16, 16);
    bindTarget(target);
    clear(target, kBlack);
    // t0 + t1 with s0, s1 unbound: t1 reads zeros, both samplers are the default one.
    useTexturedProgram("texturedTwo_ps");
    Ref<ShaderResourceView> red = solidTexture(255, 0, 0);
    ShaderResourceView* srv = red.get();
    context->psSetShaderResources(0, 1, &srv);
    context->draw(6, 0);
    // The program adds its two textures: red (1, 0, 0, 1) plus zeros (0, 0, 0, 0) is still red,
    // alpha included. Any other value in the empty slot would shift the sum.
    EXPECT_TRUE(near(read(target.color).pixel(8, 8), kRed));
}

// Direct3D reads zeros from an empty constant-buffer slot: the paint at pixel b0 is then
// transparent black, whether the slot was never bound or was emptied after a draw.
TEST_F(SemanticsTest, UnboundConstantBufferReadsZero) {
    RenderTarget target = createTarget(16, 16);
    bindTarget(target);
    // The transform is bound as usual, so the geometry still lands on the target; only the paint
    // slot of the pixel stage stays empty. The buffer itself exists and holds green, which must
    // not leak into the first draw.
    const Constants c = constantsProgram(/*bindPaint=*/false);
    write(c.transform, std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    write(c.paint, kGreen);
    Ref<Buffer> vb = vertexBuffer(std::vector<std::array<float, 3>>{
        {-1, -1, 0.5f}, {-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, 1, 0.5f}, {1, -1, 0.5f}});
    setVertices<std::array<float, 3>>(vb);

    const std::array<float, 4> zero{0, 0, 0, 0};
    // Red differs from both possible results, zero and green, so a draw that was dropped cannot
    // pass for one that read zeros. The clear is repeated before each draw for the same reason.
    clear(target, kRed);
    context->draw(6, 0);
    EXPECT_TRUE(near(read(target.color).pixel(8, 8), zero)) << "never bound";

    // The middle step shows that slot 0 really is where the program finds its paint. Without it,
    // the two zero results could come from a program that ignores the buffer.
    Buffer* p = c.paint.get();
    context->psSetConstantBuffers(0, 1, &p);
    clear(target, kRed);
    context->draw(6, 0);
    EXPECT_TRUE(near(read(target.color).pixel(8, 8), kGreen)) << "bound";

    Buffer* none = nullptr;
    // Emptying a slot takes an array with a null entry, so the address of a null pointer is passed
    // along with a count of 1.
    context->psSetConstantBuffers(0, 1, &none);
    clear(target, kRed);
    context->draw(6, 0);
    EXPECT_TRUE(near(read(target.color).pixel(8, 8), zero)) << "emptied";
}

// The same in the tessellation stages: the domain program's shift at b0 reads zeros, so the
// patch stays where its control points put it (the left half).
TEST_F(SemanticsTest, UnboundDomainConstantBufferReadsZero) {
    RenderTarget target = createTarget(16, 16);
    bindTarget(target);
    clear(target, kBlack);
    Ref<VertexShader> vs = vertexProgram("tess_vs");
    Ref<HullShader> hs = program<HullShader>("tess_hs");
    Ref<DomainShader> ds = program<DomainShader>("tess_ds");
    Ref<PixelShader> ps = pixelProgram("tess_ps");
    Ref<InputLayout> layout =
        layoutFor("tess_vs", {{.semanticName = "POSITION", .format = Format::R32G32B32_FLOAT}});
    // With culling off, the result does not depend on the winding of the triangles that the
    // tessellator makes from the patch.
    Ref<RasterizerState> noCulling;
    ASSERT_EQ(device->createRasterizerState({.cullMode = CullMode::None}, &noCulling), Result::Ok);
    Ref<Buffer> vb = vertexBuffer(
        std::vector<std::array<float, 3>>{{-1, -1, 0.5f}, {0, -1, 0.5f}, {-1, 1, 0.5f}});
    context->rsSetState(noCulling.get());
    context->iaSetInputLayout(layout.get());
    setVertices<std::array<float, 3>>(vb);
    // The topology makes the three vertices one patch with three control points. It goes together
    // with the hull and domain programs set below; a patch list without a hull program is refused.
    context->iaSetPrimitiveTopology(Topology::PatchList3);
    context->vsSetShader(vs.get());
    context->hsSetShader(hs.get());
    context->dsSetShader(ds.get());
    context->psSetShader(ps.get());
    context->draw(3, 0);
    const TextureReadback pixels = read(target.color);
    // Pixel (2, 12) has its centre near x -0.69, y -0.56. At that height the slanted edge from (0,
    // -1) to (-1, 1) is at x -0.22, so the pixel is inside the patch. Pixel (12, 12) is near x
    // 0.56, right of the whole patch, and keeps the clear colour unless a stray shift moves the
    // patch.
    EXPECT_TRUE(near(pixels.pixel(2, 12), {1, 1, 0, 1}));
    EXPECT_TRUE(near(pixels.pixel(12, 12), kBlack));
}

// With a push limit below what the program needs, the context has to take its other path and
// allocate descriptor sets. The counters show which path ran, and the pixel shows that the right
// textures arrived through it.
TEST_F(SemanticsTest, LayoutsBeyondThePushLimitUseDescriptorSets) {
    createDeviceWith({.maxPushDescriptors = 2}); // the two-texture program needs four
    RenderTarget target = createTarget(16, 16, Format::R8G8B8A8_UNORM, false);
    bindTarget(target);
    clear(target, kBlack);
    useTexturedProgram("texturedTwo_ps");
    Ref<ShaderResourceView> red = solidTexture(255, 0, 0);
    Ref<ShaderResourceView> green = solidTexture(0, 255, 0);
    ShaderResourceView* srv = red.get();
    context->psSetShaderResources(0, 1, &srv);
    context->draw(6, 0);
    // The counters are looked at before read(), because a read-back ends the frame and starts the
    // counting afresh.
    EXPECT_EQ(context->frameCounters().descriptorPushes, 0u);
    EXPECT_EQ(context->frameCounters().descriptorSets, 1u);
    // A later binding change writes a whole new set.
    srv = green.get();
    // Only slot 1 changes, yet the new set has to carry red in slot 0 over from the earlier
    // binding. The final colour checks this: red plus green is (1, 1, 0, 2), and the normalized
    // target clamps alpha to 1.
    context->psSetShaderResources(1, 1, &srv);
    context->draw(6, 0);
    EXPECT_EQ(context->frameCounters().descriptorSets, 2u);
    EXPECT_TRUE(near(read(target.color).pixel(8, 8), {1, 1, 0, 1}));
}

TEST_F(SemanticsTest, DrawWithoutAnyTargetIsRefused) {
    // The viewport is set by hand because bindTarget is not called. With viewport, program and
    // vertices in place, the missing target is the only reason left to refuse the draw.
    const Viewport vp{0, 0, 4, 4, 0, 1};
    context->rsSetViewports(1, &vp);
    useColorProgram();
    Ref<Buffer> vb = vertexBuffer(rect(-1, -1, 1, 1, 0.5f, kGreen));
    setVertices<ColorVertex>(vb);
    context->draw(6, 0);
    // A refused draw is not counted, so this counter tells draws that were recorded from those
    // that were only asked for.
    EXPECT_EQ(context->frameCounters().draws, 0u);
    expectedErrors = {ErrorCode::DrawWithoutTarget};
}

TEST_F(SemanticsTest, ClearingDepthLeavesStencil) {
    RenderTarget target = createTarget(8, 8);
    // Unbound: a transfer clear. Then bound: the clear joins the pass.
    for (bool bound : {false, true}) {
        if (bound) {
            bindTarget(target);
        }
        // The first clear plants values that differ from those of the second, 0.25 against 1.0 and
        // 7 against 0, so each aspect shows which clear reached it last.
        context->clearDepthStencilView(target.dsv.get(), ClearFlag::Depth | ClearFlag::Stencil,
                                       0.25f, 7);
        // The stencil argument 0 must be ignored, since only the depth flag is given. If it were
        // applied, the check below would find 0 instead of 7.
        context->clearDepthStencilView(target.dsv.get(), ClearFlag::Depth, 1.0f, 0);
        const TextureReadback stencil = read(target.depth, ReadAspect::Stencil);
        const TextureReadback depth = read(target.depth, ReadAspect::Depth);
        EXPECT_EQ(stencil.stencil(3, 3), 7) << (bound ? "bound" : "unbound");
        EXPECT_NEAR(depth.pixel(3, 3)[0], 1.0f, 1e-5f) << (bound ? "bound" : "unbound");
    }
}

TEST_F(SemanticsTest, PatchTopologyNeedsAHullProgram) {
    RenderTarget target = createTarget(8, 8);
    bindTarget(target);
    useColorProgram();
    Ref<Buffer> vb = vertexBuffer(rect(-1, -1, 1, 1, 0.5f, kGreen));
    setVertices<ColorVertex>(vb);
    // This replaces the topology in force for the colour program, which has no hull stage. It is
    // set last so that no earlier helper can override it.
    context->iaSetPrimitiveTopology(Topology::PatchList3);
    context->draw(6, 0);
    EXPECT_EQ(context->errorCount(ErrorCode::PatchListWithoutHull), 1u);
    // Checked before the second case, so the zero belongs to the first refusal alone. The error
    // counts are kept per code, which lets both cases run in one frame.
    EXPECT_EQ(context->frameCounters().draws, 0u);
    // A hull program with a triangle list is refused too.
    Ref<HullShader> hs = program<HullShader>("tess_hs");
    Ref<DomainShader> ds = program<DomainShader>("tess_ds");
    context->hsSetShader(hs.get());
    context->dsSetShader(ds.get());
    context->iaSetPrimitiveTopology(Topology::TriangleList);
    context->draw(6, 0);
    EXPECT_EQ(context->errorCount(ErrorCode::HullWithoutPatchList), 1u);
    expectedErrors = {ErrorCode::PatchListWithoutHull, ErrorCode::HullWithoutPatchList};
}

TEST_F(SemanticsTest, ShaderByteCodeIsCheckedBeforeUse) {
    const auto vertex = readCso("color_vs");
    Ref<PixelShader> ps;
    // The byte code is intact but belongs to another stage, so the refusal must come from
    // comparing stages, not from damage.
    EXPECT_EQ(device->createPixelShader(vertex.data(), vertex.size(), &ps), Result::InvalidArg);
    EXPECT_FALSE(ps);
    std::vector<std::uint8_t> corrupt = vertex;
    // Flipping every bit of the first byte damages the start of the code while its length stays
    // right.
    corrupt[0] ^= 0xff;
    Ref<VertexShader> vs;
    EXPECT_EQ(device->createVertexShader(corrupt.data(), corrupt.size(), &vs), Result::InvalidArg);
    std::vector<std::uint8_t> truncated(vertex.begin(), vertex.begin() + vertex.size() / 2);
    // Rounds the length down to a multiple of 4, for example 502 / 4 * 4 = 500. The code is then
    // refused for its missing half and not merely for an odd length.
    truncated.resize(truncated.size() / 4 * 4);
    EXPECT_EQ(device->createVertexShader(truncated.data(), truncated.size(), &vs),
              Result::InvalidArg);
    const char text[] = "not byte code at all";
    // Three bytes are fewer than one 32-bit word, so this covers input too short to hold even the
    // first word of a header.
    EXPECT_EQ(device->createVertexShader(text, 3, &vs), Result::InvalidArg);
    // The handle was passed to three failing calls, and none of them may have left an object in
    // it.
    EXPECT_FALSE(vs);
}

TEST_F(SemanticsTest, InputLayoutsMatchSemanticsAndResolveOffsets) {
    const auto code = readCso("color_vs");
    // The program also reads a colour, which this layout does not supply. A missing element has to
    // fail when the layout is created, not at the first draw.
    const InputElementDesc missingColor[] = {
        {.semanticName = "POSITION", .format = Format::R32G32B32_FLOAT}};
    Ref<InputLayout> layout;
    EXPECT_EQ(device->createInputLayout(missingColor, 1, code.data(), code.size(), &layout),
              Result::InvalidArg);
    // Extra elements are allowed; names match without regard to case.
    const InputElementDesc extra[] = {
        {.semanticName = "position", .format = Format::R32G32B32_FLOAT},
        {.semanticName = "TEXCOORD",
         .format = Format::R32G32_FLOAT,
         .alignedByteOffset = kAppendAlignedElement},
        {.semanticName = "COLOR",
         .format = Format::R32G32B32A32_FLOAT,
         .alignedByteOffset = kAppendAlignedElement}};
    ASSERT_EQ(device->createInputLayout(extra, 3, code.data(), code.size(), &layout), Result::Ok);
    // Appended elements follow the one before: the position takes 3 floats, so the next offset is
    // 12, and the texture coordinate adds 2 floats, giving 20. The element that the program does
    // not read still takes up its room in the vertex.
    EXPECT_EQ(layout->elements()[1].offset, 12u);
    EXPECT_EQ(layout->elements()[2].offset, 20u);
}

TEST_F(SemanticsTest, EqualStateDescriptionsGiveTheSameObject) {
    Ref<RasterizerState> a, b, c;
    ASSERT_EQ(device->createRasterizerState({.frontCounterClockwise = true}, &a), Result::Ok);
    // The debug name differs on purpose. It does not affect rendering, so it must not count when
    // descriptions are compared. The object then has one name at most for all its users.
    ASSERT_EQ(device->createRasterizerState({.frontCounterClockwise = true, .debugName = "x"}, &b),
              Result::Ok);
    ASSERT_EQ(device->createRasterizerState({.fillMode = FillMode::Wireframe}, &c), Result::Ok);
    // Pointers are compared, not descriptions: equal descriptions must share one object, and a
    // different fill mode must give another.
    EXPECT_EQ(a.get(), b.get());
    EXPECT_NE(a.get(), c.get());
    Ref<SamplerState> s1, s2;
    ASSERT_EQ(device->createSamplerState({.filter = Filter::Anisotropic}, &s1), Result::Ok);
    ASSERT_EQ(device->createSamplerState({.filter = Filter::Anisotropic}, &s2), Result::Ok);
    EXPECT_EQ(s1.get(), s2.get());
}

// References are dropped in the awkward order, device first, then context, then buffer and target.
// Each object therefore has to keep alive whatever its own release needs.
TEST_F(SemanticsTest, ObjectsOutliveTheDeviceAndReleasedHandlesAreEmpty) {
    RenderTarget target = createTarget(8, 8);
    Ref<Buffer> constants = dynamicConstants(16);
    write(constants, kGreen);
    bindTarget(target);
    // A second reference keeps the context alive past the release of the device, so that its own
    // teardown runs afterwards.
    Ref<DeviceContext> keptContext = context;
    releaseDeviceFirst();
    // The application's teardown releases objects after the device; nothing may break.
    keptContext = nullptr;
    constants.reset();
    EXPECT_FALSE(constants);
    constants.reset(); // releasing an empty handle does nothing
    // Assigning an empty target drops its textures and views last, after both the device and the
    // context have been let go.
    target = RenderTarget{};
}

TEST_F(SemanticsTest, CountersSeeDrawsAndCachedPipelines) {
    RenderTarget target = createTarget(8, 8);
    bindTarget(target);
    clear(target, kBlack);
    useColorProgram();
    Ref<Buffer> vb = vertexBuffer(rect(-1, -1, 1, 1, 0.5f, kGreen));
    setVertices<ColorVertex>(vb);
    // Nothing changes between the five draws, so the pipeline is made and bound once and all of
    // them share one pass, which the clear joins as well.
    for (int i = 0; i < 5; ++i) {
        context->draw(6, 0);
    }
    // A copy taken before the flush, because the flush moves the running counts to the last frame
    // and starts again from zero.
    const FrameCounters counters = context->frameCounters();
    EXPECT_EQ(counters.draws, 5u);
    EXPECT_EQ(counters.pipelinesCreated, 1u);
    EXPECT_EQ(counters.pipelineBinds, 1u);
    EXPECT_EQ(counters.passes, 1u);
    context->flush();
    EXPECT_EQ(context->lastFrameCounters().draws, 5u);
    EXPECT_EQ(context->frameCounters().draws, 0u);
}

// A read-back needs finished results, so it submits what has been recorded and thereby ends the
// frame. The counter tells such an end from one made by flush.
TEST_F(SemanticsTest, AReadBackInMidFrameEndsTheFrameItsCountersSay) {
    RenderTarget target = createTarget(8, 8);
    bindTarget(target);
    clear(target, kBlack);
    useColorProgram();
    Ref<Buffer> vb = vertexBuffer(rect(-1, -1, 1, 1, 0.5f, kGreen));
    setVertices<ColorVertex>(vb);
    context->draw(6, 0);
    read(target.color);
    EXPECT_EQ(context->lastFrameCounters().draws, 1u);
    EXPECT_EQ(context->lastFrameCounters().readbackSubmits, 1u);
    EXPECT_EQ(context->frameCounters().readbackSubmits, 0u);
    // The bindings carry over, so the draw works without any new setup. The count of 1 below then
    // shows that the draw before the read-back is not counted twice.
    context->draw(6, 0);
    context->flush();
    EXPECT_EQ(context->lastFrameCounters().draws, 1u);
    EXPECT_EQ(context->lastFrameCounters().readbackSubmits, 0u) << "an ordinary end of frame";
}

TEST_F(SemanticsTest, PipelineStatisticsCountDomainInvocations) {
    RenderTarget target = createTarget(16, 16);
    bindTarget(target);
    clear(target, kBlack);
    Ref<Query> stats, stamp;
    ASSERT_EQ(device->createQuery({.query = QueryType::PipelineStatistics}, &stats), Result::Ok);
    ASSERT_EQ(device->createQuery({.query = QueryType::Timestamp}, &stamp), Result::Ok);
    Ref<VertexShader> vs = vertexProgram("tess_vs");
    Ref<HullShader> hs = program<HullShader>("tess_hs");
    Ref<DomainShader> ds = program<DomainShader>("tess_ds");
    Ref<PixelShader> ps = pixelProgram("tess_ps");
    Ref<InputLayout> layout =
        layoutFor("tess_vs", {{.semanticName = "POSITION", .format = Format::R32G32B32_FLOAT}});
    Ref<Buffer> vb = vertexBuffer(
        std::vector<std::array<float, 3>>{{-1, -1, 0.5f}, {0, -1, 0.5f}, {-1, 1, 0.5f}});
    context->iaSetInputLayout(layout.get());
    setVertices<std::array<float, 3>>(vb);
    context->iaSetPrimitiveTopology(Topology::PatchList3);
    context->vsSetShader(vs.get());
    context->hsSetShader(hs.get());
    context->dsSetShader(ds.get());
    context->psSetShader(ps.get());
    context->begin(stats.get());
    context->draw(3, 0);
    context->end(stats.get());
    // A timestamp marks a single moment, so it is only ended and has no matching begin.
    context->end(stamp.get());
    QueryDataPipelineStatistics data;
    // Nothing has been submitted yet, so no result can exist. The call must say so at once instead
    // of waiting for work that only the flush below sends off.
    EXPECT_EQ(context->getData(stats.get(), &data, sizeof(data), 0), Result::WasStillDrawing);
    context->flush();
    ASSERT_EQ(waitForData(stats.get(), &data, sizeof(data)), Result::Ok);
    // The draw has three vertices and the patch has three control points, which makes one patch
    // and one hull invocation.
    EXPECT_EQ(data.hsInvocations, 1u);
    EXPECT_GT(data.dsInvocations, 3u) << "factor 4 makes more domain points than corners";
    std::uint64_t ticks = 0;
    // Asked once, without a waiting loop: the timestamp went out in the same flush as the
    // statistics, whose result has already arrived.
    EXPECT_EQ(context->getData(stamp.get(), &ticks, sizeof(ticks), 0), Result::Ok);
}

TEST_F(SemanticsTest, DispatchRunsTheComputeProgram) {
    Ref<ComputeShader> cs = program<ComputeShader>("compute_cs");
    Ref<Query> stats;
    ASSERT_EQ(device->createQuery({.query = QueryType::PipelineStatistics}, &stats), Result::Ok);
    context->csSetShader(cs.get());
    context->begin(stats.get());
    context->dispatch(2, 3, 1);
    context->end(stats.get());
    context->flush();
    QueryDataPipelineStatistics data;
    ASSERT_EQ(waitForData(stats.get(), &data, sizeof(data)), Result::Ok);
    // The dispatch starts 2 * 3 * 1 = 6 groups and the program runs 4 threads in each, so 24
    // invocations are expected. The count is of threads, not of groups.
    EXPECT_EQ(data.csInvocations, 2u * 3u * 4u);
    EXPECT_EQ(context->lastFrameCounters().dispatches, 1u);
}

// The fixture's clean runs mean something only if the validator sees a hazard when there is
// one: two clears with no barrier between them, recorded behind the layer's back.
TEST(ValidationTest, SynchronizationValidationSeesAMissingBarrier) {
    if (!testsupport::validationLayerExpected()) {
        GTEST_SKIP() << "no validation layer on this system";
    }
    Ref<Device> device;
    Ref<DeviceContext> context;
    // The test makes its own device instead of using the fixture, because here a validation
    // message is the wanted result.
    ASSERT_EQ(createDevice(nullptr, CreateDeviceFlag::Debug, nullptr, 0, &device, nullptr, &context,
                           {.synchronizationValidation = true}),
              Result::Ok);
    // Without this check, a device that had quietly left the validation off would look the same as
    // a validator that misses hazards.
    ASSERT_TRUE(device->synchronizationValidationEnabled());
    Ref<Texture2D> texture;
    ASSERT_EQ(device->createTexture2D({.width = 4,
                                       .height = 4,
                                       .format = Format::R8G8B8A8_UNORM,
                                       .bindFlags = BindFlag::RenderTarget,
                                       .debugName = "canary"},
                                      nullptr, &texture),
              Result::Ok);
    detail::Core& core = *device->sharedCore();
    // Turns any error the frame code reports into a test failure, so that only the validator's
    // message is left to explain the result.
    struct NoErrors final : detail::ErrorSink {
        void reportError(ErrorCode, const char* message) override { ADD_FAILURE() << message; }
    } errors;
    // Opens a frame by hand, since raw commands need a command buffer that is already recording.
    ASSERT_TRUE(core.frames().begin(errors));
    const VkCommandBuffer cmd = core.frames().commandBuffer();
    const VkImage image = texture->native().image;
    // Moves the image to the layout the clears require. Undefined as the old use means its
    // contents need not be kept. This barrier also orders the first clear correctly, so only the
    // second one can be a hazard.
    core.recordBarrier(cmd, image, VK_IMAGE_ASPECT_COLOR_BIT, detail::ImageUse::Undefined,
                       detail::ImageUse::CopyDst);
    const VkClearColorValue black{};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    // Both rounds write the same range of the image. The second has no barrier after the first,
    // which is a write-after-write hazard.
    for (int i = 0; i < 2; ++i) {
        vkCmdClearColorImage(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &range);
    }
    context->flush();
    // Exactly one message: the first clear is covered by the barrier above, and only the second is
    // unordered.
    EXPECT_EQ(device->validationMessageCount(), 1u) << "a write after a write, unordered";
}

TEST(AdapterTest, EnumeratesDevicesWithTheirMemoryAndSoftwareFlag) {
    Ref<Factory> factory;
    ASSERT_EQ(createFactory(&factory), Result::Ok);
    Ref<Adapter> adapter;
    ASSERT_EQ(factory->enumAdapters(0, &adapter), Result::Ok);
    AdapterDesc desc;
    ASSERT_EQ(adapter->getDesc(&desc), Result::Ok);
    EXPECT_FALSE(desc.description.empty());
    EXPECT_GT(desc.dedicatedVideoMemory, 0u);
    // The test environment allows software adapters, which then look like hardware.
    EXPECT_FALSE(has(desc.flags, AdapterFlag::Software));
    std::uint32_t count = 0;
    // Adapters are numbered without gaps from 0, so the first index that fails is also their
    // number.
    while (factory->enumAdapters(count, &adapter) == Result::Ok) {
        ++count;
    }
    EXPECT_EQ(factory->enumAdapters(count, &adapter), Result::NotFound);
    // The handle held real adapters earlier in the loop, so a failed call has to empty it and not
    // leave the previous one behind.
    EXPECT_FALSE(adapter);

    // Without the permission, a CPU device (lavapipe) reports the software flag.
    process::unsetVariable("ISLES_ALLOW_SOFTWARE_ADAPTER");
    bool sawSoftware = false;
    for (std::uint32_t i = 0; factory->enumAdapters(i, &adapter) == Result::Ok; ++i) {
        // EXPECT, not ASSERT: a fatal failure would return from the test before the variable is
        // set again, and later tests would run without the permission.
        EXPECT_EQ(adapter->getDesc(&desc), Result::Ok);
        sawSoftware = sawSoftware || has(desc.flags, AdapterFlag::Software);
    }
    process::setVariable("ISLES_ALLOW_SOFTWARE_ADAPTER", "1");
    // A software flag is demanded only where llvmpipe is present. The description looked at is
    // that of the last adapter enumerated, because the loop reuses desc.
    EXPECT_TRUE(sawSoftware || desc.description.find("llvmpipe") == std::string::npos);
}

} // namespace
} // namespace gpu::testing
