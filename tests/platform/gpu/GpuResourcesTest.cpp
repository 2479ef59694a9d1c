// Resources beyond one 2D image, on the real device with validation and synchronization
// validation on: updates, copies, resolves and generated mips recorded in order with the draws;
// texture arrays and cubes, drawn into slice by slice and sampled; multisampled targets and
// their resolve; and what the layer refuses of them.

#include <functional>

#include "support/GpuLayerTest.h"

namespace gpu::testing {
namespace {

// kNone differs from kBlack only in alpha. That is enough to tell a shader that wrote zeros from a
// target still holding its opaque black clear.
const std::array<float, 4> kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1}, kBlue{0, 0, 1, 1},
    kBlack{0, 0, 0, 1}, kYellow{1, 1, 0, 1}, kMagenta{1, 0, 1, 1}, kCyan{0, 1, 1, 1},
    kNone{0, 0, 0, 0};
const float kClearBlack[4] = {0, 0, 0, 1};
// Equal to its own transpose, so it can be written to the constant buffer without regard to row or
// column order.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Truncates instead of rounding, which is exact for channels of 0 and 1, the values used in these
// tests. A 0.5 would become 127, and anything outside 0 to 1 would not fit a byte.
std::array<std::uint8_t, 4> bytes(const std::array<float, 4>& c) {
    return {std::uint8_t(c[0] * 255), std::uint8_t(c[1] * 255), std::uint8_t(c[2] * 255),
            std::uint8_t(c[3] * 255)};
}

// Creation helpers and a quad draw shared by the tests below. The helpers record a failed creation
// with EXPECT and still return, so a test goes on after the failure has been reported.
class ResourcesTest : public GpuTest {
  public:
    // `data` points to one entry per subresource, in subresource order: a texture of two slices
    // with one level each needs two. Null leaves the contents unwritten. The debug name in the
    // message tells which of a test's textures failed.
    Ref<Texture2D> texture(const Texture2DDesc& desc, const SubresourceData* data = nullptr) {
        Ref<Texture2D> out;
        EXPECT_EQ(device->createTexture2D(desc, data, &out), Result::Ok) << desc.debugName;
        return out;
    }
    // With a null description the view covers the whole texture and takes its dimension from it:
    // array, cube or multisampled. Tests below check that choice through dimension().
    Ref<ShaderResourceView> view(Texture2D* t, const ShaderResourceViewDesc* desc = nullptr) {
        Ref<ShaderResourceView> out;
        EXPECT_EQ(device->createShaderResourceView(t, desc, &out), Result::Ok);
        return out;
    }
    // A null description targets the top mip level. To draw into one slice of an array or cube,
    // pass a description that names the slice.
    Ref<RenderTargetView> targetView(Texture2D* t, const RenderTargetViewDesc* desc = nullptr) {
        Ref<RenderTargetView> out;
        EXPECT_EQ(device->createRenderTargetView(t, desc, &out), Result::Ok);
        return out;
    }
    // Draws the full-target quad through `pixel` with `srv` at t0 and a point sampler at s0.
    void drawQuad(const std::string& pixel, ShaderResourceView* srv) {
        useTexturedProgram(pixel);
        if (!pointSampler) {
            EXPECT_EQ(device->createSamplerState({.filter = Filter::MinMagMipPoint}, &pointSampler),
                      Result::Ok);
        }
        SamplerState* s = pointSampler.get();
        context->psSetSamplers(0, 1, &s);
        context->psSetShaderResources(0, 1, &srv);
        context->draw(6, 0);
    }
    // Spans the depth range 0 to 1 and starts at the top row. Moving x places several full quads
    // side by side in one target, so that each draw leaves its own area to check.
    void viewport(float x, float width, float height) {
        const Viewport v{x, 0, width, height, 0, 1};
        context->rsSetViewports(1, &v);
    }
    // Created by the first drawQuad and reused by later ones. GoogleTest builds a new fixture
    // object for each test, so it does not carry over between tests.
    Ref<SamplerState> pointSampler;
};

// ---- Updates --------------------------------------------------------------------------------

// A default constant buffer updated between two draws: the first draw keeps the old colour.
TEST_F(ResourcesTest, UpdateSubresourceReachesOnlyTheDrawsRecordedAfterIt) {
    const RenderTarget target = createTarget(16, 16, Format::R8G8B8A8_UNORM, false);
    bindAndClear(target, kClearBlack);
    // Only the transform of this set is written. The colour comes from the test's own buffer,
    // bound to the pixel stage at slot 0 further down.
    Constants c = constantsProgram(false);
    write(c.transform, kIdentity);
    Ref<Buffer> paint;
    const SubresourceData red{kRed.data()};
    // Leaves usage at its default, because updateSubresource does not accept dynamic or immutable
    // buffers. The 16 bytes hold one RGBA colour of four floats.
    ASSERT_EQ(device->createBuffer({.byteWidth = 16, .bindFlags = BindFlag::ConstantBuffer}, &red,
                                   &paint),
              Result::Ok);
    Buffer* p = paint.get();
    context->psSetConstantBuffers(0, 1, &p);
    const Ref<Buffer> left = vertexBuffer(rect(-1, -1, 0, 1, 0.5f, kRed));
    setVertices<ColorVertex>(left);
    context->draw(6, 0);
    // Recorded after the first draw, so that draw must still paint red even if it has not run on
    // the device yet. The null box replaces the whole buffer.
    context->updateSubresource(paint.get(), 0, nullptr, kGreen.data(), 0, 0);
    // A vertex buffer too: the second draw reads the new positions.
    Ref<Buffer> shape = vertexBuffer(rect(-1, -1, 0, 1, 0.5f, kRed));
    // Bound before its contents change and not bound again afterwards, so the second draw has to
    // find the new positions through the existing binding.
    setVertices<ColorVertex>(shape);
    const std::vector<ColorVertex> right = rect(0, -1, 1, 1, 0.5f, kGreen);
    // Moves the quad from the left half to the right. Without it the second draw would paint green
    // over the left half, so (4, 8) would lose its red and (12, 8) would stay black.
    context->updateSubresource(shape.get(), 0, nullptr, right.data(), 0, 0);
    context->draw(6, 0);
    const TextureReadback pixels = read(target.color);
    EXPECT_TRUE(near(pixels.pixel(4, 8), kRed));
    EXPECT_TRUE(near(pixels.pixel(12, 8), kGreen));
}

// Texture regions with a row pitch larger than a row: only the box changes; the rest of a
// never-written texture reads zeros.
TEST_F(ResourcesTest, UpdateSubresourceWritesTheBoxOfOneSubresourceWithItsRowPitch) {
    // `box` is left, top, front, right, bottom, back, with the last three exclusive. `pitch` is
    // the distance in bytes between rows of the source data, which may be longer than a row of the
    // box.
    struct Case {
        const char* name;
        std::uint32_t mips, slices, subresource;
        Box box;
        std::uint32_t pitch;
    };
    // The second box is 4 texels wide, 16 bytes of data in a pitch of 40, so 24 bytes of each row
    // are padding. In the third, subresource 1 + 1 * 2 = 3 is a 4x4 level, and 2 texels take 8 of
    // 12 bytes.
    const Case cases[] = {
        {"whole level", 1, 1, 0, {0, 0, 0, 8, 8, 1}, 32},
        {"box, padded rows", 1, 1, 0, {2, 3, 0, 6, 5, 1}, 40},
        {"mip 1 of slice 1", 2, 2, calcSubresource(1, 1, 2), {1, 0, 0, 3, 4, 1}, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<Texture2D> t = texture({.width = 8,
                                    .height = 8,
                                    .mipLevels = c.mips,
                                    .arraySize = c.slices,
                                    .format = Format::R8G8B8A8_UNORM,
                                    .bindFlags = BindFlag::ShaderResource,
                                    .debugName = c.name});
        // Fills the padding with a byte that the expected texels do not contain, so an update that
        // ignored the pitch would carry it into the texture. Eight rows are enough for the tallest
        // box.
        std::vector<std::uint8_t> data(c.pitch * 8, 0xee);
        for (std::uint32_t y = 0; y < c.box.bottom - c.box.top; ++y) {
            for (std::uint32_t x = 0; x < c.box.right - c.box.left; ++x) {
                // Encodes the texel's own place within the box, so a shifted or swapped row shows
                // up. The largest value is 7 * 16 = 112, which fits a byte.
                const std::uint8_t texel[4] = {std::uint8_t(x * 16), std::uint8_t(y * 16), 200,
                                               255};
                std::memcpy(&data[y * c.pitch + x * 4], texel, 4);
            }
        }
        // The data pointer refers to the first texel of the box, not to the corner of the
        // subresource, which is why the loop above counts from zero.
        context->updateSubresource(t.get(), c.subresource, &c.box, data.data(), c.pitch, 0);
        TextureReadback pixels;
        ASSERT_EQ(context->readTexture(t.get(), c.subresource, ReadAspect::Color, &pixels),
                  Result::Ok);
        // The size comes from the readback because it belongs to the subresource that was read:
        // 8x8 for the first two cases, 4x4 for mip 1.
        for (std::uint32_t y = 0; y < pixels.height; ++y) {
            for (std::uint32_t x = 0; x < pixels.width; ++x) {
                const bool inside =
                    x >= c.box.left && x < c.box.right && y >= c.box.top && y < c.box.bottom;
                // Subtracts the box origin to get back to source coordinates. In the second case
                // texel (3, 4) is source texel (1, 1) and must read 16, 16, 200, 255, while (1, 4)
                // lies outside and must read zeros.
                const std::array<std::uint8_t, 4> want =
                    inside
                        ? std::array<std::uint8_t, 4>{std::uint8_t((x - c.box.left) * 16),
                                                      std::uint8_t((y - c.box.top) * 16), 200, 255}
                        : std::array<std::uint8_t, 4>{0, 0, 0, 0};
                ASSERT_EQ(pixels.rgba8(x, y), want) << x << ", " << y;
            }
        }
    }
}

// A texture sampled, updated and sampled again in one frame: each draw sees its own contents.
TEST_F(ResourcesTest, ASampledTextureUpdatedBetweenDrawsIsOrderedAfterTheFirstDraw) {
    // Twice as wide as high, so each of the two draws gets a square half of its own through the
    // viewport.
    const RenderTarget target = createTarget(16, 8, Format::R8G8B8A8_UNORM, false);
    bindAndClear(target, kClearBlack);
    const auto red = bytes(kRed);
    const SubresourceData data{red.data(), 4};
    // A single texel, so the colour does not depend on the texture coordinates and only the time
    // of the update matters.
    Ref<Texture2D> t = texture({.width = 1,
                                .height = 1,
                                .format = Format::R8G8B8A8_UNORM,
                                .bindFlags = BindFlag::ShaderResource,
                                .debugName = "updated"},
                               &data);
    Ref<ShaderResourceView> srv = view(t.get());
    viewport(0, 8, 8);
    drawQuad("textured_ps", srv.get());
    const auto green = bytes(kGreen);
    // Falls between two draws that sample the texture. The write has to wait for the first draw's
    // reads, and the second draw has to wait for the write. Missing either step would show the
    // wrong colour in one half.
    context->updateSubresource(t.get(), 0, nullptr, green.data(), 4, 0);
    viewport(8, 8, 8);
    // Program, view and sampler are still bound from drawQuad, so nothing but the viewport and the
    // texture's contents differs from the first draw.
    context->draw(6, 0);
    const TextureReadback pixels = read(target.color);
    EXPECT_TRUE(near(pixels.pixel(3, 4), kRed));
    EXPECT_TRUE(near(pixels.pixel(12, 4), kGreen));
}

// ---- Copies ---------------------------------------------------------------------------------

// Each copy, then the destination read back: whole textures, regions, slices of one texture,
// and a target whose clear is still pending when the copy is recorded.
TEST_F(ResourcesTest, CopiesMoveTexelsBetweenSubresources) {
    // Sixteen texels with red rising by 10, from 0 to 150, so each texel can be told from the
    // others. Green is 100 and alpha 255 throughout, which sets even the first texel apart from
    // zeros that were never written.
    std::vector<std::uint8_t> pattern(4 * 4 * 4);
    for (std::uint32_t i = 0; i < 16; ++i) {
        pattern[i * 4] = std::uint8_t(i * 10);
        pattern[i * 4 + 1] = 100;
        pattern[i * 4 + 3] = 255;
    }
    // The source colour expected at (x, y). For (1, 1) the index is 1 * 4 + 1 = 5, which gives red
    // 50.
    const auto texel = [&pattern](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 4>{pattern[(y * 4 + x) * 4], 100, 0, 255};
    };
    // Both slices start with the same pattern, so it does not matter to the expected colours which
    // source slice a copy reads.
    const SubresourceData data[2] = {{pattern.data(), 16}, {pattern.data(), 16}};
    const Texture2DDesc desc{.width = 4,
                             .height = 4,
                             .arraySize = 2,
                             .format = Format::R8G8B8A8_UNORM,
                             .bindFlags = BindFlag::ShaderResource | BindFlag::RenderTarget};
    // `copy` receives the destination first, as the context's own copy calls do. `expect` gives
    // the colour at each position of `readSubresource`, including texels the copy must leave
    // alone.
    struct Case {
        const char* name;
        std::function<void(Texture2D& dst, Texture2D& src, DeviceContext& ctx)> copy;
        std::uint32_t readSubresource;
        std::function<std::array<std::uint8_t, 4>(std::uint32_t, std::uint32_t)> expect;
    };
    // Two columns (1 and 2) by three rows (1 to 3), since right and bottom are exclusive. It
    // starts away from the corner so that a copy ignoring the source offset is noticed.
    const Box box{1, 1, 0, 3, 4, 1};
    const Case cases[] = {
        {"copyResource",
         [](Texture2D& d, Texture2D& s, DeviceContext& ctx) { ctx.copyResource(&d, &s); }, 1,
         texel},
        {"region into slice 1 at (0, 0)",
         [&box](Texture2D& d, Texture2D& s, DeviceContext& ctx) {
             ctx.copySubresourceRegion(&d, 1, 0, 0, 0, &s, 0, &box);
         },
         1,
         [&](std::uint32_t x, std::uint32_t y) {
             // Destination (0, 0) holds source (1, 1), hence the + 1 on both axes. Everything
             // outside the 2x3 area was not written and reads zeros.
             return x < 2 && y < 3 ? texel(x + 1, y + 1) : std::array<std::uint8_t, 4>{};
         }},
        {"slice 0 into slice 1 of one texture",
         [&box](Texture2D& d, Texture2D&, DeviceContext& ctx) {
             ctx.copySubresourceRegion(&d, 1, 2, 0, 0, &d, 0, &box);
         },
         1,
         [&](std::uint32_t x, std::uint32_t y) {
             // The box lands at x = 2, so the source column is x - 2 + 1 = x - 1: destination (2,
             // 0) holds source (1, 1). Columns 0 and 1 of slice 1 stay zero.
             return x >= 2 && y < 3 ? texel(x - 1, y + 1) : std::array<std::uint8_t, 4>{};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<Texture2D> src = texture(desc, data);
        Texture2DDesc dstDesc = desc;
        dstDesc.debugName = "copy destination";
        Ref<Texture2D> dst = texture(dstDesc);
        // The case that copies within the destination needs slice 0 filled beforehand. It is
        // recognised by the words "one texture" in its name, so renaming it would skip this step
        // and leave only zeros to copy.
        if (std::string(c.name).find("one texture") != std::string::npos) {
            context->copySubresourceRegion(dst.get(), 0, 0, 0, 0, src.get(), 0, nullptr);
        }
        c.copy(*dst, *src, *context);
        TextureReadback pixels;
        ASSERT_EQ(context->readTexture(dst.get(), c.readSubresource, ReadAspect::Color, &pixels),
                  Result::Ok);
        for (std::uint32_t y = 0; y < 4; ++y) {
            for (std::uint32_t x = 0; x < 4; ++x) {
                ASSERT_EQ(pixels.rgba8(x, y), c.expect(x, y)) << x << ", " << y;
            }
        }
    }
}

// A target cleared (the clear still waiting for the target's next use) and drawn into this
// frame is copied out after both.
TEST_F(ResourcesTest, ACopyOfATargetFollowsItsClearAndDraws) {
    const RenderTarget target = createTarget(8, 8, Format::R8G8B8A8_UNORM, false);
    bindAndClear(target, kClearBlack);
    // Draws only the left half, so the right half shows whether the clear itself reached the copy:
    // (6, 4) must be black with alpha 1, not the zeros of an unwritten texture.
    drawColor(rect(-1, -1, 0, 1, 0.5f, kGreen));
    Ref<Texture2D> copy = texture({.width = 8,
                                   .height = 8,
                                   .format = Format::R8G8B8A8_UNORM,
                                   .bindFlags = BindFlag::ShaderResource,
                                   .debugName = "copy"});
    context->copyResource(copy.get(), target.color.get());
    const float blue[4] = {0, 0, 1, 1};
    // Were this clear to run before the copy, both pixels of the copy would be blue. The last
    // check reads the target itself to confirm that the clear does take effect there.
    context->clearRenderTargetView(target.rtv.get(), blue); // after the copy: not in it
    const TextureReadback pixels = read(copy);
    EXPECT_TRUE(near(pixels.pixel(2, 4), kGreen));
    EXPECT_TRUE(near(pixels.pixel(6, 4), kBlack));
    EXPECT_TRUE(near(read(target.color).pixel(2, 4), kBlue));
}

// Buffer copies: a whole vertex buffer, and the first triangle's bytes only.
TEST_F(ResourcesTest, BufferCopiesReachTheDrawsAfterThem) {
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "copyResource" : "copySubresourceRegion");
        const RenderTarget target = createTarget(16, 16, Format::R8G8B8A8_UNORM, false);
        bindAndClear(target, kClearBlack);
        const Ref<Buffer> src = vertexBuffer(rect(-1, -1, 1, 1, 0.5f, kGreen));
        // Six identical zero vertices make triangles without area, so whatever is drawn later must
        // have come from the copy.
        const Ref<Buffer> dst = vertexBuffer(std::vector<ColorVertex>(6, ColorVertex{}));
        useColorProgram();
        // Bound once for both draws. The copy in between therefore has to wait for the first
        // draw's reads and be visible to the second draw without a new binding.
        setVertices<ColorVertex>(dst);
        context->draw(6, 0); // reads the zeros: draws nothing
        if (whole) {
            context->copyResource(dst.get(), src.get());
        } else {
            // For buffers a box counts bytes along x, while the other two axes run from 0 to 1.
            // Three vertices are copied, and the other three stay zero.
            const Box firstTriangle{0, 0, 0, 3 * sizeof(ColorVertex), 1, 1};
            context->copySubresourceRegion(dst.get(), 0, 0, 0, 0, src.get(), 0, &firstTriangle);
        }
        context->draw(6, 0);
        const TextureReadback pixels = read(target.color);
        EXPECT_TRUE(near(pixels.pixel(2, 2), kGreen)); // the first triangle: upper left
        // (13, 13) lies in the second triangle, which only the whole copy brings across. With the
        // partial copy it must keep the black clear, which shows that no bytes beyond the box were
        // moved.
        EXPECT_TRUE(near(pixels.pixel(13, 13), whole ? kGreen : kBlack));
    }
}

// ---- Mips -----------------------------------------------------------------------------------

// Four quadrants of colour: level 1 holds each quadrant's colour, level 2 their mean. On every
// slice of an array view, and after the top level was drawn into in the same frame.
TEST_F(ResourcesTest, GenerateMipsFiltersEachLevelFromTheOneAbove) {
    std::vector<std::uint8_t> top(4 * 4 * 4);
    const std::array<float, 4> quadrant[4] = {kRed, kGreen, kBlue, {1, 1, 1, 1}};
    for (std::uint32_t y = 0; y < 4; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x) {
            // Maps a texel to its 2x2 quadrant: (3, 1) gives (1 / 2) * 2 + 3 / 2 = 0 + 1, the
            // green one. Integer division drops the remainder on each axis.
            const auto b = bytes(quadrant[(y / 2) * 2 + x / 2]);
            std::memcpy(&top[(y * 4 + x) * 4], b.data(), 4);
        }
    }
    for (const std::uint32_t slices : {1u, 2u}) {
        SCOPED_TRACE(slices);
        // A level count of 0 asks for the full chain, 4x4, 2x2 and 1x1, which the check below
        // finds as 3. Generating mips needs both bind flags as well as the misc flag.
        Ref<Texture2D> t = texture({.width = 4,
                                    .height = 4,
                                    .mipLevels = 0,
                                    .arraySize = slices,
                                    .format = Format::R8G8B8A8_UNORM,
                                    .bindFlags = BindFlag::ShaderResource | BindFlag::RenderTarget,
                                    .miscFlags = ResourceMisc::GenerateMips,
                                    .debugName = "mipped"});
        ASSERT_EQ(t->getDesc().mipLevels, 3u);
        // Writes and checks only the last slice. With two slices, a filter that handled slice 0
        // alone would leave zeros here.
        const std::uint32_t last = slices - 1;
        // With three levels per slice, slice 1 starts at subresource 0 + 1 * 3 = 3. The lower
        // levels are left for generateMips to fill.
        context->updateSubresource(t.get(), calcSubresource(0, last, 3), nullptr, top.data(), 16,
                                   0);
        Ref<ShaderResourceView> srv = view(t.get());
        context->generateMips(srv.get());
        TextureReadback level1, level2;
        ASSERT_EQ(
            context->readTexture(t.get(), calcSubresource(1, last, 3), ReadAspect::Color, &level1),
            Result::Ok);
        ASSERT_EQ(
            context->readTexture(t.get(), calcSubresource(2, last, 3), ReadAspect::Color, &level2),
            Result::Ok);
        EXPECT_TRUE(near(level1.pixel(0, 0), kRed));
        EXPECT_TRUE(near(level1.pixel(1, 0), kGreen));
        EXPECT_TRUE(near(level1.pixel(0, 1), kBlue));
        EXPECT_TRUE(near(level1.pixel(1, 1), {1, 1, 1, 1}));
        // In each colour channel two of the four quadrants are 1 and two are 0, so the mean is
        // 0.5. An 8-bit channel cannot hold that exactly, hence the explicit tolerance of 0.03.
        EXPECT_TRUE(near(level2.pixel(0, 0), {0.5f, 0.5f, 0.5f, 1}, 0.03f));
    }
    // Drawn into, then generated, in one frame.
    Ref<Texture2D> t = texture({.width = 4,
                                .height = 4,
                                .mipLevels = 3,
                                .format = Format::R8G8B8A8_UNORM,
                                .bindFlags = BindFlag::ShaderResource | BindFlag::RenderTarget,
                                .miscFlags = ResourceMisc::GenerateMips,
                                .debugName = "drawn, then mipped"});
    // Put together by hand around an existing texture. It has no depth view, so bindAndClear has
    // only colour to deal with.
    RenderTarget target;
    target.color = t;
    target.rtv = targetView(t.get());
    target.width = target.height = 4;
    bindAndClear(target, kClearBlack);
    drawColor(rect(-1, -1, 1, 1, 0.5f, kBlue));
    // Takes the texture off the output first, since generating mips reads its top level and must
    // not meet it while still bound as a render target.
    context->omSetRenderTargets(0, nullptr, nullptr);
    Ref<ShaderResourceView> srv = view(t.get());
    context->generateMips(srv.get());
    TextureReadback smallest;
    ASSERT_EQ(context->readTexture(t.get(), 2, ReadAspect::Color, &smallest), Result::Ok);
    // Level 2 is blue only if the draw finished before the filtering began. Filtering straight
    // after the clear would give black.
    EXPECT_TRUE(near(smallest.pixel(0, 0), kBlue));
}

// ---- Arrays and cubes -----------------------------------------------------------------------

TEST_F(ResourcesTest, ATextureArrayIsSampledSliceBySlice) {
    const std::array<std::uint8_t, 4> colours[3] = {bytes(kRed), bytes(kGreen), bytes(kBlue)};
    // Holds the texels for all three slices until the texture is created, because the
    // SubresourceData entries only point into it. One 2x2 slice takes 4 * 4 = 16 bytes.
    std::array<std::array<std::uint8_t, 16>, 3> texels{};
    SubresourceData data[3];
    for (int s = 0; s < 3; ++s) {
        for (int i = 0; i < 4; ++i) {
            std::memcpy(&texels[s][i * 4], colours[s].data(), 4);
        }
        // One entry per slice, with 2 texels * 4 bytes = 8 bytes to a row.
        data[s] = {texels[s].data(), 8};
    }
    Ref<Texture2D> t = texture({.width = 2,
                                .height = 2,
                                .arraySize = 3,
                                .format = Format::R8G8B8A8_UNORM,
                                .bindFlags = BindFlag::ShaderResource,
                                .debugName = "array"},
                               data);
    Ref<ShaderResourceView> srv = view(t.get());
    // No description was passed, so the view must have become an array view by itself and must
    // span all three slices.
    EXPECT_EQ(srv->dimension(), ViewDimension::Texture2DArray);
    EXPECT_EQ(srv->getDesc().texture2DArray.arraySize, 3u);
    // Six columns for three slices, two columns each. The checks at columns 0, 3 and 5 fall into
    // slices 0, 1 and 2.
    const RenderTarget target = createTarget(6, 2, Format::R8G8B8A8_UNORM, false);
    bindAndClear(target, kClearBlack);
    drawQuad("psArray_ps", srv.get());
    const TextureReadback pixels = read(target.color);
    EXPECT_TRUE(near(pixels.pixel(0, 1), kRed));
    EXPECT_TRUE(near(pixels.pixel(3, 1), kGreen));
    EXPECT_TRUE(near(pixels.pixel(5, 1), kBlue));
}

// Each face drawn through a render-target view of its slice, then the cube sampled along each
// face's axis.
TEST_F(ResourcesTest, ACubeDrawnFaceByFaceIsSampledAlongEachAxis) {
    // In slice order, which Direct3D defines as +X, -X, +Y, -Y, +Z, -Z. Six different colours
    // reveal any two faces that are exchanged.
    const std::array<float, 4> faces[6] = {kRed, kGreen, kBlue, kYellow, kMagenta, kCyan};
    Ref<Texture2D> cube = texture({.width = 4,
                                   .height = 4,
                                   .arraySize = 6,
                                   .format = Format::R8G8B8A8_UNORM,
                                   .bindFlags = BindFlag::ShaderResource | BindFlag::RenderTarget,
                                   .miscFlags = ResourceMisc::TextureCube,
                                   .debugName = "cube"});
    for (std::uint32_t face = 0; face < 6; ++face) {
        // Mip 0, first slice `face`, one slice. The cube is addressed as a plain array here,
        // because a render target view selects faces by slice.
        const RenderTargetViewDesc desc{.viewDimension = ViewDimension::Texture2DArray,
                                        .texture2DArray = {0, face, 1}};
        RenderTarget target;
        target.color = cube;
        target.rtv = targetView(cube.get(), &desc);
        target.width = target.height = 4;
        // No clear is needed, as the quad covers the face completely. Binding the next face also
        // releases the previous one.
        bindTarget(target);
        drawColor(rect(-1, -1, 1, 1, 0.5f, faces[face]));
    }
    Ref<ShaderResourceView> srv = view(cube.get());
    EXPECT_EQ(srv->dimension(), ViewDimension::TextureCube);
    const RenderTarget target = createTarget(12, 2, Format::R8G8B8A8_UNORM, false);
    // Binding this target takes the cube's last face off the output, so the cube can be sampled by
    // the draw that follows.
    bindAndClear(target, kClearBlack);
    drawQuad("psCube_ps", srv.get());
    const TextureReadback pixels = read(target.color);
    for (std::uint32_t face = 0; face < 6; ++face) {
        // Each face takes two of the twelve columns, and the second one is checked: face 0 at
        // column 1, face 5 at column 11.
        EXPECT_TRUE(near(pixels.pixel(face * 2 + 1, 1), faces[face])) << "face " << face;
    }
}

// ---- Multisampling --------------------------------------------------------------------------

// Where the adapter has the count: a diagonal edge drawn into a multisampled target with
// multisampled depth resolves to partly covered pixels along the edge, and the samples are
// read through a Texture2DMS view. Where it lacks it: creation fails and says so.
TEST_F(ResourcesTest, MultisampledTargetsResolveToPartlyCoveredEdgePixels) {
    for (const std::uint32_t count : {2u, 4u, 8u}) {
        SCOPED_TRACE(count);
        std::uint32_t levels = 0;
        // An unsupported count is not an error of the query: it still returns Ok and reports 0
        // quality levels.
        ASSERT_EQ(device->checkMultisampleQualityLevels(Format::R8G8B8A8_UNORM, count, &levels),
                  Result::Ok);
        // Quality 0 is the lowest level and is valid whenever the query reported at least one.
        Texture2DDesc desc{.width = 8,
                           .height = 8,
                           .format = Format::R8G8B8A8_UNORM,
                           .sampleDesc = {count, 0},
                           .bindFlags = BindFlag::RenderTarget | BindFlag::ShaderResource,
                           .debugName = "multisampled"};
        Ref<Texture2D> ms;
        // Without support the creation itself must fail, and the loop moves on to the next count,
        // since the rest of the body needs the texture.
        if (levels == 0) {
            EXPECT_EQ(device->createTexture2D(desc, nullptr, &ms), Result::InvalidArg);
            continue;
        }
        ms = texture(desc);
        RenderTarget target;
        target.color = ms;
        target.rtv = targetView(ms.get());
        // Depth must have the same sample count as colour. The last test of this file shows a draw
        // being refused when the two differ.
        target.depth = texture({.width = 8,
                                .height = 8,
                                .format = Format::D32_FLOAT,
                                .sampleDesc = {count, 0},
                                .bindFlags = BindFlag::DepthStencil,
                                .debugName = "multisampled depth"});
        ASSERT_EQ(device->createDepthStencilView(target.depth.get(), nullptr, &target.dsv),
                  Result::Ok);
        target.width = target.height = 8;
        bindAndClear(target, kClearBlack);
        // Covers the upper-left half, with the slanted edge running from the bottom-left corner to
        // the top-right. Depth 0.5 passes against the cleared depth.
        const std::vector<ColorVertex> triangle = {
            {-1, -1, 0.5f, 0, 1, 0, 1}, {-1, 1, 0.5f, 0, 1, 0, 1}, {1, 1, 0.5f, 0, 1, 0, 1}};
        drawColor(triangle);
        Ref<Texture2D> resolved = texture({.width = 8,
                                           .height = 8,
                                           .format = Format::R8G8B8A8_UNORM,
                                           .bindFlags = BindFlag::ShaderResource,
                                           .debugName = "resolved"});
        // Combines the samples of each pixel into one value in a single-sample texture of the same
        // size and format.
        context->resolveSubresource(resolved.get(), 0, ms.get(), 0, Format::R8G8B8A8_UNORM);
        const TextureReadback pixels = read(resolved);
        EXPECT_TRUE(near(pixels.pixel(6, 6), kBlack));
        EXPECT_TRUE(near(pixels.pixel(1, 1), kGreen));
        int partly = 0; // the edge runs through the pixels (i, 7 - i)
        for (std::uint32_t i = 0; i < 8; ++i) {
            // Over a black clear, green equals the covered share of the samples: 2 of 4 covered
            // gives 0.5. The limits of 0.1 and 0.9 sort out pixels that are wholly inside or
            // outside.
            const float g = pixels.pixel(i, 7 - i)[1];
            partly += g > 0.1f && g < 0.9f;
        }
        EXPECT_GT(partly, 0) << "no pixel on the edge is partly covered";
        // The samples themselves, through a multisampled view.
        const RenderTarget reader = createTarget(8, 8, Format::R8G8B8A8_UNORM, false);
        // Also takes the multisampled texture off the output, which has to happen before its
        // samples can be read through a view.
        bindAndClear(reader, kClearBlack);
        Ref<ShaderResourceView> samples = view(ms.get());
        EXPECT_EQ(samples->dimension(), ViewDimension::Texture2DMS);
        drawQuad("psFirstSample_ps", samples.get());
        // Pixel (1, 1) lies wholly inside the triangle, so its first sample is green at any sample
        // count and wherever the samples are placed.
        EXPECT_TRUE(near(read(reader.color).pixel(1, 1), kGreen));
    }
}

// ---- Refusals -------------------------------------------------------------------------------

TEST_F(ResourcesTest, DescriptionsDirect3DRefusesAreRefusedWhenCreated) {
    const auto cubeFlag = ResourceMisc::TextureCube;
    const auto mipsFlag = ResourceMisc::GenerateMips;
    const BindFlag both = BindFlag::ShaderResource | BindFlag::RenderTarget;
    struct Case {
        const char* name;
        Texture2DDesc desc;
    };
    // Each description breaks one rule and is otherwise valid, so the refusal can be put down to
    // that rule. The rules: at least one slice, cubes with a multiple of 6 slices and square
    // faces, generated mips only on render targets, one level when multisampled, and a supported
    // sample count.
    const Case textures[] = {
        {"array size 0",
         {.width = 4,
          .height = 4,
          .arraySize = 0,
          .format = Format::R8G8B8A8_UNORM,
          .bindFlags = BindFlag::ShaderResource}},
        {"cube of 5 slices",
         {.width = 4,
          .height = 4,
          .arraySize = 5,
          .format = Format::R8G8B8A8_UNORM,
          .bindFlags = BindFlag::ShaderResource,
          .miscFlags = cubeFlag}},
        {"cube of oblong faces",
         {.width = 4,
          .height = 2,
          .arraySize = 6,
          .format = Format::R8G8B8A8_UNORM,
          .bindFlags = BindFlag::ShaderResource,
          .miscFlags = cubeFlag}},
        {"generated mips without a target",
         {.width = 4,
          .height = 4,
          .mipLevels = 0,
          .format = Format::R8G8B8A8_UNORM,
          .bindFlags = BindFlag::ShaderResource,
          .miscFlags = mipsFlag}},
        {"multisampled with mips",
         {.width = 4,
          .height = 4,
          .mipLevels = 2,
          .format = Format::R8G8B8A8_UNORM,
          .sampleDesc = {4, 0},
          .bindFlags = both}},
        {"3 samples",
         {.width = 4,
          .height = 4,
          .format = Format::R8G8B8A8_UNORM,
          .sampleDesc = {3, 0},
          .bindFlags = both}},
        {"64 samples",
         {.width = 4,
          .height = 4,
          .format = Format::R8G8B8A8_UNORM,
          .sampleDesc = {64, 0},
          .bindFlags = both}},
    };
    for (const Case& c : textures) {
        Ref<Texture2D> t;
        EXPECT_EQ(device->createTexture2D(c.desc, nullptr, &t), Result::InvalidArg) << c.name;
        // A refused creation must also leave the output empty, so that a caller cannot go on with
        // a half-made texture.
        EXPECT_FALSE(t) << c.name;
    }
    // Views: a cube view of a plain array, a multisampled view of a single-sample texture,
    // slices past the end.
    Ref<Texture2D> array = texture({.width = 4,
                                    .height = 4,
                                    .arraySize = 6,
                                    .format = Format::R8G8B8A8_UNORM,
                                    .bindFlags = both,
                                    .debugName = "array"});
    // The last entry reads as mip 0, one level, first slice 6, one slice. The texture has slices 0
    // to 5, so 6 is the first one past the end.
    const ShaderResourceViewDesc views[] = {
        {.viewDimension = ViewDimension::TextureCube},
        {.viewDimension = ViewDimension::Texture2DMS},
        {.viewDimension = ViewDimension::Texture2DArray, .texture2DArray = {0, 1, 6, 1}},
    };
    for (const ShaderResourceViewDesc& d : views) {
        Ref<ShaderResourceView> v;
        EXPECT_EQ(device->createShaderResourceView(array.get(), &d, &v), Result::InvalidArg);
    }
}

// Each refused call does nothing and is counted once.
TEST_F(ResourcesTest, CopiesDirect3DRefusesAreCountedAndDoNothing) {
    const std::uint8_t texels[16 * 4] = {};
    const SubresourceData data{texels, 16};
    // This texture and the next three each bring a property that a call below runs into: no writes
    // after creation, no GenerateMips flag, a smaller size, and a depth format.
    Ref<Texture2D> immutable = texture({.width = 4,
                                        .height = 4,
                                        .format = Format::R8G8B8A8_UNORM,
                                        .usage = Usage::Immutable,
                                        .bindFlags = BindFlag::ShaderResource,
                                        .debugName = "immutable"},
                                       &data);
    Ref<Texture2D> plain = texture({.width = 4,
                                    .height = 4,
                                    .format = Format::R8G8B8A8_UNORM,
                                    .bindFlags = BindFlag::ShaderResource | BindFlag::RenderTarget,
                                    .debugName = "plain"});
    Ref<Texture2D> small = texture({.width = 2,
                                    .height = 2,
                                    .format = Format::R8G8B8A8_UNORM,
                                    .bindFlags = BindFlag::ShaderResource,
                                    .debugName = "small"});
    Ref<Texture2D> depth = texture({.width = 4,
                                    .height = 4,
                                    .format = Format::D32_FLOAT,
                                    .bindFlags = BindFlag::DepthStencil,
                                    .debugName = "depth"});
    Ref<ShaderResourceView> plainView = view(plain.get());
    // Right is 6 in a texture 4 texels wide, while top and bottom stay inside, so the box is at
    // fault on one axis only.
    const Box outside{2, 2, 0, 6, 3, 1};
    // In order: update of an immutable texture, of a depth texture, with a box past the edge, with
    // a pitch of 8 where a row needs 16; copy between different sizes, into an immutable texture,
    // of a subresource onto itself, of 4x4 texels into 2x2 at (1, 1); a resolve whose source has
    // one sample; mips for a texture made without the flag.
    const std::function<void()> calls[] = {
        [&] { context->updateSubresource(immutable.get(), 0, nullptr, texels, 16, 0); },
        [&] { context->updateSubresource(depth.get(), 0, nullptr, texels, 16, 0); },
        [&] { context->updateSubresource(plain.get(), 0, &outside, texels, 16, 0); },
        [&] { context->updateSubresource(plain.get(), 0, nullptr, texels, 8, 0); },
        [&] { context->copyResource(plain.get(), small.get()); },
        [&] { context->copyResource(immutable.get(), plain.get()); },
        [&] { context->copySubresourceRegion(plain.get(), 0, 0, 0, 0, plain.get(), 0, nullptr); },
        [&] { context->copySubresourceRegion(small.get(), 0, 1, 1, 0, plain.get(), 0, nullptr); },
        [&] { context->resolveSubresource(small.get(), 0, plain.get(), 0, Format::Unknown); },
        [&] { context->generateMips(plainView.get()); },
    };
    for (const auto& call : calls) {
        call();
        // Adds one expected error per call, so the list has to grow along with the table of calls.
        expectedErrors.push_back(ErrorCode::CopyRefused);
    }
    // The total equals the number of calls, so a refusal that was missed or counted twice changes
    // the sum.
    EXPECT_EQ(context->errorCount(ErrorCode::CopyRefused), std::size(calls));
}

// A view of another dimension than the program declares reads zeros, and says so; targets of
// different sample counts refuse the draw.
TEST_F(ResourcesTest, MismatchedViewsAndSampleCountsAreRefusedAtTheDraw) {
    const RenderTarget target = createTarget(6, 2, Format::R8G8B8A8_UNORM, false);
    bindAndClear(target, kClearBlack);
    drawQuad("psCube_ps", solidTexture(255, 0, 0).get()); // a Texture2D view for a cube
    // Alpha is 0 here, while the clear left it at 1. The draw therefore did run and wrote the
    // zeros it read, and was not simply skipped.
    EXPECT_TRUE(near(read(target.color).pixel(1, 1), kNone));
    expectedErrors.push_back(ErrorCode::ViewDimensionMismatch);

    std::uint32_t levels = 0;
    ASSERT_EQ(device->checkMultisampleQualityLevels(Format::D32_FLOAT, 4, &levels), Result::Ok);
    // Without 4-sample depth the mixed target cannot be built, so the test ends here, with the
    // view mismatch already checked.
    if (levels == 0) {
        return;
    }
    // Begins as an ordinary single-sample target. Its depth texture and depth view are then
    // exchanged for 4-sample ones, so only the sample counts disagree and the sizes still match.
    RenderTarget mixed = createTarget(6, 2, Format::R8G8B8A8_UNORM, false);
    mixed.depth = texture({.width = 6,
                           .height = 2,
                           .format = Format::D32_FLOAT,
                           .sampleDesc = {4, 0},
                           .bindFlags = BindFlag::DepthStencil,
                           .debugName = "4x depth"});
    ASSERT_EQ(device->createDepthStencilView(mixed.depth.get(), nullptr, &mixed.dsv), Result::Ok);
    bindAndClear(mixed, kClearBlack);
    drawColor(rect(-1, -1, 1, 1, 0.5f, kGreen));
    // The draw is dropped as a whole and does not reach the draw counter, unlike the mismatched
    // view above, where the draw still ran.
    EXPECT_EQ(context->frameCounters().draws, 0u);
    expectedErrors.push_back(ErrorCode::TargetSampleCountsDiffer);
}

} // namespace
} // namespace gpu::testing
