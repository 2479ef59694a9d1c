/*
 * Compares what a compiled shader program reads with what the shader class declares it binds, and
 * with what the neighbouring stage writes or reads, and returns each mismatch as a sentence. The
 * entry point first looks up the stage's declared registers, then runs the register, input-layout
 * and stage-link checks, which all append to one list. The stage lookups walk the drawing order
 * and skip stages the shader does not use. Nothing here touches the device; the checks work on
 * reflection data alone.
 */
#include "framework/ShaderInterface.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

using gpu::ShaderStage;

// Drawing order; compute stands apart.
constexpr std::array<ShaderStage, 5> kDrawingOrder = {ShaderStage::Vertex, ShaderStage::Hull,
                                                      ShaderStage::Domain, ShaderStage::Geometry,
                                                      ShaderStage::Pixel};

// Index 0 is left out of the text: TEXCOORD with index 0 reads "TEXCOORD", with index 1
// "TEXCOORD1".
std::string semanticText(const std::string& name, std::uint32_t index) {
    if (name.empty()) {
        return "a value without a semantic";
    }
    return index == 0 ? name : name + std::to_string(index);
}

// Three float components give "float3"; four components over four locations give "float4[4
// locations]". A type outside the three scalars gets no size at all.
std::string typeText(const gpu::ShaderVarying& v) {
    const char* const scalar = v.type == gpu::VaryingType::Float  ? "float"
                               : v.type == gpu::VaryingType::Int  ? "int"
                               : v.type == gpu::VaryingType::UInt ? "uint"
                                                                  : nullptr;
    if (scalar == nullptr) {
        return "another type";
    }
    std::string text = scalar;
    if (v.components > 1) {
        text += std::to_string(v.components);
    }
    if (v.locationCount > 1) {
        text += "[" + std::to_string(v.locationCount) + " locations]";
    }
    return text;
}

// Only the layout's name is folded to upper case, so the other argument must already be upper case
// to match. A null name matches nothing.
bool sameName(const char* layoutName, const std::string& upper) {
    if (layoutName == nullptr) {
        return false;
    }
    std::string name = layoutName;
    for (char& c : name) {
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which a plain char can hold.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name == upper;
}

// Registers the program uses that the class never binds in its stage.
void registerMisfits(const StageRegisters& bound, const gpu::ShaderReflection& program,
                     std::vector<std::string>& out) {
    const std::string who = std::string("the ") + stageName(program.stage) + " program ";
    const std::string where =
        std::string(", which the shader never binds in the ") + stageName(program.stage) + " stage";
    // Each row pairs two 16-bit masks in which bit n stands for register n, and its text ends in
    // the register letter so that the slot number can follow directly.
    const struct {
        std::uint16_t used;
        std::uint16_t bound;
        const char* what;
    } kinds[] = {
        {program.constantBuffers, bound.constantBuffers, "reads constant buffer b"},
        {program.shaderResources, bound.textures, "reads texture t"},
        {program.samplers, bound.samplers, "uses sampler s"},
        {program.unorderedAccess, bound.unorderedAccess, "writes unordered-access view u"}};
    for (const auto& kind : kinds) {
        for (unsigned slot = 0; slot < 16; ++slot) {
            // Used 0b0101 against bound 0b0001 reports only slot 2, for instance "reads constant
            // buffer b2". A register that is bound but not used is no misfit.
            if ((kind.used >> slot & 1u) != 0 && (kind.bound >> slot & 1u) == 0) {
                out.push_back(who + kind.what + std::to_string(slot) + where);
            }
        }
    }
}

// Vertex inputs the input layout does not feed.
void layoutMisfits(std::span<const gpu::InputElementDesc> layout,
                   const gpu::ShaderReflection& program, std::vector<std::string>& out) {
    // The list of everything the layout feeds is built once and repeated in each message, so the
    // reader can spot a misspelt semantic or a wrong index.
    std::string fed;
    for (const gpu::InputElementDesc& e : layout) {
        fed += (fed.empty() ? "" : ", ") +
               semanticText(e.semanticName ? e.semanticName : "?", e.semanticIndex);
    }
    for (const gpu::ShaderInput& input : program.inputs) {
        const bool found = std::any_of(layout.begin(), layout.end(), [&](const auto& e) {
            return sameName(e.semanticName, input.semanticName) &&
                   e.semanticIndex == input.semanticIndex;
        });
        if (!found) {
            out.push_back("the vertex program reads vertex input " +
                          semanticText(input.semanticName, input.semanticIndex) +
                          ", which the shader's input layout does not feed (it feeds " +
                          (fed.empty() ? std::string("nothing") : fed) + ")");
        }
    }
}

// What `reader` reads that `writer`, the stage before it, does not write as it reads it.
void linkMisfits(const gpu::ShaderReflection& writer, const gpu::ShaderReflection& reader,
                 std::vector<std::string>& out) {
    const std::string readerName = std::string("the ") + stageName(reader.stage) + " program";
    const std::string writerName = std::string("the ") + stageName(writer.stage) + " program";
    for (const gpu::ShaderVarying& in : reader.stageInputs) {
        // The opening words are shared by the three messages below; at most one of them is
        // reported per input.
        const std::string read =
            readerName + " reads " + semanticText(in.semanticName, in.semanticIndex) +
            (in.perPatch ? " per patch" : "") + " at location " + std::to_string(in.location);
        // Outputs are matched by place, not by name. The starting component must be equal, so an
        // input starting at component 2 does not match an output starting at component 0, even one
        // wide enough to cover it.
        const auto written = std::find_if(
            writer.stageOutputs.begin(), writer.stageOutputs.end(), [&](const auto& o) {
                return o.location == in.location && o.component == in.component &&
                       o.perPatch == in.perPatch;
            });
        if (written == writer.stageOutputs.end()) {
            out.push_back(read + ", which " + writerName + " does not write");
            continue;
        }
        const gpu::ShaderVarying& o = *written;
        // Names are compared only when both sides have one, and exactly, without the case folding
        // used for the input layout. A different name ends the check of this input, as comparing
        // the types of two unrelated values would add nothing.
        if (!in.semanticName.empty() && !o.semanticName.empty() &&
            (in.semanticName != o.semanticName || in.semanticIndex != o.semanticIndex)) {
            out.push_back(read + ", where " + writerName + " writes " +
                          semanticText(o.semanticName, o.semanticIndex));
            continue;
        }
        const bool otherType =
            in.type == gpu::VaryingType::Other || o.type == gpu::VaryingType::Other;
        // The writer may supply more than is read: float4 feeding float3 passes, while float2
        // feeding float3 is reported. When both types are Other, their sizes are not compared;
        // when just one is, the types differ and that is reported.
        if (in.type != o.type ||
            (!otherType && (o.components < in.components || o.locationCount < in.locationCount))) {
            out.push_back(read + " as " + typeText(in) + ", where " + writerName + " writes " +
                          typeText(o));
        }
    }
}

} // namespace

// The result refers to the member itself, so it lives no longer than this object. An empty
// optional means the shader does not use that stage.
const std::optional<StageRegisters>& ShaderInterface::registersOf(gpu::ShaderStage stage) const {
    switch (stage) {
    case ShaderStage::Vertex:
        return vertex;
    case ShaderStage::Hull:
        return hull;
    case ShaderStage::Domain:
        return domain;
    case ShaderStage::Geometry:
        return geometry;
    case ShaderStage::Pixel:
        return pixel;
    case ShaderStage::Compute:
        break;
    }
    return compute;
}

// With only vertex and pixel stages in use, the stage before Pixel is Vertex, the three between
// being skipped. Compute is not in the drawing order and so has no neighbours.
std::optional<gpu::ShaderStage> ShaderInterface::stageBefore(gpu::ShaderStage stage) const {
    const auto at = std::find(kDrawingOrder.begin(), kDrawingOrder.end(), stage);
    if (at == kDrawingOrder.end()) {
        return std::nullopt;
    }
    for (auto it = at; it != kDrawingOrder.begin();) {
        // Stepping back before the test leaves out the starting stage and still examines the first
        // one, without moving past the beginning.
        --it;
        if (registersOf(*it)) {
            return *it;
        }
    }
    return std::nullopt;
}

std::optional<gpu::ShaderStage> ShaderInterface::stageAfter(gpu::ShaderStage stage) const {
    auto it = std::find(kDrawingOrder.begin(), kDrawingOrder.end(), stage);
    if (it == kDrawingOrder.end()) {
        return std::nullopt;
    }
    for (++it; it != kDrawingOrder.end(); ++it) {
        if (registersOf(*it)) {
            return *it;
        }
    }
    return std::nullopt;
}

// A null neighbour skips that link check, and an empty result means no misfit was found. The
// caller must pass the programs that really adjoin this one, since their stages are not verified.
// Checking both ends of a link, each with the other as neighbour, reports its misfits twice.
std::vector<std::string> findMisfits(const ShaderInterface& shader,
                                     const gpu::ShaderReflection& program,
                                     const gpu::ShaderReflection* before,
                                     const gpu::ShaderReflection* after) {
    std::vector<std::string> out;
    const std::optional<StageRegisters>& bound = shader.registersOf(program.stage);
    if (!bound) {
        out.push_back(std::string("the shader draws without a ") + stageName(program.stage) +
                      " program");
        // Without declared registers there is nothing to compare against, so this is the only
        // message.
        return out;
    }
    registerMisfits(*bound, program, out);
    if (program.stage == ShaderStage::Vertex) {
        layoutMisfits(shader.layout, program, out);
    }
    if (before != nullptr) {
        linkMisfits(*before, program, out);
    }
    if (after != nullptr) {
        // Here the program is the writer, so the misfits are worded from the next stage's side.
        linkMisfits(program, *after, out);
    }
    return out;
}
