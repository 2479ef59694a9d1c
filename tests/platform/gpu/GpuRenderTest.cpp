// Rendering cases on the real device, each read back by pixels: a table of scenes drawn into
// a 64x64 target, each with the pixels it must produce.

#include <functional>

#include "support/GpuLayerTest.h"

namespace gpu::testing {
namespace {

// Width and height of the target each case draws into, so pixel coordinates in the table run from
// 0 to 63. The orthographic case also uses it as the size of the view, which makes one unit there
// equal one pixel.
constexpr std::uint32_t kSize = 64;
// Goes into PixelCheck::x, and y is then ignored. The value lies far outside 0 to 63, so it cannot
// be confused with a real column.
constexpr std::uint32_t kEvery = 0xffffffffu; // check every pixel

// Pixel coordinates count from the top-left corner with y down, the reverse of clip space, where y
// points up. Row 2 of 64 therefore lies near clip y = +0.92.
struct PixelCheck {
    std::uint32_t x, y;
    std::array<float, 4> rgba;
};

// Declared ahead because the two types need each other: RenderCase::draw takes a RenderTest&,
// while RenderTest derives from an interface templated on RenderCase.
class RenderTest;
struct RenderCase {
    const char* name;
    Format format;
    // Called by ProducesItsPixels with the target already bound but not cleared, so a case must
    // clear it, either directly or through texturedQuad. A case that binds another target must
    // bind this one again before its final draw.
    std::function<void(RenderTest&, RenderTarget&)> draw;
    std::vector<PixelCheck> expect;
};

class RenderTest : public GpuTest, public ::testing::WithParamInterface<RenderCase> {
  public:
    // Depth goes to 1.0, the far end of the range, so the first draw at any smaller depth passes a
    // less-than test. A target without a depth view gets only its colour cleared.
    void clear(RenderTarget& t, std::array<float, 4> c) {
        context->clearRenderTargetView(t.rtv.get(), c.data());
        if (t.dsv) {
            context->clearDepthStencilView(t.dsv.get(), ClearFlag::Depth | ClearFlag::Stencil, 1.0f,
                                           0);
        }
    }
    // Uses EXPECT and not ASSERT because a failing ASSERT returns without a value, which a
    // function with a result does not allow. A failed creation is recorded and the test carries on
    // with whatever the Ref then holds.
    Ref<RasterizerState> rasterizer(const RasterizerDesc& d) {
        Ref<RasterizerState> out;
        EXPECT_EQ(device->createRasterizerState(d, &out), Result::Ok);
        return out;
    }
};

using Matrix = std::array<float, 16>;

// Row-vector matrix (Direct3D convention), transposed for the constant buffer.
Matrix transposed(const Matrix& m) {
    // Moves row r, column c to row c, column r. The x translation, for example, sits at index 12
    // (row 3, column 0) and ends up at index 3.
    Matrix t{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            t[c * 4 + r] = m[r * 4 + c];
        }
    }
    return t;
}

// Left-handed orthographic projection of a view w x h centred on the origin, near 0.1, far 200.
Matrix ortho(float w, float h) {
    const float n = 0.1f, f = 200.0f;
    // With w = 64, x = 32 maps to 32 * 2 / 64 = 1, the right edge. Depth maps z = 0.1 to 0 and z =
    // 200 to 1; the -n / (f - n) term sits in the last row because vectors multiply from the left.
    return {2 / w, 0, 0, 0, 0, 2 / h, 0, 0, 0, 0, 1 / (f - n), 0, 0, 0, -n / (f - n), 1};
}

// Scales first and then moves, since the offset stands in the last row. Depth passes through
// unchanged: a vertex at z = 0.5 stays at 0.5.
Matrix scaleTranslate(float s, float x, float y) {
    return {s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1, 0, x, y, 0, 1};
}

// Clears `target` and then covers it with `view`. The clear names the target's own view, but the
// draw goes to whatever is bound, so the caller must have bound `target` beforehand.
void texturedQuad(RenderTest& t, RenderTarget& target, ShaderResourceView* view,
                  SamplerState* sampler) {
    t.clear(target, {0, 0, 0, 1});
    Ref<VertexShader> vs = t.vertexProgram("textured_vs");
    Ref<PixelShader> ps = t.pixelProgram("textured_ps");
    // The appended element starts directly after the three position floats, at byte 12. The layout
    // has to agree with the member order of UvVertex, or the texture coordinates are read from the
    // wrong bytes.
    Ref<InputLayout> layout =
        t.layoutFor("textured_vs", {{.semanticName = "POSITION", .format = Format::R32G32B32_FLOAT},
                                    {.semanticName = "TEXCOORD",
                                     .format = Format::R32G32_FLOAT,
                                     .alignedByteOffset = kAppendAlignedElement}});
    // Texture coordinate (0, 0) is the top-left corner.
    const std::vector<UvVertex> quad = {{-1, -1, 0, 0, 1}, {-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0},
                                        {-1, -1, 0, 0, 1}, {1, 1, 0, 1, 0},  {1, -1, 0, 1, 1}};
    Ref<Buffer> vb = t.vertexBuffer(quad);
    t.context->iaSetInputLayout(layout.get());
    t.setVertices<UvVertex>(vb);
    t.context->iaSetPrimitiveTopology(Topology::TriangleList);
    t.context->vsSetShader(vs.get());
    t.context->psSetShader(ps.get());
    t.context->psSetShaderResources(0, 1, &view);
    t.context->psSetSamplers(0, 1, &sampler);
    // Six vertices make two triangles that share the diagonal. Both run clockwise with y up, the
    // front-facing order by Direct3D's default, so back-face culling does not remove them.
    t.context->draw(6, 0);
}

// Point filtering takes the nearest texel without mixing neighbours, so a 2x2 texture stretched
// over the target gives four flat areas that can be compared with exact colours.
Ref<SamplerState> pointSampler(RenderTest& t) {
    Ref<SamplerState> s;
    EXPECT_EQ(t.device->createSamplerState({.filter = Filter::MinMagMipPoint}, &s), Result::Ok);
    return s;
}

const std::array<float, 4> kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1}, kBlue{0, 0, 1, 1},
    kBlack{0, 0, 0, 1}, kYellow{1, 1, 0, 1};

// One row per scene. To add one, give it a unique name, a target format, a draw function that
// leaves its result in the target passed to it, and at least one pixel that would differ if the
// feature under test failed.
const RenderCase kCases[] = {
    {"ClearColour",
     Format::R8G8B8A8_UNORM,
     [](RenderTest& t, RenderTarget& target) {
         // Three of these values have no exact 8-bit form: 0.25 * 255 is 63.75, which is stored as
         // 64 and reads back as about 0.251. The comparison therefore needs a tolerance.
         t.clear(target, {0.25f, 0.5f, 0.75f, 1.0f});
     },
     {{kEvery, 0, {0.25f, 0.5f, 0.75f, 1.0f}}}},

    {"TopRowIsTop",
     Format::R8G8B8A8_UNORM,
     [](RenderTest& t, RenderTarget& target) {
         // The two checked rows, 2 and 61, lie equally far from the top and bottom edges, so an
         // image flipped vertically would swap their colours and fail both checks.
         t.clear(target, kBlue);
         t.drawColor(RenderTest::rect(-1, 0, 1, 1, 0.5f, kRed)); // y > 0 is the upper half
     },
     {{32, 2, kRed}, {32, 61, kBlue}}},

    {"CounterClockwiseFrontFacesWithBackCulling",
     Format::R8G8B8A8_UNORM,
     [](RenderTest& t, RenderTarget& target) {
         t.clear(target, kBlack);
         // Turns Direct3D's default round, in which clockwise triangles face front. Both checked
         // pixels lie inside their triangles, so if the facing rule were read the other way, (4,
         // 40) would stay black and (60, 40) would turn red.
         Ref<RasterizerState> rs =
             t.rasterizer({.cullMode = CullMode::Back, .frontCounterClockwise = true});
         t.context->rsSetState(rs.get());
         // Left: counter-clockwise with y up (front, kept). Right: clockwise (back, culled).
         t.drawColor({{-1, -1, 0.5f, 0, 1, 0, 1},
                      {-0.1f, -1, 0.5f, 0, 1, 0, 1},
                      {-1, 1, 0.5f, 0, 1, 0, 1},
                      {0.1f, -1, 0.5f, 1, 0, 0, 1},
                      {1, 1, 0.5f, 1, 0, 0, 1},
                      {1, -1, 0.5f, 1, 0, 0, 1}});
     },
     {{4, 40, kGreen}, {60, 40, kBlack}}},

    {"DepthLessThan",
     Format::R8G8B8A8_UNORM,
     [](RenderTest& t, RenderTarget& target) {
         t.clear(target, kBlack);
         // Passes against the cleared depth of 1.0 and leaves 0.5 everywhere, the value the next
         // three draws are tested against.
         t.drawColor(RenderTest::rect(-1, -1, 1, 1, 0.5f, kGreen));
         t.drawColor(RenderTest::rect(-1, -1, 1, 1, 0.7f, kRed)); // behind: hidden
         // Covers only the left half, where (10, 32) is checked. A less-or-equal comparison would
         // let this draw through and turn that pixel red.
         t.drawColor(RenderTest::rect(-1, -1, 0, 1, 0.5f, kRed)); // equal: hidden
         t.drawColor(RenderTest::rect(0, -1, 1, 1, 0.3f, kBlue)); // in front: shown
     },
     {{10, 32, kGreen}, {54, 32, kBlue}}},

    {"BlendOneInverseSourceAlpha",
     Format::R8G8B8A8_UNORM,
     [](RenderTest& t, RenderTarget& target) {
         t.clear(target, kBlue);
         BlendDesc desc;
         // Colour is source + destination * (1 - source alpha). Red gives 0.5 + 0 * 0.5 = 0.5 and
         // blue gives 0 + 1 * 0.5 = 0.5. Alpha has factors of its own, One and Zero, so it is
         // simply the source's 0.5.
         desc.renderTarget[0] = {.blendEnable = true,
                                 .srcBlend = Blend::One,
                                 .destBlend = Blend::InvSrcAlpha,
                                 .srcBlendAlpha = Blend::One,
                                 .destBlendAlpha = Blend::Zero};
         Ref<BlendState> blend;
         // A failing ASSERT inside a case returns from the lambda only. The test body goes on to
         // read the target back and check its pixels.
         ASSERT_EQ(t.device->createBlendState(desc, &blend), Result::Ok);
         const float factor[4] = {0, 0, 0, 0};
         // The blend factor has no effect here, because neither factor in the description refers
         // to it. The mask of all ones lets every sample be written.
         t.context->omSetBlendState(blend.get(), factor, 0xffffffff);
         t.drawColor(RenderTest::rect(-1, -1, 1, 1, 0.5f, {0.5f, 0, 0, 0.5f}));
     },
     {{kEvery, 0, {0.5f, 0, 0.5f, 0.5f}}}},

    {"FloatTargetRenderedThenSampled",
     Format::R32G32B32A32_FLOAT,
     [](RenderTest& t, RenderTarget& target) {
         RenderTarget scene = t.createTarget(kSize, kSize, Format::R32G32B32A32_FLOAT, false);
         t.bindTarget(scene);
         const float clear[4] = {0, 0, 0, 0};
         t.context->clearRenderTargetView(scene.rtv.get(), clear);
         // 2.0 and -1.0 lie outside the 0 to 1 range on purpose: clamping in the target, in the
         // sampling or in the final write would turn them into 1 and 0. This is why the case's own
         // target is a float format as well.
         t.drawColor(RenderTest::rect(-1, -1, 1, 1, 0.5f, {0.25f, 2.0f, -1.0f, 1.0f}));
         // Takes `scene` off the output before it is sampled, because Direct3D does not let one
         // texture be bound as render target and shader input at the same time.
         t.bindTarget(target);
         Ref<SamplerState> s = pointSampler(t);
         texturedQuad(t, target, scene.srv.get(), s.get());
     },
     {{kEvery, 0, {0.25f, 2.0f, -1.0f, 1.0f}}}},

    {"OrthographicQuadCoversEveryPixel",
     Format::R8G8B8A8_UNORM,
     [](RenderTest& t, RenderTarget& target) {
         t.clear(target, kBlack);
         auto c = t.constantsProgram();
         t.write(c.transform, transposed(ortho(kSize, kSize)));
         t.write(c.paint, kGreen);
         // Half the view, so the corners at +-32 units land exactly on clip +-1 and no border
         // pixel is left out. The quad's z of 1 lies between near and far and maps to 0.9 / 199.9,
         // about 0.0045.
         const float h = kSize / 2.0f;
         const std::vector<std::array<float, 3>> quad = {{-h, -h, 1}, {-h, h, 1}, {h, h, 1},
                                                         {-h, -h, 1}, {h, h, 1},  {h, -h, 1}};
         Ref<Buffer> vb = t.vertexBuffer(quad);
         t.setVertices<std::array<float, 3>>(vb);
         t.context->draw(6, 0);
     },
     {{kEvery, 0, kGreen}}},

    {"VertexAndPixelConstantBuffersAtB0",
     Format::R8G8B8A8_UNORM,
     [](RenderTest& t, RenderTarget& target) {
         t.clear(target, kBlack);
         auto c = t.constantsProgram();
         // Halving the quad leaves it between clip -0.5 and 0.5, which is pixels 16 to 47. The
         // centre is then painted while both checked corners stay black, which shows that the
         // vertex stage read the matrix and the pixel stage read the colour.
         t.write(c.transform, transposed(scaleTranslate(0.5f, 0, 0)));
         t.write(c.paint, kYellow);
         const std::vector<std::array<float, 3>> quad = {{-1, -1, 0.5f}, {-1, 1, 0.5f},
                                                         {1, 1, 0.5f},   {-1, -1, 0.5f},
                                                         {1, 1, 0.5f},   {1, -1, 0.5f}};
         Ref<Buffer> vb = t.vertexBuffer(quad);
         t.setVertices<std::array<float, 3>>(vb);
         t.context->draw(6, 0);
     },
     {{32, 32, kYellow}, {2, 2, kBlack}, {61, 61, kBlack}}},

    {"TwoWriteDiscardContentsInOneFrame",
     Format::R8G8B8A8_UNORM,
     [](RenderTest& t, RenderTarget& target) {
         t.clear(target, kBlack);
         auto c = t.constantsProgram();
         // Spans x from -1 to 0, the left half. Both draws use these same vertices, so only the
         // constants written between them decide position and colour.
         const std::vector<std::array<float, 3>> quad = {{-1, -1, 0.5f}, {-1, 1, 0.5f},
                                                         {0, 1, 0.5f},   {-1, -1, 0.5f},
                                                         {0, 1, 0.5f},   {0, -1, 0.5f}};
         Ref<Buffer> vb = t.vertexBuffer(quad);
         t.setVertices<std::array<float, 3>>(vb);
         t.write(c.transform, transposed(scaleTranslate(1, 0, 0)));
         t.write(c.paint, kRed);
         t.context->draw(6, 0); // left half, red
         // Written while the first draw may still be waiting to run. That draw must keep the old
         // contents: if it saw these, both draws would land on the right half and (10, 32) would
         // stay black.
         t.write(c.transform, transposed(scaleTranslate(1, 1, 0)));
         t.write(c.paint, kGreen);
         t.context->draw(6, 0); // right half, green; the first draw keeps red
     },
     {{10, 32, kRed}, {54, 32, kGreen}}},

    {"Rgba8TextureSampled",
     Format::R8G8B8A8_UNORM,
     [](RenderTest& t, RenderTarget& target) {
         const std::uint8_t texels[] = {255, 0, 0,   255, 0,   255, 0, 255,  // top: red, green
                                        0,   0, 255, 255, 255, 255, 0, 255}; // blue, yellow
         Ref<Texture2D> texture;
         // The pitch is the byte length of one row: 2 texels * 4 bytes = 8.
         const SubresourceData data{texels, 8};
         // An immutable texture cannot be written later, so its texels have to be handed over at
         // creation.
         ASSERT_EQ(t.device->createTexture2D({.width = 2,
                                              .height = 2,
                                              .format = Format::R8G8B8A8_UNORM,
                                              .usage = Usage::Immutable,
                                              .bindFlags = BindFlag::ShaderResource},
                                             &data, &texture),
                   Result::Ok);
         Ref<ShaderResourceView> view;
         ASSERT_EQ(t.device->createShaderResourceView(texture.get(), nullptr, &view), Result::Ok);
         Ref<SamplerState> s = pointSampler(t);
         // Each texel is stretched over 32x32 pixels, and the four checks lie well inside those
         // areas. Colours in the wrong corners would mean a flipped row order or a wrong pitch.
         texturedQuad(t, target, view.get(), s.get());
     },
     {{8, 8, kRed}, {56, 8, kGreen}, {8, 56, kBlue}, {56, 56, kYellow}}},

    {"Bgra8MipLevelsKeepTheirOwnData",
     Format::R8G8B8A8_UNORM,
     [](RenderTest& t, RenderTarget& target) {
         // Level 0 (2x2) red, level 1 (1x1) green, in blue-green-red-alpha byte order.
         const std::uint8_t level0[] = {0, 0, 255, 255, 0, 0, 255, 255,
                                        0, 0, 255, 255, 0, 0, 255, 255};
         const std::uint8_t level1[] = {0, 255, 0, 255};
         // One entry per mip level, largest first, each with its own pitch: 2 * 4 = 8 bytes for
         // level 0 and 1 * 4 = 4 for level 1.
         const SubresourceData data[] = {{level0, 8}, {level1, 4}};
         Ref<Texture2D> texture;
         ASSERT_EQ(t.device->createTexture2D({.width = 2,
                                              .height = 2,
                                              .mipLevels = 2,
                                              .format = Format::B8G8R8A8_UNORM,
                                              .usage = Usage::Immutable,
                                              .bindFlags = BindFlag::ShaderResource},
                                             data, &texture),
                   Result::Ok);
         Ref<ShaderResourceView> view;
         ASSERT_EQ(t.device->createShaderResourceView(texture.get(), nullptr, &view), Result::Ok);
         // The level-of-detail range picks level 1 although the quad magnifies.
         Ref<SamplerState> s;
         // Two texels over 64 pixels give a computed level of log2(2 / 64) = -5, which minLod
         // raises to 1. Red in the result would mean the limit was ignored or level 1 received the
         // data of level 0.
         ASSERT_EQ(
             t.device->createSamplerState({.filter = Filter::MinMagMipPoint, .minLod = 1}, &s),
             Result::Ok);
         texturedQuad(t, target, view.get(), s.get());
     },
     {{kEvery, 0, kGreen}}},

    {"Bc1TextureSampled",
     Format::R8G8B8A8_UNORM,
     [](RenderTest& t, RenderTarget& target) {
         // One 4x4 block: colour 0 red (565), colour 1 blue; rows 0-1 index 0, rows 2-3 index 1.
         const std::uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x55, 0x55};
         Ref<Texture2D> texture;
         // For block-compressed formats the pitch counts a row of blocks, not of texels. One BC1
         // block takes 8 bytes and spans the whole width of 4 texels.
         const SubresourceData data{block, 8};
         ASSERT_EQ(t.device->createTexture2D({.width = 4,
                                              .height = 4,
                                              .format = Format::BC1_UNORM,
                                              .usage = Usage::Immutable,
                                              .bindFlags = BindFlag::ShaderResource},
                                             &data, &texture),
                   Result::Ok);
         Ref<ShaderResourceView> view;
         ASSERT_EQ(t.device->createShaderResourceView(texture.get(), nullptr, &view), Result::Ok);
         Ref<SamplerState> s = pointSampler(t);
         // Four texel rows over 64 pixels make 16 pixels each, so y = 8 falls in row 0 and y = 56
         // in row 3, one in each half of the block.
         texturedQuad(t, target, view.get(), s.get());
     },
     {{32, 8, kRed}, {32, 56, kBlue}}},

    {"TessellatedPatchDisplacedByDomainProgram",
     Format::R8G8B8A8_UNORM,
     [](RenderTest& t, RenderTarget& target) {
         t.clear(target, kBlack);
         Ref<VertexShader> vs = t.vertexProgram("tess_vs");
         Ref<HullShader> hs = t.program<HullShader>("tess_hs");
         Ref<DomainShader> ds = t.program<DomainShader>("tess_ds");
         Ref<PixelShader> ps = t.pixelProgram("tess_ps");
         Ref<InputLayout> layout = t.layoutFor(
             "tess_vs", {{.semanticName = "POSITION", .format = Format::R32G32B32_FLOAT}});
         // The patch corners run counter-clockwise, and the hull program also has a say in the
         // winding of the triangles produced. Without culling the result depends only on where the
         // patch lands.
         Ref<RasterizerState> rs = t.rasterizer({.cullMode = CullMode::None});
         t.context->rsSetState(rs.get());
         // A patch on the left half; the domain program shifts it right by one unit.
         const std::vector<std::array<float, 3>> patch = {
             {-1, -1, 0.5f}, {0, -1, 0.5f}, {-1, 1, 0.5f}};
         Ref<Buffer> vb = t.vertexBuffer(patch);
         // Sixteen bytes is one four-component register, the unit in which constant buffer sizes
         // are counted.
         Ref<Buffer> shift = t.dynamicConstants(16);
         t.write(shift, std::array<float, 4>{1, 0, 0, 0});
         Buffer* s = shift.get();
         t.context->iaSetInputLayout(layout.get());
         t.setVertices<std::array<float, 3>>(vb);
         // Once a hull program is bound, Direct3D accepts only patch topologies, and a plain
         // triangle list would not be valid here. The three vertices of the draw below form one
         // patch.
         t.context->iaSetPrimitiveTopology(Topology::PatchList3);
         t.context->vsSetShader(vs.get());
         t.context->hsSetShader(hs.get());
         t.context->dsSetShader(ds.get());
         // The shift is bound to the domain stage alone. Of the two checked pixels, (10, 50) lies
         // inside the unshifted patch and (34, 50) inside the shifted one, so a missing shift
         // would fail both.
         t.context->dsSetConstantBuffers(0, 1, &s);
         t.context->psSetShader(ps.get());
         t.context->draw(3, 0);
     },
     {{34, 50, kYellow}, {10, 50, kBlack}}},
};

// Runs one table row: make the target in the case's format, bind it, let the case draw, then read
// the whole image back once and compare every listed pixel with that copy.
TEST_P(RenderTest, ProducesItsPixels) {
    const RenderCase& c = GetParam();
    RenderTarget target = createTarget(kSize, kSize, c.format, true);
    bindTarget(target);
    c.draw(*this, target);
    const TextureReadback pixels = read(target.color);
    for (const PixelCheck& check : c.expect) {
        if (check.x == kEvery) {
            for (std::uint32_t y = 0; y < kSize; ++y) {
                for (std::uint32_t x = 0; x < kSize; ++x) {
                    // ASSERT stops at the first wrong pixel, where EXPECT could print up to 64 *
                    // 64 = 4096 failures for one mistake. The single-pixel checks below use EXPECT
                    // so that all of them are reported.
                    ASSERT_TRUE(near(pixels.pixel(x, y), check.rgba)) << "at " << x << ", " << y;
                }
            }
        } else {
            EXPECT_TRUE(near(pixels.pixel(check.x, check.y), check.rgba))
                << "at " << check.x << ", " << check.y;
        }
    }
}

// The table's names become part of the test names, so they must be unique and consist of letters
// and digits, as GoogleTest requires of parameter names.
INSTANTIATE_TEST_SUITE_P(Cases, RenderTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RenderCase>& info) {
                             return std::string(info.param.name);
                         });

// Stencil: the depth-on state of the framework's render device increments stencil where the
// depth test fails on front faces.
TEST_F(GpuTest, StencilIncrementsOnDepthFail) {
    RenderTarget target = createTarget(kSize, kSize);
    bindTarget(target);
    const float black[4] = {0, 0, 0, 1};
    context->clearRenderTargetView(target.rtv.get(), black);
    context->clearDepthStencilView(target.dsv.get(), ClearFlag::Depth | ClearFlag::Stencil, 1.0f,
                                   0);
    Ref<DepthStencilState> state;
    // The two faces get opposite operations, so a mix-up of front and back would count down and
    // not up. Draws that pass the depth test leave the stencil alone, which the right half's 0
    // confirms.
    ASSERT_EQ(device->createDepthStencilState({.stencilEnable = true,
                                               .frontFace = {.stencilDepthFailOp = StencilOp::Incr},
                                               .backFace = {.stencilDepthFailOp = StencilOp::Decr}},
                                              &state),
              Result::Ok);
    // Incr adds to the stored value, so the reference of 1 passed here does not affect the counts.
    context->omSetDepthStencilState(state.get(), 1);
    drawColor(rect(-1, -1, 1, 1, 0.5f, {0, 1, 0, 1})); // passes, writes depth 0.5
    drawColor(rect(-1, -1, 0, 1, 0.7f, {1, 0, 0, 1})); // left half fails depth: +1
    drawColor(rect(-1, -1, 0, 0, 0.9f, {1, 0, 0, 1})); // lower-left quarter fails again: +1
    const TextureReadback stencil = read(target.depth, ReadAspect::Stencil);
    EXPECT_EQ(stencil.stencil(10, 10), 1); // upper left
    EXPECT_EQ(stencil.stencil(10, 54), 2); // lower left
    EXPECT_EQ(stencil.stencil(54, 32), 0); // right
    // The spot where both red draws failed is still green: a fragment that fails the depth test
    // changes the stencil but writes no colour.
    EXPECT_TRUE(near(read(target.color).pixel(10, 54), {0, 1, 0, 1}));
}

} // namespace
} // namespace gpu::testing
