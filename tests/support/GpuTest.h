#pragma once
// The one fixture of tests that draw on the real GPU layer (lavapipe here): a debug device on
// the first adapter with the validation layer and its synchronization checks required, whose
// every message fails the test, as does any error the context reported that the test did not
// expect. Plus small helpers to read compiled programs, make render targets and plain
// textures, and read buffers and targets back.

#include "platform/gpu/Context.h"
#include "platform/gpu/Device.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace testsupport {

// A whole file's bytes (empty when it cannot be read): compiled programs.
std::vector<std::uint8_t> readBinary(const std::string& path);

// A colour target that can also be sampled, with an optional depth-stencil buffer.
struct RenderTarget {
    gpu::Ref<gpu::Texture2D> color;
    gpu::Ref<gpu::RenderTargetView> rtv;
    gpu::Ref<gpu::ShaderResourceView> srv;
    gpu::Ref<gpu::Texture2D> depth; // empty without depth
    gpu::Ref<gpu::DepthStencilView> dsv;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Public, so that tables of cases can drive the fixture from free functions.
class GpuTest : public ::testing::Test {
  public:
    void SetUp() override { createDeviceWith({}); }
    // Submits what is recorded, then checks the layer and the context stayed silent.
    void TearDown() override;

    // Checks as TearDown does, then drops the fixture's context and device ahead of the test's
    // own objects, as an application's teardown may. What is written to stderr from here to the
    // test's end, when the last object takes the device with it, is captured: TearDown fails on
    // any validation message in it.
    void releaseDeviceFirst();
    // What stderr has said since releaseDeviceFirst (the capture ends here; TearDown still
    // checks it).
    const std::string& saidAfterRelease();

    // Replaces the fixture's device with one made with `options`.
    void createDeviceWith(const gpu::DeviceOptions& options);

    // A program of stage T from compiled code; `label` names it in a failure.
    template <typename T>
    gpu::Ref<T> createProgram(const std::vector<std::uint8_t>& code, const std::string& label) {
        EXPECT_FALSE(code.empty()) << label;
        gpu::Ref<T> out;
        gpu::Result result = gpu::Result::Ok;
        if constexpr (std::is_same_v<T, gpu::VertexShader>) {
            result = device->createVertexShader(code.data(), code.size(), &out);
        } else if constexpr (std::is_same_v<T, gpu::HullShader>) {
            result = device->createHullShader(code.data(), code.size(), &out);
        } else if constexpr (std::is_same_v<T, gpu::DomainShader>) {
            result = device->createDomainShader(code.data(), code.size(), &out);
        } else if constexpr (std::is_same_v<T, gpu::GeometryShader>) {
            result = device->createGeometryShader(code.data(), code.size(), &out);
        } else if constexpr (std::is_same_v<T, gpu::PixelShader>) {
            result = device->createPixelShader(code.data(), code.size(), &out);
        } else {
            static_assert(std::is_same_v<T, gpu::ComputeShader>);
            result = device->createComputeShader(code.data(), code.size(), &out);
        }
        EXPECT_EQ(result, gpu::Result::Ok) << label;
        return out;
    }

    RenderTarget createTarget(std::uint32_t width, std::uint32_t height,
                              gpu::Format format = gpu::Format::R8G8B8A8_UNORM,
                              bool withDepth = true);
    // Binds the target with a viewport covering it.
    void bindTarget(const RenderTarget& target);
    // Binds the target and clears colour, depth and stencil.
    void bindAndClear(const RenderTarget& target, const float colour[4]);
    // A texture of one colour, RGBA8.
    gpu::Ref<gpu::ShaderResourceView> solidTexture(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                                   std::uint8_t a = 255);

    // A query's data once its frame has finished (flush first): getData never waits.
    gpu::Result waitForData(gpu::Query* query, void* data, std::uint32_t size);

    gpu::TextureReadback read(const gpu::Ref<gpu::Texture2D>& texture,
                              gpu::ReadAspect aspect = gpu::ReadAspect::Color);
    // The bytes a dynamic buffer holds now (what the next draw would read).
    std::vector<std::uint8_t> readBuffer(gpu::Buffer* buffer);
    template <typename T>
    std::vector<T> readBufferAs(gpu::Buffer* buffer) {
        const std::vector<std::uint8_t> bytes = readBuffer(buffer);
        std::vector<T> out(bytes.size() / sizeof(T));
        std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
        return out;
    }

    gpu::Ref<gpu::Device> device;
    gpu::Ref<gpu::DeviceContext> context;
    // Errors the test provokes on purpose, one entry each; any other makes it fail.
    std::vector<gpu::ErrorCode> expectedErrors;

  private:
    void checkSilence();

    bool capturing = false;
    bool released = false;
    std::string said; // stderr after releaseDeviceFirst
};

} // namespace testsupport
