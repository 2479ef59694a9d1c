// Models loaded onto a real device and drawn off-screen with the framework's solid state (front
// faces counter-clockwise, back faces culled), reading the pixels back: the box of each sample
// file shows its near face, not its far one, at the texture coordinates the file gives that
// face. Also what Model hands out: parts, counts, textures and the white stand-in.
#include "framework/Model.h"
#include "framework/RenderTarget.h"
#include "framework/TextureLibrary.h"

#include "support/GpuTest.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The render target is square with this many pixels a side, and the test reads the pixel at kSize
// / 2, so the size must stay even for that pixel to touch the exact centre.
constexpr std::int32_t kSize = 64;
const fs::path kModels = fs::path(ISLES_SOURCE_DIR) / "tests" / "models";

// Values other than 0 and 1 read z, so callers keep axis within 0..2.
float axisOf(math::Float3 v, int axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// The texture coordinates the model gives the point `at` in model space, from the triangle
// of a face lying in the plane through `at` across `axis` that contains it.
std::optional<math::Float2> texCoordAt(const model::ModelData& data, math::Float3 at, int axis) {
    // The modulo wraps round: axis 1 gives ax 2 and ay 0. Whichever axis is dropped, the other two
    // remain as a 2D projection of the plane.
    const int ax = (axis + 1) % 3, ay = (axis + 2) % 3; // the plane's own two axes
    for (const model::Draw& draw : data.draws) {
        const model::Mesh& mesh = data.meshes[draw.mesh];
        // Indices are taken three at a time as a triangle list, so their number must be a multiple
        // of three.
        for (std::size_t i = 0; i < mesh.indices.size(); i += 3) {
            float x[3], y[3];
            math::Float2 t[3];
            bool inPlane = true;
            for (int k = 0; k < 3; ++k) {
                const model::Vertex& v = mesh.vertices[mesh.indices[i + k]];
                // Vertices are placed by the draw's own world matrix, because the box's faces lie
                // at -0.5 and 0.5 only after that transform.
                const math::Float3 p = math::transformPoint(v.position, draw.world);
                x[k] = axisOf(p, ax);
                y[k] = axisOf(p, ay);
                t[k] = v.texCoord;
                // One vertex off the plane rules the triangle out. This keeps the opposite face,
                // and side faces that merely touch the plane with an edge, from answering for the
                // point.
                inPlane = inPlane && std::fabs(axisOf(p, axis) - axisOf(at, axis)) < 1e-4f;
            }
            const float px = axisOf(at, ax), py = axisOf(at, ay);
            // Twice the signed area. Its sign cancels in the divisions below, so either winding
            // works; zero means a degenerate triangle and would divide by zero.
            const float area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
            if (!inPlane || area == 0.0f) {
                continue;
            }
            // Weights of the second and third corners. For corners (-0.5, -0.5), (0.5, -0.5),
            // (0.5, 0.5) and the point (0.1, 0.1), the area is 1, b1 is 0 and b2 is 0.6, leaving
            // b0 at 0.4.
            const float b1 = ((px - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (py - y[0])) / area;
            const float b2 = ((x[1] - x[0]) * (py - y[0]) - (px - x[0]) * (y[1] - y[0])) / area;
            // The point may sit exactly on the diagonal shared by a face's two triangles, as in
            // the example above. The small slack stops rounding from making both of them reject
            // it; the first match wins.
            if (b1 >= -1e-4f && b2 >= -1e-4f && b1 + b2 <= 1.0f + 1e-4f) {
                const float b0 = 1.0f - b1 - b2;
                return math::Float2{b0 * t[0].x + b1 * t[1].x + b2 * t[2].x,
                                    b0 * t[0].y + b1 * t[1].y + b2 * t[2].y};
            }
        }
    }
    return std::nullopt;
}

// Each parameter is a model path below kModels. SetUp builds the pipeline state once per test, and
// draw() reuses it for every view, leaving its result in pixels.
class ModelRenderTest : public testsupport::GpuTest,
                        public testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        // The base fixture goes first, as everything after it uses its device and context.
        GpuTest::SetUp();
        target = RenderTarget::create(device.get(), kSize, kSize, 0.1f, 200.0f);
        ASSERT_NE(target, nullptr);
        textures = std::make_unique<TextureLibrary>(device.get(), context.get());
        const std::vector<std::uint8_t> vs = testsupport::readBinary("meshtest_vs.cso");
        const std::vector<std::uint8_t> ps = testsupport::readBinary("meshtest_ps.cso");
        ASSERT_EQ(device->createVertexShader(vs.data(), vs.size(), &vertexShader), gpu::Result::Ok);
        ASSERT_EQ(device->createPixelShader(ps.data(), ps.size(), &pixelShader), gpu::Result::Ok);
        // The offsets follow from the sizes before them: three floats of position end at byte 12,
        // two of texture coordinate at byte 20.
        const gpu::InputElementDesc layout[] = {
            {.semanticName = "POSITION", .format = gpu::Format::R32G32B32_FLOAT},
            {.semanticName = "TEXCOORD",
             .format = gpu::Format::R32G32_FLOAT,
             .alignedByteOffset = 12},
            {.semanticName = "NORMAL",
             .format = gpu::Format::R32G32B32_FLOAT,
             .alignedByteOffset = 20},
        };
        ASSERT_EQ(device->createInputLayout(layout, 3, vs.data(), vs.size(), &inputLayout),
                  gpu::Result::Ok);
        // Dynamic and writable by the CPU, since draw() maps it afresh for every part.
        ASSERT_EQ(device->createBuffer({.byteWidth = 3 * sizeof(math::Matrix),
                                        .usage = gpu::Usage::Dynamic,
                                        .bindFlags = gpu::BindFlag::ConstantBuffer,
                                        .cpuAccessFlags = gpu::CpuAccess::Write},
                                       nullptr, &matrixBuffer),
                  gpu::Result::Ok);
        // Culling is what the test leans on: with the winding or this flag reversed, the near face
        // would vanish and the far one would show through.
        ASSERT_EQ(device->createRasterizerState(
                      {.cullMode = gpu::CullMode::Back, .frontCounterClockwise = true}, &solid),
                  gpu::Result::Ok);
    }
    void TearDown() override {
        target.reset();
        GpuTest::TearDown();
    }

    // Draws every part of the model into the cleared target and reads it back.
    void draw(const Model& model, const math::Matrix& view) {
        target->bindAsTarget(context.get());
        // Blue is cleared to 0, which lets the test tell a drawn centre pixel, where it expects
        // blue 1, from an empty one.
        target->clearTarget(context.get(), 0.0f, 0.0f, 0.0f, 0.0f);
        context->iaSetInputLayout(inputLayout.get());
        context->vsSetShader(vertexShader.get());
        context->psSetShader(pixelShader.get());
        context->rsSetState(solid.get());
        for (const Model::Part& part : model.parts()) {
            gpu::MappedSubresource mapped;
            // Discarding hands out new contents for each part, so draws already issued keep the
            // matrices they were given.
            ASSERT_EQ(context->map(matrixBuffer.get(), 0, gpu::Map::WriteDiscard, 0, &mapped),
                      gpu::Result::Ok);
            // World, view and projection are each transposed and stored in this order, filling
            // exactly the three matrices the buffer was sized for.
            const math::Matrix matrices[3] = {math::transpose(part.world), math::transpose(view),
                                              math::transpose(target->getProjectionMatrix())};
            std::memcpy(mapped.data, matrices, sizeof(matrices));
            context->unmap(matrixBuffer.get(), 0);
            gpu::Buffer* const buffers[] = {matrixBuffer.get()};
            context->vsSetConstantBuffers(0, 1, buffers);
            part.mesh->bindBuffers(context.get(), gpu::Topology::TriangleList);
            context->drawIndexed(static_cast<std::uint32_t>(part.mesh->getIndexCount()), 0, 0);
        }
        ASSERT_EQ(context->readTexture(target->getTextureView()->texture(), 0,
                                       gpu::ReadAspect::Color, &pixels),
                  gpu::Result::Ok);
    }

    std::unique_ptr<RenderTarget> target;
    std::unique_ptr<TextureLibrary> textures;
    gpu::Ref<gpu::VertexShader> vertexShader;
    gpu::Ref<gpu::PixelShader> pixelShader;
    gpu::Ref<gpu::InputLayout> inputLayout;
    gpu::Ref<gpu::Buffer> matrixBuffer;
    gpu::Ref<gpu::RasterizerState> solid;
    // Overwritten by each draw(), so it holds the latest view only.
    gpu::TextureReadback pixels;
};

// One loaded result feeds both sides of the comparison: Model::create turns it into what the GPU
// draws, while texCoordAt works out the expected coordinates from the same data on the CPU.
TEST_P(ModelRenderTest, TheBoxShowsItsNearFaceWithTheFilesTextureCoordinates) {
    const std::string path = (kModels / GetParam()).string();
    const model::LoadResult loaded = model::loadFile(path);
    ASSERT_TRUE(loaded) << loaded.error();
    std::string error;
    const std::unique_ptr<Model> model =
        Model::create(device.get(), *textures, loaded.model(), path, &error);
    ASSERT_NE(model, nullptr) << error;

    // The box spans -0.5..0.5. The eye looks at it along each axis in turn, a little off
    // centre; where the near and far faces it looks through differ in colour, the near one
    // must be seen. (The centre pixel's middle is half a pixel off the line of sight, hence
    // the tolerance.)
    int checked = 0;
    for (int axis = 0; axis < 3; ++axis) {
        for (float side : {-1.0f, 1.0f}) {
            math::Float3 offset{0.1f, 0.1f, 0.1f};
            // Sets the coordinate on the viewing axis and leaves 0.1 on the other two: for axis 0,
            // place(0.5f) is (0.5, 0.1, 0.1).
            auto place = [&](float along) {
                math::Float3 p = offset;
                (axis == 0 ? p.x : axis == 1 ? p.y : p.z) = along;
                return p;
            };
            // The up vector must not be parallel to the line of sight, so looking along y takes z
            // instead.
            const math::Float3 up = axis == 1 ? math::Float3{0, 0, 1} : math::Float3{0, 1, 0};
            // The eye stands at 3 * side, so the face at 0.5 * side is the near one and its
            // opposite the far one.
            const std::optional<math::Float2> nearFace =
                texCoordAt(loaded.model(), place(0.5f * side), axis);
            const std::optional<math::Float2> farFace =
                texCoordAt(loaded.model(), place(-0.5f * side), axis);
            ASSERT_TRUE(nearFace && farFace);
            // With equal coordinates the two faces would look the same and the view could prove
            // nothing.
            if (nearFace->x == farFace->x && nearFace->y == farFace->y) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << "looking along axis " << axis << " from " << side);
            // Eye and target share the 0.1 offsets, so the line of sight runs parallel to the axis
            // through both points looked up above. The faces are 2.5 and 3.5 away, inside the
            // target's depth range of 0.1 to 200.
            draw(*model, math::lookAt(place(3.0f * side), place(0.0f), up));
            const std::array<float, 4> seen = pixels.pixel(kSize / 2, kSize / 2);
            ASSERT_EQ(seen[2], 1.0f) << "nothing drawn at the centre";
            // Red and green are compared as the texture coordinates, not as a sampled colour.
            EXPECT_NEAR(seen[0], nearFace->x, 0.03f);
            EXPECT_NEAR(seen[1], nearFace->y, 0.03f);
            ++checked;
        }
    }
    // Without this the test would pass if every view had been skipped.
    EXPECT_GT(checked, 0);
}

// The positions in the test are fixed, so a file added here must also hold a box spanning
// -0.5..0.5.
INSTANTIATE_TEST_SUITE_P(Samples, ModelRenderTest,
                         testing::Values("BoxTextured/BoxTextured.gltf",
                                         "BoxTextured/BoxTextured.glb",
                                         "BoxTextured/BoxTextured.obj"));

// Needs only the device and context, so it leaves out the shaders and target of ModelRenderTest.
class ModelLoadTest : public testsupport::GpuTest {};

TEST_F(ModelLoadTest, PartsCarryTheirMaterialTextureOrTheWhiteStandIn) {
    TextureLibrary library(device.get(), context.get());
    std::string error;
    const std::unique_ptr<Model> textured = Model::load(
        device.get(), library, (kModels / "BoxTextured/BoxTextured-jpeg.gltf").string(), &error);
    ASSERT_NE(textured, nullptr) << error;
    ASSERT_EQ(textured->parts().size(), 1u);
    EXPECT_TRUE(textured->parts()[0].textured);
    // A part without a texture still gets a pointer, the library's "default", so a non-null check
    // would not show that the material's own image was loaded.
    EXPECT_NE(textured->parts()[0].texture, library.findTexture(L"default"));
    EXPECT_EQ(textured->meshCount(), 1u);
    // Six faces of two triangles each.
    EXPECT_EQ(textured->triangleCount(), 12u);
    EXPECT_EQ(textured->materialCount(), 1u);
    EXPECT_TRUE(textured->warnings().empty());

    const std::unique_ptr<Model> cube =
        Model::load(device.get(), library, (kModels / "cube/cube.obj").string(), &error);
    ASSERT_NE(cube, nullptr) << error;
    EXPECT_EQ(cube->parts().size(), 6u);
    for (const Model::Part& part : cube->parts()) {
        EXPECT_FALSE(part.textured);
        EXPECT_EQ(part.texture, library.findTexture(L"default"));
    }
    // This cube is not centred on the origin: its largest z is 0.
    EXPECT_EQ(cube->bounds().max, (math::Float3{2, 2, 0}));
}

TEST_F(ModelLoadTest, ARefusedFileGivesNoModelAndOneLine) {
    TextureLibrary library(device.get(), context.get());
    std::string error;
    EXPECT_EQ(Model::load(device.get(), library, "no-such-model.glb", &error), nullptr);
    // The message is matched whole: the path as passed in, then the reason.
    EXPECT_EQ(error, "no-such-model.glb: does not exist");
}

} // namespace
