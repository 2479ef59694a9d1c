#include "platform/gpu/detail/SpirvReflect.h"

#include "platform/gpu/detail/SpirvWalk.h"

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
    OpTypeImage = 25,
    OpTypeSampler = 26,
    OpTypeSampledImage = 27,
    OpTypeArray = 28,
    OpTypeRuntimeArray = 29,
    OpTypeStruct = 30,
    OpTypePointer = 32,
    OpFunction = 54,
    OpFunctionEnd = 56,
    OpVariable = 59,
    OpDecorate = 71,
    OpDecorateString = 5632,
};
enum Decoration : std::uint32_t {
    Block = 2,
    BufferBlock = 3,
    BuiltIn = 11,
    Location = 30,
    Binding = 33,
    DescriptorSet = 34,
    UserSemantic = 5635,
};
enum StorageClass : std::uint32_t {
    UniformConstant = 0,
    Input = 1,
    Uniform = 2,
    StorageBuffer = 12,
};
constexpr std::uint32_t kExecutionModeOutputVertices = 26;
constexpr std::uint32_t kDimBuffer = 5;

struct Type {
    std::uint32_t op = 0;
    std::uint32_t inner = 0; // pointee, element type
    std::uint32_t dim = 0;
    std::uint32_t sampled = 0;
    bool block = false;
    bool bufferBlock = false;
};

struct Decorations {
    std::int64_t binding = -1;
    std::int64_t set = -1;
    std::int64_t location = -1;
    bool builtIn = false;
    std::string semantic;
};

struct Variable {
    std::uint32_t id = 0;
    std::uint32_t pointerType = 0;
    std::uint32_t storage = 0;
};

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
    std::vector<Variable> variables;
    bool haveEntry = false;
    bool entryMatches = false;
    ShaderStage found = ShaderStage::Vertex; // the first entry point's stage
    std::uint32_t outputVertices = 0;
    std::string entryName;
    // A module cut short can still be a whole number of whole instructions; its last function
    // then has no end, which some drivers do not survive.
    bool inFunction = false;
    bool functionEnded = false;
    bool functionsNest = true;
};

bool copyWords(const void* code, std::size_t size, std::vector<std::uint32_t>& words,
               std::string& error) {
    if (code == nullptr || size < 20 || size % 4 != 0) {
        error = "the byte code is not SPIR-V (too short or not a whole number of words)";
        return false;
    }
    words.resize(size / 4);
    std::memcpy(words.data(), code, size);
    if (words[0] != kSpirvMagic) {
        error = "the byte code is not SPIR-V (wrong magic number)";
        return false;
    }
    return true;
}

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
    case BuiltIn:
        d.builtIn = true;
        break;
    case Block:
        facts.types[w[1]].block = true;
        break;
    case BufferBlock:
        facts.types[w[1]].bufferBlock = true;
        break;
    default:
        break;
    }
}

// False when the module's instructions do not add up to its length.
bool gatherFacts(const std::vector<std::uint32_t>& words, ShaderStage expected,
                 ModuleFacts& facts) {
    facts.found = expected;
    return walkSpirv(words, [&](const SpirvInstruction& instruction) {
        const std::uint32_t op = instruction.opcode;
        const auto count = static_cast<std::uint32_t>(instruction.words.size());
        const std::uint32_t* w = instruction.words.data();
        switch (op) {
        case OpFunction:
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
            if (count >= 4 && w[2] == kExecutionModeOutputVertices) {
                facts.outputVertices = w[3];
            }
            break;
        case OpTypeImage:
            if (count >= 8) {
                facts.types[w[1]] = Type{op, w[2], w[3], w[7], false, false};
            }
            break;
        case OpTypeSampler:
        case OpTypeSampledImage:
        case OpTypeStruct:
            if (count >= 2) {
                facts.types[w[1]].op = op;
            }
            break;
        case OpTypeArray:
        case OpTypeRuntimeArray:
            if (count >= 3) {
                facts.types[w[1]] = Type{op, w[2], 0, 0, false, false};
            }
            break;
        case OpTypePointer:
            if (count >= 4) {
                facts.types[w[1]] = Type{op, w[3], w[2], 0, false, false};
            }
            break;
        case OpVariable:
            if (count >= 4) {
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

// A vertex input's HLSL semantic, split into its upper-case name and trailing index.
bool addVertexInput(const Decorations& d, ShaderReflection& r, std::string& error) {
    if (d.semantic.empty()) {
        error = "vertex input at location " + std::to_string(d.location) +
                " has no semantic (compile with HLSL semantics kept)";
        return false;
    }
    ShaderInput input;
    std::string name = d.semantic;
    std::size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) {
        --digits;
    }
    if (digits == 0) {
        // A layout element always has a name; an index alone would match nothing.
        error = "vertex input semantic " + name + " has no name before its index";
        return false;
    }
    const char* first = name.data() + digits;
    const char* last = name.data() + name.size();
    if (first != last && std::from_chars(first, last, input.semanticIndex).ec != std::errc()) {
        error = "vertex input " + name + " has a semantic index out of range";
        return false;
    }
    name.resize(digits);
    for (char& c : name) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    input.semanticName = name;
    input.location = static_cast<std::uint32_t>(d.location);
    r.inputs.push_back(std::move(input));
    return true;
}

// A bound resource: its register class from its type, its slot from its binding number.
bool addResource(const Variable& v, const Decorations& d, const Type& pointee, ShaderStage expected,
                 ShaderReflection& r, std::string& error) {
    if (d.set > 0) {
        error = "a resource uses descriptor set " + std::to_string(d.set) + "; only set 0";
        return false;
    }
    if (pointee.op == OpTypeArray || pointee.op == OpTypeRuntimeArray) {
        error = "arrays of resources (binding " + std::to_string(d.binding) +
                ") are not supported by this layer";
        return false;
    }
    RegisterClass wanted;
    if (pointee.op == OpTypeStruct && v.storage == Uniform && pointee.block) {
        wanted = RegisterClass::ConstantBuffer;
    } else if (pointee.op == OpTypeImage && pointee.sampled == 1 && pointee.dim != kDimBuffer) {
        wanted = RegisterClass::ShaderResource;
    } else if (pointee.op == OpTypeSampler) {
        wanted = RegisterClass::Sampler;
    } else {
        error = "binding " + std::to_string(d.binding) +
                " is a resource kind this layer does not bind (structured, typed or "
                "read-write buffer, storage image or combined sampler)";
        return false;
    }
    BindingSlot slot{};
    if (!slotForBinding(static_cast<std::uint32_t>(d.binding), slot) || slot.stage != expected ||
        slot.registerClass != wanted) {
        error = "binding " + std::to_string(d.binding) +
                " is outside this stage's registers (compile with the per-stage shifts)";
        return false;
    }
    const auto bit = static_cast<std::uint16_t>(1u << slot.slot);
    switch (wanted) {
    case RegisterClass::ConstantBuffer:
        r.constantBuffers |= bit;
        break;
    case RegisterClass::ShaderResource:
        r.shaderResources |= bit;
        break;
    case RegisterClass::Sampler:
        r.samplers |= bit;
        break;
    }
    return true;
}

} // namespace

const char* stageName(ShaderStage stage) {
    switch (stage) {
    case ShaderStage::Vertex:
        return "vertex";
    case ShaderStage::Hull:
        return "hull";
    case ShaderStage::Domain:
        return "domain";
    case ShaderStage::Geometry:
        return "geometry";
    case ShaderStage::Pixel:
        return "pixel";
    case ShaderStage::Compute:
        return "compute";
    }
    return "?";
}

bool reflectSpirv(const void* code, std::size_t size, ShaderStage expected, ShaderReflection& out,
                  std::string& error) {
    std::vector<std::uint32_t> words;
    if (!copyWords(code, size, words, error)) {
        return false;
    }
    ModuleFacts facts;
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
    for (const Variable& v : facts.variables) {
        const auto pointer = facts.types.find(v.pointerType);
        if (pointer == facts.types.end() || pointer->second.op != OpTypePointer) {
            continue;
        }
        const Decorations& d = facts.decorations[v.id];
        if (v.storage == Input && expected == ShaderStage::Vertex) {
            if (d.builtIn || d.location < 0) {
                continue;
            }
            if (!addVertexInput(d, r, error)) {
                return false;
            }
            continue;
        }
        const bool resource =
            v.storage == UniformConstant || v.storage == Uniform || v.storage == StorageBuffer;
        if (!resource || d.binding < 0) {
            continue;
        }
        if (!addResource(v, d, facts.types[pointer->second.inner], expected, r, error)) {
            return false;
        }
    }
    out = std::move(r);
    return true;
}

} // namespace gpu::detail
