// CPU cost of recording a frame shaped like the demo's: 15 draws over 4 render-target
// changes (12 scene draws, 8 of them tessellated, then three full-screen passes), each draw
// preceded by write-discard maps of its constant buffers. Reports time per draw and heap
// allocations per draw once pipelines are cached. Recording only: submitting the frame and the
// software rasterizer's drawing of it are outside the timed region, and each frame is drawn
// before the next is recorded, so the two never compete for the CPU.
//
// recordManyDraws: how that cost grows with the number of draws. Each draw is the many-objects
// pattern: a 64-byte write-discard map of its world matrix, a constant-buffer bind and an
// indexed draw, with a texture change every 16 draws.
//
//     build/default/tests/platform/gpu/isles_gpu_bench

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/gpu/Context.h"
#include "platform/gpu/Device.h"

namespace {
// Counted per thread: the software driver's worker threads allocate on their own while the
// previous frame executes, and that is not the recording's cost.
thread_local std::uint64_t allocations = 0;
} // namespace

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace gpu;

std::vector<std::uint8_t> cso(const std::string& name) {
    std::ifstream in(std::string(ISLES_GPU_BENCH_SHADERS) + "/" + name + ".cso", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Submits the recorded frame and waits until the software rasterizer has drawn it (untimed), so
// that the next frame's timed recording does not share the CPU with the drawing of this one.
void submitAndFinish(DeviceContext& context, Query* drawn) {
    context.end(drawn);
    context.flush();
    while (context.getData(drawn, nullptr, 0, kGetDataDoNotFlush) == Result::WasStillDrawing) {
        std::this_thread::yield();
    }
}

// The first failure of a scene's set-up: the benchmark reports it instead of measuring.
struct SetUp {
    Result first = Result::Ok;
    void operator()(Result r) { first = succeeded(first) ? r : first; }
};

struct Target {
    Ref<Texture2D> texture;
    Ref<RenderTargetView> rtv;
    Ref<ShaderResourceView> srv;
};

struct Scene {
    Ref<Device> device;
    Ref<DeviceContext> context;
    SetUp made;
    Target targets[4];
    Ref<Texture2D> depth;
    Ref<DepthStencilView> dsv;
    Ref<Query> drawn;
    Ref<VertexShader> tessVs, colorVs, texturedVs;
    Ref<HullShader> hs;
    Ref<DomainShader> ds;
    Ref<PixelShader> tessPs, colorPs, texturedPs;
    Ref<InputLayout> tessLayout, colorLayout, texturedLayout;
    Ref<Buffer> vertices, indices, matrix, lights, timer;
    Ref<SamplerState> sampler;
    Ref<RasterizerState> cullBack, cullFront;
    Ref<DepthStencilState> depthOn, depthOff;

    Scene() {
        const FeatureLevel level = FeatureLevel::Level_11_0;
        made(createDevice(nullptr, CreateDeviceFlag::None, &level, 1, &device, nullptr, &context));
        for (Target& t : targets) {
            made(device->createTexture2D(
                {.width = 64,
                 .height = 36,
                 .format = Format::R32G32B32A32_FLOAT,
                 .bindFlags = BindFlag::RenderTarget | BindFlag::ShaderResource},
                nullptr, &t.texture));
            made(device->createRenderTargetView(t.texture.get(), nullptr, &t.rtv));
            made(device->createShaderResourceView(t.texture.get(), nullptr, &t.srv));
        }
        made(device->createTexture2D({.width = 64,
                                      .height = 36,
                                      .format = Format::D24_UNORM_S8_UINT,
                                      .bindFlags = BindFlag::DepthStencil},
                                     nullptr, &depth));
        made(device->createDepthStencilView(depth.get(), nullptr, &dsv));
        auto vs = [&](const char* name, Ref<VertexShader>& out) {
            const auto code = cso(name);
            made(device->createVertexShader(code.data(), code.size(), &out));
        };
        auto ps = [&](const char* name, Ref<PixelShader>& out) {
            const auto code = cso(name);
            made(device->createPixelShader(code.data(), code.size(), &out));
        };
        vs("tess_vs", tessVs);
        vs("color_vs", colorVs);
        vs("textured_vs", texturedVs);
        ps("tess_ps", tessPs);
        ps("color_ps", colorPs);
        ps("textured_ps", texturedPs);
        const auto hsCode = cso("tess_hs");
        made(device->createHullShader(hsCode.data(), hsCode.size(), &hs));
        const auto dsCode = cso("tess_ds");
        made(device->createDomainShader(dsCode.data(), dsCode.size(), &ds));
        const InputElementDesc mesh[] = {
            {.semanticName = "POSITION", .format = Format::R32G32B32_FLOAT},
            {.semanticName = "TEXCOORD",
             .format = Format::R32G32_FLOAT,
             .alignedByteOffset = kAppendAlignedElement},
            {.semanticName = "NORMAL",
             .format = Format::R32G32B32_FLOAT,
             .alignedByteOffset = kAppendAlignedElement},
            {.semanticName = "COLOR",
             .format = Format::R32G32B32A32_FLOAT,
             .alignedByteOffset = 0}};
        auto layout = [&](const char* name, Ref<InputLayout>& out) {
            const auto code = cso(name);
            made(device->createInputLayout(mesh, 4, code.data(), code.size(), &out));
        };
        layout("tess_vs", tessLayout);
        layout("color_vs", colorLayout);
        layout("textured_vs", texturedLayout);
        const std::vector<float> vertexData(32 * 3 / 4 * 8, 0.0f);
        const SubresourceData vd{vertexData.data()};
        made(device->createBuffer({.byteWidth = 32 * 3, .bindFlags = BindFlag::VertexBuffer}, &vd,
                                  &vertices));
        const std::uint32_t indexData[3] = {0, 1, 2};
        const SubresourceData id{indexData};
        made(device->createBuffer({.byteWidth = 12, .bindFlags = BindFlag::IndexBuffer}, &id,
                                  &indices));
        auto dynamic = [&](std::uint32_t bytes, Ref<Buffer>& out) {
            made(device->createBuffer({.byteWidth = bytes,
                                       .usage = Usage::Dynamic,
                                       .bindFlags = BindFlag::ConstantBuffer,
                                       .cpuAccessFlags = CpuAccess::Write},
                                      nullptr, &out));
        };
        dynamic(192, matrix);
        dynamic(432, lights);
        dynamic(16, timer);
        made(device->createSamplerState({.filter = Filter::Anisotropic}, &sampler));
        made(device->createRasterizerState({.frontCounterClockwise = true}, &cullBack));
        made(device->createRasterizerState(
            {.cullMode = CullMode::Front, .frontCounterClockwise = true}, &cullFront));
        made(device->createDepthStencilState({}, &depthOn));
        made(device->createDepthStencilState({.depthEnable = false}, &depthOff));
        made(device->createQuery({.query = QueryType::Event}, &drawn));
    }

    void map(const Ref<Buffer>& buffer, std::size_t bytes) {
        MappedSubresource m;
        if (context->map(buffer.get(), 0, Map::WriteDiscard, 0, &m) == Result::Ok) {
            std::memset(m.data, 0, bytes);
            context->unmap(buffer.get(), 0);
        }
    }

    void bindMesh(Topology topology) {
        Buffer* vb = vertices.get();
        const std::uint32_t stride = 32, offset = 0;
        context->iaSetVertexBuffers(0, 1, &vb, &stride, &offset);
        context->iaSetIndexBuffer(indices.get(), Format::R32_UINT, 0);
        context->iaSetPrimitiveTopology(topology);
    }

    void bindTarget(int i, bool withDepth) {
        RenderTargetView* rtv = targets[i].rtv.get();
        context->omSetRenderTargets(1, &rtv, withDepth ? dsv.get() : nullptr);
        const Viewport vp{0, 0, 64, 36, 0, 1};
        context->rsSetViewports(1, &vp);
    }

    // One frame in the demo's shape: 15 draws, 4 render-target changes.
    void recordFrame() {
        const float colour[4] = {0.2f, 0.2f, 0.3f, 1.0f};
        ShaderResourceView* none[2] = {nullptr, nullptr};
        context->psSetShaderResources(0, 2, none);
        bindTarget(0, true);
        context->clearRenderTargetView(targets[0].rtv.get(), colour);
        context->clearDepthStencilView(dsv.get(), ClearFlag::Depth, 1.0f, 0);
        context->omSetDepthStencilState(depthOn.get(), 1);
        Buffer* m = matrix.get();
        Buffer* l = lights.get();
        Buffer* t = timer.get();
        SamplerState* s = sampler.get();
        ShaderResourceView* texture = targets[3].srv.get();
        for (int island = 0; island < 3; ++island) {
            for (int side = 0; side < 2; ++side) { // underside and top: tessellated
                bindMesh(Topology::TriangleList);
                map(matrix, 192);
                map(timer, 16);
                context->vsSetConstantBuffers(0, 1, &m);
                context->dsSetConstantBuffers(0, 1, &m);
                context->dsSetConstantBuffers(1, 1, &t);
                map(lights, 432);
                context->psSetConstantBuffers(0, 1, &l);
                context->dsSetShaderResources(0, 1, &texture);
                context->dsSetSamplers(0, 1, &s);
                context->psSetShaderResources(0, 1, &texture);
                context->psSetSamplers(0, 1, &s);
                context->rsSetState(side == 0 ? cullFront.get() : cullBack.get());
                context->iaSetPrimitiveTopology(Topology::PatchList3);
                context->iaSetInputLayout(tessLayout.get());
                context->vsSetShader(tessVs.get());
                context->psSetShader(tessPs.get());
                context->csSetShader(nullptr);
                context->hsSetShader(hs.get());
                context->dsSetShader(ds.get());
                context->gsSetShader(nullptr);
                context->drawIndexed(3, 0, 0);
            }
            for (int sphere = 0; sphere < 2; ++sphere) { // light markers: plain
                bindMesh(Topology::TriangleList);
                map(matrix, 192);
                context->vsSetConstantBuffers(0, 1, &m);
                context->psSetShaderResources(0, 1, &texture);
                context->psSetSamplers(0, 1, &s);
                context->iaSetInputLayout(colorLayout.get());
                context->vsSetShader(colorVs.get());
                context->psSetShader(colorPs.get());
                context->csSetShader(nullptr);
                context->hsSetShader(nullptr);
                context->dsSetShader(nullptr);
                context->gsSetShader(nullptr);
                context->drawIndexed(3, 0, 0);
            }
        }
        for (int pass = 1; pass <= 3; ++pass) { // edge, bright, final
            bindTarget(pass, pass == 3);
            if (pass < 3) {
                context->clearRenderTargetView(targets[pass].rtv.get(), colour);
            }
            context->omSetDepthStencilState(pass == 3 ? depthOn.get() : depthOff.get(), 1);
            bindMesh(Topology::TriangleList);
            map(matrix, 192);
            context->vsSetConstantBuffers(0, 1, &m);
            ShaderResourceView* inputs[2] = {targets[0].srv.get(), targets[pass - 1].srv.get()};
            context->psSetShaderResources(0, pass == 3 ? 2 : 1, inputs);
            context->psSetSamplers(0, 1, &s);
            context->iaSetInputLayout(texturedLayout.get());
            context->vsSetShader(texturedVs.get());
            context->psSetShader(texturedPs.get());
            context->hsSetShader(nullptr);
            context->dsSetShader(nullptr);
            context->drawIndexed(3, 0, 0);
        }
    }
};

void recordDemoFrame(benchmark::State& state) {
    Scene scene;
    if (!scene.context || failed(scene.made.first)) {
        state.SkipWithError("the scene could not be made");
        return;
    }
    for (int i = 0; i < 3; ++i) { // pipelines and layouts are created here, not measured
        scene.recordFrame();
        scene.context->flush();
    }
    std::uint64_t draws = 0;
    std::uint64_t allocated = 0;
    for (auto _ : state) {
        const std::uint64_t before = allocations;
        scene.recordFrame();
        allocated += allocations - before;
        draws += scene.context->frameCounters().draws;
        state.PauseTiming();
        submitAndFinish(*scene.context, scene.drawn.get());
        state.ResumeTiming();
    }
    state.counters["draws_per_frame"] =
        benchmark::Counter(double(draws) / double(state.iterations()));
    state.counters["time_per_draw"] = benchmark::Counter(
        double(draws), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_draw"] = benchmark::Counter(double(allocated) / double(draws));
    state.counters["errors"] = benchmark::Counter(double(scene.context->errorCount()));
}
BENCHMARK(recordDemoFrame)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

struct ManyObjects {
    static constexpr int kTextures = 4;
    Ref<Device> device;
    Ref<DeviceContext> context;
    SetUp made;
    Target target;
    Ref<VertexShader> vs;
    Ref<PixelShader> ps;
    Ref<InputLayout> layout;
    Ref<Buffer> vertices, indices, world;
    std::array<Ref<Texture2D>, kTextures> textures;
    std::array<Ref<ShaderResourceView>, kTextures> views;
    Ref<SamplerState> sampler;
    Ref<Query> drawn;

    explicit ManyObjects(std::uint32_t draws) {
        const FeatureLevel level = FeatureLevel::Level_11_0;
        // Every draw renames the 64-byte buffer: room for the largest frame.
        const DeviceOptions options{.uploadRingBytesPerFrame =
                                        std::uint64_t(draws) * 256 + (1 << 20)};
        made(createDevice(nullptr, CreateDeviceFlag::None, &level, 1, &device, nullptr, &context,
                          options));
        if (!device) {
            return;
        }
        made(device->createTexture2D({.width = 64,
                                      .height = 36,
                                      .format = Format::R8G8B8A8_UNORM,
                                      .bindFlags = BindFlag::RenderTarget},
                                     nullptr, &target.texture));
        made(device->createRenderTargetView(target.texture.get(), nullptr, &target.rtv));
        const std::uint32_t texel = 0xff8040c0;
        const SubresourceData one{&texel, 4, 4};
        for (int i = 0; i < kTextures; ++i) {
            made(device->createTexture2D({.width = 1,
                                          .height = 1,
                                          .format = Format::R8G8B8A8_UNORM,
                                          .bindFlags = BindFlag::ShaderResource},
                                         &one, &textures[i]));
            made(device->createShaderResourceView(textures[i].get(), nullptr, &views[i]));
        }
        const auto vsCode = cso("many_vs");
        made(device->createVertexShader(vsCode.data(), vsCode.size(), &vs));
        const auto psCode = cso("many_ps");
        made(device->createPixelShader(psCode.data(), psCode.size(), &ps));
        const InputElementDesc elements[] = {
            {.semanticName = "POSITION", .format = Format::R32G32B32_FLOAT},
            {.semanticName = "TEXCOORD",
             .format = Format::R32G32_FLOAT,
             .alignedByteOffset = kAppendAlignedElement}};
        made(device->createInputLayout(elements, 2, vsCode.data(), vsCode.size(), &layout));
        const float triangle[3 * 5] = {0, 0, 0.5f, 0,     0,    0.01f, 0, 0.5f,
                                       1, 0, 0,    0.01f, 0.5f, 0,     1};
        const SubresourceData vd{triangle};
        made(device->createBuffer(
            {.byteWidth = sizeof(triangle), .bindFlags = BindFlag::VertexBuffer}, &vd, &vertices));
        const std::uint16_t indexData[3] = {0, 1, 2};
        const SubresourceData id{indexData};
        made(device->createBuffer({.byteWidth = 6, .bindFlags = BindFlag::IndexBuffer}, &id,
                                  &indices));
        made(device->createBuffer({.byteWidth = 64,
                                   .usage = Usage::Dynamic,
                                   .bindFlags = BindFlag::ConstantBuffer,
                                   .cpuAccessFlags = CpuAccess::Write},
                                  nullptr, &world));
        made(device->createSamplerState({}, &sampler));
        made(device->createQuery({.query = QueryType::Event}, &drawn));
    }

    void recordFrame(std::uint32_t draws) {
        const float colour[4] = {0, 0, 0, 1};
        RenderTargetView* rtv = target.rtv.get();
        context->omSetRenderTargets(1, &rtv, nullptr);
        context->clearRenderTargetView(rtv, colour);
        const Viewport vp{0, 0, 64, 36, 0, 1};
        context->rsSetViewports(1, &vp);
        Buffer* vb = vertices.get();
        const std::uint32_t stride = 20, offset = 0;
        context->iaSetVertexBuffers(0, 1, &vb, &stride, &offset);
        context->iaSetIndexBuffer(indices.get(), Format::R16_UINT, 0);
        context->iaSetPrimitiveTopology(Topology::TriangleList);
        context->iaSetInputLayout(layout.get());
        context->vsSetShader(vs.get());
        context->psSetShader(ps.get());
        SamplerState* s = sampler.get();
        context->psSetSamplers(0, 1, &s);
        Buffer* w = world.get();
        for (std::uint32_t i = 0; i < draws; ++i) {
            if (i % 16 == 0) {
                ShaderResourceView* view = views[(i / 16) % kTextures].get();
                context->psSetShaderResources(0, 1, &view);
            }
            MappedSubresource m;
            if (context->map(w, 0, Map::WriteDiscard, 0, &m) == Result::Ok) {
                float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
                matrix[12] = float(i % 100) * 0.01f;
                std::memcpy(m.data, matrix, sizeof(matrix));
                context->unmap(w, 0);
            }
            context->vsSetConstantBuffers(0, 1, &w);
            context->drawIndexed(3, 0, 0);
        }
    }
};

// Draws per frame from the benchmark's argument; time per draw is the figure to compare.
void recordManyDraws(benchmark::State& state) {
    const auto count = std::uint32_t(state.range(0));
    ManyObjects scene(count);
    if (!scene.context || failed(scene.made.first)) {
        state.SkipWithError("the scene could not be made");
        return;
    }
    for (int i = 0; i < 2; ++i) { // the pipeline is created here, not measured
        scene.recordFrame(count);
        scene.context->flush();
    }
    std::uint64_t draws = 0;
    std::uint64_t allocated = 0;
    for (auto _ : state) {
        const std::uint64_t before = allocations;
        scene.recordFrame(count);
        allocated += allocations - before;
        draws += scene.context->frameCounters().draws;
        state.PauseTiming();
        submitAndFinish(*scene.context, scene.drawn.get());
        state.ResumeTiming();
    }
    state.counters["time_per_draw"] = benchmark::Counter(
        double(draws), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_draw"] = benchmark::Counter(double(allocated) / double(draws));
    state.counters["errors"] = benchmark::Counter(double(scene.context->errorCount()));
}
BENCHMARK(recordManyDraws)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
