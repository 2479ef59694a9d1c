// glTF 2.0, text and binary, through tinygltf. tinygltf parses the JSON and the GLB container
// and reads the buffers (through our file callbacks); everything it hands back is checked here
// before use: every index against its array, every accessor against its buffer view and buffer.
//
// Sections: JSON depth check; tinygltf's callbacks; accessors; primitives; materials and
// textures; nodes; readGltf.

#include "platform/model/Internal.h"
#include "platform/model/TinyGltf.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

namespace model::detail {
namespace {

// --- JSON depth check ----------------------------------------------------------------------

// The deepest nesting of arrays and objects, outside strings, stopping past maxJsonDepth.
int jsonDepth(std::string_view json) {
    // Counts brackets in one pass over the text, without parsing it. For [{"a":"]"}] the depth
    // goes 1, 2, 1, 0 and the result is 2, because the bracket inside the string is not counted.
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    // The scan ends as soon as the limit is passed, so a text that is too deep gives maxJsonDepth
    // + 1 whatever its real depth.
    for (std::size_t i = 0; i < json.size() && deepest <= maxJsonDepth; ++i) {
        const char c = json[i];
        if (inString) {
            // Steps over the escaped character. Otherwise an escaped quote would seem to end the
            // string, and brackets in the rest of it would be counted.
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// The JSON chunk of a GLB file; empty when the header does not hold one (tinygltf then says
// what is wrong).
std::string_view glbJson(std::span<const std::uint8_t> bytes) {
    // A GLB file starts with a 12-byte header, followed by the first chunk's 4-byte length and
    // 4-byte type; the JSON text begins at byte 20.
    if (bytes.size() < 20) {
        return {};
    }
    std::uint32_t length = 0;
    std::memcpy(&length, bytes.data() + 12, 4);
    // The length comes from the file, so it is cut to what is really there: a 100-byte file that
    // claims a 500-byte chunk gives a view of 80 bytes. The view borrows `bytes` and copies
    // nothing.
    const std::size_t available = bytes.size() - 20;
    return {reinterpret_cast<const char*>(bytes.data()) + 20,
            std::min<std::size_t>(length, available)};
}

// --- tinygltf's callbacks ------------------------------------------------------------------

// What the file callbacks share: the model's source, and the first file that could not be read
// (tinygltf's own message for it names the file but not why).
struct FileState {
    // Borrowed from parse, which keeps both the source and this state alive while tinygltf loads.
    Source* source;
    // Empty while every read has succeeded; parse tests it to tell a file that could not be read
    // from a glTF that is malformed.
    std::string failure;
};

bool fileExists(const std::string&, void*) {
    // Every name is tried by reading it, so that the message says why it cannot be read.
    return true;
}

// The name stays as it is because readWholeFile resolves it through the source.
std::string expandFilePath(const std::string& path, void*) {
    return path;
}

bool readWholeFile(std::vector<unsigned char>* out, std::string* err, const std::string& path,
                   void* user) {
    // `user` is the FileState that parse registered as user_data, so the cast holds only for that
    // registration.
    auto* state = static_cast<FileState*>(user);
    const std::string resolved = state->source->resolve(path);
    // The read is capped at maxBinaryFileBytes; a failed read reports its outcome together with
    // the resolved name.
    file::ReadResult read = state->source->read(resolved, maxBinaryFileBytes);
    if (!read.outcome.ok()) {
        std::string why = "buffer " + file::explain(resolved, read.outcome);
        // Only the first failure is kept, so a later one cannot hide the cause that is reported.
        if (state->failure.empty()) {
            state->failure = why;
        }
        *err = std::move(why);
        return false;
    }
    *out = std::move(read.bytes);
    return true;
}

// Fills the writer's place in the callback table with a refusal, since this code only loads.
bool writeWholeFile(std::string* err, const std::string&, const std::vector<unsigned char>&,
                    void*) {
    *err = "writing is not supported";
    return false;
}

// Keeps an embedded image's encoded bytes for decoding later, when a material uses it. Images
// in buffer views are taken from their view then instead, with the view's range checked.
bool keepImageBytes(tinygltf::Image* image, int, std::string*, std::string*, int, int,
                    const unsigned char* bytes, int size, void*) {
    // A negative bufferView means the image lies in no view. An image with a view is skipped here,
    // and decodeImage finds its bytes through that view.
    if (image->bufferView < 0 && bytes != nullptr && size > 0) {
        image->image.assign(bytes, bytes + size);
    }
    // Success is reported even when nothing was kept, so an image alone does not make the whole
    // load fail; decodeImage deals with it if a material asks for it.
    return true;
}

// --- accessors -----------------------------------------------------------------------------

// An accessor's elements as bytes in memory, every one of them checked to lie in its buffer.
struct Elements {
    // Address of element 0, with the view's and the accessor's offsets already added. It points
    // into the tinygltf model's buffer, so the model must outlive this struct and its buffers must
    // not change.
    const std::uint8_t* data = nullptr;
    // At least 1 once viewAccessor has succeeded, because checkRange refuses an accessor without
    // elements.
    std::size_t count = 0;
    // Bytes from the start of one element to the start of the next; never less than an element
    // after viewAccessor succeeds.
    std::size_t stride = 0;
    int componentType = 0;
    int components = 0;
    // Copied from the accessor; viewAttributes accepts integer texture coordinates only when it is
    // set.
    bool normalized = false;
};

std::string accessorName(int index) {
    return "accessor " + std::to_string(index);
}

// Checks the view against its buffer first, then the accessor against the view, so that element
// reads need no bounds test later. The caller must already have checked accessor.bufferView and
// made sure that stride is not zero, since the code divides by it.
std::string checkRange(const tinygltf::Model& gltf, const tinygltf::Accessor& accessor,
                       std::size_t elementSize, std::size_t stride, const std::string& name) {
    const tinygltf::BufferView& view = gltf.bufferViews[accessor.bufferView];
    if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= gltf.buffers.size()) {
        return "buffer view " + std::to_string(accessor.bufferView) + " refers to buffer " +
               std::to_string(view.buffer) + ", which does not exist";
    }
    const std::size_t bufferSize = gltf.buffers[view.buffer].data.size();
    // Compares the length with the space left after the offset instead of adding the two, because
    // a sum of huge values from the file could wrap round and pass.
    if (view.byteOffset > bufferSize || view.byteLength > bufferSize - view.byteOffset) {
        return "buffer view " + std::to_string(accessor.bufferView) +
               " reaches past the end of its buffer";
    }
    // In 64 bits, checked step by step: the count comes from the file.
    const std::uint64_t count = accessor.count;
    // The last element needs only its own size, not a full stride. In a 100-byte view with 12-byte
    // elements and stride 12, 8 elements end at 7 * 12 + 12 = 96 and pass, while 9 end at 108 and
    // are refused. The division comes before the product so that a huge count cannot overflow it.
    // A count of 0 is refused too, which keeps count - 1 from wrapping.
    if (count == 0 || accessor.byteOffset > view.byteLength ||
        count - 1 > (view.byteLength - accessor.byteOffset) / stride ||
        (count - 1) * stride + elementSize > view.byteLength - accessor.byteOffset) {
        return name + " (" + std::to_string(count) +
               " elements) reaches past the end of its buffer view";
    }
    return {};
}

// Resolves accessor, buffer view and buffer in turn and fills `out` only after every check has
// passed. An empty string means success; on a refusal `out` keeps its old contents. Callers still
// have to check that the element type is one they can read.
std::string viewAccessor(const tinygltf::Model& gltf, int index, Elements& out) {
    const std::string name = accessorName(index);
    if (index < 0 || static_cast<std::size_t>(index) >= gltf.accessors.size()) {
        return name + " does not exist";
    }
    const tinygltf::Accessor& accessor = gltf.accessors[index];
    const int componentSize = tinygltf::GetComponentSizeInBytes(accessor.componentType);
    const int components = tinygltf::GetNumComponentsInType(accessor.type);
    if (componentSize <= 0 || components <= 0) {
        return name + " has an unknown component type or element type";
    }
    // An accessor that names no buffer view is refused here as well, as its index is then
    // negative.
    if (accessor.bufferView < 0 ||
        static_cast<std::size_t>(accessor.bufferView) >= gltf.bufferViews.size()) {
        return name + " refers to buffer view " + std::to_string(accessor.bufferView) +
               ", which does not exist";
    }
    const tinygltf::BufferView& view = gltf.bufferViews[accessor.bufferView];
    const std::size_t elementSize = std::size_t(componentSize) * std::size_t(components);
    // A byteStride of 0 means tightly packed. Positions of 3 floats then lie 12 bytes apart; in a
    // view shared with normals and texture coordinates the stride could be 32.
    const std::size_t stride = view.byteStride != 0 ? view.byteStride : elementSize;
    if (stride < elementSize) {
        return name + ": the stride of its buffer view (" + std::to_string(stride) +
               " bytes) is smaller than an element (" + std::to_string(elementSize) + " bytes)";
    }
    // Must follow the stride test above: with stride at least elementSize, which is positive,
    // checkRange can divide by it.
    if (std::string refused = checkRange(gltf, accessor, elementSize, stride, name);
        !refused.empty()) {
        return refused;
    }
    // checkRange has by now validated view.buffer and both offsets, so this address lies within
    // the buffer.
    out.data = gltf.buffers[view.buffer].data.data() + view.byteOffset + accessor.byteOffset;
    out.count = accessor.count;
    out.stride = stride;
    out.componentType = accessor.componentType;
    out.components = components;
    out.normalized = accessor.normalized;
    return {};
}

// Component `c` of element `i` as a float: floats as they are, normalised integers scaled to
// 0..1 (the only integer attributes read here).
float component(const Elements& elements, std::size_t i, int c) {
    // No bounds test: i must be below elements.count and c below elements.components.
    const std::uint8_t* at = elements.data + i * elements.stride;
    switch (elements.componentType) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT: {
        float value;
        // Copied byte by byte because offsets and strides come from the file and need not be
        // aligned for a float.
        std::memcpy(&value, at + 4 * c, 4);
        return value;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        std::uint16_t value;
        std::memcpy(&value, at + 2 * c, 2);
        // Divides by the largest 16-bit value, so 0 gives 0 and 65535 gives exactly 1.
        return static_cast<float>(value) / 65535.0f;
    }
    default:
        // Reached for unsigned bytes, the one other type that viewAttributes lets through; 255
        // gives exactly 1.
        return static_cast<float>(at[c]) / 255.0f;
    }
}

// Widens an index to 32 bits. readOrder has already limited the type to unsigned 8, 16 or 32 bits,
// so what is left after the two tests is a single byte.
std::uint32_t indexAt(const Elements& elements, std::size_t i) {
    const std::uint8_t* at = elements.data + i * elements.stride;
    if (elements.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) {
        std::uint32_t value;
        std::memcpy(&value, at, 4);
        return value;
    }
    if (elements.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
        std::uint16_t value;
        std::memcpy(&value, at, 2);
        return value;
    }
    return at[0];
}

// --- primitives ----------------------------------------------------------------------------

struct Attributes {
    Elements position;
    // Zero is unambiguous as the sign of absence: an attribute that is present but has no elements
    // is refused by checkRange.
    Elements normal;   // count 0 when absent
    Elements texCoord; // count 0 when absent
};

// A warning for what is valid glTF but not drawn here; the primitive is skipped.
struct Skip {
    // Empty means not skipped. readMeshes turns the text into a warning and goes on, whereas a
    // returned error ends the whole load.
    std::string why;
};

std::string attributeError(const std::string& attribute, int index, const char* expected) {
    return attribute + " " + accessorName(index) + " must hold " + expected;
}

// Finds the three attributes used here and checks type and count for each. POSITION is required
// and sets the vertex count; NORMAL and TEXCOORD_0 may be missing, and their Elements then keep
// count 0. Other attributes are ignored.
std::string viewAttributes(const tinygltf::Model& gltf, const tinygltf::Primitive& primitive,
                           Attributes& out) {
    const auto position = primitive.attributes.find("POSITION");
    if (position == primitive.attributes.end()) {
        return "has no POSITION attribute";
    }
    if (std::string refused = viewAccessor(gltf, position->second, out.position);
        !refused.empty()) {
        return refused;
    }
    if (out.position.components != 3 ||
        out.position.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT ||
        gltf.accessors[position->second].type != TINYGLTF_TYPE_VEC3) {
        return attributeError("POSITION", position->second, "3 floats an element");
    }
    if (const auto normal = primitive.attributes.find("NORMAL");
        normal != primitive.attributes.end()) {
        if (std::string refused = viewAccessor(gltf, normal->second, out.normal);
            !refused.empty()) {
            return refused;
        }
        if (out.normal.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT ||
            gltf.accessors[normal->second].type != TINYGLTF_TYPE_VEC3) {
            return attributeError("NORMAL", normal->second, "3 floats an element");
        }
        // fillVertices reads all attributes with one index that runs to the position count, so a
        // shorter array would be read past its end.
        if (out.normal.count != out.position.count) {
            return "NORMAL " + accessorName(normal->second) + " has " +
                   std::to_string(out.normal.count) + " elements, POSITION has " +
                   std::to_string(out.position.count);
        }
    }
    if (const auto uv = primitive.attributes.find("TEXCOORD_0"); uv != primitive.attributes.end()) {
        if (std::string refused = viewAccessor(gltf, uv->second, out.texCoord); !refused.empty()) {
            return refused;
        }
        const int type = out.texCoord.componentType;
        const bool floats = type == TINYGLTF_COMPONENT_TYPE_FLOAT;
        // Integers must be marked as normalised, because component() divides them by their type's
        // maximum without looking at the flag again.
        const bool unorm = (type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                            type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) &&
                           out.texCoord.normalized;
        if ((!floats && !unorm) || gltf.accessors[uv->second].type != TINYGLTF_TYPE_VEC2) {
            return attributeError("TEXCOORD_0", uv->second,
                                  "2 floats, or 2 normalised 8- or 16-bit integers, an element");
        }
        if (out.texCoord.count != out.position.count) {
            return "TEXCOORD_0 " + accessorName(uv->second) + " has " +
                   std::to_string(out.texCoord.count) + " elements, POSITION has " +
                   std::to_string(out.position.count);
        }
    }
    return {};
}

// Gathers the separate attribute arrays into one Vertex per position. Absent attributes keep the
// values a new Vertex has; for normals that lasts until readPrimitive calls computeFlatNormals.
void fillVertices(const Attributes& attributes, Mesh& mesh) {
    mesh.vertices.resize(attributes.position.count);
    for (std::size_t i = 0; i < attributes.position.count; ++i) {
        Vertex& v = mesh.vertices[i];
        v.position = {component(attributes.position, i, 0), component(attributes.position, i, 1),
                      component(attributes.position, i, 2)};
        if (attributes.normal.count != 0) {
            v.normal = {component(attributes.normal, i, 0), component(attributes.normal, i, 1),
                        component(attributes.normal, i, 2)};
        }
        if (attributes.texCoord.count != 0) {
            v.texCoord = {component(attributes.texCoord, i, 0),
                          component(attributes.texCoord, i, 1)};
        }
    }
}

// The primitive's vertex order as given: its indices, or 0, 1, 2, ... without them.
std::string readOrder(const tinygltf::Model& gltf, const tinygltf::Primitive& primitive,
                      std::size_t vertexCount, std::vector<std::uint32_t>& order) {
    // Without indices the vertices are used in order: 4 vertices give 0, 1, 2, 3. The cast loses
    // nothing, because readPrimitive has refused counts above 32 bits.
    if (primitive.indices < 0) {
        order.resize(vertexCount);
        for (std::size_t i = 0; i < vertexCount; ++i) {
            order[i] = static_cast<std::uint32_t>(i);
        }
        return {};
    }
    // The element type first: a wrong one makes the range check below say the wrong thing.
    if (static_cast<std::size_t>(primitive.indices) < gltf.accessors.size()) {
        const tinygltf::Accessor& accessor = gltf.accessors[primitive.indices];
        const int type = accessor.componentType;
        if (accessor.type != TINYGLTF_TYPE_SCALAR ||
            (type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
             type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
             type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)) {
            return "indices " + accessorName(primitive.indices) +
                   " must hold unsigned 8-, 16- or 32-bit integers";
        }
    }
    Elements indices;
    // An accessor index beyond the array passes by the type test above and is refused here as one
    // that does not exist.
    if (std::string refused = viewAccessor(gltf, primitive.indices, indices); !refused.empty()) {
        return refused;
    }
    order.resize(indices.count);
    for (std::size_t i = 0; i < indices.count; ++i) {
        order[i] = indexAt(indices, i);
        // Each index is checked here once, so toTriangleList and computeFlatNormals can use them
        // on mesh.vertices without further tests.
        if (order[i] >= vertexCount) {
            return "index " + std::to_string(order[i]) + " at position " + std::to_string(i) +
                   " of " + accessorName(primitive.indices) + " is out of range: there are " +
                   std::to_string(vertexCount) + " vertices";
        }
    }
    return {};
}

// Triangle lists as they are; strips and fans turned into lists, in the order glTF defines.
void toTriangleList(int mode, const std::vector<std::uint32_t>& order,
                    std::vector<std::uint32_t>& out) {
    if (mode == TINYGLTF_MODE_TRIANGLES) {
        // Drops one or two left-over indices: with 7, 7 / 3 * 3 = 6 are kept.
        out.assign(order.begin(), order.begin() + order.size() / 3 * 3);
        return;
    }
    out.clear();
    // Each step makes one triangle, so n entries give n - 2. Fewer than three entries give none,
    // which readPrimitive reports as a skip.
    for (std::size_t i = 0; i + 2 < order.size(); ++i) {
        if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
            // Every second strip triangle swaps its last two corners to keep the winding the same.
            // The order 0, 1, 2, 3 gives (0, 1, 2) and then (1, 3, 2).
            const std::size_t odd = i % 2;
            out.insert(out.end(), {order[i], order[i + 1 + odd], order[i + 2 - odd]});
        } else {
            // Every fan triangle shares the first entry: 0, 1, 2, 3 gives (1, 2, 0) and (2, 3, 0).
            out.insert(out.end(), {order[i + 1], order[i + 2], order[0]});
        }
    }
}

// Null stands for a mode that is not known, and readPrimitive then puts the number in its message.
const char* modeName(int mode) {
    switch (mode) {
    case TINYGLTF_MODE_POINTS:
        return "points";
    case TINYGLTF_MODE_LINE:
    case TINYGLTF_MODE_LINE_LOOP:
    case TINYGLTF_MODE_LINE_STRIP:
        return "lines";
    default:
        return nullptr;
    }
}

// Makes one mesh of a primitive; a Skip when it is valid but not drawn here.
std::string readPrimitive(Source& source, const tinygltf::Model& gltf,
                          const tinygltf::Primitive& primitive, Mesh& mesh, Skip& skip) {
    // There are three outcomes: a returned text refuses the file, a filled skip.why leaves out
    // this primitive, and with both empty the mesh is ready. The caller must test them in that
    // order, and may use `mesh` only in the last case.
    const bool triangles = primitive.mode == TINYGLTF_MODE_TRIANGLES ||
                           primitive.mode == TINYGLTF_MODE_TRIANGLE_STRIP ||
                           primitive.mode == TINYGLTF_MODE_TRIANGLE_FAN;
    if (!triangles) {
        const char* name = modeName(primitive.mode);
        skip.why = name ? std::string("is made of ") + name + ", not triangles"
                        : "has the unknown mode " + std::to_string(primitive.mode);
        return {};
    }
    // Comes before the attributes are viewed: accessors of compressed data may have no buffer
    // view, and viewAttributes would refuse the whole file for that instead of skipping one
    // primitive.
    if (primitive.extensions.count("KHR_draco_mesh_compression") != 0) {
        skip.why = "is compressed with KHR_draco_mesh_compression, which is not supported";
        return {};
    }
    // Also ahead of viewAttributes, for the same reason: a sparse accessor may do without a buffer
    // view. An index out of range is passed over here and refused there if the attribute is one
    // that is used.
    for (const auto& [attribute, index] : primitive.attributes) {
        if (index >= 0 && static_cast<std::size_t>(index) < gltf.accessors.size() &&
            gltf.accessors[index].sparse.isSparse) {
            skip.why = "uses a sparse accessor (" + attribute + "), which is not supported";
            return {};
        }
    }
    Attributes attributes;
    if (std::string refused = viewAttributes(gltf, primitive, attributes); !refused.empty()) {
        return refused;
    }
    // The count must fit the 32-bit indices, and the memory is claimed from the source's budget
    // before fillVertices allocates it.
    if (attributes.position.count > std::numeric_limits<std::uint32_t>::max() ||
        !source.takeMeshBytes(std::uint64_t{attributes.position.count} * sizeof(Vertex))) {
        return "the meshes need more memory than a model may take";
    }
    fillVertices(attributes, mesh);
    std::vector<std::uint32_t> order;
    if (std::string refused = readOrder(gltf, primitive, mesh.vertices.size(), order);
        !refused.empty()) {
        return refused;
    }
    // Three indices per entry is the upper bound: a strip or fan of n entries makes n - 2
    // triangles, so 3 * (n - 2) indices. A plain list needs only n.
    if (!source.takeMeshBytes(std::uint64_t{order.size()} * 3 * sizeof(std::uint32_t))) {
        return "the meshes need more memory than a model may take";
    }
    toTriangleList(primitive.mode, order, mesh.indices);
    if (mesh.indices.empty()) {
        skip.why = "has no whole triangle";
        return {};
    }
    // Gives every corner its own vertex, so the mesh may grow and more of the budget is claimed.
    // It must run before mirrorZ, which keeps the winding: the triangle (0,0,0), (1,0,0), (0,1,0)
    // has the normal (0,0,1) and should end with (0,0,-1), but computing it from the mirrored
    // corners would give (0,0,1) again.
    if (attributes.normal.count == 0 && !computeFlatNormals(source, mesh)) {
        return "the meshes need more memory than a model may take";
    }
    mirrorZ(mesh);
    return {};
}

// Every primitive of every mesh, as meshes; `meshes[m]` lists the meshes made of glTF mesh m.
std::string readMeshes(Source& source, const tinygltf::Model& gltf, ModelData& out,
                       std::vector<std::vector<std::uint32_t>>& meshes, std::string& firstSkip) {
    // One list per glTF mesh, sized up front so that node.mesh can index it directly. A list stays
    // empty when all primitives of its mesh are skipped, and nodes using that mesh then draw
    // nothing.
    meshes.resize(gltf.meshes.size());
    for (std::size_t m = 0; m < gltf.meshes.size(); ++m) {
        const tinygltf::Mesh& gltfMesh = gltf.meshes[m];
        for (std::size_t p = 0; p < gltfMesh.primitives.size(); ++p) {
            const tinygltf::Primitive& primitive = gltfMesh.primitives[p];
            const std::string where =
                "mesh " + std::to_string(m) + " primitive " + std::to_string(p);
            Mesh mesh;
            mesh.name = gltfMesh.name;
            Skip skip;
            if (std::string refused = readPrimitive(source, gltf, primitive, mesh, skip);
                !refused.empty()) {
                return where + ": " + refused;
            }
            if (!skip.why.empty()) {
                // Kept apart from the warnings so that readGltf can name a cause when nothing at
                // all is left to draw.
                if (firstSkip.empty()) {
                    firstSkip = where + " " + skip.why;
                }
                out.warnings.push_back(source.path() + ": " + where + " " + skip.why + "; skipped");
                continue;
            }
            // Checked against the file's list, since readMaterials runs later. It adds one
            // material per glTF material in the same order, which is what makes this index valid
            // for out.materials.
            if (primitive.material >= static_cast<int>(gltf.materials.size())) {
                return where + ": material " + std::to_string(primitive.material) +
                       " does not exist";
            }
            // Any negative index becomes -1, meaning no material.
            mesh.material = primitive.material < 0 ? -1 : primitive.material;
            // The index is taken before the push, when the size equals the position the mesh is
            // about to get. If mesh 0 has two primitives and the second is skipped, mesh 1 starts
            // at index 1, so glTF mesh numbers and ours differ.
            meshes[m].push_back(static_cast<std::uint32_t>(out.meshes.size()));
            out.meshes.push_back(std::move(mesh));
        }
    }
    return {};
}

// --- materials and textures ----------------------------------------------------------------

// %XX escapes in a URI, decoded: external file names may be written with them.
std::string decodeUri(const std::string& uri) {
    std::string out;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        // Gives the value of a hex digit, or -1 for any other character.
        auto hex = [](char c) {
            return c >= '0' && c <= '9'   ? c - '0'
                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : -1;
        };
        // A percent sign without two hex digits after it is kept as it stands, so "100%" is
        // unchanged while "a%20b" becomes "a b" (2 * 16 + 0 = 32, a space).
        if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex(uri[i + 1]) * 16 + hex(uri[i + 2])));
            i += 2;
        } else {
            out.push_back(uri[i]);
        }
    }
    return out;
}

// Finds the encoded bytes in one of three places: a buffer view, an external file or the bytes
// that keepImageBytes stored. A broken buffer view costs only the texture: it adds a warning and
// returns -1, and the model still loads.
std::int32_t decodeImage(Source& source, const tinygltf::Model& gltf, std::size_t index,
                         ModelData& out) {
    const tinygltf::Image& image = gltf.images[index];
    const std::string name =
        "image " + std::to_string(index) + (image.name.empty() ? "" : " '" + image.name + "'");
    if (image.bufferView >= 0) {
        const auto view = static_cast<std::size_t>(image.bufferView);
        // The view is checked from scratch, because checkRange covers only the views that
        // accessors refer to.
        if (view >= gltf.bufferViews.size() || gltf.bufferViews[view].buffer < 0 ||
            static_cast<std::size_t>(gltf.bufferViews[view].buffer) >= gltf.buffers.size()) {
            out.warnings.push_back(source.path() + ": texture " + name +
                                   ": its buffer view does not exist; drawn with the white "
                                   "stand-in");
            return -1;
        }
        const tinygltf::BufferView& bufferView = gltf.bufferViews[view];
        const std::vector<unsigned char>& data = gltf.buffers[bufferView.buffer].data;
        if (bufferView.byteOffset > data.size() ||
            bufferView.byteLength > data.size() - bufferView.byteOffset) {
            out.warnings.push_back(source.path() + ": texture " + name +
                                   ": its buffer view reaches past the end of its buffer; drawn "
                                   "with the white stand-in");
            return -1;
        }
        return addTexture(source, out, name,
                          std::span(data.data() + bufferView.byteOffset, bufferView.byteLength));
    }
    if (!image.uri.empty()) {
        return addTextureFile(source, out, decodeUri(image.uri));
    }
    // Neither a view nor a URI: what is left are the bytes kept while tinygltf was loading.
    return addTexture(source, out, name, image.image);
}

std::string readMaterials(Source& source, const tinygltf::Model& gltf, ModelData& out) {
    // One slot per image, so materials that share an image share one decoded texture. A failed
    // image is stored as -1, which differs from -2, so it is not tried again and its warning is
    // not repeated.
    std::vector<std::int32_t> textureOfImage(gltf.images.size(), -2); // -2: not decoded yet
    for (std::size_t m = 0; m < gltf.materials.size(); ++m) {
        const tinygltf::Material& material = gltf.materials[m];
        Material result;
        result.name = material.name;
        const std::vector<double>& factor = material.pbrMetallicRoughness.baseColorFactor;
        if (factor.size() == 4) {
            result.baseColour = {static_cast<float>(factor[0]), static_cast<float>(factor[1]),
                                 static_cast<float>(factor[2]), static_cast<float>(factor[3])};
        }
        // An infinity or NaN in any channel carries through the sum, so one test covers all four.
        // It runs after the conversion to float and so judges the values that will be used.
        if (!std::isfinite(result.baseColour.x + result.baseColour.y + result.baseColour.z +
                           result.baseColour.w)) {
            return "material " + std::to_string(m) + ": its base colour is not finite";
        }
        // Negative when the material has no base colour texture; result.texture then keeps its
        // initial value.
        const int texture = material.pbrMetallicRoughness.baseColorTexture.index;
        if (texture >= 0) {
            if (static_cast<std::size_t>(texture) >= gltf.textures.size()) {
                return "material " + std::to_string(m) + ": texture " + std::to_string(texture) +
                       " does not exist";
            }
            // A texture only points to an image, so both indices have to be checked before
            // textureOfImage is used.
            const int image = gltf.textures[texture].source;
            if (image < 0 || static_cast<std::size_t>(image) >= gltf.images.size()) {
                return "texture " + std::to_string(texture) + ": image " + std::to_string(image) +
                       " does not exist";
            }
            if (textureOfImage[image] == -2) {
                textureOfImage[image] = decodeImage(source, gltf, image, out);
            }
            result.texture = textureOfImage[image];
        }
        // Pushed for every glTF material, used or not, because the meshes already hold indices
        // into this order.
        out.materials.push_back(std::move(result));
    }
    return {};
}

// --- nodes ---------------------------------------------------------------------------------

// The node's own transform, for row vectors in the file's right-handed coordinates.
math::Matrix localMatrix(const tinygltf::Node& node) {
    // A full matrix takes precedence: scale, rotation and translation are then not read.
    if (node.matrix.size() == 16) {
        // Column-major storage of a column-vector matrix reads as its transpose, the row-vector
        // matrix, when taken row by row.
        math::Matrix m;
        for (int i = 0; i < 16; ++i) {
            // Element 13, the y translation in the file, lands in m[3][1], where row vectors
            // expect it.
            m[i / 4][i % 4] = static_cast<float>(node.matrix[i]);
        }
        return m;
    }
    math::Matrix scale = math::identity();
    if (node.scale.size() == 3) {
        scale = math::scaling(static_cast<float>(node.scale[0]), static_cast<float>(node.scale[1]),
                              static_cast<float>(node.scale[2]));
    }
    math::Matrix rotation = math::identity();
    if (node.rotation.size() == 4) {
        const double x = node.rotation[0], y = node.rotation[1], z = node.rotation[2],
                     w = node.rotation[3];
        // The unit quaternion's rotation matrix, transposed for row vectors.
        const double r[3][3] = {
            {1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
            {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
            {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)}};
        // A quarter turn about z has z = w = 0.7071, so the first row becomes about (0, 1, 0): the
        // x axis turns to y.
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                rotation[i][j] = static_cast<float>(r[i][j]);
            }
        }
    }
    math::Matrix translation = math::identity();
    if (node.translation.size() == 3) {
        translation = math::translation(static_cast<float>(node.translation[0]),
                                        static_cast<float>(node.translation[1]),
                                        static_cast<float>(node.translation[2]));
    }
    // Row vectors meet the leftmost factor first, so a point is scaled, then rotated, then moved.
    // Any other order would, for instance, scale the translation too.
    return scale * rotation * translation;
}

std::string placeMeshes(const tinygltf::Node& node, std::size_t index, const math::Matrix& world,
                        const std::vector<std::vector<std::uint32_t>>& meshes, ModelData& out) {
    // A node without a mesh only places its children, so there is nothing to draw.
    if (node.mesh < 0) {
        return {};
    }
    if (static_cast<std::size_t>(node.mesh) >= meshes.size()) {
        return "node " + std::to_string(index) + ": mesh " + std::to_string(node.mesh) +
               " does not exist";
    }
    // Adds one draw per primitive that was kept. Nodes that use the same mesh each add their own
    // draws but share the mesh data through its index.
    for (std::uint32_t mesh : meshes[node.mesh]) {
        out.draws.push_back(Draw{.mesh = mesh, .world = world});
    }
    return {};
}

// Walks the scene's node trees without recursion (a file's nesting could be as deep as it has
// nodes); a node reached twice (a cycle, or a node with two parents) is refused.
std::string readNodes(const tinygltf::Model& gltf, const std::vector<int>& roots,
                      const std::vector<std::vector<std::uint32_t>>& meshes, ModelData& out) {
    // One flag per node. It bounds the walk as well: each node is expanded at most once, so a
    // cycle ends in a refusal instead of an endless loop.
    std::vector<bool> reached(gltf.nodes.size(), false);
    std::vector<std::pair<int, math::Matrix>> pending;
    // Pushed in reverse because the stack gives back the last entry first; roots 4, 7 are then
    // visited as 4, 7, and draws follow the file's order.
    for (auto root = roots.rbegin(); root != roots.rend(); ++root) {
        pending.emplace_back(*root, math::identity());
    }
    while (!pending.empty()) {
        // Copies the entry, since it is popped at once and the children pushed below reuse the
        // stack's storage.
        const auto [index, parent] = pending.back();
        pending.pop_back();
        // Must come before reached[index], which does no bounds check. Root and child numbers come
        // straight from the file and are both tested here.
        if (index < 0 || static_cast<std::size_t>(index) >= gltf.nodes.size()) {
            return "node " + std::to_string(index) + " does not exist";
        }
        if (reached[index]) {
            return "node " + std::to_string(index) + " is reached twice: the nodes must form trees";
        }
        reached[index] = true;
        const tinygltf::Node& node = gltf.nodes[index];
        // Mirroring each local matrix is enough. With S the z mirror, the product (S * A * S) * (S
        // * B * S) equals S * A * B * S, because S * S is the identity, so the world matrix is the
        // mirrored form of the file's own and fits the vertices that readPrimitive mirrored.
        const math::Matrix world = mirrorZ(localMatrix(node)) * parent;
        if (std::string refused = placeMeshes(node, index, world, meshes, out); !refused.empty()) {
            return refused;
        }
        // In reverse for the same reason as the roots; each child carries this node's world matrix
        // as its parent.
        for (auto child = node.children.rbegin(); child != node.children.rend(); ++child) {
            pending.emplace_back(*child, world);
        }
    }
    return {};
}

std::string readScene(const tinygltf::Model& gltf,
                      const std::vector<std::vector<std::uint32_t>>& meshes, ModelData& out) {
    if (gltf.scenes.empty()) {
        // Nothing says where the meshes go: each is drawn once where it stands.
        for (const std::vector<std::uint32_t>& made : meshes) {
            for (std::uint32_t mesh : made) {
                out.draws.push_back(Draw{.mesh = mesh, .world = math::identity()});
            }
        }
        return {};
    }
    // A file that names no default scene gets its first one; other scenes are not drawn.
    const int scene = gltf.defaultScene >= 0 ? gltf.defaultScene : 0;
    if (static_cast<std::size_t>(scene) >= gltf.scenes.size()) {
        return "scene " + std::to_string(scene) + " does not exist";
    }
    return readNodes(gltf, gltf.scenes[scene].nodes, meshes, out);
}

// Fills `gltf` from the bytes and returns an empty string on success. What comes out has been
// parsed, but its indices and ranges are still unchecked; the read functions above do that as they
// use them.
std::string parse(Source& source, Format format, std::span<const std::uint8_t> bytes,
                  tinygltf::Model& gltf) {
    const std::string_view json =
        format == Format::Glb
            ? glbJson(bytes)
            : std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Tested on the raw text before tinygltf gets the bytes, so a file that nests too deeply is
    // refused without being parsed.
    if (jsonDepth(json) > maxJsonDepth) {
        return "its JSON nests deeper than " + std::to_string(maxJsonDepth) + " levels";
    }
    // Declared before the loader because the callbacks keep its address; it must live until
    // loading is over.
    FileState files{&source, {}};
    tinygltf::TinyGLTF loader;
    loader.SetFsCallbacks(tinygltf::FsCallbacks{.FileExists = fileExists,
                                                .ExpandFilePath = expandFilePath,
                                                .ReadWholeFile = readWholeFile,
                                                .WriteWholeFile = writeWholeFile,
                                                .user_data = &files});
    loader.SetImageLoader(keepImageBytes, nullptr);
    std::string error;
    std::string warning;
    const auto size = static_cast<unsigned int>(bytes.size());
    const bool loaded =
        format == Format::Glb
            ? loader.LoadBinaryFromMemory(&gltf, &error, &warning, bytes.data(), size, "")
            : loader.LoadASCIIFromString(&gltf, &error, &warning,
                                         reinterpret_cast<const char*>(bytes.data()), size, "");
    // Looked at before `loaded`, because this text says why a buffer could not be read, while
    // tinygltf's error gives only the name.
    if (!files.failure.empty()) {
        return files.failure;
    }
    if (!loaded) {
        const std::string cause = firstLine(error);
        return cause.empty() ? "not a valid glTF file" : "not a valid glTF file: " + cause;
    }
    return {};
}

} // namespace

// Parses first, then turns meshes, materials and scene into our own data. Everything is copied or
// decoded into `out`, so the tinygltf model can go when this returns. An empty string means
// success; after a refusal `out` may be partly filled and should not be used.
std::string readGltf(Source& source, Format format, std::span<const std::uint8_t> bytes,
                     ModelData& out) {
    tinygltf::Model gltf;
    if (std::string refused = parse(source, format, bytes, gltf); !refused.empty()) {
        return refused;
    }
    std::vector<std::vector<std::uint32_t>> meshes;
    std::string firstSkip; // why the first primitive left out was left out
    // Runs before readScene, which needs the `meshes` table to turn a node's glTF mesh number into
    // draws.
    if (std::string refused = readMeshes(source, gltf, out, meshes, firstSkip); !refused.empty()) {
        return refused;
    }
    if (std::string refused = readMaterials(source, gltf, out); !refused.empty()) {
        return refused;
    }
    if (std::string refused = readScene(gltf, meshes, out); !refused.empty()) {
        return refused;
    }
    // Names the first skipped primitive as the likely cause. With nothing skipped, an empty draw
    // list passes here, and finish() has its own refusal for it.
    if (out.draws.empty() && !firstSkip.empty()) {
        return "has no triangles to draw: " + firstSkip;
    }
    return {};
}

} // namespace model::detail
