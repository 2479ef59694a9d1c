// Unordered access on the real device: compute programs write buffers and textures that draws
// then read as vertices, indirect arguments, structured and typed buffers and textures; hidden
// counters with initial counts; pixel programs writing through the output merger; and what
// creation and the context refuse. Every test runs under the validation layer with its
// synchronization checks, so a missing barrier between a write and a later access fails it.

#include <algorithm>
#include <map>

#include "support/GpuLayerTest.h"

namespace gpu::testing {
namespace {

// Compute and pixel programs write buffers and textures here, and the results are read back to the
// CPU or drawn and their pixels compared. The shared fixture makes buffers and views, uploads one
// block of constants, dispatches a program by name and unbinds what it wrote. A typical test goes
// through params(), run(), unbindCompute() and then a draw or contents(). params() has to come
// before the run() that uses its values, and unbindCompute() before a written resource is bound as
// input. The last two tests turn to descriptions and indirect arguments that must be refused.
const std::array<float, 4> kGreen{0, 1, 0, 1}, kBlack{0, 0, 0, 1};

class ComputeTest : public GpuTest {
  public:
    // Null `data` creates the buffer without initial contents. The check for Ok makes this unfit
    // for descriptions meant to be refused, so the refusal test calls createBuffer itself.
    Ref<Buffer> makeBuffer(const BufferDesc& desc, const void* data = nullptr) {
        Ref<Buffer> out;
        const SubresourceData initial{data};
        EXPECT_EQ(device->createBuffer(desc, data ? &initial : nullptr, &out), Result::Ok)
            << (desc.debugName ? desc.debugName : "");
        return out;
    }
    Ref<UnorderedAccessView> uav(Buffer* buffer, const UnorderedAccessViewDesc* desc = nullptr) {
        Ref<UnorderedAccessView> out;
        EXPECT_EQ(device->createUnorderedAccessView(buffer, desc, &out), Result::Ok);
        return out;
    }
    // A raw view of every 32-bit word of `buffer`.
    Ref<UnorderedAccessView> rawUav(Buffer* buffer) {
        // The count is in 32-bit words, so a 32-byte argument buffer gives 32 / 4 = 8 elements.
        // The buffer must have been made with BufferAllowRawViews, or the view is refused with
        // InvalidArg.
        const UnorderedAccessViewDesc desc{
            .viewDimension = UavDimension::Buffer,
            .buffer = {.numElements = buffer->getDesc().byteWidth / 4,
                       .flags = BufferUavFlag::Raw}};
        return uav(buffer, &desc);
    }
    // The programs' constants at compute b0: a colour and four numbers.
    void params(std::array<float, 4> paint, std::array<std::uint32_t, 4> numbers) {
        // Two rows of 16 bytes, 32 in total, which is the size given to dynamicConstants() below;
        // a field added here has to change that size too.
        struct {
            std::array<float, 4> paint;
            std::array<std::uint32_t, 4> numbers;
        } value{paint, numbers};
        // Made on the first call and kept; later calls overwrite both rows.
        if (!constants) {
            constants = dynamicConstants(32);
        }
        write(constants, value);
        Buffer* b = constants.get();
        context->csSetConstantBuffers(0, 1, &b);
    }
    // Looks the program up by name without its _cs ending, loads it on first use and dispatches
    // `groups` x 1 x 1. Shader and view stay bound afterwards, so a caller can dispatch again
    // directly, but has to call unbindCompute() before the resource is read elsewhere.
    // `initialCount` is for views with a hidden counter; the default leaves that counter as it is.
    void run(const std::string& program, std::uint32_t groups, UnorderedAccessView* view,
             std::uint32_t slot = 0, std::uint32_t initialCount = kKeepUavCount) {
        Ref<ComputeShader>& cs = programs[program];
        if (!cs) {
            // `this->` is needed because the parameter `program` hides the method of that name.
            cs = this->program<ComputeShader>(program + "_cs");
        }
        context->csSetShader(cs.get());
        context->csSetUnorderedAccessViews(slot, 1, &view, &initialCount);
        context->dispatch(groups, 1, 1);
    }
    // Direct3D code unbinds what a dispatch wrote before reading it elsewhere.
    void unbindCompute() {
        // One null for each slot clears the whole range, so callers need not say which slot run()
        // used.
        UnorderedAccessView* none[kUnorderedAccessSlots] = {};
        context->csSetUnorderedAccessViews(0, kUnorderedAccessSlots, none, nullptr);
    }
    template <typename T>
    std::vector<T> contents(Buffer* buffer) {
        // The division below rounds down, so trailing bytes short of a full T are dropped. memcpy
        // avoids reading T through a byte pointer, which the language does not allow in general.
        std::vector<std::uint8_t> bytes;
        EXPECT_EQ(context->readBuffer(buffer, &bytes), Result::Ok);
        std::vector<T> out(bytes.size() / sizeof(T));
        std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
        return out;
    }
    // Six vertices of a full-target rectangle in `paint`, written by a compute program.
    Ref<Buffer> computedRectangle(std::array<float, 4> paint) {
        Ref<Buffer> vertices =
            makeBuffer({.byteWidth = 6 * sizeof(ColorVertex),
                        .bindFlags = BindFlag::VertexBuffer | BindFlag::UnorderedAccess,
                        .miscFlags = ResourceMisc::BufferAllowRawViews,
                        .debugName = "computed vertices"});
        // This replaces the constants, so a test that needs other numbers for its next program
        // calls params() again after this helper.
        params(paint, {});
        run("csVertices", 1, rawUav(vertices.get()).get());
        unbindCompute();
        return vertices;
    }

    Ref<Buffer> constants;
    std::map<std::string, Ref<ComputeShader>> programs;
};

TEST_F(ComputeTest, ADrawReadsAsVerticesWhatADispatchWrote) {
    RenderTarget target = createTarget(16, 16);
    bindAndClear(target, kBlack.data());
    Ref<Buffer> vertices = computedRectangle(kGreen);
    useColorProgram();
    setVertices<ColorVertex>(vertices);
    context->draw(6, 0);
    EXPECT_TRUE(near(read(target.color).pixel(8, 8), kGreen));
}

// One 32-byte buffer carries two sets of arguments, for draws from byte 0 and for the dispatch
// from byte 16. It is written once and then used by three indirect calls.
TEST_F(ComputeTest, IndirectDrawsAndDispatchesTakeArgumentsADispatchWrote) {
    RenderTarget target = createTarget(16, 16);
    bindAndClear(target, kBlack.data());
    Ref<Buffer> vertices = computedRectangle(kGreen);
    Ref<Buffer> args =
        makeBuffer({.byteWidth = 32,
                    .bindFlags = BindFlag::UnorderedAccess,
                    .miscFlags = ResourceMisc::BufferAllowRawViews | ResourceMisc::DrawIndirectArgs,
                    .debugName = "arguments"});
    params(kGreen, {0, 3, 0, 0});
    run("csArguments", 1, rawUav(args.get()).get());
    unbindCompute();
    useColorProgram();
    setVertices<ColorVertex>(vertices);
    context->drawInstancedIndirect(args.get(), 0);
    EXPECT_TRUE(near(read(target.color).pixel(8, 8), kGreen));
    // The same words as indexed arguments: 6 indices from 0, base vertex 0.
    bindAndClear(target, kBlack.data());
    const std::array<std::uint16_t, 6> indices = {0, 1, 2, 3, 4, 5};
    Ref<Buffer> ib =
        makeBuffer({.byteWidth = sizeof(indices), .bindFlags = BindFlag::IndexBuffer}, &indices);
    context->iaSetIndexBuffer(ib.get(), Format::R16_UINT, 0);
    // Direct3D's indexed arguments are five words, against four for a plain draw. The fifth, the
    // start instance, therefore lies at byte 16 and is also the first word of the dispatch
    // arguments.
    context->drawIndexedInstancedIndirect(args.get(), 0);
    EXPECT_TRUE(near(read(target.color).pixel(8, 8), kGreen));
    // Three groups of eight from the arguments at byte 16.
    Ref<Buffer> tally = makeBuffer({.byteWidth = 32 * 4,
                                    .bindFlags = BindFlag::UnorderedAccess,
                                    .miscFlags = ResourceMisc::BufferStructured,
                                    .structureByteStride = 4});
    Ref<UnorderedAccessView> view = uav(tally.get());
    // Bound by hand because run() would issue a direct dispatch of its own and add to the tally
    // once more.
    context->csSetShader(program<ComputeShader>("csAddOne_cs").get());
    UnorderedAccessView* v = view.get();
    context->csSetUnorderedAccessViews(0, 1, &v, nullptr);
    context->dispatchIndirect(args.get(), 16);
    const std::vector<std::uint32_t> values = contents<std::uint32_t>(tally.get());
    // Three groups of eight elements make 24 ones out of 32. The remaining eight elements must not
    // read 1.
    EXPECT_EQ(std::count(values.begin(), values.end(), 1u), 24);
    // The direct dispatches of csVertices and csArguments came before the first read() and are not
    // part of this figure. An indirect call counts as one dispatch, whatever group count its
    // arguments hold.
    EXPECT_EQ(context->lastFrameCounters().dispatches, 1u) << "one call, three groups";
}

TEST_F(ComputeTest, APixelProgramReadsAStructuredBufferADispatchWrote) {
    RenderTarget target = createTarget(16, 16);
    bindAndClear(target, kBlack.data());
    Ref<Buffer> colours =
        makeBuffer({.byteWidth = 4 * 16,
                    .bindFlags = BindFlag::ShaderResource | BindFlag::UnorderedAccess,
                    .miscFlags = ResourceMisc::BufferStructured,
                    .structureByteStride = 16});
    params(kGreen, {});
    run("csColours", 1, uav(colours.get()).get());
    unbindCompute();
    Ref<ShaderResourceView> srv;
    ASSERT_EQ(device->createShaderResourceView(colours.get(), nullptr, &srv), Result::Ok);
    useColorProgram();
    // Replaces the pixel program that useColorProgram() set, so it has to follow that call. The
    // rectangle and the clear are both black, so green has to come from what this program reads.
    Ref<PixelShader> ps = pixelProgram("psStructured_ps");
    context->psSetShader(ps.get());
    ShaderResourceView* s = srv.get();
    context->psSetShaderResources(0, 1, &s);
    Ref<Buffer> vb = vertexBuffer(rect(-1, -1, 1, 1, 0.5f, kBlack));
    setVertices<ColorVertex>(vb);
    context->draw(6, 0);
    EXPECT_TRUE(near(read(target.color).pixel(8, 8), kGreen)) << "element 3 is paint * 4 / 4";
}

// The view is not unbound between the three dispatches, and each one reads and rewrites the same
// eight elements. The layer has to order them by itself: 0 + 1 + 1 + 1 = 3 in each element, and a
// lost addition would leave a smaller number.
TEST_F(ComputeTest, DispatchesWritingOneBufferSeeEachOthersWrites) {
    const std::vector<std::uint32_t> zeros(8, 0);
    Ref<Buffer> tally = makeBuffer({.byteWidth = 8 * 4,
                                    .bindFlags = BindFlag::UnorderedAccess,
                                    .miscFlags = ResourceMisc::BufferStructured,
                                    .structureByteStride = 4},
                                   zeros.data());
    Ref<UnorderedAccessView> view = uav(tally.get());
    for (int i = 0; i < 3; ++i) {
        run("csAddOne", 1, view.get());
    }
    EXPECT_EQ(contents<std::uint32_t>(tally.get()), std::vector<std::uint32_t>(8, 3));
}

// The runs depend on one another: a kept counter goes on from where the previous run left it, so
// the cases cannot be reordered or run singly.
TEST_F(ComputeTest, AppendCountersStartFromTheInitialCountOrKeepTheirValue) {
    Ref<Buffer> list = makeBuffer({.byteWidth = 64 * 4,
                                   .bindFlags = BindFlag::UnorderedAccess,
                                   .miscFlags = ResourceMisc::BufferStructured,
                                   .structureByteStride = 4,
                                   .debugName = "evens"});
    const UnorderedAccessViewDesc appendDesc{
        .viewDimension = UavDimension::Buffer,
        .buffer = {.numElements = 64, .flags = BufferUavFlag::Append}};
    Ref<UnorderedAccessView> view = uav(list.get(), &appendDesc);
    // Room for four counts. The three runs fill the words at bytes 0, 4 and 8, and the last word
    // is not compared.
    Ref<Buffer> counts = makeBuffer({.byteWidth = 16, .debugName = "counts"});
    params(kBlack, {0, 10, 0, 0}); // five evens below 10 a run
    struct Case {
        std::uint32_t initialCount;
        std::uint32_t expected;
    };
    // Five evens are appended a run: 5 + 5 = 10, then the kept counter gives 10 + 5 = 15, then the
    // reset one 0 + 5 = 5. The highest count, 15, stays well within the 64 elements.
    const Case cases[] = {{5, 10}, {kKeepUavCount, 15}, {0, 5}};
    for (std::uint32_t i = 0; i < std::size(cases); ++i) {
        run("csAppendEvens", 1, view.get(), 1, cases[i].initialCount);
        // Copied right after its run, before the next one changes the counter.
        context->copyStructureCount(counts.get(), i * 4, view.get());
    }
    const std::vector<std::uint32_t> got = contents<std::uint32_t>(counts.get());
    for (std::uint32_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(got[i], cases[i].expected) << "run " << i;
    }
    // The last run appended after its initial count of 0: the five evens, in any order.
    std::vector<std::uint32_t> appended = contents<std::uint32_t>(list.get());
    // Elements from 5 on can still hold what the earlier runs appended, so they are cut off before
    // the comparison.
    appended.resize(5);
    std::sort(appended.begin(), appended.end());
    EXPECT_EQ(appended, (std::vector<std::uint32_t>{0, 2, 4, 6, 8}));
}

TEST_F(ComputeTest, TypedBuffersAreWrittenAndReadThroughTheirViewsFormat) {
    Ref<Buffer> typed =
        makeBuffer({.byteWidth = 4 * 16,
                    .bindFlags = BindFlag::ShaderResource | BindFlag::UnorderedAccess,
                    .debugName = "typed"});
    const UnorderedAccessViewDesc typedUav{.format = Format::R32G32B32A32_FLOAT,
                                           .viewDimension = UavDimension::Buffer,
                                           .buffer = {.numElements = 4}};
    params(kBlack, {2, 0, 0, 0});
    run("csTypedWrite", 1, uav(typed.get(), &typedUav).get(), 2);
    // The typed buffer must leave slot 2 before it becomes an input. The next run() sets slot 0
    // alone and would leave it bound for writing.
    unbindCompute();
    const ShaderResourceViewDesc typedSrv{.format = Format::R32G32B32A32_FLOAT,
                                          .viewDimension = ViewDimension::Buffer,
                                          .buffer = {.numElements = 4}};
    Ref<ShaderResourceView> srv;
    ASSERT_EQ(device->createShaderResourceView(typed.get(), &typedSrv, &srv), Result::Ok);
    ShaderResourceView* s = srv.get();
    context->csSetShaderResources(3, 1, &s);
    Ref<Buffer> sums = makeBuffer({.byteWidth = 16,
                                   .bindFlags = BindFlag::UnorderedAccess,
                                   .miscFlags = ResourceMisc::BufferAllowRawViews});
    run("csTypedSum", 1, rawUav(sums.get()).get());
    // These are multiples of a quarter, which float holds exactly, so they are compared without a
    // tolerance.
    EXPECT_EQ(contents<float>(sums.get()), (std::vector<float>{3.25f, 4.25f, 5.25f, 6.25f}));
}

TEST_F(ComputeTest, AComputeWrittenTextureIsReadBackAndSampled) {
    Ref<Texture2D> image;
    ASSERT_EQ(
        device->createTexture2D({.width = 16,
                                 .height = 16,
                                 .format = Format::R8G8B8A8_UNORM,
                                 .bindFlags = BindFlag::ShaderResource | BindFlag::UnorderedAccess,
                                 .debugName = "computed image"},
                                nullptr, &image),
        Result::Ok);
    Ref<UnorderedAccessView> view;
    ASSERT_EQ(device->createUnorderedAccessView(image.get(), nullptr, &view), Result::Ok);
    params({0, 0, 1, 1}, {});
    // This dispatch covers 2 x 1 groups, the top 16 x 8 pixels. The next one covers them again
    // with the view still bound, so the two writes to the same pixels have to be ordered.
    run("csImage", 2, view.get());
    context->dispatch(2, 2, 1); // the whole 16 x 16, after the first row of groups
    const TextureReadback pixels = read(image);
    // Two opposite corners tell the axes apart: red is full at x = 15 and green at y = 15, while
    // blue equals the paint's. Pixel (0, 15) lies in the second row of groups, which the first
    // dispatch does not reach.
    EXPECT_TRUE(near(pixels.pixel(15, 0), {1, 0, 1, 1}));
    EXPECT_TRUE(near(pixels.pixel(0, 15), {0, 1, 1, 1}));
    unbindCompute();
    Ref<ShaderResourceView> srv;
    ASSERT_EQ(device->createShaderResourceView(image.get(), nullptr, &srv), Result::Ok);
    RenderTarget target = createTarget(16, 16);
    bindAndClear(target, kBlack.data());
    useTexturedProgram();
    ShaderResourceView* s = srv.get();
    context->psSetShaderResources(0, 1, &s);
    context->draw(6, 0);
    EXPECT_TRUE(near(read(target.color).pixel(15, 0), {1, 0, 1, 1}, 0.1f));
}

TEST_F(ComputeTest, PixelProgramsWriteThroughTheOutputMergersViews) {
    RenderTarget target = createTarget(16, 16);
    bindAndClear(target, kBlack.data());
    // The std::array temporary at the end lives until this statement is finished, so its pointer
    // is valid throughout the creation call.
    Ref<Buffer> count = makeBuffer({.byteWidth = 4,
                                    .bindFlags = BindFlag::UnorderedAccess,
                                    .miscFlags = ResourceMisc::BufferStructured,
                                    .structureByteStride = 4,
                                    .debugName = "pixel count"},
                                   std::array<std::uint32_t, 1>{0}.data());
    Ref<UnorderedAccessView> view = uav(count.get());
    RenderTargetView* rtv = target.rtv.get();
    UnorderedAccessView* v = view.get();
    // In Direct3D, render targets and these views share one set of output slots. With one target
    // in slot 0, the view starts at slot 1.
    context->omSetRenderTargetsAndUnorderedAccessViews(1, &rtv, target.dsv.get(), 1, 1, &v,
                                                       nullptr);
    useColorProgram();
    Ref<PixelShader> ps = pixelProgram("psCount_ps");
    context->psSetShader(ps.get());
    Ref<Buffer> vb = vertexBuffer(rect(-1, -1, 1, 1, 0.5f, kBlack));
    setVertices<ColorVertex>(vb);
    context->draw(6, 0);
    context->draw(6, 0); // the second draw's additions follow the first's
    Ref<UnorderedAccessView> bound;
    context->omGetRenderTargetsAndUnorderedAccessViews(0, nullptr, nullptr, 1, 1, &bound);
    EXPECT_EQ(bound, view);
    // Takes the view away before the buffer is read back and leaves the render target bound.
    context->omSetRenderTargetsAndUnorderedAccessViews(kKeepRenderTargetsAndDepthStencil, nullptr,
                                                       nullptr, 0, 0, nullptr, nullptr);
    // Two draws of 16 x 16 pixels make 512. That needs the rectangle's two triangles not to count
    // a pixel on their shared diagonal twice, and the second draw to run its pixel program on the
    // whole target although it lies at the same depth, 0.5.
    EXPECT_EQ(contents<std::uint32_t>(count.get()), std::vector<std::uint32_t>{2 * 16 * 16});
    EXPECT_TRUE(near(read(target.color).pixel(8, 8), kGreen));
}

TEST_F(ComputeTest, CreationRefusesWhatDirect3DRefuses) {
    Ref<Buffer> structured = makeBuffer({.byteWidth = 64,
                                         .bindFlags = BindFlag::UnorderedAccess,
                                         .miscFlags = ResourceMisc::BufferStructured,
                                         .structureByteStride = 16});
    Ref<Buffer> plain = makeBuffer({.byteWidth = 64, .bindFlags = BindFlag::UnorderedAccess});
    struct BufferCase {
        const char* name;
        BufferDesc desc;
    };
    // The sizes single out the rule under test. 60 bytes are ten whole structures of 6, so the
    // first row fails on the stride alone, while 60 / 16 leaves a remainder of 12 and fails on the
    // size.
    const BufferCase buffers[] = {
        {"a stride that is not a multiple of 4",
         {.byteWidth = 60,
          .bindFlags = BindFlag::UnorderedAccess,
          .miscFlags = ResourceMisc::BufferStructured,
          .structureByteStride = 6}},
        {"a size that is not a whole number of structures",
         {.byteWidth = 60,
          .bindFlags = BindFlag::ShaderResource,
          .miscFlags = ResourceMisc::BufferStructured,
          .structureByteStride = 16}},
        {"unordered access of a dynamic buffer",
         {.byteWidth = 64,
          .usage = Usage::Dynamic,
          .bindFlags = BindFlag::UnorderedAccess,
          .cpuAccessFlags = CpuAccess::Write}},
        {"a structured vertex buffer",
         {.byteWidth = 64,
          .bindFlags = BindFlag::VertexBuffer | BindFlag::ShaderResource,
          .miscFlags = ResourceMisc::BufferStructured,
          .structureByteStride = 16}},
        {"raw views without a view binding",
         {.byteWidth = 64,
          .bindFlags = BindFlag::VertexBuffer,
          .miscFlags = ResourceMisc::BufferAllowRawViews}},
    };
    for (const BufferCase& c : buffers) {
        Ref<Buffer> out;
        EXPECT_EQ(device->createBuffer(c.desc, nullptr, &out), Result::InvalidArg) << c.name;
    }
    struct ViewCase {
        const char* name;
        Buffer* buffer;
        UnorderedAccessViewDesc desc;
    };
    // `plain` holds 64 / 4 = 16 words and `structured` 64 / 16 = 4 structures, so the counts fit
    // except where the range is the point: elements 2 to 4 run past the last one, 3.
    const ViewCase views[] = {
        {"a raw view of a buffer that does not allow them",
         plain.get(),
         {.viewDimension = UavDimension::Buffer,
          .buffer = {.numElements = 16, .flags = BufferUavFlag::Raw}}},
        {"a format on a structured view",
         structured.get(),
         {.format = Format::R32_UINT,
          .viewDimension = UavDimension::Buffer,
          .buffer = {.numElements = 4}}},
        {"a counter on a typed view",
         plain.get(),
         {.format = Format::R32_UINT,
          .viewDimension = UavDimension::Buffer,
          .buffer = {.numElements = 16, .flags = BufferUavFlag::Counter}}},
        {"elements past the end",
         structured.get(),
         {.viewDimension = UavDimension::Buffer, .buffer = {.firstElement = 2, .numElements = 3}}},
        {"a typed view without a format",
         plain.get(),
         {.viewDimension = UavDimension::Buffer, .buffer = {.numElements = 16}}},
    };
    for (const ViewCase& c : views) {
        Ref<UnorderedAccessView> out;
        EXPECT_EQ(device->createUnorderedAccessView(c.buffer, &c.desc, &out), Result::InvalidArg)
            << c.name;
    }
}

TEST_F(ComputeTest, IndirectCallsRefuseArgumentsOutsideAnArgumentBuffer) {
    RenderTarget target = createTarget(16, 16);
    bindAndClear(target, kBlack.data());
    useColorProgram();
    // At 32 bytes this is large enough for a draw's 16, so the missing DrawIndirectArgs flag is
    // what the refusal rests on.
    Ref<Buffer> noFlag = makeBuffer({.byteWidth = 32, .bindFlags = BindFlag::UnorderedAccess});
    Ref<Buffer> args = makeBuffer(
        {.byteWidth = 16,
         .bindFlags = BindFlag::UnorderedAccess,
         .miscFlags = ResourceMisc::DrawIndirectArgs | ResourceMisc::BufferAllowRawViews});
    context->drawInstancedIndirect(noFlag.get(), 0);
    context->drawInstancedIndirect(args.get(), 4); // 16 bytes from 4 run past the end
    // A dispatch's 12 bytes from 2 end at 14, inside the 16, so the range is fine and the offset
    // fails on not being a multiple of 4.
    context->dispatchIndirect(args.get(), 2);      // unaligned
    expectedErrors = {ErrorCode::IndirectArgsInvalid, ErrorCode::IndirectArgsInvalid,
                      ErrorCode::IndirectArgsInvalid};
    // A refused call must not be counted, neither as a draw nor as a dispatch.
    EXPECT_EQ(context->frameCounters().draws + context->frameCounters().dispatches, 0u);
}

} // namespace
} // namespace gpu::testing
