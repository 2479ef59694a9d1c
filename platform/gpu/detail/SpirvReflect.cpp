/*
 * Turns a SPIR-V module into a ShaderReflection: the entry point, the values passed between stages
 * and the registers the program uses. reflectSpirv copies the bytes into words, and gatherFacts
 * makes one walk over the instructions, filling a ModuleFacts keyed by SPIR-V id. Ids are followed
 * from variable to pointer to type only after that walk, because annotations come before the types
 * and variables they describe. Each variable then goes to addVertexInput, addVarying or
 * addResource, or is skipped. The first failed check ends the work with its message in the error
 * string.
 */
#include "platform/gpu/detail/SpirvReflect.h"

#include "platform/gpu/detail/SpirvWalk.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace gpu::detail {

namespace {

// The few SPIR-V numbers this reader needs (from the SPIR-V enumerations).
enum Op : std::uint32_t {
    OpEntryPoint = 15,
    OpExecutionMode = 16,
    OpTypeBool = 20,
    OpTypeInt = 21,
    OpTypeFloat = 22,
    OpTypeVector = 23,
    OpTypeMatrix = 24,
    OpTypeImage = 25,
    OpTypeSampler = 26,
    OpTypeSampledImage = 27,
    OpTypeArray = 28,
    OpTypeRuntimeArray = 29,
    OpTypeStruct = 30,
    OpTypePointer = 32,
    OpConstant = 43,
    OpFunction = 54,
    OpFunctionEnd = 56,
    OpVariable = 59,
    OpDecorate = 71,
    OpMemberDecorate = 72,
    OpDecorateString = 5632,
};
// Unscoped, like the other two enumerations, so raw instruction words can be compared and switched
// on without casts.
enum Decoration : std::uint32_t {
    Block = 2,
    BufferBlock = 3,
    BuiltIn = 11,
    Patch = 15,
    Location = 30,
    Component = 31,
    Binding = 33,
    DescriptorSet = 34,
    UserSemantic = 5635,
};
enum StorageClass : std::uint32_t {
    UniformConstant = 0,
    Input = 1,
    Uniform = 2,
    Output = 3,
    StorageBuffer = 12,
};
constexpr std::uint32_t kExecutionModeOutputVertices = 26;
constexpr std::uint32_t kBuiltInPosition = 0;

// Geometry programs' execution modes (InputPoints .. OutputTriangleStrip) as what they read or
// write; None for any other mode.
GeometryPrimitive geometryMode(std::uint32_t mode, bool& output) {
    // Input modes are 19 to 23 and output modes 27 to 29, so 27 divides them. The flag has meaning
    // only when the result is not None: mode 30 sets it and still gives None.
    output = mode >= 27;
    switch (mode) {
    case 19:
        return GeometryPrimitive::Points;
    case 20:
        return GeometryPrimitive::Lines;
    case 21:
        return GeometryPrimitive::LinesAdjacency;
    case 22:
        return GeometryPrimitive::Triangles;
    case 23:
        return GeometryPrimitive::TrianglesAdjacency;
    case 27:
        return GeometryPrimitive::Points;
    case 28:
        return GeometryPrimitive::LineStrip;
    case 29:
        return GeometryPrimitive::TriangleStrip;
    default:
        return GeometryPrimitive::None;
    }
}
constexpr std::uint32_t kDim2D = 1;
constexpr std::uint32_t kDimCube = 3;
constexpr std::uint32_t kDimBuffer = 5;

// One type declaration, flattened so that the meaning of a field depends on op. An op of 0 marks
// an id that was not declared, or so far only decorated, and matches none of the opcodes.
struct Type {
    std::uint32_t op = 0;
    std::uint32_t inner = 0; // pointee, element type
    std::uint32_t dim = 0;   // images: dimensionality; pointers: storage class
    std::uint32_t sampled = 0;
    bool block = false;
    bool bufferBlock = false;
    bool arrayed = false;      // images
    bool multisampled = false; // images
    // For arrays this is an id to look up in ModuleFacts::constants, not the length itself; it is
    // 0 for runtime arrays.
    std::uint32_t count = 0;   // vector size, matrix columns, array length's constant id
    std::uint32_t width = 0;   // scalars
    bool signedInt = false;    // integers
};

// What the annotations say about one id, be it a variable or a struct type. The first three
// numbers are 64 bits wide so that -1 can mean undecorated while every 32-bit value stays valid.
struct Decorations {
    std::int64_t binding = -1;
    std::int64_t set = -1;
    std::int64_t location = -1;
    std::uint32_t component = 0;
    bool builtIn = false;
    bool position = false; // built-in Position, or a block with it as a member
    bool patch = false;
    std::string semantic;
};

struct Variable {
    std::uint32_t id = 0;
    std::uint32_t pointerType = 0;
    std::uint32_t storage = 0;
};

// Model 5 is compute and shares the default branch with the unknown models, so only the known flag
// tells them apart.
ShaderStage stageOfModel(std::uint32_t model, bool& known) {
    known = model <= 5;
    switch (model) {
    case 0:
        return ShaderStage::Vertex;
    case 1:
        return ShaderStage::Hull;
    case 2:
        return ShaderStage::Domain;
    case 3:
        return ShaderStage::Geometry;
    case 4:
        return ShaderStage::Pixel;
    default:
        return ShaderStage::Compute;
    }
}

// What one pass over the module collects; the checks and the reflection read only this.
struct ModuleFacts {
    std::unordered_map<std::uint32_t, Type> types;
    std::unordered_map<std::uint32_t, Decorations> decorations;
    std::unordered_map<std::uint32_t, std::uint32_t> constants; // 32-bit integer values
    std::vector<Variable> variables;
    bool haveEntry = false;
    bool entryMatches = false;
    ShaderStage found = ShaderStage::Vertex; // the first entry point's stage
    std::uint32_t outputVertices = 0;
    GeometryPrimitive geometryInput = GeometryPrimitive::None;
    GeometryPrimitive geometryOutput = GeometryPrimitive::None;
    std::string entryName;
    // A module cut short can still be a whole number of whole instructions; its last function
    // then has no end, which some drivers do not survive.
    bool inFunction = false;
    bool functionEnded = false;
    bool functionsNest = true;
};

bool copyWords(const void* code, std::size_t size, std::vector<std::uint32_t>& words,
               std::string& error) {
    // 20 bytes are the five-word SPIR-V header, the least a module can have.
    if (code == nullptr || size < 20 || size % 4 != 0) {
        error = "the byte code is not SPIR-V (too short or not a whole number of words)";
        return false;
    }
    words.resize(size / 4);
    // Copied because the caller's bytes need not be aligned for 32-bit reads.
    std::memcpy(words.data(), code, size);
    // A module in the other byte order fails here too, as its first word reads swapped.
    if (words[0] != kSpirvMagic) {
        error = "the byte code is not SPIR-V (wrong magic number)";
        return false;
    }
    return true;
}

// Reads words 1 and 2 unchecked, so the caller must have seen at least three words. The value is 0
// for decorations that carry no operand, such as Block and Patch.
void noteDecoration(const std::uint32_t* w, std::uint32_t count, ModuleFacts& facts) {
    Decorations& d = facts.decorations[w[1]];
    const std::uint32_t value = count >= 4 ? w[3] : 0;
    switch (w[2]) {
    case Binding:
        d.binding = value;
        break;
    case DescriptorSet:
        d.set = value;
        break;
    case Location:
        d.location = value;
        break;
    case Component:
        d.component = value;
        break;
    case BuiltIn:
        d.builtIn = true;
        d.position = value == kBuiltInPosition;
        break;
    case Patch:
        d.patch = true;
        break;
    case Block:
        // The struct is not declared yet when its decoration is met, so this creates its entry;
        // noteType later sets only op on it and keeps the flag.
        facts.types[w[1]].block = true;
        break;
    case BufferBlock:
        facts.types[w[1]].bufferBlock = true;
        break;
    default:
        break;
    }
}

// The facts of one type declaration that reflection needs.
void noteType(std::uint32_t op, std::uint32_t count, const std::uint32_t* w, ModuleFacts& facts) {
    // Each case checks the word count before reading, so an instruction that is too short is not
    // noted. Word 1 is the id being declared.
    switch (op) {
    case OpTypeImage:
        if (count >= 8) {
            Type& t = facts.types[w[1]];
            t = Type{};
            t.op = op;
            t.inner = w[2];
            t.dim = w[3];
            // Word 7 tells a sampled image (1) from a storage image (2), which classify turns into
            // t or u registers.
            t.sampled = w[7];
            t.arrayed = w[5] != 0;
            t.multisampled = w[6] != 0;
        }
        break;
    case OpTypeBool:
    case OpTypeInt:
    case OpTypeFloat:
        if (count >= 2) {
            Type& t = facts.types[w[1]];
            t.op = op;
            t.width = count >= 3 ? w[2] : 0;
            t.signedInt = op == OpTypeInt && count >= 4 && w[3] != 0;
        }
        break;
    case OpTypeVector:
    case OpTypeMatrix:
        if (count >= 4) {
            Type& t = facts.types[w[1]];
            t.op = op;
            t.inner = w[2];
            t.count = w[3];
        }
        break;
    case OpTypeSampler:
    case OpTypeSampledImage:
    case OpTypeStruct:
        if (count >= 2) {
            // Only op is set: assigning a fresh Type here would wipe the block flags that earlier
            // decorations left.
            facts.types[w[1]].op = op;
        }
        break;
    case OpTypeArray:
    case OpTypeRuntimeArray:
        if (count >= 3) {
            Type& t = facts.types[w[1]];
            t = Type{};
            t.op = op;
            t.inner = w[2];
            t.count = count >= 4 ? w[3] : 0;
        }
        break;
    case OpTypePointer:
        if (count >= 4) {
            Type& t = facts.types[w[1]];
            t = Type{};
            t.op = op;
            // The operands come in the other order: word 2 is the storage class and word 3 the
            // pointee.
            t.inner = w[3];
            t.dim = w[2];
        }
        break;
    default:
        break;
    }
}

// A hull program's output control points or a geometry program's [maxvertexcount] (the same
// mode), and the primitives a geometry program reads and writes.
void noteExecutionMode(const std::uint32_t* w, std::uint32_t count, ModuleFacts& facts) {
    // This mode carries a number rather than naming a primitive, so it is handled before
    // geometryMode.
    if (count >= 4 && w[2] == kExecutionModeOutputVertices) {
        facts.outputVertices = w[3];
        return;
    }
    bool output = false;
    const GeometryPrimitive primitive =
        count >= 3 ? geometryMode(w[2], output) : GeometryPrimitive::None;
    if (primitive != GeometryPrimitive::None) {
        (output ? facts.geometryOutput : facts.geometryInput) = primitive;
    }
}

// False when the module's instructions do not add up to its length.
bool gatherFacts(const std::vector<std::uint32_t>& words, ShaderStage expected,
                 ModuleFacts& facts) {
    // Stays so when the first entry point matches; otherwise that entry's stage replaces it, for
    // the message in checkEntryPoint.
    facts.found = expected;
    return walkSpirv(words, [&](const SpirvInstruction& instruction) {
        const std::uint32_t op = instruction.opcode;
        const auto count = static_cast<std::uint32_t>(instruction.words.size());
        const std::uint32_t* w = instruction.words.data();
        switch (op) {
        case OpFunction:
            // The old state is read before it changes: a start while inside a function, or an end
            // while outside, clears the flag for good.
            facts.functionsNest = facts.functionsNest && !facts.inFunction;
            facts.inFunction = true;
            break;
        case OpFunctionEnd:
            facts.functionsNest = facts.functionsNest && facts.inFunction;
            facts.inFunction = false;
            facts.functionEnded = true;
            break;
        case OpEntryPoint:
            if (count >= 3) {
                bool known = false;
                const ShaderStage stage = stageOfModel(w[1], known);
                // The first entry point of the expected stage wins, even when entry points of
                // other stages come before it. Later matches do not change the name.
                if (known && stage == expected && !facts.entryMatches) {
                    facts.entryMatches = true;
                    facts.entryName = instruction.string(3);
                } else if (!facts.haveEntry) {
                    facts.found = stage;
                }
                facts.haveEntry = true;
            }
            break;
        case OpExecutionMode:
            noteExecutionMode(w, count, facts);
            break;
        case OpMemberDecorate:
            // A block's Position member marks the block (gl_PerVertex-style outputs).
            if (count >= 5 && w[3] == BuiltIn && w[4] == kBuiltInPosition) {
                // Marks the struct's id, not a variable's; writesPosition looks there after
                // following the pointer.
                facts.decorations[w[1]].position = true;
            }
            break;
        case OpTypeImage:
        case OpTypeBool:
        case OpTypeInt:
        case OpTypeFloat:
        case OpTypeVector:
        case OpTypeMatrix:
        case OpTypeSampler:
        case OpTypeSampledImage:
        case OpTypeStruct:
        case OpTypeArray:
        case OpTypeRuntimeArray:
        case OpTypePointer:
            noteType(op, count, w, facts);
            break;
        case OpConstant:
            if (count >= 4) {
                // Word 3 is the low word, which is the whole value for the 32-bit integers used as
                // array lengths.
                facts.constants[w[2]] = w[3];
            }
            break;
        case OpVariable:
            if (count >= 4) {
                // OpVariable gives the pointer type first and the result id second, the reverse of
                // Variable's fields.
                facts.variables.push_back({w[2], w[1], w[3]});
            }
            break;
        case OpDecorate:
            if (count >= 3) {
                noteDecoration(w, count, facts);
            }
            break;
        case OpDecorateString:
            if (count >= 4 && w[2] == UserSemantic) {
                facts.decorations[w[1]].semantic = instruction.string(3);
            }
            break;
        default:
            break;
        }
    });
}

bool checkEntryPoint(const ModuleFacts& facts, ShaderStage expected, std::string& error) {
    if (!facts.haveEntry) {
        error = "the SPIR-V module has no entry point";
        return false;
    }
    if (!facts.entryMatches) {
        error = std::string("the module is a ") + stageName(facts.found) + " program, not a " +
                stageName(expected) + " program";
        return false;
    }
    return true;
}

// An HLSL semantic split into its upper-case name and trailing index (TEXCOORD1: TEXCOORD, 1).
bool splitSemantic(const std::string& semantic, std::string& name, std::uint32_t& index,
                   std::string& error) {
    // Kept whole until the number has been read, since first and last point into it; only then are
    // the digits cut off. For TEXCOORD12, digits stops at 8, the index becomes 12 and the name
    // TEXCOORD.
    name = semantic;
    std::size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) {
        --digits;
    }
    if (digits == 0) {
        // A layout element always has a name; an index alone would match nothing.
        error = "semantic " + name + " has no name before its index";
        return false;
    }
    const char* first = name.data() + digits;
    const char* last = name.data() + name.size();
    index = 0;
    // The range holds only digits, so this can fail only by overflow: TEXCOORD4294967296 is
    // refused. Without digits the index stays 0, so COLOR and COLOR0 give the same result.
    if (first != last && std::from_chars(first, last, index).ec != std::errc()) {
        error = "semantic " + name + " has an index out of range";
        return false;
    }
    name.resize(digits);
    for (char& c : name) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return true;
}

// A vertex input's HLSL semantic, which the input layout matches it by.
bool addVertexInput(const Decorations& d, ShaderReflection& r, std::string& error) {
    if (d.semantic.empty()) {
        error = "vertex input at location " + std::to_string(d.location) +
                " has no semantic (compile with HLSL semantics kept)";
        return false;
    }
    ShaderInput input;
    if (!splitSemantic(d.semantic, input.semanticName, input.semanticIndex, error)) {
        error = "vertex input " + error;
        return false;
    }
    // Not -1 here: reflectSpirv has already skipped variables without a location.
    input.location = static_cast<std::uint32_t>(d.location);
    r.inputs.push_back(std::move(input));
    return true;
}

// Tessellation and geometry stages see some of their inputs and outputs once per vertex of
// the patch or primitive, as an array around the value itself.
bool perVertexArray(ShaderStage stage, bool input, bool patch) {
    // Hull programs see both sides per vertex except for patch values; domain programs write a
    // single vertex, so only their inputs are arrays. The answer tells describeVarying whether the
    // outer array counts vertices rather than being part of the value.
    switch (stage) {
    case ShaderStage::Hull:
        return !patch;
    case ShaderStage::Domain:
        return input && !patch;
    case ShaderStage::Geometry:
        return input;
    default:
        return false;
    }
}

// The value's shape: scalar type, vector size and the locations it takes.
void describeVarying(const ModuleFacts& facts, std::uint32_t typeId, bool perVertex,
                     ShaderVarying& v) {
    // An id without a type gives an empty Type, which passes through the steps below and ends as
    // VaryingType::Other.
    const auto typeOf = [&facts](std::uint32_t id) {
        const auto found = facts.types.find(id);
        return found == facts.types.end() ? Type{} : found->second;
    };
    // The varying must come in fresh, since locationCount is multiplied in place. For a domain
    // input that is an array of 4 vertices over float3[2], the outer array is dropped, the inner
    // one doubles locationCount, and the vector gives 3 components of type Float.
    Type t = typeOf(typeId);
    if (perVertex && t.op == OpTypeArray) {
        t = typeOf(t.inner);
    }
    // Bounded: a malformed module may make a type its own element.
    for (int depth = 0; t.op == OpTypeArray && depth < 8; ++depth) {
        const auto length = facts.constants.find(t.count);
        // A length that is unknown or 0 counts as 1, so it cannot bring the product to 0.
        v.locationCount *= length == facts.constants.end() ? 1 : std::max(length->second, 1u);
        t = typeOf(t.inner);
    }
    if (t.op == OpTypeMatrix) {
        // Each column takes its own location: 4 columns of 3 floats multiply by 4 and leave 3
        // components.
        v.locationCount *= std::max(t.count, 1u);
        t = typeOf(t.inner);
    }
    v.components = 1;
    if (t.op == OpTypeVector) {
        v.components = t.count;
        t = typeOf(t.inner);
    }
    // Scalars of other widths, bools and structs end up as Other.
    if (t.op == OpTypeFloat && t.width == 32) {
        v.type = VaryingType::Float;
    } else if (t.op == OpTypeInt && t.width == 32) {
        v.type = t.signedInt ? VaryingType::Int : VaryingType::UInt;
    } else {
        v.type = VaryingType::Other;
    }
}

// A value read from the stage before or written for the stage after.
void addVarying(const ModuleFacts& facts, const Variable& var, const Decorations& d,
                ShaderStage stage, ShaderReflection& r) {
    const bool input = var.storage == Input;
    ShaderVarying v;
    v.location = static_cast<std::uint32_t>(d.location);
    v.component = d.component;
    v.perPatch = d.patch;
    // Stages meet by location; a semantic that cannot be read only leaves nothing to compare.
    std::string unreadable;
    if (!d.semantic.empty() &&
        !splitSemantic(d.semantic, v.semanticName, v.semanticIndex, unreadable)) {
        // When splitSemantic fails it leaves the unsplit name behind, which would otherwise be
        // compared as if it were valid.
        v.semanticName.clear();
        v.semanticIndex = 0;
    }
    const auto pointer = facts.types.find(var.pointerType);
    // The lookup is used without a test because reflectSpirv has already found this pointer type.
    describeVarying(facts, pointer->second.inner, perVertexArray(stage, input, d.patch), v);
    (input ? r.stageInputs : r.stageOutputs).push_back(std::move(v));
}

// HLSL's name for an image type the layer does not bind.
std::string imageTypeName(const Type& image) {
    static const char* const kDims[] = {"Texture1D", "Texture2D", "Texture3D", "TextureCube"};
    // Dimensionality 1 with both flags set gives Texture2DMSArray; 5 lies past the table and is
    // named by its number.
    std::string name = image.dim < 4 ? kDims[image.dim]
                                     : "an image of dimensionality " + std::to_string(image.dim);
    return name + (image.multisampled ? "MS" : "") + (image.arrayed ? "Array" : "");
}

// The view dimension a texture type needs; Unknown for those the layer does not bind.
ViewDimension textureDimension(const Type& image) {
    if (image.dim == kDim2D) {
        if (image.multisampled) {
            return image.arrayed ? ViewDimension::Texture2DMSArray : ViewDimension::Texture2DMS;
        }
        return image.arrayed ? ViewDimension::Texture2DArray : ViewDimension::Texture2D;
    }
    // Multisampled cubes, 1D, 3D and the rest fall through to Unknown, which addResource turns
    // into an error.
    if (image.dim == kDimCube && !image.multisampled) {
        return image.arrayed ? ViewDimension::TextureCubeArray : ViewDimension::TextureCube;
    }
    return ViewDimension::Unknown;
}

// What a resource variable is, from its type: its register class, and for t and u registers
// how its elements reach the program. False for a kind the layer does not bind.
bool classify(const Variable& v, const Type& pointee, RegisterClass& cls, ResourceKind& kind) {
    // Two encodings of a storage buffer are accepted: the Uniform class with BufferBlock, and the
    // StorageBuffer class with Block. A Uniform struct marked Block is a constant buffer instead.
    const bool storageBuffer =
        pointee.op == OpTypeStruct && ((v.storage == Uniform && pointee.bufferBlock) ||
                                       (v.storage == StorageBuffer && pointee.block));
    kind = ResourceKind::Texture;
    if (pointee.op == OpTypeStruct && v.storage == Uniform && pointee.block) {
        cls = RegisterClass::ConstantBuffer;
    } else if (storageBuffer) {
        // Read-only (t), read-write (u) or a u register's counter: the binding tells which.
        cls = RegisterClass::ShaderResource;
        kind = ResourceKind::StorageBuffer;
    } else if (pointee.op == OpTypeImage && (pointee.sampled == 1 || pointee.sampled == 2)) {
        cls = pointee.sampled == 1 ? RegisterClass::ShaderResource : RegisterClass::UnorderedAccess;
        kind = pointee.dim == kDimBuffer ? ResourceKind::TypedBuffer : ResourceKind::Texture;
    } else if (pointee.op == OpTypeSampler) {
        cls = RegisterClass::Sampler;
    } else {
        return false;
    }
    return true;
}

// The type alone does not settle a storage buffer's register, so t, u and counter slots all fit
// one. Everything else must match exactly: a sampled image bound to a u register is refused.
bool slotMatches(RegisterClass found, RegisterClass wanted, ResourceKind kind) {
    if (kind == ResourceKind::StorageBuffer && wanted == RegisterClass::ShaderResource) {
        return found == RegisterClass::ShaderResource || found == RegisterClass::UnorderedAccess ||
               found == RegisterClass::UavCounter;
    }
    return found == wanted;
}

// A bound resource: its register class from its type, its slot from its binding number.
bool addResource(const Variable& v, const Decorations& d, const Type& pointee, ShaderStage expected,
                 ShaderReflection& r, std::string& error) {
    // An undecorated set is -1 and passes like set 0.
    if (d.set > 0) {
        error = "a resource uses descriptor set " + std::to_string(d.set) + "; only set 0";
        return false;
    }
    // Tested before classify, which would refuse an array too, but under the message about
    // combined samplers.
    if (pointee.op == OpTypeArray || pointee.op == OpTypeRuntimeArray) {
        error = "arrays of resources (binding " + std::to_string(d.binding) +
                ") are not supported by this layer";
        return false;
    }
    RegisterClass wanted{};
    ResourceKind kind{};
    if (!classify(v, pointee, wanted, kind)) {
        error = "binding " + std::to_string(d.binding) +
                " is a resource kind this layer does not bind (a combined sampler)";
        return false;
    }
    BindingSlot slot{};
    // The binding number carries the stage, the register class and the slot; the first must be
    // this program's and the second must fit the variable's type.
    if (!slotForBinding(static_cast<std::uint32_t>(d.binding), slot) || slot.stage != expected ||
        !slotMatches(slot.registerClass, wanted, kind)) {
        error = "binding " + std::to_string(d.binding) +
                " is outside this stage's registers (compile with the per-stage shifts)";
        return false;
    }
    // Textures read through t registers are 2D images: plain, arrays, cubes and multisampled,
    // each through its view; through u registers, plain 2D images only.
    const bool image = kind == ResourceKind::Texture && (wanted == RegisterClass::ShaderResource ||
                                                         wanted == RegisterClass::UnorderedAccess);
    const ViewDimension dimension = image && wanted == RegisterClass::ShaderResource
                                        ? textureDimension(pointee)
                                        : ViewDimension::Unknown;
    if (image && wanted == RegisterClass::UnorderedAccess &&
        (pointee.dim != kDim2D || pointee.arrayed || pointee.multisampled)) {
        error = "texture u" + std::to_string(slot.slot) + " is a " + imageTypeName(pointee) +
                "; this layer binds only Texture2D for unordered access";
        return false;
    }
    if (image && wanted == RegisterClass::ShaderResource && dimension == ViewDimension::Unknown) {
        error = "texture t" + std::to_string(slot.slot) + " is a " + imageTypeName(pointee) +
                "; this layer binds only 2D textures, their arrays, cubes and multisampled ones";
        return false;
    }
    // Taken from the slot, not from the wanted class: classify reports a storage buffer as
    // ShaderResource even when it sits in a u register.
    const bool uav = slot.registerClass == RegisterClass::UnorderedAccess ||
                     slot.registerClass == RegisterClass::UavCounter;
    if (uav && expected != ShaderStage::Compute && expected != ShaderStage::Pixel) {
        error = "u" + std::to_string(slot.slot) + " in a " + stageName(expected) +
                " program: this layer binds unordered access in compute and pixel programs only";
        return false;
    }
    // One bit per slot: b0 and b2 together make the mask 5.
    const auto bit = static_cast<std::uint16_t>(1u << slot.slot);
    switch (slot.registerClass) {
    case RegisterClass::ConstantBuffer:
        r.constantBuffers |= bit;
        break;
    case RegisterClass::ShaderResource:
        r.shaderResources |= bit;
        // Unknown for buffers; the kind stored beside it tells those from textures.
        r.resourceDimensions[slot.slot] = dimension;
        r.shaderResourceKinds[slot.slot] = kind;
        break;
    case RegisterClass::Sampler:
        r.samplers |= bit;
        break;
    case RegisterClass::UnorderedAccess:
        r.unorderedAccess |= static_cast<std::uint8_t>(bit);
        r.unorderedAccessKinds[slot.slot] = kind;
        break;
    case RegisterClass::UavCounter:
        r.uavCounters |= static_cast<std::uint8_t>(bit);
        break;
    }
    return true;
}

// Whether an output variable is SV_Position: decorated so, or a block (or an array of blocks)
// with a Position member.
bool writesPosition(ModuleFacts& facts, const Decorations& d, std::uint32_t pointee) {
    if (d.position) {
        return true;
    }
    const auto type = facts.types.find(pointee);
    // Per-vertex outputs wrap the block in an array, so one array level is removed to reach the
    // struct id that carries the mark.
    const std::uint32_t block =
        type != facts.types.end() && type->second.op == OpTypeArray ? type->second.inner : pointee;
    const auto found = facts.decorations.find(block);
    return found != facts.decorations.end() && found->second.position;
}

} // namespace

bool reflectSpirv(const void* code, std::size_t size, ShaderStage expected, ShaderReflection& out,
                  std::string& error) {
    std::vector<std::uint32_t> words;
    if (!copyWords(code, size, words, error)) {
        return false;
    }
    ModuleFacts facts;
    // inFunction catches a cut inside a function, and functionEnded one that falls before the end
    // of the first function or leaves no function at all.
    if (!gatherFacts(words, expected, facts) || facts.inFunction || !facts.functionEnded ||
        !facts.functionsNest) {
        error = "the SPIR-V module is truncated or corrupt";
        return false;
    }
    if (!checkEntryPoint(facts, expected, error)) {
        return false;
    }
    ShaderReflection r;
    r.stage = expected;
    r.outputControlPoints = facts.outputVertices;
    r.entryPoint = facts.entryName;
    // One execution mode fills outputVertices for both stages, so for geometry programs the number
    // moves to maxVertexCount and the control points go back to 0.
    if (expected == ShaderStage::Geometry) {
        r.geometryInput = facts.geometryInput;
        r.geometryOutput = facts.geometryOutput;
        r.maxVertexCount = facts.outputVertices;
        r.outputControlPoints = 0;
    }
    for (const Variable& v : facts.variables) {
        const auto pointer = facts.types.find(v.pointerType);
        if (pointer == facts.types.end() || pointer->second.op != OpTypePointer) {
            continue;
        }
        // Creates an empty entry for an undecorated variable, whose -1 values then lead to the
        // skips below.
        const Decorations& d = facts.decorations[v.id];
        // Has to run before the skip below: a position is built in, or sits in a block without a
        // location, and would be passed over.
        if (v.storage == Output && writesPosition(facts, d, pointer->second.inner)) {
            r.writesPosition = true;
        }
        if (v.storage == Input || v.storage == Output) {
            // Built-in values are the pipeline's own; only located ones pass between stages.
            if (d.builtIn || d.location < 0) {
                continue;
            }
            if (v.storage == Input && expected == ShaderStage::Vertex) {
                if (!addVertexInput(d, r, error)) {
                    return false;
                }
            } else {
                addVarying(facts, v, d, expected, r);
            }
            continue;
        }
        // Other storage classes, function-local variables among them, are not registers and are
        // passed over without an error.
        const bool resource =
            v.storage == UniformConstant || v.storage == Uniform || v.storage == StorageBuffer;
        if (!resource || d.binding < 0) {
            continue;
        }
        if (!addResource(v, d, facts.types[pointer->second.inner], expected, r, error)) {
            return false;
        }
    }
    // Assigned only once every variable has been accepted, so a failure leaves the caller's
    // reflection as it was.
    out = std::move(r);
    return true;
}

} // namespace gpu::detail
