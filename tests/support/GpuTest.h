#pragma once
// A fixture for tests that draw on the real GPU layer (lavapipe here): a device with the
// validation layer on, whose every message fails the test, plus small helpers to make meshes'
// buffers, render targets and plain textures, and to read buffers and targets back.

#include "framework/MeshData.h"
#include "platform/gpu/Context.h"
#include "platform/gpu/Device.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace testsupport {

// A colour target with a depth buffer and a view to sample the colour.
struct RenderTarget {
    gpu::Ref<gpu::Texture2D> colour;
    gpu::Ref<gpu::RenderTargetView> colourView;
    gpu::Ref<gpu::ShaderResourceView> shaderView;
    gpu::Ref<gpu::Texture2D> depth;
    gpu::Ref<gpu::DepthStencilView> depthView;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A mesh's vertex and index buffers.
struct MeshBuffers {
    gpu::Ref<gpu::Buffer> vertices;
    gpu::Ref<gpu::Buffer> indices;
    std::uint32_t indexCount = 0;
};

class GpuTest : public ::testing::Test {
  protected:
    void SetUp() override;
    // Submits what is recorded and fails the test on any validation message.
    void TearDown() override;

    // The bytes a dynamic buffer holds now (what the next draw would read).
    std::vector<std::uint8_t> readBuffer(gpu::Buffer* buffer);
    template <typename T>
    std::vector<T> readBufferAs(gpu::Buffer* buffer) {
        const std::vector<std::uint8_t> bytes = readBuffer(buffer);
        std::vector<T> out(bytes.size() / sizeof(T));
        std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
        return out;
    }

    MeshBuffers createMesh(const MeshData& data);
    // Binds the mesh's buffers with a triangle-list topology, as a mesh does before a draw.
    void bindMesh(const MeshBuffers& mesh);
    RenderTarget createTarget(std::uint32_t width, std::uint32_t height,
                              gpu::Format format = gpu::Format::R8G8B8A8_UNORM);
    // Binds the target with a viewport covering it and clears colour and depth.
    void bindAndClear(const RenderTarget& target, const float colour[4]);
    // A texture of one colour, RGBA8.
    gpu::Ref<gpu::ShaderResourceView> solidTexture(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                                   std::uint8_t a = 255);

    gpu::Ref<gpu::Device> device;
    gpu::Ref<gpu::DeviceContext> context;
};

} // namespace testsupport
