// The context's state tracker against a recording stand-in, without Vulkan: which slots are
// marked, which bindings a commit writes, where a write-discard moves a buffer, and the upload
// ring's arithmetic.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gpu/detail/Core.h"
#include "platform/gpu/detail/DynamicUploads.h"
#include "platform/gpu/detail/PipelineState.h"
#include "platform/gpu/detail/StateTracker.h"
#include "platform/gpu/detail/UploadRing.h"

namespace gpu::detail {
namespace {

// Records what the tracker applies. `events` is a transcript of the image work: barriers
// ("A:target>sampled"), passes with their loads ("pass(A:clear D:1/load)") and transfer clears;
// `marks` shows how labels and passes nest.
class RecordingSink final : public CommitSink {
  public:
    struct Write {
        std::uint32_t binding;
        const void* object;
        VkDeviceSize offset; // constant buffers: where their contents are
    };

    void reportError(ErrorCode code, const char*) override { errors.push_back(code); }
    void imageBarriers(const std::vector<ImageBarrier>& barriers) override {
        for (const ImageBarrier& b : barriers) {
            events.push_back(b.texture->debugName() + ":" + useInfo(b.from).name + ">" +
                             useInfo(b.to).name);
        }
    }
    void beginRendering(const PassInfo& pass) override {
        std::string text = "pass(";
        for (std::uint32_t i = 0; i < kRenderTargetSlots; ++i) {
            if (pass.colors[i]) {
                text += pass.colors[i]->texture()->debugName() +
                        (pass.colorLoads[i].clear ? ":clear " : ":load ");
            }
        }
        if (pass.depth) {
            auto load = [](const AttachmentLoad& l, bool depth) {
                return !l.clear ? std::string("load")
                       : depth  ? formatValue(l.value.depthStencil.depth)
                                : std::to_string(l.value.depthStencil.stencil);
            };
            text += pass.depth->texture()->debugName() + ":" + load(pass.depthLoad, true) + "/" +
                    load(pass.stencilLoad, false) + " ";
        }
        text.back() = ')';
        events.push_back(text);
        marks.push_back("pass");
    }
    void endRendering() override { marks.push_back("/pass"); }
    void clearImage(Texture2D& texture, const PendingClear&) override {
        events.push_back("clear(" + texture.debugName() + ")");
    }
    void clearAttachment(const AttachmentClear&, VkExtent2D) override {
        events.push_back("clear-in-pass");
    }
    void beginLabel(const char* label) override { marks.push_back(std::string("<") + label); }
    void endLabel() override { marks.push_back(">"); }
    PipelineBinding bindPipeline(const PipelineKey& key, const ContextState& state) override {
        keys.push_back(key);
        pipelineState = state;
        return {true, layoutId, true};
    }
    bool writeConstantBuffer(std::uint32_t binding, Buffer* buffer) override {
        writes.push_back({binding, buffer, buffer ? buffer->native().dynamic.offset() : 0});
        return true;
    }
    bool writeShaderResource(std::uint32_t binding, ShaderResourceView* view,
                             ResourceKind) override {
        writes.push_back({binding, view, 0});
        return true;
    }
    bool writeUnorderedAccess(std::uint32_t binding, UnorderedAccessView* view,
                              ResourceKind) override {
        writes.push_back({binding, view, 0});
        return true;
    }
    void writeUavCounter(std::uint32_t binding, UnorderedAccessView* view) override {
        writes.push_back({binding, view, 0});
    }
    void bufferBarriers(const std::vector<BufferBarrier>& barriers) override {
        for (const BufferBarrier& b : barriers) {
            std::string from = bufferUseInfo(b.fromWrite).name;
            for (std::size_t u = 0; u < static_cast<std::size_t>(BufferUse::Count); ++u) {
                if (b.fromReads & (1u << u)) {
                    from += std::string("+") + bufferUseInfo(static_cast<BufferUse>(u)).name;
                }
            }
            events.push_back(b.owner->debugName() + ":" + from + ">" + bufferUseInfo(b.to).name);
        }
    }
    void writeCounter(TrackedBuffer& counter, std::uint32_t value) override {
        events.push_back("count(" + counter.owner->debugName() + "=" + std::to_string(value) + ")");
    }
    void writeSampler(std::uint32_t binding, SamplerState* sampler) override {
        writes.push_back({binding, sampler, 0});
    }
    void flushDescriptors() override { ++pushes; }
    bool bindVertexBuffers(const InputAssemblerState&) override {
        ++vertexBinds;
        return true;
    }
    bool bindIndexBuffer(const InputAssemblerState&) override {
        ++indexBinds;
        return indexBufferPlaced;
    }
    void setViewport(const Viewport&) override { ++viewports; }
    void setScissor(const Rect&) override {}
    void setStencilRef(std::uint32_t) override {}
    void setBlendFactor(const std::array<float, 4>&) override {}

    static std::string formatValue(float v) {
        std::string s = std::to_string(v);
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.') {
            s.pop_back();
        }
        return s;
    }

    std::vector<std::uint32_t> bindings() const {
        std::vector<std::uint32_t> out;
        for (const Write& w : writes) {
            out.push_back(w.binding);
        }
        return out;
    }

    std::vector<ErrorCode> errors;
    std::vector<PipelineKey> keys;
    ContextState pipelineState; // what the last pipeline was asked for
    std::vector<Write> writes;
    std::vector<std::string> events;
    std::vector<std::string> marks;
    std::uint64_t layoutId = 1;
    bool indexBufferPlaced = true;
    int pushes = 0, vertexBinds = 0, indexBinds = 0, viewports = 0;
};

// Objects without a device: only what the tracker reads.
template <ShaderStage S>
Ref<StageShader<S>> shader(std::uint16_t cbs, std::uint16_t srvs, std::uint16_t samplers) {
    ShaderReflection r;
    r.stage = S;
    r.constantBuffers = cbs;
    r.shaderResources = srvs;
    r.samplers = samplers;
    return makeRef(new StageShader<S>(r, std::make_unique<ShaderNative>()));
}

Ref<Buffer> buffer(Usage usage = Usage::Dynamic) {
    return makeRef(new Buffer({.byteWidth = 64, .usage = usage}, std::make_unique<BufferNative>()));
}

Ref<Texture2D> texture(const char* name = nullptr, Format format = Format::R8G8B8A8_UNORM) {
    return makeRef(new Texture2D({.width = 4, .height = 4, .format = format, .debugName = name},
                                 std::make_unique<TextureNative>()));
}

class StateTrackerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const Viewport vp{0, 0, 4, 4, 0, 1};
        tracker.setViewports(1, &vp);
        tracker.setTopology(Topology::TriangleList);
        tracker.setShader(ShaderStage::Vertex, vs.get());
        tracker.setShader(ShaderStage::Pixel, ps.get());
    }
    bool commit() {
        sink.writes.clear();
        return tracker.commitForDraw(sink, false);
    }

    RecordingSink sink;
    StateTracker tracker{sink};
    // Vertex: b0 and b2. Pixel: b0, t1, s0.
    Ref<VertexShader> vs = shader<ShaderStage::Vertex>(0b101, 0, 0);
    Ref<PixelShader> ps = shader<ShaderStage::Pixel>(0b1, 0b10, 0b1);
};

TEST_F(StateTrackerTest, FirstCommitWritesExactlyTheUsedBindingsByTheMappingRule) {
    ASSERT_TRUE(commit());
    // vertex b0 = 0, b2 = 2; pixel b0 = 256, t1 = 273, s0 = 288. Unbound slots are written
    // too (as empty), so no used binding is ever left unwritten.
    EXPECT_EQ(sink.bindings(), (std::vector<std::uint32_t>{0, 2, 256, 273, 288}));
    EXPECT_EQ(sink.keys.size(), 1u);
}

TEST_F(StateTrackerTest, OnlyChangedUsedSlotsAreWrittenAgain) {
    ASSERT_TRUE(commit());
    Ref<Buffer> a = buffer();
    Buffer* raw = a.get();
    tracker.setConstantBuffers(ShaderStage::Pixel, 0, 1, &raw);
    tracker.setConstantBuffers(ShaderStage::Pixel, 5, 1, &raw); // not used by the program
    ASSERT_TRUE(commit());
    EXPECT_EQ(sink.bindings(), (std::vector<std::uint32_t>{256}));
    EXPECT_EQ(sink.keys.size(), 1u) << "bindings alone need no new pipeline";
    // Setting the same thing again marks nothing.
    tracker.setConstantBuffers(ShaderStage::Pixel, 0, 1, &raw);
    EXPECT_EQ(tracker.stageDirty(ShaderStage::Pixel).constantBuffers & 1, 0);
    ASSERT_TRUE(commit());
    EXPECT_TRUE(sink.writes.empty());
    EXPECT_EQ(sink.pushes, 2);
}

TEST_F(StateTrackerTest, ANewDescriptorLayoutRewritesEveryUsedBinding) {
    ASSERT_TRUE(commit());
    sink.layoutId = 2;
    Ref<PixelShader> other = shader<ShaderStage::Pixel>(0, 0b1, 0b1);
    tracker.setShader(ShaderStage::Pixel, other.get());
    ASSERT_TRUE(commit());
    EXPECT_EQ(sink.bindings(), (std::vector<std::uint32_t>{0, 2, 272, 288}));
}

TEST_F(StateTrackerTest, WriteDiscardRenamingMarksEverySlotTheBufferIsBoundTo) {
    Ref<Buffer> constants = buffer();
    Buffer* raw = constants.get();
    tracker.setConstantBuffers(ShaderStage::Vertex, 2, 1, &raw);
    tracker.setConstantBuffers(ShaderStage::Pixel, 0, 1, &raw);
    tracker.setVertexBuffers(0, 1, &raw, nullptr, nullptr);
    ASSERT_TRUE(commit());
    const int vertexBinds = sink.vertexBinds;

    // Where the map put the new contents: the ring's second slice.
    std::vector<std::uint8_t> memory(512);
    DynamicUploads uploads;
    uploads.useMemory(memory.data(), 512, 1, 256, 1);
    DynamicContents& contents = constants->native().dynamic;
    ASSERT_TRUE(uploads.rename(contents, 64) && uploads.rename(contents, 64));
    tracker.bufferRenamed(raw);
    ASSERT_TRUE(commit());
    ASSERT_EQ(sink.writes.size(), 2u);
    EXPECT_EQ(sink.writes[0].binding, 2u);
    EXPECT_EQ(sink.writes[1].binding, 256u);
    EXPECT_EQ(sink.writes[0].offset, 256u);
    EXPECT_EQ(sink.vertexBinds, vertexBinds + 1);
}

// A rename looks only where the buffer may be bound: exactly the slots holding it are written
// again, whichever range call bound them.
TEST_F(StateTrackerTest, ARenameRewritesExactlyTheSlotsHoldingTheBufferNow) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> constants; // per slot: 0 empty, 1 the buffer, 2 another
        std::vector<std::uint32_t> views;     // likewise: its view, another buffer's, a texture's
        std::vector<std::uint32_t> rewritten;
    };
    const Case cases[] = {
        {"bound in the middle of ranges", {2, 2, 2, 1, 2}, {0, 0, 0, 0, 0, 1, 3}, {3, 21}},
        {"bound at two slots", {0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, {}, {1, 9}},
        {"other buffers, a texture and nothing", {2, 0}, {3, 2, 0}, {}},
        {"the last slots",
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
         {13, 31}},
    };
    Ref<Buffer> renamed = buffer();
    Ref<Buffer> other = buffer();
    Ref<Texture2D> tex = texture();
    auto bufferView = [](const Ref<Buffer>& b) {
        return makeRef(new ShaderResourceView({}, b, ResourceKind::StorageBuffer, 0, 64,
                                              std::make_unique<ViewNative>()));
    };
    Ref<ShaderResourceView> views[] = {
        nullptr, bufferView(renamed), bufferView(other),
        makeRef(new ShaderResourceView({}, tex, std::make_unique<ViewNative>()))};
    Ref<VertexShader> everything = shader<ShaderStage::Vertex>(0x3fff, 0xffff, 0);
    for (const Case& c : cases) {
        tracker = StateTracker{sink};
        SetUp();
        tracker.setShader(ShaderStage::Vertex, everything.get());
        Buffer* mine[kConstantBufferSlots];
        ShaderResourceView* myViews[kShaderResourceSlots];
        Buffer* const pick[] = {nullptr, renamed.get(), other.get()};
        for (std::uint32_t slot = 0; slot < kConstantBufferSlots; ++slot) {
            mine[slot] = slot < c.constants.size() ? pick[c.constants[slot]] : nullptr;
        }
        for (std::uint32_t slot = 0; slot < kShaderResourceSlots; ++slot) {
            myViews[slot] = slot < c.views.size() ? views[c.views[slot]].get() : nullptr;
        }
        // In two calls, one a range that starts past slot 0.
        tracker.setConstantBuffers(ShaderStage::Vertex, 1, kConstantBufferSlots - 1, mine + 1);
        tracker.setConstantBuffers(ShaderStage::Vertex, 0, 1, mine);
        tracker.setShaderResources(ShaderStage::Vertex, 1, kShaderResourceSlots - 1, myViews + 1);
        tracker.setShaderResources(ShaderStage::Vertex, 0, 1, myViews);
        ASSERT_TRUE(commit()) << c.name;
        tracker.bufferRenamed(renamed.get());
        ASSERT_TRUE(commit()) << c.name;
        EXPECT_EQ(sink.bindings(), c.rewritten) << c.name;
    }
}

TEST_F(StateTrackerTest, BindingAsOutputUnbindsInputs) {
    Ref<Texture2D> tex = texture();
    Ref<ShaderResourceView> srv =
        makeRef(new ShaderResourceView({}, tex, std::make_unique<ViewNative>()));
    Ref<RenderTargetView> rtv =
        makeRef(new RenderTargetView({}, tex, std::make_unique<ViewNative>()));
    ShaderResourceView* s = srv.get();
    RenderTargetView* r = rtv.get();
    tracker.setShaderResources(ShaderStage::Pixel, 1, 1, &s);
    ASSERT_TRUE(commit());
    tracker.setRenderTargets(1, &r, nullptr);
    EXPECT_FALSE(tracker.state().stages[4].shaderResources[1]);
    ASSERT_TRUE(commit());
    ASSERT_EQ(sink.writes.size(), 1u);
    EXPECT_EQ(sink.writes[0].binding, 273u);
    EXPECT_EQ(sink.writes[0].object, nullptr);
    // And while it is output, it cannot be bound as input.
    tracker.setShaderResources(ShaderStage::Pixel, 1, 1, &s);
    EXPECT_FALSE(tracker.state().stages[4].shaderResources[1]);
}

// The layer tracks whole textures: reading mips of a texture while drawing into others leaves
// the input empty (more than Direct3D refuses), which is reported and counted, in either
// binding order. Reading the mips drawn into is Direct3D's own rule and no error.
TEST_F(StateTrackerTest, ReadingOtherMipsOfATargetIsARefusalCounted) {
    struct Case {
        const char* name;
        std::uint32_t readFirst, readCount, drawn;
        bool outputFirst;
        bool refused;
    };
    const Case cases[] = {
        {"the mip drawn into, input bound first", 0, 1, 0, false, false},
        {"a range holding the mip drawn into, output bound first", 0, 3, 2, true, false},
        {"other mips, input bound first", 1, 2, 0, false, true},
        {"other mips, output bound first", 1, 2, 0, true, true},
    };
    for (const Case& c : cases) {
        Ref<Texture2D> tex = texture("chain");
        ShaderResourceView* s = new ShaderResourceView({.texture2D = {c.readFirst, c.readCount}},
                                                       tex, std::make_unique<ViewNative>());
        Ref<ShaderResourceView> srv = makeRef(s);
        RenderTargetView* r =
            new RenderTargetView({.texture2D = {c.drawn}}, tex, std::make_unique<ViewNative>());
        Ref<RenderTargetView> rtv = makeRef(r);
        sink.errors.clear();
        if (c.outputFirst) {
            tracker.setRenderTargets(1, &r, nullptr);
            tracker.setShaderResources(ShaderStage::Pixel, 1, 1, &s);
        } else {
            tracker.setShaderResources(ShaderStage::Pixel, 1, 1, &s);
            tracker.setRenderTargets(1, &r, nullptr);
        }
        EXPECT_FALSE(tracker.state().stages[4].shaderResources[1]) << c.name;
        const std::vector<ErrorCode> expected =
            c.refused ? std::vector<ErrorCode>{ErrorCode::OtherMipsReadWhileDrawn}
                      : std::vector<ErrorCode>{};
        EXPECT_EQ(sink.errors, expected) << c.name;
        tracker.setRenderTargets(0, nullptr, nullptr);
    }
}

TEST_F(StateTrackerTest, PipelineKeyChangesWithStateAndRepeatsForEqualState) {
    ASSERT_TRUE(commit());
    tracker.setTopology(Topology::TriangleStrip);
    ASSERT_TRUE(commit());
    tracker.setTopology(Topology::TriangleList);
    ASSERT_TRUE(commit());
    ASSERT_EQ(sink.keys.size(), 3u);
    EXPECT_FALSE(sink.keys[0] == sink.keys[1]);
    EXPECT_TRUE(sink.keys[0] == sink.keys[2]);
    EXPECT_EQ(PipelineKeyHash{}(sink.keys[0]), PipelineKeyHash{}(sink.keys[2]));
}

// Hash tables pick buckets by the low bits: a change in any one byte of a key must reach them.
TEST(KeyHashTest, EveryByteOfAKeyReachesTheLowBits) {
    PipelineKey key{};
    std::memset(&key, 0, sizeof(key));
    const std::size_t unchanged = PipelineKeyHash{}(key)&0xffff;
    std::set<std::size_t> lows;
    for (std::size_t i = 0; i < sizeof(key); ++i) {
        PipelineKey changed = key;
        reinterpret_cast<unsigned char*>(&changed)[i] = 0x80;
        const std::size_t low = PipelineKeyHash{}(changed)&0xffff;
        EXPECT_NE(low, unchanged) << "byte " << i;
        lows.insert(low);
    }
    EXPECT_GT(lows.size(), sizeof(key) * 9 / 10);
}

TEST_F(StateTrackerTest, RefusesDrawsDirect3DWouldNotDraw) {
    struct Case {
        Topology topology;
        bool hull;
        bool domain;
        ErrorCode refusal;
    };
    const Case cases[] = {
        {Topology::PatchList3, false, false, ErrorCode::PatchListWithoutHull},
        {Topology::TriangleList, true, true, ErrorCode::HullWithoutPatchList},
        {Topology::PatchList3, true, false, ErrorCode::HullWithoutDomain},
        {Topology::TriangleList, false, true, ErrorCode::DomainWithoutHull},
    };
    Ref<HullShader> hs = shader<ShaderStage::Hull>(0, 0, 0);
    Ref<DomainShader> ds = shader<ShaderStage::Domain>(0, 0, 0);
    for (const Case& c : cases) {
        tracker.setTopology(c.topology);
        tracker.setShader(ShaderStage::Hull, c.hull ? hs.get() : nullptr);
        tracker.setShader(ShaderStage::Domain, c.domain ? ds.get() : nullptr);
        sink.errors.clear();
        EXPECT_FALSE(commit()) << errorCodeName(c.refusal);
        EXPECT_EQ(sink.errors, std::vector<ErrorCode>{c.refusal}) << errorCodeName(c.refusal);
    }
    tracker.setShader(ShaderStage::Hull, hs.get());
    tracker.setShader(ShaderStage::Domain, ds.get());
    tracker.setTopology(Topology::PatchList3);
    EXPECT_TRUE(commit());
    EXPECT_EQ(sink.keys.back().topology, static_cast<std::uint32_t>(Topology::PatchList3));
}

TEST_F(StateTrackerTest, ANewFrameReappliesEverything) {
    ASSERT_TRUE(commit());
    const int viewports = sink.viewports;
    tracker.markAllDirty();
    ASSERT_TRUE(commit());
    EXPECT_EQ(sink.bindings(), (std::vector<std::uint32_t>{0, 2, 256, 273, 288}));
    EXPECT_EQ(sink.viewports, viewports + 1);
}

// ---- Ordering: passes, clears and barriers -------------------------------------------------

// A frame written as a script against the real tracker, recording into the stand-in:
//   target:A  target:A+D   bind colour target A (and depth-stencil D)
//   clear:A   clear:D      clear colour to black, or depth to 1 and stencil to 0
//   cleardepth:D           clear depth alone
//   sample:A  sample:-     bind A's view to the pixel program's t1, or nothing
//   draw  read:A  dispatch:A  frame    (dispatch samples A; frame ends the command buffer)
//   write:A  within:A      a copy, update or resolve into A; a copy between A's subresources
//                          or its mips generated
class OrderingTest : public StateTrackerTest {
  protected:
    struct Image {
        Ref<Texture2D> texture;
        Ref<RenderTargetView> rtv;
        Ref<DepthStencilView> dsv;
        Ref<ShaderResourceView> srv;
    };

    void SetUp() override {
        StateTrackerTest::SetUp();
        for (const char* name : {"A", "B", "C", "T"}) {
            Image& i = images[name];
            i.texture = texture(name);
            i.rtv = makeRef(new RenderTargetView(RenderTargetViewDesc{}, i.texture,
                                                 std::make_unique<ViewNative>()));
            i.srv = makeRef(new ShaderResourceView(ShaderResourceViewDesc{}, i.texture,
                                                   std::make_unique<ViewNative>()));
        }
        // T was made with data: uploaded and ready to sample.
        images["T"].texture->native().tracked.state = {ImageUse::Sampled, false};
        Image& d = images["D"];
        d.texture = texture("D", Format::D24_UNORM_S8_UINT);
        d.dsv = makeRef(new DepthStencilView(DepthStencilViewDesc{}, d.texture,
                                             std::make_unique<ViewNative>()));
        d.srv = makeRef(new ShaderResourceView(ShaderResourceViewDesc{}, d.texture,
                                               std::make_unique<ViewNative>()));
        tracker.setShader(ShaderStage::Compute, cs.get());
    }

    std::string run(const std::string& script) {
        std::istringstream words(script);
        for (std::string word; words >> word;) {
            const std::size_t colon = word.find(':');
            const std::string op = word.substr(0, colon);
            const std::string arg = colon == std::string::npos ? "" : word.substr(colon + 1);
            step(op, arg);
        }
        std::string out;
        for (const std::string& e : sink.events) {
            out += (out.empty() ? "" : " ") + e;
        }
        return out;
    }

    void step(const std::string& op, const std::string& arg) {
        PassTracker& passes = tracker.passes();
        Image& image = images[arg.substr(0, 1)];
        if (op == "target") {
            RenderTargetView* rtv = image.rtv.get();
            DepthStencilView* dsv = arg.size() > 2 ? images[arg.substr(2)].dsv.get() : nullptr;
            tracker.setRenderTargets(1, &rtv, dsv);
        } else if (op == "depth") {
            tracker.setRenderTargets(0, nullptr, image.dsv.get());
        } else if (op == "clear" && image.dsv) {
            passes.clearDepthStencil(*image.dsv, true, true, 1.0f, 0, sink);
        } else if (op == "clear") {
            passes.clearColor(*image.rtv, {}, sink);
        } else if (op == "cleardepth") {
            passes.clearDepthStencil(*image.dsv, true, false, 1.0f, 0, sink);
        } else if (op == "sample") {
            ShaderResourceView* srv = arg == "-" ? nullptr : image.srv.get();
            tracker.setShaderResources(ShaderStage::Pixel, 1, 1, &srv);
        } else if (op == "draw") {
            ASSERT_TRUE(commit());
        } else if (op == "read") {
            passes.copyFrom(*image.texture, sink);
        } else if (op == "write") {
            passes.copyTo(*image.texture, sink);
        } else if (op == "within") {
            passes.copyWithin(*image.texture, sink);
        } else if (op == "dispatch") {
            ShaderResourceView* srv = image.srv.get();
            tracker.setShaderResources(ShaderStage::Compute, 0, 1, &srv);
            ASSERT_TRUE(tracker.prepareDispatch(sink));
        } else if (op == "frame") {
            passes.endFrame(sink);
            tracker.markAllDirty();
            passes.beginFrame(sink);
        } else {
            FAIL() << "unknown step " << op;
        }
    }

    std::map<std::string, Image> images;
    Ref<ComputeShader> cs = shader<ShaderStage::Compute>(0, 0b1, 0);
};

TEST_F(OrderingTest, EveryHazardGetsOneBarrierAndNothingElseDoes) {
    struct Case {
        const char* name;
        const char* script;
        const char* transcript;
    };
    const Case cases[] = {
        {"draws in one pass need nothing between them", "target:A clear:A draw draw draw",
         "A:undefined>target pass(A:clear)"},
        {"target A, then B, then A again in one frame",
         "target:A clear:A draw target:B clear:B draw target:A draw",
         "A:undefined>target pass(A:clear) B:undefined>target pass(B:clear) "
         "A:target>target pass(A:load)"},
        {"the scene depth from one frame to the next",
         "target:A+D clear:A clear:D draw frame clear:A clear:D draw",
         "A:undefined>target D:undefined>depth pass(A:clear D:1/0) "
         "A:target>target D:depth>depth pass(A:clear D:1/0)"},
        {"clears wait for their target's pass: no pass of their own",
         "target:A clear:A target:B+D clear:B clear:D draw target:A draw",
         "B:undefined>target D:undefined>depth pass(B:clear D:1/0) "
         "A:undefined>target pass(A:clear)"},
        {"a pass samples what the pass before drew",
         "target:A clear:A draw target:B clear:B sample:A draw",
         "A:undefined>target pass(A:clear) A:target>sampled B:undefined>target pass(B:clear)"},
        {"sampling again needs nothing",
         "target:A clear:A draw target:B clear:B sample:A draw target:C clear:C draw",
         "A:undefined>target pass(A:clear) A:target>sampled B:undefined>target "
         "pass(B:clear) C:undefined>target pass(C:clear)"},
        {"drawing into what was sampled waits for the reads",
         "target:A clear:A draw target:B clear:B sample:A draw target:A draw",
         "A:undefined>target pass(A:clear) A:target>sampled B:undefined>target "
         "pass(B:clear) A:sampled>target pass(A:load)"},
        {"a texture made with data is sampled without a barrier, frame after frame",
         "target:B clear:B sample:T draw draw frame draw",
         "B:undefined>target pass(B:clear) B:target>target pass(B:load)"},
        {"a newly bound input that needs a barrier ends the pass",
         "target:A clear:A draw target:B clear:B sample:T draw sample:A draw",
         "A:undefined>target pass(A:clear) B:undefined>target pass(B:clear) "
         "A:target>sampled B:target>target pass(B:load)"},
        {"a clear of the open pass's target clears in the pass",
         "target:A clear:A draw clear:A draw", "A:undefined>target pass(A:clear) clear-in-pass"},
        {"a clear of another texture does not end the pass", "target:A clear:A draw clear:B draw",
         "A:undefined>target pass(A:clear)"},
        {"a clear after a clear is one clear", "clear:A clear:A read:A",
         "A:undefined>copy-dst clear(A) A:copy-dst>copy-src"},
        {"a clear after a read waits for it", "clear:A read:A clear:A read:A",
         "A:undefined>copy-dst clear(A) A:copy-dst>copy-src A:copy-src>copy-dst clear(A) "
         "A:copy-dst>copy-src"},
        {"reading back twice needs one barrier", "target:A clear:A draw read:A read:A",
         "A:undefined>target pass(A:clear) A:target>copy-src"},
        {"a target read back is drawn into again next frame",
         "target:A clear:A draw read:A frame clear:A draw",
         "A:undefined>target pass(A:clear) A:target>copy-src A:copy-src>target pass(A:clear)"},
        {"clearing depth alone keeps stencil, which starts as zeros",
         "target:A+D clear:A cleardepth:D draw frame cleardepth:D draw",
         "A:undefined>target D:undefined>depth pass(A:clear D:1/0) A:target>target "
         "D:depth>depth pass(A:load D:1/load)"},
        {"a dispatch samples what a pass drew", "target:A clear:A draw target:B dispatch:A",
         "A:undefined>target pass(A:clear) A:target>sampled"},
        {"a never-written texture samples as zeros", "target:B clear:B sample:A draw",
         "A:undefined>copy-dst clear(A) A:copy-dst>sampled B:undefined>target pass(B:clear)"},
        {"an update between two draws that sample the texture ends the pass, both ways",
         "target:B clear:B sample:T draw write:T draw",
         "B:undefined>target pass(B:clear) T:sampled>copy-dst T:copy-dst>sampled "
         "B:target>target pass(B:load)"},
        {"a copy into a target waits for its pass and precedes the next",
         "target:A clear:A draw write:A draw",
         "A:undefined>target pass(A:clear) A:target>copy-dst A:copy-dst>target pass(A:load)"},
        {"two updates in a row: the second waits for the first",
         "target:B clear:B write:T write:T sample:T draw",
         "T:sampled>copy-dst T:copy-dst>copy-dst T:copy-dst>sampled B:undefined>target "
         "pass(B:clear)"},
        {"a never-written texture is zeros where an update does not reach", "write:A read:A",
         "A:undefined>copy-dst clear(A) A:copy-dst>copy-dst A:copy-dst>copy-src"},
        {"mips generated from what a pass drew, then sampled",
         "target:A clear:A draw target:B within:A sample:A draw",
         "A:undefined>target pass(A:clear) A:target>copy-within A:copy-within>sampled "
         "B:undefined>target pass(B:clear)"},
    };
    for (const Case& c : cases) {
        sink = RecordingSink{};
        tracker = StateTracker{sink};
        SetUp();
        EXPECT_EQ(run(c.script), c.transcript) << c.name;
    }
}

// A shadow map: depth drawn in a pass of its own, then sampled, then drawn again.
TEST_F(OrderingTest, DepthDrawnAndSampledGetsABarrierEachWay) {
    struct Case {
        const char* name;
        const char* script;
        const char* transcript;
    };
    const Case cases[] = {
        {"a pass samples the depth the pass before drew",
         "depth:D clear:D draw target:B clear:B sample:D draw",
         "D:undefined>depth pass(D:1/0) D:depth>sampled B:undefined>target pass(B:clear)"},
        {"drawing depth again after sampling it waits for the reads and keeps the depth",
         "depth:D clear:D draw target:B clear:B sample:D draw depth:D draw",
         "D:undefined>depth pass(D:1/0) D:depth>sampled B:undefined>target pass(B:clear) "
         "D:sampled>depth pass(D:load/load)"},
        {"the next frame's shadow pass waits for this frame's reads",
         "depth:D clear:D draw target:B clear:B sample:D draw frame depth:D clear:D draw "
         "target:B clear:B sample:D draw",
         "D:undefined>depth pass(D:1/0) D:depth>sampled B:undefined>target pass(B:clear) "
         "D:sampled>depth pass(D:1/0) D:depth>sampled B:target>target pass(B:clear)"},
    };
    for (const Case& c : cases) {
        sink = RecordingSink{};
        tracker = StateTracker{sink};
        SetUp();
        EXPECT_EQ(run(c.script), c.transcript) << c.name;
    }
}

TEST_F(OrderingTest, LabelsAndPassesNest) {
    PassTracker& passes = tracker.passes();
    run("target:A clear:A");
    passes.beginEvent("frame", sink);
    ASSERT_TRUE(commit());              // A's pass opens inside "frame"
    passes.beginEvent("islands", sink); // opened inside the pass
    ASSERT_TRUE(commit());
    run("target:B draw");               // A's pass ends while "islands" is open: it goes on
    EXPECT_TRUE(passes.endEvent(sink)); // "islands": B's pass, opened inside it, closes first
    EXPECT_TRUE(passes.endEvent(sink)); // "frame"
    EXPECT_FALSE(passes.endEvent(sink)) << "nothing is open";
    const std::vector<std::string> expected = {"<frame", "<A", "pass",     "<islands", ">",
                                               "/pass",  ">",  "<islands", "<B",       "pass",
                                               "/pass",  ">",  ">",        ">"};
    EXPECT_EQ(sink.marks, expected);
}

// ---- Ordering of buffers that programs write ------------------------------------------------

// Buffers written by a compute program and read by draws, as a script (with OrderingTest's
// target:, clear:, draw and frame steps):
//   write:X      a dispatch writes X through its u0 (and X's hidden counter)
//   count:X=5    the same, binding the view with an initial count of 5
//   vertices:X  indices:X  srv:X  indirect:X    a draw reads X as vertices, indices, a
//                structured buffer at the pixel program's t1, or its arguments
// Barriers read "X:<last write>+<reads since>>next"; cX is X's counter.
class BufferOrderingTest : public OrderingTest {
  protected:
    void SetUp() override {
        OrderingTest::SetUp();
        ShaderReflection r;
        r.stage = ShaderStage::Pixel;
        r.shaderResources = 0b10;
        r.shaderResourceKinds[1] = ResourceKind::StorageBuffer;
        bufferPs = makeRef(new PixelShader(r, std::make_unique<ShaderNative>()));
        r = ShaderReflection{};
        r.stage = ShaderStage::Compute;
        r.unorderedAccess = r.uavCounters = 0b1;
        r.unorderedAccessKinds[0] = ResourceKind::StorageBuffer;
        writer = makeRef(new ComputeShader(r, std::make_unique<ShaderNative>()));
        tracker.setShader(ShaderStage::Pixel, bufferPs.get());
        tracker.setShader(ShaderStage::Compute, writer.get());
        x = makeRef(new Buffer({.byteWidth = 64,
                                .bindFlags = BindFlag::VertexBuffer | BindFlag::IndexBuffer |
                                             BindFlag::ShaderResource | BindFlag::UnorderedAccess,
                                .miscFlags = ResourceMisc::DrawIndirectArgs,
                                .debugName = "X"},
                               std::make_unique<BufferNative>()));
        x->native().tracked.buffer = fakeBuffer(1);
        uav = makeRef(new UnorderedAccessView(
            {.buffer = {.flags = BufferUavFlag::Append}, .debugName = "cX"}, x,
            ResourceKind::StorageBuffer, 0, 64, std::make_unique<ViewNative>()));
        uav->native().counter.tracked.buffer = fakeBuffer(2);
        srv = makeRef(new ShaderResourceView({.debugName = "X"}, x, ResourceKind::StorageBuffer, 0,
                                             64, std::make_unique<ViewNative>()));
    }

    static VkBuffer fakeBuffer(std::uintptr_t n) {
        VkBuffer handle{};
        std::memcpy(&handle, &n, sizeof(n) < sizeof(handle) ? sizeof(n) : sizeof(handle));
        return handle;
    }

    // A draw reads X: the compute view is unbound first, as Direct3D code does.
    void read(const std::string& op) {
        UnorderedAccessView* none = nullptr;
        tracker.setUnorderedAccessViews(ShaderStage::Compute, 0, 1, &none, nullptr);
        Buffer* b = x.get();
        const std::uint32_t stride = 16, offset = 0;
        if (op == "vertices") {
            tracker.setVertexBuffers(0, 1, &b, &stride, &offset);
        } else if (op == "indices") {
            tracker.setIndexBuffer(b, Format::R32_UINT, 0);
        } else if (op == "srv") {
            ShaderResourceView* view = srv.get();
            tracker.setShaderResources(ShaderStage::Pixel, 1, 1, &view);
        }
        ASSERT_TRUE(tracker.commitForDraw(sink, op == "indices", op == "indirect" ? b : nullptr));
    }

    std::string script(const std::string& text) {
        std::istringstream words(text);
        for (std::string word; words >> word;) {
            const std::size_t colon = word.find(':');
            const std::string op = word.substr(0, colon);
            const std::string arg = colon == std::string::npos ? "" : word.substr(colon + 1);
            if (op == "write" || op == "count") {
                UnorderedAccessView* view = uav.get();
                const std::uint32_t count =
                    op == "count" ? static_cast<std::uint32_t>(std::stoul(arg.substr(2)))
                                  : kKeepUavCount;
                tracker.setUnorderedAccessViews(ShaderStage::Compute, 0, 1, &view, &count);
                EXPECT_TRUE(tracker.prepareDispatch(sink));
            } else if (op == "vertices" || op == "indices" || op == "srv" || op == "indirect") {
                read(op);
            } else {
                step(op, arg);
            }
        }
        std::string out;
        for (const std::string& e : sink.events) {
            out += (out.empty() ? "" : " ") + e;
        }
        return out;
    }

    Ref<PixelShader> bufferPs;
    Ref<ComputeShader> writer;
    Ref<Buffer> x;
    Ref<UnorderedAccessView> uav;
    Ref<ShaderResourceView> srv;
};

TEST_F(BufferOrderingTest, EveryComputeHazardGetsOneBarrierAndNothingElseDoes) {
    struct Case {
        const char* name;
        const char* script;
        const char* transcript;
    };
    const Case cases[] = {
        {"a fresh buffer's first write needs nothing", "write:X", ""},
        {"two dispatches writing one buffer are ordered", "write:X write:X",
         "cX:storage>storage X:storage>storage"},
        {"a draw reads what a dispatch wrote as vertices", "write:X target:A clear:A vertices:X",
         "A:undefined>target X:storage>vertices pass(A:clear)"},
        {"as indices", "write:X target:A clear:A indices:X",
         "A:undefined>target X:storage>indices pass(A:clear)"},
        {"as a structured buffer", "write:X target:A clear:A srv:X",
         "A:undefined>target X:storage>shader-read pass(A:clear)"},
        {"as indirect arguments", "write:X target:A clear:A indirect:X",
         "A:undefined>target X:storage>indirect pass(A:clear)"},
        {"reads after reads need nothing", "write:X target:A clear:A vertices:X draw draw",
         "A:undefined>target X:storage>vertices pass(A:clear)"},
        {"a new kind of read ends the pass for its barrier",
         "write:X target:A clear:A vertices:X srv:X srv:X",
         "A:undefined>target X:storage>vertices pass(A:clear) A:target>target "
         "X:storage>shader-read pass(A:load)"},
        {"writing what draws read waits for the reads",
         "write:X target:A clear:A vertices:X write:X",
         "A:undefined>target X:storage>vertices pass(A:clear) cX:storage>storage "
         "X:storage+vertices>storage"},
        {"the next frame's draw still waits for the last frame's dispatch",
         "write:X frame target:A clear:A vertices:X",
         "A:undefined>target X:storage>vertices pass(A:clear)"},
        {"an initial count is written before the dispatch, once", "count:X=5 write:X",
         "count(cX=5) cX:copy-dst>storage cX:storage>storage X:storage>storage"},
        {"a count written again waits for the dispatch that used it", "write:X count:X=0",
         "cX:storage>copy-dst count(cX=0) cX:copy-dst>storage X:storage>storage"},
    };
    for (const Case& c : cases) {
        sink = RecordingSink{};
        tracker = StateTracker{sink};
        SetUp();
        EXPECT_EQ(script(c.script), c.transcript) << c.name;
        EXPECT_TRUE(sink.errors.empty()) << c.name;
    }
}

TEST_F(BufferOrderingTest, UnorderedAccessUnbindsInputsAndRefusesThemWhileBound) {
    Buffer* b = x.get();
    const std::uint32_t stride = 16, offset = 0;
    ShaderResourceView* view = srv.get();
    tracker.setVertexBuffers(0, 1, &b, &stride, &offset);
    tracker.setShaderResources(ShaderStage::Vertex, 3, 1, &view);
    UnorderedAccessView* out = uav.get();
    tracker.setUnorderedAccessViews(ShaderStage::Compute, 0, 1, &out, nullptr);
    EXPECT_FALSE(tracker.state().ia.vertexBuffers[0].buffer);
    EXPECT_FALSE(tracker.state().stages[0].shaderResources[3]);
    // Inputs bound while it is bound for unordered access stay empty.
    tracker.setShaderResources(ShaderStage::Pixel, 1, 1, &view);
    tracker.setIndexBuffer(b, Format::R32_UINT, 0);
    EXPECT_FALSE(tracker.state().stages[4].shaderResources[1]);
    EXPECT_FALSE(tracker.state().ia.indexBuffer);
    // The pixel stage's binding takes it from the compute stage's.
    tracker.setPixelUnorderedAccessViews(1, 1, &out, nullptr);
    EXPECT_FALSE(tracker.state().stages[5].unorderedAccess[0]);
    EXPECT_EQ(tracker.state().stages[4].unorderedAccess[1].get(), out);
    tracker.setVertexBuffers(0, 1, &b, &stride, &offset);
    EXPECT_FALSE(tracker.state().ia.vertexBuffers[0].buffer) << "refused while a pixel output";
    // Unbound, the buffer is an input again.
    tracker.setPixelUnorderedAccessViews(0, 0, nullptr, nullptr);
    tracker.setShaderResources(ShaderStage::Pixel, 1, 1, &view);
    EXPECT_EQ(tracker.state().stages[4].shaderResources[1].get(), view);
    // Bound at a later slot, it is refused as input again.
    tracker.setUnorderedAccessViews(ShaderStage::Compute, 3, 1, &out, nullptr);
    tracker.setIndexBuffer(b, Format::R32_UINT, 0);
    EXPECT_FALSE(tracker.state().ia.indexBuffer);
}

TEST_F(BufferOrderingTest, AViewOfAnotherKindThanDeclaredLeavesTheSlotEmpty) {
    step("target", "A");
    ShaderResourceView* view = images["T"].srv.get(); // a texture where t1 is a buffer
    tracker.setShaderResources(ShaderStage::Pixel, 1, 1, &view);
    sink.writes.clear();
    ASSERT_TRUE(tracker.commitForDraw(sink, false));
    EXPECT_EQ(sink.errors, std::vector<ErrorCode>{ErrorCode::ViewKindMismatch});
    const auto t1 = std::find_if(sink.writes.begin(), sink.writes.end(),
                                 [](const RecordingSink::Write& w) { return w.binding == 273; });
    ASSERT_NE(t1, sink.writes.end());
    EXPECT_EQ(t1->object, nullptr);
}

TEST_F(StateTrackerTest, AWriteDiscardRewritesTheViewsOfADynamicStructuredBuffer) {
    ShaderReflection r;
    r.stage = ShaderStage::Pixel;
    r.shaderResources = 0b10;
    r.shaderResourceKinds[1] = ResourceKind::StorageBuffer;
    Ref<PixelShader> reader = makeRef(new PixelShader(r, std::make_unique<ShaderNative>()));
    tracker.setShader(ShaderStage::Pixel, reader.get());
    Ref<Buffer> structures = buffer(); // dynamic
    Ref<ShaderResourceView> view = makeRef(new ShaderResourceView(
        {}, structures, ResourceKind::StorageBuffer, 0, 64, std::make_unique<ViewNative>()));
    ShaderResourceView* v = view.get();
    tracker.setShaderResources(ShaderStage::Pixel, 1, 1, &v);
    ASSERT_TRUE(commit());
    ASSERT_TRUE(commit());
    EXPECT_TRUE(sink.writes.empty());
    tracker.bufferRenamed(structures.get()); // its contents moved to a new slice
    ASSERT_TRUE(commit());
    EXPECT_EQ(sink.bindings(), (std::vector<std::uint32_t>{273}));
    EXPECT_TRUE(sink.errors.empty());
}

TEST_F(StateTrackerTest, ADrawWhoseIndexBufferCannotBePlacedIsSkipped) {
    Ref<Buffer> indices = buffer();
    tracker.setIndexBuffer(indices.get(), Format::R16_UINT, 0);
    sink.indexBufferPlaced = false; // the upload ring is full
    EXPECT_FALSE(tracker.commitForDraw(sink, true));
    sink.indexBufferPlaced = true;
    const int binds = sink.indexBinds;
    EXPECT_TRUE(tracker.commitForDraw(sink, true));
    EXPECT_EQ(sink.indexBinds, binds + 1) << "the next draw binds it again";
}

// The pipeline's blocks, built from the state a draw asks its pipeline for.
TEST_F(OrderingTest, DepthTestIsOffWithoutADepthTarget) {
    DepthStencilDesc desc;
    desc.depthEnable = true;
    desc.depthWriteMask = DepthWriteMask::All;
    Ref<DepthStencilState> testing = makeRef(new DepthStencilState(desc));
    tracker.setDepthStencilState(testing.get(), 0);
    DepthStencilViewDesc depthView;
    depthView.format = Format::D32_FLOAT;
    images["D"].dsv = makeRef(new DepthStencilView(depthView, texture("D", Format::D32_FLOAT),
                                                   std::make_unique<ViewNative>()));
    for (const bool withDepth : {false, true}) {
        SCOPED_TRACE(withDepth ? "with a depth target" : "without a depth target");
        step("target", withDepth ? "A:D" : "A");
        step("draw", "");
        const FragmentBlock fragment = buildFragment(sink.pipelineState);
        EXPECT_EQ(fragment.depthStencil.depthTestEnable, VkBool32(withDepth));
        EXPECT_EQ(fragment.depthStencil.depthWriteEnable, VkBool32(withDepth));
        EXPECT_EQ(fragment.depthStencil.stencilTestEnable, VK_FALSE);
        const RenderingBlock rendering = buildRendering(sink.pipelineState, Core());
        EXPECT_EQ(rendering.depthFormat, withDepth ? VK_FORMAT_D32_SFLOAT : VK_FORMAT_UNDEFINED);
        EXPECT_EQ(rendering.colorCount, 1u);
    }
}

TEST_F(OrderingTest, EachTargetBlendsByItsOwnDescriptionOnlyWithIndependentBlending) {
    RenderTargetView* views[2] = {images["A"].rtv.get(), images["B"].rtv.get()};
    tracker.setRenderTargets(2, views, nullptr);
    struct Case {
        bool independent;
        VkBool32 secondBlends;
        VkBlendFactor secondSource;
        VkColorComponentFlags secondMask;
    };
    const Case cases[] = {
        {true, VK_TRUE, VK_BLEND_FACTOR_SRC_ALPHA, VK_COLOR_COMPONENT_R_BIT},
        {false, VK_FALSE, VK_BLEND_FACTOR_ONE, 0xf}, // every target takes the first's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.independent ? "independent" : "shared");
        BlendDesc desc;
        desc.independentBlendEnable = c.independent;
        desc.renderTarget[1] = {.blendEnable = true,
                                .srcBlend = Blend::SrcAlpha,
                                .destBlend = Blend::InvSrcAlpha,
                                .renderTargetWriteMask = std::uint8_t(ColorWrite::Red)};
        Ref<BlendState> blending = makeRef(new BlendState(desc));
        tracker.setBlendState(blending.get(), nullptr, 0xffffffffu);
        ASSERT_TRUE(commit());
        const FragmentOutputBlock output = buildFragmentOutput(sink.pipelineState);
        ASSERT_EQ(output.colorCount, 2u);
        EXPECT_EQ(output.attachments[0].blendEnable, VK_FALSE);
        EXPECT_EQ(output.attachments[0].colorWriteMask, 0xfu);
        EXPECT_EQ(output.attachments[1].blendEnable, c.secondBlends);
        EXPECT_EQ(output.attachments[1].srcColorBlendFactor, c.secondSource);
        EXPECT_EQ(output.attachments[1].colorWriteMask, c.secondMask);
        EXPECT_EQ(output.blendInfo().pAttachments, output.attachments.data());
        tracker.setBlendState(nullptr, nullptr, 0xffffffffu);
    }
}

TEST(UploadRingTest, SlicesAreAlignedDistinctAndBoundedPerFrame) {
    std::vector<std::uint8_t> memory(2 * 1024);
    UploadRing ring(memory.data(), 1024, 2, 256);
    const auto a = ring.allocate(100);
    const auto b = ring.allocate(100);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, 0u);
    EXPECT_EQ(*b, 256u);
    EXPECT_TRUE(ring.allocate(512));
    EXPECT_FALSE(ring.allocate(1)) << "the region is full: no wrap into a frame in flight";
    ring.beginFrame(1);
    const auto c = ring.allocate(1024);
    ASSERT_TRUE(c);
    EXPECT_EQ(*c, 1024u) << "frame slot 1 has its own region";
    EXPECT_FALSE(ring.allocate(2048));
    ring.beginFrame(0);
    EXPECT_EQ(*ring.allocate(8), 0u);
}

TEST(DynamicUploadsTest, RenamePlaceAndKeepFollowTheFrames) {
    std::vector<std::uint8_t> memory(2 * 256);
    DynamicUploads uploads;
    uploads.useMemory(memory.data(), 256, 2, 16, 1);
    DynamicContents a;
    a.start(100, nullptr);
    ASSERT_EQ(uploads.rename(a, 100), std::optional<std::uint64_t>(100));
    const VkDeviceSize first = a.offset();
    std::fill_n(uploads.cpuAddress(a), 100, std::uint8_t{7});
    uploads.keep(a);
    EXPECT_EQ(a.shadow()[99], 7) << "kept for later frames";
    ASSERT_EQ(uploads.place(a), std::optional<std::uint64_t>(0)) << "already in this frame";
    EXPECT_EQ(a.offset(), first);
    ASSERT_TRUE(uploads.rename(a, 100));
    EXPECT_NE(a.offset(), first) << "a rename never reuses this frame's slice";
    EXPECT_FALSE(uploads.rename(a, 100)) << "the frame's region is full";

    uploads.beginFrame(1, 2);
    ASSERT_EQ(uploads.place(a), std::optional<std::uint64_t>(100)) << "copied from its shadow";
    EXPECT_GE(a.offset(), 256u) << "into the new frame's region";
    EXPECT_EQ(uploads.cpuAddress(a)[50], 7);
    EXPECT_EQ(a.serial(), 2u);
}

} // namespace
} // namespace gpu::detail
