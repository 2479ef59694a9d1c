#pragma once
// Shared set-up for the GPU tests: a debug device on the first adapter (lavapipe here), the
// tests' compiled programs, render targets and read-back. Every test fails on any validation
// message and on any error the context reported that the test did not expect.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gpu/Context.h"
#include "platform/gpu/Device.h"

namespace gpu::testing {

struct ColorVertex {
    float x, y, z;
    float r, g, b, a;
};

struct UvVertex {
    float x, y, z;
    float u, v;
};

struct Target {
    Ref<Texture2D> color;
    Ref<RenderTargetView> rtv;
    Ref<ShaderResourceView> srv;
    Ref<Texture2D> depth;
    Ref<DepthStencilView> dsv;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

inline std::vector<std::uint8_t> readCso(const std::string& name) {
    std::ifstream in("shaders/" + name + ".cso", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class GpuTest : public ::testing::Test {
  public:
    void SetUp() override { createDeviceWith({}); }

    void createDeviceWith(const DeviceOptions& options) {
        context = nullptr;
        device = nullptr;
        const FeatureLevel levels[] = {FeatureLevel::Level_11_1, FeatureLevel::Level_11_0};
        ASSERT_EQ(createDevice(nullptr, CreateDeviceFlag::Debug, levels, 2, &device, nullptr,
                               &context, options),
                  Result::Ok);
    }

    void TearDown() override {
        if (!device) {
            return;
        }
        context->flush();
        EXPECT_EQ(device->validationMessageCount(), 0u) << "validation messages on stderr";
        EXPECT_EQ(context->errorCount(), expectedErrors) << "errors reported by the layer";
    }

    template <typename T, typename Create>
    Ref<T> program(const std::string& name, Create create) {
        const auto code = readCso(name);
        EXPECT_FALSE(code.empty()) << name;
        Ref<T> out;
        EXPECT_EQ((device.get()->*create)(code.data(), code.size(), &out), Result::Ok) << name;
        return out;
    }
    Ref<VertexShader> vertexProgram(const std::string& name) {
        return program<VertexShader>(name, &Device::createVertexShader);
    }
    Ref<PixelShader> pixelProgram(const std::string& name) {
        return program<PixelShader>(name, &Device::createPixelShader);
    }

    Ref<InputLayout> layoutFor(const std::string& vertexProgram,
                               std::vector<InputElementDesc> elements) {
        const auto code = readCso(vertexProgram);
        Ref<InputLayout> out;
        EXPECT_EQ(device->createInputLayout(elements.data(),
                                            static_cast<std::uint32_t>(elements.size()),
                                            code.data(), code.size(), &out),
                  Result::Ok);
        return out;
    }

    Target makeTarget(std::uint32_t width, std::uint32_t height,
                      Format format = Format::R8G8B8A8_UNORM, bool withDepth = true) {
        Target t;
        t.width = width;
        t.height = height;
        EXPECT_EQ(
            device->createTexture2D({.width = width,
                                     .height = height,
                                     .format = format,
                                     .bindFlags = BindFlag::RenderTarget | BindFlag::ShaderResource,
                                     .debugName = "test target"},
                                    nullptr, &t.color),
            Result::Ok);
        EXPECT_EQ(device->createRenderTargetView(t.color.get(), nullptr, &t.rtv), Result::Ok);
        EXPECT_EQ(device->createShaderResourceView(t.color.get(), nullptr, &t.srv), Result::Ok);
        if (withDepth) {
            EXPECT_EQ(device->createTexture2D({.width = width,
                                               .height = height,
                                               .format = Format::D24_UNORM_S8_UINT,
                                               .bindFlags = BindFlag::DepthStencil,
                                               .debugName = "test depth"},
                                              nullptr, &t.depth),
                      Result::Ok);
            EXPECT_EQ(device->createDepthStencilView(t.depth.get(), nullptr, &t.dsv), Result::Ok);
        }
        return t;
    }

    void bindTarget(const Target& t) {
        RenderTargetView* rtv = t.rtv.get();
        context->omSetRenderTargets(1, &rtv, t.dsv.get());
        const Viewport vp{0, 0, float(t.width), float(t.height), 0, 1};
        context->rsSetViewports(1, &vp);
    }

    template <typename V>
    Ref<Buffer> vertexBuffer(const std::vector<V>& vertices) {
        Ref<Buffer> out;
        const SubresourceData data{vertices.data()};
        EXPECT_EQ(device->createBuffer({.byteWidth = std::uint32_t(vertices.size() * sizeof(V)),
                                        .bindFlags = BindFlag::VertexBuffer},
                                       &data, &out),
                  Result::Ok);
        return out;
    }

    template <typename V>
    void setVertices(const Ref<Buffer>& buffer) {
        Buffer* b = buffer.get();
        const std::uint32_t stride = sizeof(V);
        const std::uint32_t offset = 0;
        context->iaSetVertexBuffers(0, 1, &b, &stride, &offset);
    }

    Ref<Buffer> dynamicConstants(std::uint32_t bytes) {
        Ref<Buffer> out;
        EXPECT_EQ(device->createBuffer({.byteWidth = bytes,
                                        .usage = Usage::Dynamic,
                                        .bindFlags = BindFlag::ConstantBuffer,
                                        .cpuAccessFlags = CpuAccess::Write},
                                       nullptr, &out),
                  Result::Ok);
        return out;
    }

    template <typename T>
    void write(const Ref<Buffer>& buffer, const T& value) {
        MappedSubresource mapped;
        ASSERT_EQ(context->map(buffer.get(), 0, Map::WriteDiscard, 0, &mapped), Result::Ok);
        std::memcpy(mapped.data, &value, sizeof(T));
        context->unmap(buffer.get(), 0);
    }

    TextureReadback read(const Ref<Texture2D>& texture, ReadAspect aspect = ReadAspect::Color) {
        TextureReadback out;
        EXPECT_EQ(context->readTexture(texture.get(), 0, aspect, &out), Result::Ok);
        return out;
    }

    // Binds the colour program and its layout (POSITION float3, COLOR float4).
    void useColorProgram() {
        if (!colorVs) {
            colorVs = vertexProgram("color_vs");
            colorPs = pixelProgram("color_ps");
            colorLayout = layoutFor(
                "color_vs", {{.semanticName = "POSITION", .format = Format::R32G32B32_FLOAT},
                             {.semanticName = "COLOR",
                              .format = Format::R32G32B32A32_FLOAT,
                              .alignedByteOffset = kAppendAlignedElement}});
        }
        context->iaSetInputLayout(colorLayout.get());
        context->vsSetShader(colorVs.get());
        context->psSetShader(colorPs.get());
        context->iaSetPrimitiveTopology(Topology::TriangleList);
    }

    // A rectangle in clip space as two clockwise triangles (seen with y up): front faces
    // under Direct3D's default rasterizer state.
    static std::vector<ColorVertex> rect(float x0, float y0, float x1, float y1, float z,
                                         std::array<float, 4> c) {
        return {{x0, y0, z, c[0], c[1], c[2], c[3]}, {x0, y1, z, c[0], c[1], c[2], c[3]},
                {x1, y1, z, c[0], c[1], c[2], c[3]}, {x0, y0, z, c[0], c[1], c[2], c[3]},
                {x1, y1, z, c[0], c[1], c[2], c[3]}, {x1, y0, z, c[0], c[1], c[2], c[3]}};
    }

    void drawColor(const std::vector<ColorVertex>& vertices) {
        useColorProgram();
        Ref<Buffer> vb = vertexBuffer(vertices);
        setVertices<ColorVertex>(vb);
        context->draw(static_cast<std::uint32_t>(vertices.size()), 0);
    }

    Ref<Device> device;
    Ref<DeviceContext> context;
    std::uint64_t expectedErrors = 0;
    Ref<VertexShader> colorVs;
    Ref<PixelShader> colorPs;
    Ref<InputLayout> colorLayout;
};

inline ::testing::AssertionResult near(std::array<float, 4> actual, std::array<float, 4> expected,
                                       float tolerance = 0.02f) {
    for (int i = 0; i < 4; ++i) {
        if (std::abs(actual[i] - expected[i]) > tolerance) {
            return ::testing::AssertionFailure()
                   << "got (" << actual[0] << ", " << actual[1] << ", " << actual[2] << ", "
                   << actual[3] << "), expected (" << expected[0] << ", " << expected[1] << ", "
                   << expected[2] << ", " << expected[3] << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace gpu::testing
