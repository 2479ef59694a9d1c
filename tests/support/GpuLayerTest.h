/*
 * Adds to the shared GPU fixture what a drawing test needs: programs loaded from disk, vertex and
 * constant buffers, and ready-made pipeline set-ups. Each set-up creates its programs and input
 * layout and binds them to the context; the render target and viewport are left to the test.
 * drawColor() goes the whole way from vertices to a draw call, while the constants and textured
 * set-ups leave the draw to the caller. near() compares two colours within a tolerance.
 */
#pragma once
// The GPU layer's own tests on the shared fixture: their compiled programs (read from
// shaders/ beside the test), vertex formats, and the colour and constant-buffer programs to draw
// with.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu/Context.h"
#include "platform/gpu/Device.h"
#include "support/GpuTest.h"

namespace gpu::testing {

// Uploaded byte for byte, so the member order has to agree with the layout in useColorProgram():
// position at byte 0, colour at byte 12, 28 bytes per vertex.
struct ColorVertex {
    float x, y, z;
    float r, g, b, a;
};

// The same rule holds for the layout in useTexturedProgram(): position at byte 0, texture
// coordinates at byte 12, 20 bytes per vertex.
struct UvVertex {
    float x, y, z;
    float u, v;
};

using testsupport::RenderTarget;

// The GPU layer's own test programs, compiled beside the test.
inline std::vector<std::uint8_t> readCso(const std::string& name) {
    // The path is relative to the working directory, so the test has to run where shaders/ is
    // found. A file that cannot be read gives no bytes, which createProgram() reports under the
    // program's name.
    return testsupport::readBinary("shaders/" + name + ".cso");
}

class GpuTest : public testsupport::GpuTest {
  public:
    template <typename T>
    Ref<T> program(const std::string& name) {
        return createProgram<T>(readCso(name), name);
    }
    Ref<VertexShader> vertexProgram(const std::string& name) { return program<VertexShader>(name); }
    Ref<PixelShader> pixelProgram(const std::string& name) { return program<PixelShader>(name); }

    // The layout is created against the compiled code of the vertex program it will be used with,
    // so the file is read again here. Inside this method the parameter hides the method
    // vertexProgram().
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

    template <typename V>
    Ref<Buffer> vertexBuffer(const std::vector<V>& vertices) {
        Ref<Buffer> out;
        // The contents are handed over at creation. Six UvVertex entries, for example, make a
        // buffer of 6 * 20 = 120 bytes.
        const SubresourceData data{vertices.data()};
        EXPECT_EQ(device->createBuffer({.byteWidth = std::uint32_t(vertices.size() * sizeof(V)),
                                        .bindFlags = BindFlag::VertexBuffer},
                                       &data, &out),
                  Result::Ok);
        return out;
    }

    // V cannot be deduced from the buffer and has to be named by the caller. It must be the type
    // the buffer was filled with, because the stride comes from its size alone.
    template <typename V>
    void setVertices(const Ref<Buffer>& buffer) {
        Buffer* b = buffer.get();
        const std::uint32_t stride = sizeof(V);
        const std::uint32_t offset = 0;
        context->iaSetVertexBuffers(0, 1, &b, &stride, &offset);
    }

    Ref<Buffer> dynamicConstants(std::uint32_t bytes) {
        Ref<Buffer> out;
        // No initial data is given, so the contents have to be set with write() before a draw
        // reads them.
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
        // Write-discard gives up the old contents, so the value has to supply everything the
        // program reads; it must also fit in the buffer and be plain data that can be copied as
        // bytes. A failed map returns from this method only, and the test body goes on.
        ASSERT_EQ(context->map(buffer.get(), 0, Map::WriteDiscard, 0, &mapped), Result::Ok);
        std::memcpy(mapped.data, &value, sizeof(T));
        context->unmap(buffer.get(), 0);
    }

    // Constant-buffer scene: the vertex program's matrix at vertex b0, a colour at pixel b0.
    struct Constants {
        Ref<VertexShader> vs;
        Ref<PixelShader> ps;
        Ref<InputLayout> layout;
        Ref<Buffer> transform;
        Ref<Buffer> paint;
    };
    // Binds it, its pixel buffer too unless `bindPaint` is false.
    Constants constantsProgram(bool bindPaint = true) {
        Constants c;
        c.vs = vertexProgram("constants_vs");
        c.ps = pixelProgram("constants_ps");
        c.layout = layoutFor("constants_vs",
                             {{.semanticName = "POSITION", .format = Format::R32G32B32_FLOAT}});
        // A matrix of 4 by 4 floats takes 64 bytes and a colour of four floats takes 16. Both are
        // multiples of 16, as Direct3D 11 asks of constant buffers.
        c.transform = dynamicConstants(64);
        c.paint = dynamicConstants(16);
        context->iaSetInputLayout(c.layout.get());
        context->vsSetShader(c.vs.get());
        context->psSetShader(c.ps.get());
        Buffer* t = c.transform.get();
        context->vsSetConstantBuffers(0, 1, &t);
        // Without this the paint buffer is still created and returned, and pixel slot 0 keeps
        // whatever was bound there before.
        if (bindPaint) {
            Buffer* p = c.paint.get();
            context->psSetConstantBuffers(0, 1, &p);
        }
        context->iaSetPrimitiveTopology(Topology::TriangleList);
        return c;
    }

    // Binds the colour program and its layout (POSITION float3, COLOR float4).
    void useColorProgram() {
        // The programs and layout are created on the first call and kept in the fixture; later
        // calls only bind them again. An empty colorVs marks the first call.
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

    // Binds the textured program with a full-target quad; the caller binds t0 and s0.
    void useTexturedProgram(const std::string& pixel = "textured_ps") {
        // Created anew on every call, since the pixel program may differ from the last one. The
        // members then hold the new objects in place of the old.
        texturedVs = vertexProgram("textured_vs");
        texturedPs = pixelProgram(pixel);
        texturedLayout = layoutFor("textured_vs",
                                   {{.semanticName = "POSITION", .format = Format::R32G32B32_FLOAT},
                                    {.semanticName = "TEXCOORD",
                                     .format = Format::R32G32_FLOAT,
                                     .alignedByteOffset = kAppendAlignedElement}});
        // Clip space has y up and texture space has v down, so the top-left corner (-1, 1) gets
        // (0, 0) and the bottom-right corner (1, -1) gets (1, 1). The caller draws these six
        // vertices.
        quad = vertexBuffer(std::vector<UvVertex>{{-1, -1, 0, 0, 1},
                                                  {-1, 1, 0, 0, 0},
                                                  {1, 1, 0, 1, 0},
                                                  {-1, -1, 0, 0, 1},
                                                  {1, 1, 0, 1, 0},
                                                  {1, -1, 0, 1, 1}});
        context->iaSetInputLayout(texturedLayout.get());
        setVertices<UvVertex>(quad);
        context->iaSetPrimitiveTopology(Topology::TriangleList);
        context->vsSetShader(texturedVs.get());
        context->psSetShader(texturedPs.get());
    }

    // A rectangle in clip space as two clockwise triangles (seen with y up): front faces
    // under Direct3D's default rasterizer state.
    static std::vector<ColorVertex> rect(float x0, float y0, float x1, float y1, float z,
                                         std::array<float, 4> c) {
        // The winding relies on x0 < x1 and y0 < y1. With -1, -1, 1, 1 the first triangle runs
        // bottom-left, top-left, top-right, which is clockwise; swapping one pair of bounds turns
        // both triangles into back faces, which the default state culls.
        return {{x0, y0, z, c[0], c[1], c[2], c[3]}, {x0, y1, z, c[0], c[1], c[2], c[3]},
                {x1, y1, z, c[0], c[1], c[2], c[3]}, {x0, y0, z, c[0], c[1], c[2], c[3]},
                {x1, y1, z, c[0], c[1], c[2], c[3]}, {x1, y0, z, c[0], c[1], c[2], c[3]}};
    }

    // Uploads the vertices into a new buffer on each call and draws them as a triangle list, so
    // their number should be a multiple of three. The target and viewport have to be bound
    // beforehand.
    void drawColor(const std::vector<ColorVertex>& vertices) {
        useColorProgram();
        Ref<Buffer> vb = vertexBuffer(vertices);
        setVertices<ColorVertex>(vb);
        context->draw(static_cast<std::uint32_t>(vertices.size()), 0);
    }

    // Filled by useColorProgram() and useTexturedProgram(), and held here so that the objects
    // outlive the call that bound them.
    Ref<VertexShader> colorVs;
    Ref<PixelShader> colorPs;
    Ref<InputLayout> colorLayout;
    Ref<VertexShader> texturedVs;
    Ref<PixelShader> texturedPs;
    Ref<InputLayout> texturedLayout;
    Ref<Buffer> quad;
};

inline ::testing::AssertionResult near(std::array<float, 4> actual, std::array<float, 4> expected,
                                       float tolerance = 0.02f) {
    for (int i = 0; i < 4; ++i) {
        // A difference equal to the tolerance still passes. The default of 0.02 is about five
        // steps of an 8-bit channel (0.02 * 255 = 5.1).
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
