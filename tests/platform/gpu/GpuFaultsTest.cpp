// Faults the layer had, each with the case that showed it, on the real device with validation
// and synchronization validation on: buffers that find no room in the upload ring, images left
// behind by failed allocations, uploads into textures that are never sampled, stencil kept
// through depth clears, frames whose commands cannot be begun or whose wait fails (through
// DeviceOptions' fault counts), labels around passes, semantic indices too long to read,
// features the adapter may lack, sampler anisotropy, many fallback descriptor sets, queries,
// texture types the layer cannot bind, and what reflection reads of the values passed between
// stages.

#include <chrono>
#include <functional>

#include "platform/gpu/detail/SpirvWalk.h"
#include "support/GpuLayerTest.h"

namespace gpu::testing {
namespace {

const std::array<float, 4> kGreen{0, 1, 0, 1}, kBlack{0, 0, 0, 1};

using FaultsTest = GpuTest;

// 200 additive full-target rectangles into a large float target (0.2 red where they all
// land): long enough that the GPU is still at the frame for a while after it is submitted.
RenderTarget drawLongFrame(GpuTest& t) {
    RenderTarget target = t.createTarget(1024, 1024, Format::R32G32B32A32_FLOAT, false);
    t.bindAndClear(target, kBlack.data());
    Ref<BlendState> add;
    BlendDesc additive;
    additive.renderTarget[0] = {.blendEnable = true, .destBlend = Blend::One};
    EXPECT_EQ(t.device->createBlendState(additive, &add), Result::Ok);
    t.context->omSetBlendState(add.get(), nullptr, 0xffffffffu);
    t.useColorProgram();
    t.setVertices<ColorVertex>(
        t.vertexBuffer(GpuTest::rect(-1, -1, 1, 1, 0.5f, {0.001f, 0, 0, 0})));
    for (int i = 0; i < 200; ++i) {
        t.context->draw(6, 0);
    }
    return target;
}

TEST_F(FaultsTest, ADrawWhoseIndexBufferFindsNoRoomInTheRingIsSkipped) {
    createDeviceWith({.uploadRingBytesPerFrame = 1024});
    RenderTarget target = createTarget(16, 16, Format::R8G8B8A8_UNORM, false);
    bindTarget(target);
    useColorProgram();
    Ref<Buffer> vertices = vertexBuffer(rect(-1, -1, 1, 1, 0.5f, kGreen));
    setVertices<ColorVertex>(vertices);
    Ref<Buffer> indices;
    ASSERT_EQ(device->createBuffer({.byteWidth = 16,
                                    .usage = Usage::Dynamic,
                                    .bindFlags = BindFlag::IndexBuffer,
                                    .cpuAccessFlags = CpuAccess::Write},
                                   nullptr, &indices),
              Result::Ok);
    write(indices, std::array<std::uint16_t, 8>{0, 1, 2, 3, 4, 5, 0, 0});
    context->iaSetIndexBuffer(indices.get(), Format::R16_UINT, 0);
    context->flush(); // the indices' slice now belongs to an earlier frame
    Ref<Buffer> filler = dynamicConstants(1024);
    write(filler, std::array<std::uint8_t, 1024>{}); // this frame's ring is full
    const float black[4] = {0, 0, 0, 1};
    context->clearRenderTargetView(target.rtv.get(), black);
    context->drawIndexed(6, 0, 0);
    EXPECT_EQ(context->frameCounters().draws, 0u);
    EXPECT_TRUE(near(read(target.color).pixel(8, 8), kBlack));
    expectedErrors = {ErrorCode::UploadRingFull};
}

TEST_F(FaultsTest, AFailedTextureAllocationLeavesNoImageBehind) {
    createDeviceWith({.largestDeviceAllocation = 64 * 1024});
    Ref<Texture2D> texture;
    EXPECT_EQ(device->createTexture2D({.width = 256,
                                       .height = 256,
                                       .format = Format::R8G8B8A8_UNORM,
                                       .bindFlags = BindFlag::ShaderResource},
                                      nullptr, &texture),
              Result::OutOfMemory);
    EXPECT_FALSE(texture);
    // The validation layer names every object still alive when the device goes.
    releaseDeviceFirst();
    const std::string& said = saidAfterRelease();
    EXPECT_EQ(said.find("VkImage"), std::string::npos) << said;
}

TEST_F(FaultsTest, ATextureWithDataButNoShaderResourceFlagIsNotMovedToASampledLayout) {
    const std::array<std::uint8_t, 16> texels = {0, 255, 0, 255, 0, 255, 0, 255,
                                                 0, 255, 0, 255, 0, 255, 0, 255};
    const SubresourceData data{texels.data(), 8};
    Ref<Texture2D> texture;
    ASSERT_EQ(device->createTexture2D({.width = 2,
                                       .height = 2,
                                       .format = Format::R8G8B8A8_UNORM,
                                       .bindFlags = BindFlag::RenderTarget},
                                      &data, &texture),
              Result::Ok);
    EXPECT_TRUE(near(read(texture).pixel(1, 1), kGreen));
}

// A depth buffer whose memory last held stencil 7: clearing depth alone, folded into the
// pass that draws, must leave stencil as Direct3D's fresh texture has it, zero.
TEST_F(FaultsTest, ADepthClearFoldedIntoAPassKeepsStencilDefined) {
    for (std::uint8_t expected : {std::uint8_t(7), std::uint8_t(0)}) {
        RenderTarget target = createTarget(16, 16);
        bindTarget(target);
        if (expected != 0) {
            context->clearDepthStencilView(target.dsv.get(), ClearFlag::Stencil, 1.0f, expected);
        } else {
            context->clearDepthStencilView(target.dsv.get(), ClearFlag::Depth, 1.0f, 0);
        }
        drawColor(rect(-1, -1, 1, 1, 0.5f, kGreen));
        EXPECT_EQ(read(target.depth, ReadAspect::Stencil).stencil(8, 8), expected);
        target = RenderTarget{};
        for (int i = 0; i < 3; ++i) {
            context->flush(); // the memory goes back to the driver
        }
    }
}

// A frame whose commands cannot be begun records nothing into its command buffer, which is
// not recording: every call that would is skipped, the failure is reported once, and the
// next frame draws as usual.
TEST_F(FaultsTest, AFrameWhoseCommandsCannotBeBegunSkipsItsWorkAndTheNextFrameDraws) {
    createDeviceWith({.failingCommandBufferBegins = 1});
    RenderTarget target = createTarget(8, 8, Format::R8G8B8A8_UNORM, false);
    RenderTarget other = createTarget(8, 8, Format::R8G8B8A8_UNORM, false);
    Ref<Buffer> constants;
    ASSERT_EQ(device->createBuffer({.byteWidth = 16, .bindFlags = BindFlag::ConstantBuffer},
                                   nullptr, &constants),
              Result::Ok);
    Ref<Query> stamp;
    ASSERT_EQ(device->createQuery({.query = QueryType::Timestamp}, &stamp), Result::Ok);
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"clear", [&] { bindAndClear(target, kGreen.data()); }},
        {"draw", [&] { drawColor(rect(-1, -1, 1, 1, 0.5f, kGreen)); }},
        {"copy", [&] { context->copyResource(other.color.get(), target.color.get()); }},
        {"update", [&] { context->updateSubresource(constants.get(), 0, nullptr, &kGreen, 0, 0); }},
        {"timestamp", [&] { context->end(stamp.get()); }},
        {"event",
         [&] {
             context->beginEvent("skipped");
             context->endEvent();
         }},
    };
    for (const auto& [name, call] : calls) {
        call();
        EXPECT_EQ(context->frameCounters().draws, 0u) << name;
    }
    TextureReadback readback;
    EXPECT_EQ(context->readTexture(target.color.get(), 0, ReadAspect::Color, &readback),
              Result::Fail);
    context->flush();
    bindAndClear(target, kBlack.data());
    drawColor(rect(-1, -1, 1, 1, 0.5f, kGreen));
    EXPECT_TRUE(near(read(target.color).pixel(4, 4), kGreen));
    expectedErrors = {ErrorCode::RecordingFailed};
}

// A failed wait for a frame destroys nothing that frame may still use (its vertex buffer,
// released while it was recorded) and resets none of its commands: the device is waited for
// instead, counted. The frame is long enough that the GPU is still at it when its wait fails.
TEST_F(FaultsTest, AFailedWaitForAFrameFreesNothingItUses) {
    createDeviceWith({.failingFrameWaits = 1});
    RenderTarget target = drawLongFrame(*this);
    setVertices<ColorVertex>(nullptr); // the buffer goes while its frame is recorded
    context->flush();
    EXPECT_EQ(context->lastFrameCounters().deviceWaits, 0u);
    context->flush(); // waits for the first frame: that wait fails
    EXPECT_EQ(context->lastFrameCounters().deviceWaits, 1u);
    EXPECT_TRUE(near(read(target.color).pixel(512, 512), {0.2f, 0, 0, 0}));
    expectedErrors = {ErrorCode::FrameWaitFailed};
}

TEST_F(FaultsTest, EventsNestAroundPasses) {
    RenderTarget a = createTarget(8, 8, Format::R8G8B8A8_UNORM, false);
    RenderTarget b = createTarget(8, 8, Format::R8G8B8A8_UNORM, false);
    context->beginEvent("frame");
    bindAndClear(a, kBlack.data());
    drawColor(rect(-1, -1, 1, 1, 0.5f, kGreen));
    context->beginEvent("inside a's pass");
    drawColor(rect(-1, -1, 0, 1, 0.5f, kGreen));
    bindAndClear(b, kBlack.data());
    drawColor(rect(-1, -1, 1, 1, 0.5f, kGreen));
    context->endEvent();
    context->endEvent();
    context->endEvent(); // one too many: refused
    context->beginEvent("across the frame's end");
    context->flush();
    drawColor(rect(-1, -1, 1, 1, 0.5f, kGreen));
    context->endEvent();
    EXPECT_TRUE(near(read(b.color).pixel(4, 4), kGreen));
    expectedErrors = {ErrorCode::EventNotOpen};
}

// The vertex program's COLOR semantic renamed in its byte code, through the SPIR-V walker.
std::vector<std::uint32_t> withSemantic(const std::vector<std::uint8_t>& code,
                                        const std::string& from, const std::string& to) {
    std::vector<std::uint32_t> in(code.size() / 4);
    std::memcpy(in.data(), code.data(), in.size() * 4);
    std::vector<std::uint32_t> out(in.begin(), in.begin() + detail::kSpirvHeaderWords);
    constexpr std::uint32_t kOpDecorateString = 5632;
    int renamed = 0;
    EXPECT_TRUE(detail::walkSpirv(in, [&](const detail::SpirvInstruction& i) {
        if (i.opcode != kOpDecorateString || i.string(3) != from) {
            out.insert(out.end(), i.words.begin(), i.words.end());
            return;
        }
        ++renamed;
        std::vector<std::uint32_t> words(i.words.begin(), i.words.begin() + 3);
        const std::size_t stringWords = to.size() / 4 + 1;
        words.resize(3 + stringWords, 0);
        std::memcpy(&words[3], to.data(), to.size());
        words[0] = std::uint32_t(words.size()) << 16 | kOpDecorateString;
        out.insert(out.end(), words.begin(), words.end());
    }));
    EXPECT_GT(renamed, 0) << from << " is not in the byte code";
    return out;
}

TEST_F(FaultsTest, ASemanticWithoutANameOrWithAnIndexTooLongToReadIsRefusedNotThrown) {
    const auto code = readCso("color_vs");
    struct Case {
        const char* semantic;
        Result expected;
    };
    for (const Case& c : {Case{"COLOR0", Result::Ok}, Case{"COLOR4294967295", Result::Ok},
                          Case{"COLOR4294967296", Result::InvalidArg},
                          Case{"COLOR123456789012345678901234567890", Result::InvalidArg},
                          Case{"7", Result::InvalidArg}}) {
        const std::vector<std::uint32_t> words = withSemantic(code, "COLOR", c.semantic);
        Ref<VertexShader> vs;
        EXPECT_EQ(device->createVertexShader(words.data(), words.size() * 4, &vs), c.expected)
            << c.semantic;
    }
}

TEST_F(FaultsTest, FeaturesTheAdapterMayLackAreCheckedWhereTheyAreUsed) {
    struct Case {
        const char* feature;
        std::function<Result(Device&)> use;
    };
    const Case cases[] = {
        {"pipelineStatisticsQuery",
         [](Device& d) {
             Ref<Query> q;
             return d.createQuery({.query = QueryType::PipelineStatistics}, &q);
         }},
        {"dualSrcBlend",
         [](Device& d) {
             BlendDesc desc;
             desc.renderTarget[0] = {.blendEnable = true, .destBlend = Blend::InvSrc1Alpha};
             Ref<BlendState> s;
             return d.createBlendState(desc, &s);
         }},
        {"depthBiasClamp",
         [](Device& d) {
             Ref<RasterizerState> s;
             return d.createRasterizerState({.depthBias = 4, .depthBiasClamp = 0.01f}, &s);
         }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.use(*device), Result::Ok) << c.feature << " (lavapipe has it)";
    }
    createDeviceWith({.withoutOptionalFeatures = true});
    for (const Case& c : cases) {
        EXPECT_EQ(c.use(*device), Result::Unsupported) << c.feature;
    }
}

TEST_F(FaultsTest, MaxAnisotropyMattersOnlyToAnisotropicFilters) {
    Ref<SamplerState> plain, zero, anisotropicZero;
    ASSERT_EQ(device->createSamplerState({}, &plain), Result::Ok);
    // A zeroed description with a linear filter, as Direct3D code often has.
    EXPECT_EQ(device->createSamplerState({.maxAnisotropy = 0}, &zero), Result::Ok);
    EXPECT_EQ(zero.get(), plain.get()) << "an ignored field makes no new sampler";
    EXPECT_EQ(device->createSamplerState({.filter = Filter::Anisotropic, .maxAnisotropy = 0},
                                         &anisotropicZero),
              Result::InvalidArg);
}

TEST_F(FaultsTest, ManyFallbackDescriptorSetsInAFrameGrowThePool) {
    createDeviceWith({.maxPushDescriptors = 2}); // the two-texture program needs four
    RenderTarget target = createTarget(8, 8, Format::R8G8B8A8_UNORM, false);
    bindAndClear(target, kBlack.data());
    useTexturedProgram("texturedTwo_ps");
    Ref<ShaderResourceView> views[2] = {solidTexture(255, 0, 0), solidTexture(0, 255, 0)};
    constexpr std::uint32_t kDraws = 1100; // more than one pool's 1024 sets
    for (std::uint32_t i = 0; i < kDraws; ++i) {
        ShaderResourceView* view = views[i % 2].get();
        context->psSetShaderResources(0, 1, &view); // a changed binding: a whole new set
        context->draw(6, 0);
    }
    EXPECT_EQ(context->frameCounters().descriptorSets, kDraws);
    EXPECT_EQ(context->frameCounters().draws, kDraws);
    EXPECT_TRUE(near(read(target.color).pixel(4, 4), {0, 1, 0, 1}));
}

// ---- Queries --------------------------------------------------------------------------------

TEST_F(FaultsTest, AQueryUsedTwiceInAFrameAndEveryFrameHoldsItsLatestResult) {
    RenderTarget target = createTarget(8, 8);
    Ref<Query> stamp, stats;
    ASSERT_EQ(device->createQuery({.query = QueryType::Timestamp}, &stamp), Result::Ok);
    ASSERT_EQ(device->createQuery({.query = QueryType::PipelineStatistics}, &stats), Result::Ok);
    std::uint64_t previous = 0;
    for (int frame = 0; frame < 4; ++frame) {
        bindAndClear(target, kBlack.data());
        for (std::uint32_t rects = 1; rects <= 2; ++rects) {
            context->begin(stats.get());
            for (std::uint32_t r = 0; r < rects; ++r) {
                drawColor(rect(-1, -1, 1, 1, 0.5f, kGreen)); // a timestamp inside the pass
            }
            context->end(stamp.get());
            context->end(stats.get());
        }
        context->flush();
        read(target.color); // waits for the frame
        QueryDataPipelineStatistics data;
        ASSERT_EQ(context->getData(stats.get(), &data, sizeof(data), 0), Result::Ok);
        EXPECT_EQ(data.iaVertices, 12u) << "the second use, two rectangles";
        std::uint64_t ticks = 0;
        ASSERT_EQ(context->getData(stamp.get(), &ticks, sizeof(ticks), 0), Result::Ok);
        EXPECT_GT(ticks, previous);
        previous = ticks;
    }
}

TEST_F(FaultsTest, GetDataSaysStillDrawingInsteadOfWaiting) {
    Ref<Query> done;
    ASSERT_EQ(device->createQuery({.query = QueryType::Event}, &done), Result::Ok);
    RenderTarget target = drawLongFrame(*this); // long enough that the GPU is still at it below
    context->end(done.get());
    bool finished = false;
    EXPECT_EQ(context->getData(done.get(), &finished, sizeof(finished), 0), Result::WasStillDrawing)
        << "not submitted yet";
    context->flush();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(context->getData(done.get(), &finished, sizeof(finished), 0), Result::WasStillDrawing)
        << "a whole frame of blending cannot be done already";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50))
        << "getData waited";
    const Result r = waitForData(done.get(), &finished, sizeof(finished));
    EXPECT_EQ(r, Result::Ok);
    EXPECT_TRUE(finished);
}

// A viewport larger than the adapter allows (a window over several screens, before anything
// is cut to the adapter) is cut to the largest one: the draw covers the target, in silence.
TEST_F(FaultsTest, AViewportLargerThanTheAdapterAllowsIsCutToIt) {
    const RenderTarget target = createTarget(8, 8);
    const float black[4] = {0, 0, 0, 1};
    bindAndClear(target, black);
    const Viewport huge{0.0f, 0.0f, 20000.0f, 20000.0f, 0.0f, 1.0f};
    context->rsSetViewports(1, &huge);
    drawColor(rect(-1, -1, 1, 1, 0.5f, kGreen));
    const TextureReadback pixels = read(target.color);
    EXPECT_EQ(pixels.bytes[1], 255) << "the top-left pixel is drawn";
}

// Textures are 2D images: plain, arrays, cubes and multisampled ones are reflected with the
// view dimension they need; a program that declares a 1D or 3D texture is refused when it is
// created, never bound to the wrong view.
TEST_F(FaultsTest, ProgramsReadingTexturesOfOtherTypesThan2DOnesAreRefused) {
    const struct {
        const char* program;
        ViewDimension dimension; // Unknown: refused
    } cases[] = {
        {"Texture2D_ps", ViewDimension::Texture2D},
        {"Texture2DArray_ps", ViewDimension::Texture2DArray},
        {"TextureCube_ps", ViewDimension::TextureCube},
        {"Texture2DMS_ps", ViewDimension::Texture2DMS},
        {"Texture3D_ps", ViewDimension::Unknown},
        {"Texture1D_ps", ViewDimension::Unknown},
    };
    for (const auto& c : cases) {
        const auto code = readCso(c.program);
        ASSERT_FALSE(code.empty()) << c.program;
        Ref<PixelShader> ps;
        const bool refused = c.dimension == ViewDimension::Unknown;
        EXPECT_EQ(device->createPixelShader(code.data(), code.size(), &ps),
                  refused ? Result::InvalidArg : Result::Ok)
            << c.program;
        EXPECT_EQ(ps.get() == nullptr, refused) << c.program;
        if (ps) {
            EXPECT_EQ(ps->reflection().shaderResources, 1u);
            EXPECT_EQ(ps->reflection().resourceDimensions[0], c.dimension) << c.program;
        }
    }
}

// Stages meet by location: reflection gives what each reads from the stage before and writes
// for the next, without the per-vertex arrays of the tessellation stages and without built-ins.
TEST_F(FaultsTest, ReflectionReadsTheValuesPassedBetweenStages) {
    const auto vs = createProgram<VertexShader>(readCso("tess_vs"), "tess_vs");
    const auto hs = createProgram<HullShader>(readCso("tess_hs"), "tess_hs");
    const auto ds = createProgram<DomainShader>(readCso("tess_ds"), "tess_ds");
    const auto ps = createProgram<PixelShader>(readCso("tess_ps"), "tess_ps");
    const auto one = [](const std::vector<ShaderVarying>& values, const char* label) {
        EXPECT_EQ(values.size(), 1u) << label;
        return values.empty() ? ShaderVarying{} : values[0];
    };
    for (const ShaderVarying& v : {one(vs->reflection().stageOutputs, "vertex out"),
                                   one(hs->reflection().stageInputs, "hull in"),
                                   one(hs->reflection().stageOutputs, "hull out"),
                                   one(ds->reflection().stageInputs, "domain in")}) {
        EXPECT_EQ(v.location, 0u);
        EXPECT_EQ(v.semanticName, "POSITION");
        EXPECT_EQ(v.type, VaryingType::Float);
        EXPECT_EQ(v.components, 3u);
        EXPECT_EQ(v.locationCount, 1u);
        EXPECT_FALSE(v.perPatch);
    }
    EXPECT_TRUE(vs->reflection().stageInputs.empty()) << "vertex inputs are `inputs`";
    EXPECT_TRUE(ds->reflection().stageOutputs.empty()) << "SV_POSITION is a built-in";
    EXPECT_TRUE(ps->reflection().stageInputs.empty());
    const ShaderVarying target = one(ps->reflection().stageOutputs, "pixel out");
    EXPECT_EQ(target.location, 0u);
    EXPECT_EQ(target.semanticName, "SV_TARGET");
    EXPECT_EQ(target.components, 4u);
}

} // namespace
} // namespace gpu::testing
