// The context's state tracker against a recording stand-in, without Vulkan: which slots are
// marked, which bindings a commit writes, where a write-discard moves a buffer, and the upload
// ring's arithmetic.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gpu/detail/Core.h"
#include "platform/gpu/detail/StateTracker.h"
#include "platform/gpu/detail/UploadRing.h"

namespace gpu::detail {
namespace {

// Records what the tracker applies.
class RecordingSink final : public CommitSink {
  public:
    struct Write {
        std::uint32_t binding;
        const void* object;
        VkDeviceSize offset; // constant buffers: where their contents are
    };

    void reportError(const char* message) override { errors.emplace_back(message); }
    void setRenderTargets(const OutputMergerState&) override { ++renderTargetChanges; }
    void useShaderResource(ShaderResourceView&) override {}
    void beginPass() override {}
    PipelineBinding bindPipeline(const PipelineKey& key, const ContextState&) override {
        keys.push_back(key);
        return {true, layoutId, true};
    }
    void writeConstantBuffer(std::uint32_t binding, Buffer* buffer) override {
        writes.push_back({binding, buffer, buffer ? buffer->native().currentOffset : 0});
    }
    void writeShaderResource(std::uint32_t binding, ShaderResourceView* view) override {
        writes.push_back({binding, view, 0});
    }
    void writeSampler(std::uint32_t binding, SamplerState* sampler) override {
        writes.push_back({binding, sampler, 0});
    }
    void flushDescriptors() override { ++pushes; }
    void bindVertexBuffers(const InputAssemblerState&) override { ++vertexBinds; }
    void bindIndexBuffer(const InputAssemblerState&) override { ++indexBinds; }
    void setViewport(const Viewport&) override { ++viewports; }
    void setScissor(const Rect&) override {}
    void setStencilRef(std::uint32_t) override {}
    void setBlendFactor(const std::array<float, 4>&) override {}

    std::vector<std::uint32_t> bindings() const {
        std::vector<std::uint32_t> out;
        for (const Write& w : writes) {
            out.push_back(w.binding);
        }
        return out;
    }

    std::vector<std::string> errors;
    std::vector<PipelineKey> keys;
    std::vector<Write> writes;
    std::uint64_t layoutId = 1;
    int renderTargetChanges = 0, pushes = 0, vertexBinds = 0, indexBinds = 0, viewports = 0;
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

Ref<Texture2D> texture() {
    return makeRef(new Texture2D({.width = 4, .height = 4, .format = Format::R8G8B8A8_UNORM},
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

    StateTracker tracker;
    RecordingSink sink;
    // Vertex: b0 and b2. Pixel: b0, t1, s0.
    Ref<VertexShader> vs = shader<ShaderStage::Vertex>(0b101, 0, 0);
    Ref<PixelShader> ps = shader<ShaderStage::Pixel>(0b1, 0b10, 0b1);
};

TEST_F(StateTrackerTest, FirstCommitWritesExactlyTheUsedBindingsByTheMappingRule) {
    ASSERT_TRUE(commit());
    // vertex b0 = 0, b2 = 2; pixel b0 = 192, t1 = 209, s0 = 224. Unbound slots are written
    // too (as empty), so no used binding is ever left unwritten.
    EXPECT_EQ(sink.bindings(), (std::vector<std::uint32_t>{0, 2, 192, 209, 224}));
    EXPECT_EQ(sink.keys.size(), 1u);
}

TEST_F(StateTrackerTest, OnlyChangedUsedSlotsAreWrittenAgain) {
    ASSERT_TRUE(commit());
    Ref<Buffer> a = buffer();
    Buffer* raw = a.get();
    tracker.setConstantBuffers(ShaderStage::Pixel, 0, 1, &raw);
    tracker.setConstantBuffers(ShaderStage::Pixel, 5, 1, &raw); // not used by the program
    ASSERT_TRUE(commit());
    EXPECT_EQ(sink.bindings(), (std::vector<std::uint32_t>{192}));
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
    EXPECT_EQ(sink.bindings(), (std::vector<std::uint32_t>{0, 2, 208, 224}));
}

TEST_F(StateTrackerTest, WriteDiscardRenamingMarksEverySlotTheBufferIsBoundTo) {
    Ref<Buffer> constants = buffer();
    Buffer* raw = constants.get();
    tracker.setConstantBuffers(ShaderStage::Vertex, 2, 1, &raw);
    tracker.setConstantBuffers(ShaderStage::Pixel, 0, 1, &raw);
    tracker.setVertexBuffers(0, 1, &raw, nullptr, nullptr);
    ASSERT_TRUE(commit());
    const int vertexBinds = sink.vertexBinds;

    constants->native().currentOffset = 256; // where the map put the new contents
    tracker.bufferRenamed(raw);
    ASSERT_TRUE(commit());
    ASSERT_EQ(sink.writes.size(), 2u);
    EXPECT_EQ(sink.writes[0].binding, 2u);
    EXPECT_EQ(sink.writes[1].binding, 192u);
    EXPECT_EQ(sink.writes[0].offset, 256u);
    EXPECT_EQ(sink.vertexBinds, vertexBinds + 1);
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
    EXPECT_EQ(sink.writes[0].binding, 209u);
    EXPECT_EQ(sink.writes[0].object, nullptr);
    // And while it is output, it cannot be bound as input.
    tracker.setShaderResources(ShaderStage::Pixel, 1, 1, &s);
    EXPECT_FALSE(tracker.state().stages[4].shaderResources[1]);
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

TEST_F(StateTrackerTest, RefusesDrawsDirect3DWouldNotDraw) {
    struct Case {
        const char* name;
        Topology topology;
        bool hull;
        bool domain;
    };
    const Case cases[] = {
        {"patch list without hull", Topology::PatchList3, false, false},
        {"hull without patch list", Topology::TriangleList, true, true},
        {"hull without domain", Topology::PatchList3, true, false},
        {"domain without hull", Topology::PatchList3, false, true},
    };
    Ref<HullShader> hs = shader<ShaderStage::Hull>(0, 0, 0);
    Ref<DomainShader> ds = shader<ShaderStage::Domain>(0, 0, 0);
    for (const Case& c : cases) {
        tracker.setTopology(c.topology);
        tracker.setShader(ShaderStage::Hull, c.hull ? hs.get() : nullptr);
        tracker.setShader(ShaderStage::Domain, c.domain ? ds.get() : nullptr);
        sink.errors.clear();
        EXPECT_FALSE(commit()) << c.name;
        EXPECT_EQ(sink.errors.size(), 1u) << c.name;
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
    EXPECT_EQ(sink.bindings(), (std::vector<std::uint32_t>{0, 2, 192, 209, 224}));
    EXPECT_EQ(sink.viewports, viewports + 1);
    EXPECT_EQ(sink.renderTargetChanges, 2);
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

} // namespace
} // namespace gpu::detail
