// The device's shader calls: stage objects from SPIR-V byte code and input layouts.

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/gpu/Device.h"
#include "platform/gpu/detail/Core.h"
#include "platform/gpu/detail/Formats.h"
#include "platform/gpu/detail/SpirvReflect.h"
#include "platform/gpu/detail/SpirvWalk.h"

namespace gpu {

using namespace detail;

namespace {

// The HLSL semantics have been read by now; the driver need not see them. Dropping the
// extension and its string decorations keeps the module valid without the matching device
// extensions.
std::vector<std::uint32_t> withoutHlslDecorations(const void* code, std::size_t size) {
    // Copying into a vector gives aligned words however the caller's bytes lie in memory. The size
    // must be a whole number of words and cover at least the header: 40 bytes become 10 words.
    std::vector<std::uint32_t> in(size / 4);
    std::memcpy(in.data(), code, size);
    // The header goes over unchanged, as the walk below appends only instructions. Its id bound
    // stays valid because none of the dropped instructions defines an id.
    std::vector<std::uint32_t> out(in.begin(), in.begin() + kSpirvHeaderWords);
    constexpr std::uint32_t kOpExtension = 10, kOpDecorateString = 5632,
                            kOpMemberDecorateString = 5633;
    // Reflection has walked the module already, so every word count is sound.
    walkSpirv(in, [&out](const SpirvInstruction& instruction) {
        const std::uint32_t op = instruction.opcode;
        // Only the string forms of the decorations go; the plain ones, such as locations and
        // bindings, are still needed by the driver and pass through.
        bool drop = op == kOpDecorateString || op == kOpMemberDecorateString;
        if (op == kOpExtension) {
            // The name starts at word 1, since word 0 packs the opcode and the word count. Other
            // extensions are kept: the module may depend on them.
            const std::string name = instruction.string(1);
            drop = name == "SPV_GOOGLE_hlsl_functionality1" ||
                   name == "SPV_GOOGLE_decorate_string" || name == "SPV_GOOGLE_user_type";
        }
        if (!drop) {
            // An instruction is copied whole, its leading word included, so the order and the word
            // counts of the rest stay as they were.
            out.insert(out.end(), instruction.words.begin(), instruction.words.end());
        }
    });
    return out;
}

} // namespace

// Shared body of the six create calls below. The byte code is reflected, stripped and handed to
// Vulkan, and the reflection and the module then move into one new T. Each failure returns before
// *out is assigned, so the caller's reference keeps its old value.
template <typename T>
Result Device::createShader(ShaderStage stage, const void* code, std::size_t size, Ref<T>* out) {
    if (out == nullptr) {
        return Result::InvalidArg;
    }
    ShaderReflection reflection;
    std::string error;
    // This has to read the caller's original bytes: the semantics sit in the decorations that
    // withoutHlslDecorations removes, and that function counts on a module which has already
    // passed here.
    if (!reflectSpirv(code, size, stage, reflection, error)) {
        logError("creating a %s program: %s", stageName(stage), error.c_str());
        return Result::InvalidArg;
    }
    auto native = std::make_unique<ShaderNative>();
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    // The create info only points at these words, so the vector must live until
    // vkCreateShaderModule returns. Vulkan wants the size in bytes: 300 words give a codeSize of
    // 1200.
    const std::vector<std::uint32_t> words = withoutHlslDecorations(code, size);
    info.codeSize = words.size() * 4;
    info.pCode = words.data();
    const Result r = vkCheck(vkCreateShaderModule(core_->device(), &info, nullptr, &native->module),
                             "vkCreateShaderModule");
    if (failed(r)) {
        return r;
    }
    // The core is attached only once the module exists, so a native object dropped by the failure
    // return above carries none.
    native->core = core_;
    *out = makeRef(new T(std::move(reflection), std::move(native)));
    return Result::Ok;
}

// T is deduced from the type of out while the stage is passed as a value. The compiler does not
// tie the two together, so a new wrapper must name the stage that fits its class.
Result Device::createVertexShader(const void* code, std::size_t size, Ref<VertexShader>* out) {
    return createShader(ShaderStage::Vertex, code, size, out);
}
Result Device::createHullShader(const void* code, std::size_t size, Ref<HullShader>* out) {
    return createShader(ShaderStage::Hull, code, size, out);
}
Result Device::createDomainShader(const void* code, std::size_t size, Ref<DomainShader>* out) {
    return createShader(ShaderStage::Domain, code, size, out);
}
Result Device::createGeometryShader(const void* code, std::size_t size, Ref<GeometryShader>* out) {
    return createShader(ShaderStage::Geometry, code, size, out);
}
Result Device::createPixelShader(const void* code, std::size_t size, Ref<PixelShader>* out) {
    return createShader(ShaderStage::Pixel, code, size, out);
}
Result Device::createComputeShader(const void* code, std::size_t size, Ref<ComputeShader>* out) {
    return createShader(ShaderStage::Compute, code, size, out);
}

namespace {

// Vulkan steps whole vertex buffers, not elements: the elements of one slot share their class
// and step rate. A per-instance step rate other than 1 needs the adapter's divisors.
Result checkInstanceStepRates(const std::vector<InputLayoutElement>& elements,
                              const CoreFeatures& features) {
    // Pairs are compared in full, an element with itself included, which always agrees. The cost
    // is quadratic in the number of elements.
    for (const InputLayoutElement& e : elements) {
        const bool perInstance = e.inputSlotClass == InputClassification::PerInstanceData;
        if (!perInstance && e.instanceDataStepRate != 0) {
            logError("createInputLayout: per-vertex element %s%u has a step rate; it must be 0",
                     e.semanticName.c_str(), e.semanticIndex);
            return Result::InvalidArg;
        }
        for (const InputLayoutElement& other : elements) {
            if (other.inputSlot == e.inputSlot &&
                (other.inputSlotClass != e.inputSlotClass ||
                 other.instanceDataStepRate != e.instanceDataStepRate)) {
                logError("createInputLayout: elements %s%u and %s%u share slot %u but not their "
                         "class and step rate, which this layer needs them to",
                         e.semanticName.c_str(), e.semanticIndex, other.semanticName.c_str(),
                         other.semanticIndex, e.inputSlot);
                return Result::Unsupported;
            }
        }
        // Per-vertex data and a step of one instance are plain Vulkan input rates, so they need no
        // divisor and no feature.
        if (!perInstance || e.instanceDataStepRate == 1) {
            continue;
        }
        // A rate of 0 keeps one value for all instances and has a feature of its own. Higher rates
        // need the general feature and must stay within its limit: with a maxStepRate of 4, a rate
        // of 2 passes and 8 is refused.
        const bool zero = e.instanceDataStepRate == 0;
        if ((zero && !features.zeroStepRate) ||
            (!zero &&
             (!features.instanceStepRates || e.instanceDataStepRate > features.maxStepRate))) {
            logError("createInputLayout: element %s%u has instance step rate %u, which needs "
                     "VK_EXT_vertex_attribute_divisor%s; this adapter lacks it",
                     e.semanticName.c_str(), e.semanticIndex, e.instanceDataStepRate,
                     zero ? " with zero divisors" : " up to that rate");
            return Result::Unsupported;
        }
    }
    return Result::Ok;
}

} // namespace

Result Device::createInputLayout(const InputElementDesc* elements, std::uint32_t count,
                                 const void* vertexCode, std::size_t size, Ref<InputLayout>* out) {
    // A count of 0 with null elements is valid, and suits a vertex program that reads no inputs.
    if (out == nullptr || (count > 0 && elements == nullptr)) {
        return Result::InvalidArg;
    }
    std::vector<InputLayoutElement> resolved;
    // Holds, for each slot, the byte just past the element listed last in it. In an empty slot,
    // appended elements of 12 and 8 bytes land at 0 and 12 and leave 20 for the next; other slots
    // still start at 0.
    std::uint32_t nextOffset[kVertexBufferSlots] = {};
    for (std::uint32_t i = 0; i < count; ++i) {
        const InputElementDesc& e = elements[i];
        const FormatInfo& fi = formatInfo(e.format);
        // A block size other than 1 marks a block-compressed format, which cannot feed a vertex
        // attribute. The slot must be checked here because it indexes nextOffset further down.
        if (e.semanticName == nullptr || fi.vk == VK_FORMAT_UNDEFINED || fi.blockSize != 1 ||
            fi.depth || e.inputSlot >= kVertexBufferSlots) {
            logError("createInputLayout: element %u has no semantic, an unusable format or an "
                     "input slot above %u",
                     i, kVertexBufferSlots - 1);
            return Result::InvalidArg;
        }
        InputLayoutElement out1;
        out1.semanticName = e.semanticName;
        // The match against the program's inputs below is exact, so "Position" is stored as
        // "POSITION". The cast to unsigned char matters: toupper is undefined for negative values.
        for (char& c : out1.semanticName) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        out1.semanticIndex = e.semanticIndex;
        out1.format = e.format;
        out1.inputSlot = e.inputSlot;
        out1.offset = e.alignedByteOffset == kAppendAlignedElement ? nextOffset[e.inputSlot]
                                                                   : e.alignedByteOffset;
        out1.inputSlotClass = e.inputSlotClass;
        out1.instanceDataStepRate = e.instanceDataStepRate;
        // Explicit offsets move the mark too: after a 16-byte element placed at 32, an appended
        // one goes to 48.
        nextOffset[e.inputSlot] = out1.offset + fi.blockBytes;
        resolved.push_back(std::move(out1));
    }
    // Runs after the loop because it compares elements with each other, so it needs the complete
    // list.
    if (Result r = checkInstanceStepRates(resolved, core_->features()); failed(r)) {
        return r;
    }
    // Every input of the vertex program must be in the layout; the layout may hold more.
    ShaderReflection reflection;
    std::string error;
    if (!reflectSpirv(vertexCode, size, ShaderStage::Vertex, reflection, error)) {
        logError("createInputLayout: %s", error.c_str());
        return Result::InvalidArg;
    }
    for (const ShaderInput& input : reflection.inputs) {
        // Name and index must both agree: an element TEXCOORD0 does not satisfy an input
        // TEXCOORD1. Formats are not compared.
        const bool found =
            std::any_of(resolved.begin(), resolved.end(), [&](const InputLayoutElement& e) {
                return e.semanticName == input.semanticName &&
                       e.semanticIndex == input.semanticIndex;
            });
        if (!found) {
            logError("createInputLayout: the vertex program reads %s%u, which no element "
                     "provides",
                     input.semanticName.c_str(), input.semanticIndex);
            return Result::InvalidArg;
        }
    }
    *out = makeRef(new InputLayout(std::move(resolved)));
    return Result::Ok;
}

} // namespace gpu
