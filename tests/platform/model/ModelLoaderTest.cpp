// The model loader on the sample models of tests/models (every way of storing them), on small
// glTF files made here for one feature each, and on a table of bad files, each of which must be
// refused with one line that names the file and says why.

#include "platform/model/Model.h"
#include "support/System.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// ISLES_SOURCE_DIR has to be defined by the build as a string holding the source folder, so the
// tests find the samples from whatever folder they are started in.
const fs::path kModels = fs::path(ISLES_SOURCE_DIR) / "tests" / "models";

// Stream buffer iterators deliver each byte unchanged, white space included. A file that can't be
// opened gives an empty vector rather than an error.
std::vector<std::uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string readText(const fs::path& path) {
    // Going through the binary read keeps line endings as they are in the file, which matters to
    // tests that search the text for a passage of several lines.
    const std::vector<std::uint8_t> bytes = readBytes(path);
    return {bytes.begin(), bytes.end()};
}

void writeBytes(const fs::path& path, const void* data, std::size_t size) {
    // Opening truncates, so a size of 0 leaves an empty file behind; the empty and sparse cases
    // below depend on that.
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void writeText(const fs::path& path, const std::string& text) {
    writeBytes(path, text.data(), text.size());
}

// Uses only the upper 3x3 part, so the translation in row 3 doesn't shift a direction. Normals
// come out right for rotations, but not in general under uneven scaling, and the result isn't
// normalised again.
math::Float3 transformDirection(math::Float3 v, const math::Matrix& m) {
    return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0],
            v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
            v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]};
}

// Every sample is a convex box: each triangle, placed in model space, must face away from the
// box's centre, its front side counter-clockwise as the framework takes it (in left-handed
// coordinates that is the side (c - a) x (b - a) points to), and its vertex normals must agree.
void expectOutwardFacing(const model::ModelData& data) {
    // The middle of the bounds serves as an inside point. For a box, any triangle on its surface
    // then lies on the outer side of it.
    const math::Float3 centre{(data.bounds.min.x + data.bounds.max.x) / 2,
                              (data.bounds.min.y + data.bounds.max.y) / 2,
                              (data.bounds.min.z + data.bounds.max.z) / 2};
    for (const model::Draw& draw : data.draws) {
        const model::Mesh& mesh = data.meshes[draw.mesh];
        for (std::size_t i = 0; i < mesh.indices.size(); i += 3) {
            math::Float3 p[3];
            for (int k = 0; k < 3; ++k) {
                // Positions go through the draw's world matrix, because the bounds are in model
                // space and a mesh may be stored in its node's own space.
                p[k] =
                    math::transformPoint(mesh.vertices[mesh.indices[i + k]].position, draw.world);
            }
            const math::Float3 front = math::cross(p[2] - p[0], p[1] - p[0]);
            // The vector from the box's centre to the triangle's centroid. On the +x face of the
            // half-unit box its x is 0.5, so a front vector pointing to +x gives a positive dot
            // product and one turned inwards a negative one.
            const math::Float3 middle{(p[0].x + p[1].x + p[2].x) / 3 - centre.x,
                                      (p[0].y + p[1].y + p[2].y) / 3 - centre.y,
                                      (p[0].z + p[1].z + p[2].z) / 3 - centre.z};
            EXPECT_GT(math::dot(front, middle), 0.0f) << "triangle " << i / 3 << " faces inwards";
            for (int k = 0; k < 3; ++k) {
                const math::Float3 normal =
                    transformDirection(mesh.vertices[mesh.indices[i + k]].normal, draw.world);
                EXPECT_GT(math::dot(front, normal), 0.0f)
                    << "triangle " << i / 3 << " corner " << k;
                // The dot product is the squared length, taken after the world matrix. A world
                // matrix that scales would fail here even with unit normals in the mesh.
                EXPECT_NEAR(math::dot(normal, normal), 1.0f, 1e-4f);
            }
        }
    }
}

// --- the sample models ---------------------------------------------------------------------

struct Sample {
    const char* file;
    std::size_t meshes;
    std::size_t materials;
    std::size_t textures; // decoded
    // Width and height expected of each decoded texture; not looked at when textures is 0.
    std::uint32_t textureSide;
    bool flatNormals;
    // Corners of the bounds in model space, after the loader has negated z.
    math::Float3 min, max;
};

// GoogleTest finds this by argument-dependent lookup and prints the file name in place of the raw
// bytes of the struct.
void PrintTo(const Sample& sample, std::ostream* os) {
    *os << sample.file;
}

class SampleModel : public ::testing::TestWithParam<Sample> {};

TEST_P(SampleModel, LoadsWithCountsBoundsNormalsAndTextures) {
    const Sample& sample = GetParam();
    const std::string path = (kModels / sample.file).string();
    const model::LoadResult loaded = model::loadFile(path);
    // Ends the test on a failed load, since the checks below read the model. The message after <<
    // is evaluated only when the check fails.
    ASSERT_TRUE(loaded) << loaded.error();
    const model::ModelData& data = loaded.model();
    // front() on an empty list would be undefined, but the streamed part runs only if the list
    // isn't empty.
    EXPECT_TRUE(data.warnings.empty()) << data.warnings.front();
    EXPECT_EQ(data.meshes.size(), sample.meshes);
    // The expected number of draws equals the number of meshes: these samples place each mesh
    // once.
    EXPECT_EQ(data.draws.size(), sample.meshes);
    EXPECT_EQ(data.triangleCount, 12u); // every sample is a box
    EXPECT_EQ(data.materials.size(), sample.materials);
    ASSERT_EQ(data.textures.size(), sample.textures);
    for (const model::Texture& texture : data.textures) {
        EXPECT_EQ(texture.image.width, sample.textureSide);
        EXPECT_EQ(texture.image.height, sample.textureSide);
    }
    for (const model::Mesh& mesh : data.meshes) {
        // True when the file brings no normals and the loader makes one per face, as for cube.obj
        // here and the triangle made below.
        EXPECT_EQ(mesh.flatNormals, sample.flatNormals);
    }
    const float tolerance = 1e-5f;
    EXPECT_NEAR(data.bounds.min.x, sample.min.x, tolerance);
    EXPECT_NEAR(data.bounds.min.y, sample.min.y, tolerance);
    EXPECT_NEAR(data.bounds.min.z, sample.min.z, tolerance);
    EXPECT_NEAR(data.bounds.max.x, sample.max.x, tolerance);
    EXPECT_NEAR(data.bounds.max.y, sample.max.y, tolerance);
    EXPECT_NEAR(data.bounds.max.z, sample.max.z, tolerance);
    expectOutwardFacing(data);
}

// The Box and BoxTextured samples are unit cubes centred on the origin, so negating z leaves their
// bounds the same.
constexpr math::Float3 kHalfLow{-0.5f, -0.5f, -0.5f};
constexpr math::Float3 kHalfHigh{0.5f, 0.5f, 0.5f};

// Makes one test per entry. The values follow the fields of Sample: file, meshes, materials,
// textures, texture side, flat normals and the two corners. The same box appears in several ways
// of storage with equal expectations, so a difference points to the reader of that one form.
INSTANTIATE_TEST_SUITE_P(
    Samples, SampleModel,
    ::testing::Values(
        Sample{"Box/Box.gltf", 1, 1, 0, 0, false, kHalfLow, kHalfHigh},
        Sample{"Box/Box-external.gltf", 1, 1, 0, 0, false, kHalfLow, kHalfHigh},
        Sample{"Box/Box.glb", 1, 1, 0, 0, false, kHalfLow, kHalfHigh},
        Sample{"BoxTextured/BoxTextured.gltf", 1, 1, 1, 211, false, kHalfLow, kHalfHigh},
        Sample{"BoxTextured/BoxTextured-external.gltf", 1, 1, 1, 211, false, kHalfLow, kHalfHigh},
        Sample{"BoxTextured/BoxTextured.glb", 1, 1, 1, 211, false, kHalfLow, kHalfHigh},
        Sample{"BoxTextured/BoxTextured-jpeg.gltf", 1, 1, 1, 211, false, kHalfLow, kHalfHigh},
        Sample{"BoxTextured/BoxTextured.obj", 1, 1, 1, 211, false, kHalfLow, kHalfHigh},
        // Six groups of one face each; z negated from the file's 0..2.
        Sample{"cube/cube.obj", 6, 3, 0, 0, true, {0, 0, -2}, {2, 2, 0}}));

TEST(SampleModels, GltfAndObjOfTheSameBoxAgree) {
    const model::LoadResult gltf =
        model::loadFile((kModels / "BoxTextured/BoxTextured.gltf").string());
    const model::LoadResult obj =
        model::loadFile((kModels / "BoxTextured/BoxTextured.obj").string());
    ASSERT_TRUE(gltf && obj);
    // Same triangles in the same order: the OBJ has the glTF's node transform applied.
    const model::Mesh& a = gltf.model().meshes[0];
    // The OBJ positions are compared as stored, without a draw's world matrix, while the glTF ones
    // are transformed first.
    const model::Mesh& b = obj.model().meshes[0];
    ASSERT_EQ(a.indices.size(), b.indices.size());
    // Compares corner by corner through the indices, so the two loaders may number or share their
    // vertices differently as long as the triangles come in the same order.
    for (std::size_t i = 0; i < a.indices.size(); ++i) {
        const model::Vertex& va = a.vertices[a.indices[i]];
        const model::Vertex& vb = b.vertices[b.indices[i]];
        const math::Float3 pa = math::transformPoint(va.position, gltf.model().draws[0].world);
        EXPECT_NEAR(pa.x, vb.position.x, 1e-5f) << i;
        EXPECT_NEAR(pa.y, vb.position.y, 1e-5f) << i;
        EXPECT_NEAR(pa.z, vb.position.z, 1e-5f) << i;
        // OBJ and glTF count the second texture coordinate from opposite edges, so equal values
        // here show that both loaders end in one convention.
        EXPECT_NEAR(va.texCoord.x, vb.texCoord.x, 1e-5f) << i;
        EXPECT_NEAR(va.texCoord.y, vb.texCoord.y, 1e-5f) << i;
    }
}

TEST(SampleModels, BaseColourAndTextureReachTheMaterial) {
    const model::LoadResult box = model::loadFile((kModels / "Box/Box.glb").string());
    ASSERT_TRUE(box);
    // 0.8 has no exact float form, so it gets a tolerance, while the 0 below is compared exactly.
    EXPECT_NEAR(box.model().materials[0].baseColour.x, 0.8f, 1e-6f);
    EXPECT_EQ(box.model().materials[0].baseColour.y, 0.0f);
    // -1 stands for no texture; other values index the model's textures, as the textured box shows
    // below with 0.
    EXPECT_EQ(box.model().materials[0].texture, -1);
    const model::LoadResult cube = model::loadFile((kModels / "cube/cube.obj").string());
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube.model().materials[1].name, "red");
    EXPECT_EQ(cube.model().materials[1].baseColour, (math::Float4{1, 0, 0, 1}));
    const model::LoadResult textured =
        model::loadFile((kModels / "BoxTextured/BoxTextured-external.gltf").string());
    ASSERT_TRUE(textured);
    EXPECT_EQ(textured.model().meshes[0].material, 0);
    EXPECT_EQ(textured.model().materials[0].texture, 0);
    // The logo's corner texel is its light grey background (the file's first palette entry).
    const image::MipLevel& level = textured.model().textures[0].image.levels[0];
    EXPECT_EQ(level.data[0], 0xDC);
    EXPECT_EQ(level.data[3], 0xFF);
}

// --- one feature each: a glTF triangle made here ---------------------------------------------

std::string base64(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Joins three bytes into 24 bits and writes four digits, filling missing bytes with zeros
        // and their digits with '='. The default triangle's 44 buffer bytes make 15 groups, the
        // last with two bytes, so its text has 60 characters and ends in one '='.
        const std::uint32_t n = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += digits[n >> 18 & 63];
        out += digits[n >> 12 & 63];
        out += i + 1 < bytes.size() ? digits[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

// A triangle (0,0,0) (1,0,0) (0,1,0) without normals, its indices as given.
struct Triangle {
    // The number is written into the file as glTF's componentType: 5121, 5123 and 5125 are
    // unsigned integers of 1, 2 and 4 bytes.
    int indexType = 5123; // unsigned short
    std::vector<std::uint32_t> indices{0, 1, 2};
    // glTF's primitive mode: 4 is a list of triangles, 5 a strip, 6 a fan and 0 points.
    int mode = 4;
    // The whole nodes array as JSON. The scene starts at node 0, so that node must exist and lead
    // to the mesh for anything to be drawn.
    std::string nodes = R"([{"mesh":0}])";
    // Must begin with a comma, like rootExtra below, because it is pasted straight after the last
    // field; an empty string adds nothing.
    std::string accessorExtra; // appended to the position accessor's fields
    std::string rootExtra;     // appended to the root object's fields
};

// A Triangle with one change from the defaults.
template <typename Change>
Triangle triangle(Change change) {
    // Starts from a fresh default, so a change made for one case can't leak into the next.
    Triangle t;
    change(t);
    return t;
}

std::string triangleGltf(const Triangle& t) {
    // The first 36 bytes are three positions of three 4-byte floats; the indices are appended
    // after them, which is why their buffer view starts at offset 36.
    std::vector<std::uint8_t> data(36);
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::memcpy(data.data(), positions, sizeof positions);
    // Bytes per index. Any type other than 5121 and 5123 is written with 4 bytes.
    const std::size_t width = t.indexType == 5121 ? 1 : t.indexType == 5123 ? 2 : 4;
    for (std::uint32_t index : t.indices) {
        for (std::size_t b = 0; b < width; ++b) {
            // Writes the low byte first, as glTF requires, whatever the machine's own order: index
            // 258 in two bytes becomes 2, 1.
            data.push_back(static_cast<std::uint8_t>(index >> (8 * b)));
        }
    }
    // Rounds the buffer up to a multiple of 4. Three 2-byte indices make 42 bytes, padded to 44;
    // the index view still states its own 6 bytes, while the buffer states 44.
    while (data.size() % 4 != 0) {
        data.push_back(0);
    }
    const std::string n = std::to_string(t.indices.size());
    // Other tests search this text for exact pieces, such as the primitive's fields up to
    // "mode":4, and replace them. Changing the spacing or the order of the fields here breaks
    // those searches.
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":)" + t.nodes +
           R"(,"meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1,)" + R"("mode":)" +
           std::to_string(t.mode) + R"(}]}],"accessors":[{"bufferView":0,)" +
           R"("componentType":5126,"count":3,"type":"VEC3")" + t.accessorExtra +
           R"(},{"bufferView":1,"componentType":)" + std::to_string(t.indexType) + R"(,"count":)" +
           n + R"(,"type":"SCALAR"}],"bufferViews":[{"buffer":0,)" +
           R"("byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":)" +
           std::to_string(t.indices.size() * width) + R"(}],"buffers":[{"byteLength":)" +
           std::to_string(data.size()) + R"(,"uri":"data:application/octet-stream;base64,)" +
           base64(data) + "\"}]" + t.rootExtra + "}";
}

// The name stands in for a file path and starts the messages, as in "made.gltf: mesh 0 ...". The
// bytes are handed over as a view of text, so text has to live until the call returns.
model::LoadResult loadText(const std::string& text, const char* name = "made.gltf") {
    return model::loadFromMemory(model::Format::Gltf,
                                 {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                                 name);
}

TEST(MadeGltf, IndicesOfEveryWidthAndTriangleStripsGiveTheTriangle) {
    // Three index widths, then a strip and a fan. With three indices a strip and a fan each
    // describe one triangle, so the five cases share the same expectations.
    const Triangle cases[] = {triangle([](Triangle& t) { t.indexType = 5121; }),
                              triangle([](Triangle& t) { t.indexType = 5123; }),
                              triangle([](Triangle& t) { t.indexType = 5125; }),
                              triangle([](Triangle& t) { t.mode = 5; }),
                              triangle([](Triangle& t) { t.mode = 6; })};
    for (const Triangle& t : cases) {
        SCOPED_TRACE("index type " + std::to_string(t.indexType) + " mode " +
                     std::to_string(t.mode));
        const model::LoadResult loaded = loadText(triangleGltf(t));
        ASSERT_TRUE(loaded) << loaded.error();
        const model::Mesh& mesh = loaded.model().meshes[0];
        // Checked with ASSERT because a wrong count would make the comparisons that follow
        // meaningless.
        ASSERT_EQ(mesh.indices.size(), 3u);
        EXPECT_TRUE(mesh.flatNormals);
        // Counter-clockwise seen from +z in the file; z negated here, so the normal is -z.
        for (const model::Vertex& v : mesh.vertices) {
            EXPECT_EQ(v.normal, (math::Float3{0, 0, -1}));
        }
        EXPECT_EQ(loaded.model().triangleCount, 1u);
    }
}

TEST(MadeGltf, NodeTransformsComposeAndAreMirrored) {
    // The child is moved 5 along z and scaled by 2 under a parent moved 1 along x.
    Triangle t;
    // Node 0 is the parent and carries no mesh; node 1 draws the triangle. The mesh therefore
    // appears only if the loader follows children.
    t.nodes = R"([{"translation":[1,0,0],"children":[1]},)"
              R"({"mesh":0,"translation":[0,0,5],"scale":[2,2,2]}])";
    const model::LoadResult loaded = loadText(triangleGltf(t));
    ASSERT_TRUE(loaded) << loaded.error();
    const model::Bounds& b = loaded.model().bounds;
    // The corner (1, 0, 0) is scaled to (2, 0, 0), moved to (2, 0, 5) by the child and to (3, 0,
    // 5) by the parent, then mirrored to (3, 0, -5). Corner (0, 1, 0) gives the greatest y, 2.
    // Applying the parent first would double its move as well.
    EXPECT_EQ(b.min, (math::Float3{1, 0, -5}));
    EXPECT_EQ(b.max, (math::Float3{3, 2, -5}));
}

TEST(MadeGltf, PrimitivesThatAreNotTrianglesAreSkippedWithAWarning) {
    Triangle t;
    t.nodes = R"([{"mesh":0}])";
    std::string text = triangleGltf(t);
    // A second primitive of points beside the triangle.
    const std::string primitive = R"({"attributes":{"POSITION":0},"indices":1,"mode":4})";
    // If the searched text weren't there, find would return npos and replace would throw, so a
    // change in triangleGltf can't quietly turn this into a test of one primitive. The added
    // primitive has mode 0 and no indices.
    text.replace(text.find(primitive), primitive.size(),
                 primitive + R"(,{"attributes":{"POSITION":0},"mode":0})");
    const model::LoadResult loaded = loadText(text);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded.model().meshes.size(), 1u);
    // Exactly one warning, and the triangle beside the points still loads; a file with nothing but
    // points is refused instead, as the OnlyPoints case shows.
    ASSERT_EQ(loaded.model().warnings.size(), 1u);
    EXPECT_EQ(loaded.model().warnings[0],
              "made.gltf: mesh 0 primitive 1 is made of points, not triangles; skipped");
}

// --- bad files -----------------------------------------------------------------------------

struct BadFile {
    // Shown with a failure through SCOPED_TRACE, so it should tell the cases apart.
    const char* name;
    // Makes the file in the folder; returns its path.
    std::function<fs::path(const fs::path& folder)> make;
    const char* says; // a fragment of the message, after the file's name
};

// The external-buffer box, its text changed by `from` -> `to`, and its buffer patched at
// `offset` with `patch` (none when empty); without its buffer when `withBuffer` is false.
std::function<fs::path(const fs::path&)> box(std::string from = {}, std::string to = {},
                                             std::size_t offset = 0,
                                             std::vector<std::uint8_t> patch = {},
                                             bool withBuffer = true) {
    // Captures by value, since the function runs long after the arguments of box are gone.
    return [=](const fs::path& folder) {
        std::string text = readText(kModels / "Box/Box-external.gltf");
        // Without a search text the JSON stays as it is, for cases that change only the buffer.
        if (!from.empty()) {
            // Only the first match is changed. That decides what a case hits: the first
            // "componentType": 5126 in the sample belongs to the normals, so replacing it spoils
            // accessor 1 and not the positions.
            const std::size_t at = text.find(from);
            EXPECT_NE(at, std::string::npos) << from;
            text.replace(at, from.size(), to);
        }
        std::vector<std::uint8_t> buffer = readBytes(kModels / "Box/Box0.bin");
        // The patch overwrites bytes and doesn't lengthen the buffer, so offset plus patch size
        // must stay within the 648 bytes. An empty patch changes nothing.
        std::copy(patch.begin(), patch.end(), buffer.begin() + static_cast<long>(offset));
        if (withBuffer) {
            writeBytes(folder / "Box0.bin", buffer.data(), buffer.size());
        }
        writeText(folder / "Box.gltf", text);
        return folder / "Box.gltf";
    };
}

std::vector<std::uint8_t> floatBytes(float value) {
    std::vector<std::uint8_t> bytes(4);
    // Copies the float's own bytes, which keeps the exact bit pattern of a NaN or an infinity.
    // They match the glTF buffer on a little-endian machine.
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

std::function<fs::path(const fs::path&)> text(const char* name, std::string content) {
    // The content is copied into the function, but name is kept as a pointer, so pass a string
    // literal or something that lives as long.
    return [=](const fs::path& folder) {
        writeText(folder / name, content);
        return folder / name;
    };
}

std::function<fs::path(const fs::path&)> firstHalf(const char* sample, const char* name) {
    return [=](const fs::path& folder) {
        const std::vector<std::uint8_t> bytes = readBytes(kModels / sample);
        // Keeps the first size / 2 bytes, rounded down, so the start of the file still looks right
        // and the end is missing.
        writeBytes(folder / name, bytes.data(), bytes.size() / 2);
        return folder / name;
    };
}

std::function<fs::path(const fs::path&)> sparse(const char* name, std::uintmax_t size) {
    return [=](const fs::path& folder) {
        writeText(folder / name, "");
        // Growing an empty file this way sets its length without writing the contents, so on file
        // systems with sparse files a case of 256 MiB takes almost no disk space or time. The
        // added bytes read as zeros.
        fs::resize_file(folder / name, size);
        return folder / name;
    };
}

std::string dracoCompressed() {
    std::string text = triangleGltf({});
    const std::string mode = "\"mode\":4}";
    // The searched text includes the primitive's closing brace, so the replacement has to close
    // the extension's objects and then the primitive again; its four closing braces do that.
    text.replace(text.find(mode), mode.size(),
                 R"("mode":4,"extensions":{"KHR_draco_mesh_compression":{"bufferView":0,)"
                 R"("attributes":{"POSITION":0}}}})");
    return text;
}

std::string deepExtras(int depth) {
    Triangle t;
    // Opens and closes the same number of arrays, so the JSON is well formed and the refusal has
    // to come from its depth. The value sits in extras, which glTF leaves free for any content.
    t.rootExtra = ",\"extras\":" + std::string(depth, '[') + std::string(depth, ']');
    return triangleGltf(t);
}

// The glTF triangle made here, with one fault each.
std::vector<BadFile> madeBadFiles() {
    return {
        {"NodeCycle", text("cycle.gltf", triangleGltf(triangle([](Triangle& t) {
                               // Node 0 leads to node 1 and back to node 0. A walk through the
                               // nodes without a check for repeats would not end.
                               t.nodes = R"([{"mesh":0,"children":[1]},{"children":[0]}])";
                           }))),
         "node 0 is reached twice"},
        {"NodeMeshMissing", text("node.gltf", triangleGltf(triangle([](Triangle& t) {
                                     t.nodes = R"([{"mesh":4}])";
                                 }))),
         "node 0: mesh 4 does not exist"},
        {"NestedTooDeep", text("deep.gltf", deepExtras(100000)), "nests deeper than 64 levels"},
        {"OnlyPoints", text("points.gltf", triangleGltf(triangle([](Triangle& t) { t.mode = 0; }))),
         "has no triangles to draw: mesh 0 primitive 0 is made of points"},
        {"DracoOnly", text("draco.gltf", dracoCompressed()),
         "mesh 0 primitive 0 is compressed with KHR_draco_mesh_compression, which is not "
         "supported"},
        {"SparseOnly", text("sparse.gltf", triangleGltf(triangle([](Triangle& t) {
                                // Lands in accessor 0, the positions, right after its type field,
                                // hence the leading comma and the POSITION in the expected
                                // message.
                                t.accessorExtra =
                                    R"(,"sparse":{"count":1,"indices":{"bufferView":1,)"
                                    R"("componentType":5123},"values":{"bufferView":0}})";
                            }))),
         "uses a sparse accessor (POSITION), which is not supported"},
    };
}

std::vector<BadFile> objBadFiles() {
    // Negative OBJ indices count back from the latest vertex: with three vertices -1 is the third,
    // -2 the second, and -5 falls before the first. 1e39 exceeds the largest float, about 3.4e38,
    // and becomes infinite. The messages number a face's references from 1 as the file does, but
    // the vertex with the infinite position from 0, so the second v line is vertex 1.
    return {
        {"ObjIndexOutOfRange", text("bad.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n"),
         "a face refers to vertex 9, which does not exist"},
        {"ObjRelativeIndexOutOfRange", text("bad.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -1 -2 -5\n"),
         "a face refers to a vertex before the first one"},
        {"ObjNormalOutOfRange", text("bad.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1//1 2//1 3//1\n"),
         "a face refers to normal 1, which does not exist"},
        {"ObjPositionInfinite", text("inf.obj", "v 0 0 0\nv 1e39 0 0\nv 0 1 0\nf 1 2 3\n"),
         "vertex 1 has a position that is infinite or not a number"},
        {"ObjNoFaces", text("empty.obj", "v 0 0 0\n"), "has no triangles to draw"},
    };
}

// Refused whole: missing, empty, special, oversized and truncated files, and the checks behind
// "indices out of range" and "wrong JSON types" one by one.
std::vector<BadFile> badFiles() {
    // Byte offsets into the box's buffer: 24 normals of 12 bytes end at 288, and 24 positions of
    // 12 bytes end at 576. The 36 indices of 2 bytes fill the rest, up to 648.
    const std::size_t positions = 288; // in Box0.bin, after the 24 normals
    const std::size_t indices = 576;
    const float nan = std::nanf("");
    const float infinity = HUGE_VALF;
    // The bytes {99, 0} are index 99, low byte first, and positions + 4 is the y of vertex 0. The
    // count 4611686018427387905 is 2^62 + 1: times 12 bytes it wraps in 64 bits to 12, which would
    // seem to fit, so the loader's check must hold up against overflow. An index view of 80 bytes
    // instead of 72 would end at 656 in a buffer of 648. The oversized files are one byte over
    // their limits.
    std::vector<BadFile> cases = {
        {"Missing", [](const fs::path& f) { return f / "absent.gltf"; }, ": does not exist"},
        {"Empty", text("empty.glb", ""), ": is empty"},
        {"Directory",
         [](const fs::path& f) {
             // The directory carries a model's extension, so the refusal has to come from what it
             // is and not from its name.
             fs::create_directory(f / "folder.obj");
             return f / "folder.obj";
         },
         ": is a directory, not a regular file"},
        {"NotAModelName", text("box.txt", "{}"), ": not a model file"},
        {"LargerThanAnyGlb", sparse("huge.glb", (std::uintmax_t{256} << 20) + 1),
         ": is larger than the limit of 268435456 bytes (256 MiB)"},
        {"LargerThanAnyGltf", sparse("huge.gltf", (std::uintmax_t{64} << 20) + 1),
         ": is larger than the limit of 67108864 bytes (64 MiB)"},
        {"TruncatedGlb", firstHalf("Box/Box.glb", "half.glb"), ": not a valid glTF file"},
        {"TruncatedGltf", firstHalf("Box/Box.gltf", "half.gltf"), ": not a valid glTF file"},
        {"NotJson", text("words.gltf", "a model, honestly"), ": not a valid glTF file"},
        {"MissingBin", box({}, {}, 0, {}, false), "Box0.bin: does not exist"},
        {"BinShorterThanItsBuffer", box("\"byteLength\": 648", "\"byteLength\": 652"),
         ": not a valid glTF file: File size mismatch"},
        {"IndexOutOfRange", box({}, {}, indices, {99, 0}),
         ": mesh 0 primitive 0: index 99 at position 0 of accessor 0 is out of range: there "
         "are 24 vertices"},
        {"PositionNotANumber", box({}, {}, positions, floatBytes(nan)),
         "vertex 0 has a position that is infinite or not a number"},
        {"PositionInfinite", box({}, {}, positions + 4, floatBytes(infinity)),
         "vertex 0 has a position that is infinite or not a number"},
        {"CountIsAString", box("\"count\": 36", "\"count\": \"36\""), ": not a valid glTF file"},
        {"AccessorsIsAnObject", box("\"accessors\": [", "\"accessors\": 5, \"unused\": ["),
         ": not a valid glTF file: primitive indices accessor out of bounds"},
        {"NormalsAsIntegers", box("\"componentType\": 5126", "\"componentType\": 5125"),
         "NORMAL accessor 1 must hold 3 floats an element"},
        {"IndicesAsFloats", box("\"componentType\": 5123", "\"componentType\": 5126"),
         "must hold unsigned 8-, 16- or 32-bit integers"},
        {"StrideSmallerThanAnElement",
         box("\"byteLength\": 576,", "\"byteLength\": 576, \"byteStride\": 4,"),
         "the stride of its buffer view (4 bytes) is smaller than an element (12 bytes)"},
        {"CountOverflowsTheBufferView", box("\"count\": 24", "\"count\": 4611686018427387905"),
         "reaches past the end of its buffer view"},
        {"BufferViewPastItsBuffer", box("\"byteLength\": 72", "\"byteLength\": 80"),
         "buffer view 0 reaches past the end of its buffer"},
        {"AccessorMissing", box("\"POSITION\": 2", "\"POSITION\": 7"), "accessor 7 does not exist"},
        {"MaterialMissing", box("\"material\": 0", "\"material\": 3"), "material 3 does not exist"},
    };
    // Goes through the two functions by pointer. The vector each call returns lives until its
    // inner loop ends, so its entries can be moved out.
    for (std::vector<BadFile> (*more)() : {madeBadFiles, objBadFiles}) {
        for (BadFile& bad : more()) {
            cases.push_back(std::move(bad));
        }
    }
    for (const testsupport::SpecialFile& special : testsupport::specialFiles()) {
        // The .glb ending gets the file past the check of the name, so the refusal comes from the
        // kind of file.
        const std::string name = std::string(special.name) + ".glb";
        cases.push_back({special.name,
                         [name, make = special.make](const fs::path& f) {
                             make(f / name);
                             return f / name;
                         },
                         special.says});
    }
    return cases;
}

TEST(BadModelFiles, EachIsRefusedWithOneLineNamingTheFileAndTheCause) {
    for (const BadFile& bad : badFiles()) {
        SCOPED_TRACE(bad.name);
        // A new folder per case, because several cases write the same names, such as Box.gltf and
        // bad.obj, and a leftover Box0.bin would hide the missing one.
        const fs::path folder = testsupport::makeScratchFolder("isles-model-test");
        const std::string path = bad.make(folder).string();
        const model::LoadResult loaded = model::loadFile(path);
        // A bad file that loads ends the whole test here, since the checks below are about the
        // error's text.
        ASSERT_FALSE(loaded);
        const std::string& error = loaded.error();
        // rfind with position 0 tries only the start of the string, so 0 means the message begins
        // with the model's path. That holds also where the cause is another file, such as
        // Box0.bin.
        EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(bad.says), std::string::npos) << error;
        // The message must fit on one line, without even a line break at its end.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        fs::remove_all(folder);
    }
}

TEST(BadModelFiles, TheFilesAModelNamesShareOneLimit) {
    // Two buffers naming the same file: the second read may take only what the first left.
    std::string text = readText(kModels / "Box/Box-external.gltf");
    // Has to match the sample character for character, indentation and line breaks included; the
    // ASSERT below catches a sample that was laid out anew.
    const std::string buffer = R"({
            "byteLength": 648,
            "uri": "Box0.bin"
        })";
    const std::size_t at = text.find(buffer);
    ASSERT_NE(at, std::string::npos);
    // Inserts a second copy behind the first, so the buffers array has two entries. The buffer
    // views still refer to the first.
    text.insert(at + buffer.size(), ",\n        " + buffer);
    const std::vector<std::uint8_t> bin = readBytes(kModels / "Box/Box0.bin");
    std::vector<std::uint64_t> limits;
    model::LoadOptions options;
    // Replaces the loader's own file reading: notes the limit offered for each read and hands back
    // a copy of the same 648 bytes, whatever path is asked for.
    options.readFile = [&](const std::string&, std::uint64_t limit) {
        limits.push_back(limit);
        file::ReadResult result;
        result.bytes = bin;
        return result;
    };
    const model::LoadResult loaded = model::loadFromMemory(
        model::Format::Gltf, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
        "two.gltf", options);
    ASSERT_TRUE(loaded) << loaded.error();
    // Compares number and order of the reads at once: the first is offered the full limit, the
    // second 648 bytes less. Two reads with the full limit each would mean that the limit applied
    // per file.
    EXPECT_EQ(limits, (std::vector<std::uint64_t>{model::maxBinaryFileBytes,
                                                  model::maxBinaryFileBytes - bin.size()}));
}

// --- what is left out with a warning -------------------------------------------------------

struct Degraded {
    const char* name;
    const char* sample;                         // a folder of tests/models
    const char* model;                          // the file loaded from the copy
    // Runs on the scratch copy after the sample has been copied and before the model is loaded.
    std::function<void(const fs::path&)> spoil; // changes the copy
    // A piece of the one expected warning. The TruncatedJpeg case stops at "JPEG: ", leaving the
    // wording of the decoding error open.
    const char* warns;
};

TEST(DegradedModelFiles, LoadWithTheWhiteStandInAndAWarning) {
    const Degraded cases[] = {
        {"MissingPng", "BoxTextured", "BoxTextured-external.gltf",
         [](const fs::path& f) { fs::remove(f / "CesiumLogoFlat.png"); },
         "CesiumLogoFlat.png: does not exist; drawn with the white stand-in"},
        {"PngIsText", "BoxTextured", "BoxTextured-external.gltf",
         [](const fs::path& f) { writeText(f / "CesiumLogoFlat.png", "not an image"); },
         "CesiumLogoFlat.png: not a PNG or JPEG image; drawn with the white stand-in"},
        {"TruncatedJpeg", "BoxTextured", "BoxTextured-jpeg.gltf",
         [](const fs::path& f) { fs::resize_file(f / "CesiumLogoFlat.jpg", 200); },
         "CesiumLogoFlat.jpg: JPEG: "},
        {"PngIsAFifo", "BoxTextured", "BoxTextured-external.gltf",
         [](const fs::path& f) {
             // Clears the name first, so that the special file can be created in the picture's
             // place.
             fs::remove(f / "CesiumLogoFlat.png");
             testsupport::specialFiles()[0].make(f / "CesiumLogoFlat.png");
         },
         "CesiumLogoFlat.png: "},
        {"ObjTextureMissing", "BoxTextured", "BoxTextured.obj",
         [](const fs::path& f) { fs::remove(f / "CesiumLogoFlat.png"); },
         "CesiumLogoFlat.png: does not exist; drawn with the white stand-in"},
        {"MtlMissing", "cube", "cube.obj", [](const fs::path& f) { fs::remove(f / "cube.mtl"); },
         "cube.mtl: does not exist; its materials are drawn in plain white"},
    };
    for (const Degraded& c : cases) {
        SCOPED_TRACE(c.name);
        // Systems whose tests make no special files (Windows) have no FIFO case.
        if (std::string_view(c.name) == "PngIsAFifo" && testsupport::specialFiles().empty()) {
            // The FIFO case takes entry 0 of specialFiles(), which doesn't exist when the list is
            // empty, so it must be skipped before its spoil function runs.
            continue;
        }
        const fs::path folder = testsupport::makeScratchFolder("isles-model-test");
        // Copies the files lying directly in the sample's folder, without subfolders. The damage
        // is done to this copy, so the samples in the source tree stay as they are for other
        // tests.
        fs::copy(kModels / c.sample, folder);
        c.spoil(folder);
        const model::LoadResult loaded = model::loadFile((folder / c.model).string());
        // Unlike the bad files above, a missing or damaged picture or material file must not stop
        // the load; it costs one warning.
        ASSERT_TRUE(loaded) << loaded.error();
        // Must be an ASSERT, because the next line reads the first warning. Exactly one also means
        // that the fault isn't reported twice.
        ASSERT_EQ(loaded.model().warnings.size(), 1u);
        const std::string& warning = loaded.model().warnings[0];
        // The warning starts with the model's path, not the spoiled file's; that file's name comes
        // later in the text.
        EXPECT_EQ(warning.rfind((folder / c.model).string() + ": ", 0), 0u) << warning;
        EXPECT_NE(warning.find(c.warns), std::string::npos) << warning;
        // The spoiled picture leaves no entry behind, and the materials must say -1 rather than
        // keep an index into the empty list. For cube.obj, which has no textures anyway, this
        // holds as well.
        EXPECT_TRUE(loaded.model().textures.empty());
        for (const model::Material& material : loaded.model().materials) {
            EXPECT_EQ(material.texture, -1);
        }
        fs::remove_all(folder);
    }
}

} // namespace
