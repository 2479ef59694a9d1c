#pragma once

#include "platform/gpu/Objects.h"
#include "platform/gpu/Types.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

// What a shader class gives its programs, and the check of a program against it.
//
// A shader class binds some registers in each stage it uses and feeds its vertex program
// through an input layout. A program for the class may use less than that, never more: a
// register the class never binds, a vertex input the layout does not feed, or a value it reads
// that the stage before it does not write make it a program for another job, which would draw
// black or not at all. The shader base checks every program it loads with findMisfits; the
// same check serves anything that replaces a loaded program later.

// Registers of one stage, a bit per slot (bit n is register n).
struct StageRegisters {
    std::uint16_t constantBuffers = 0; // b
    std::uint16_t textures = 0;        // t
    std::uint16_t samplers = 0;        // s
    std::uint16_t unorderedAccess = 0; // u (compute and pixel programs)
};

// A bit per listed slot: slots({0, 1}) is registers 0 and 1.
constexpr std::uint16_t slots(std::initializer_list<unsigned> list) {
    std::uint16_t bits = 0;
    for (const unsigned slot : list) {
        bits = static_cast<std::uint16_t>(bits | (1u << slot));
    }
    return bits;
}

struct ShaderInterface {
    // The stages the class draws with, each with the registers it binds there; an empty one
    // is a stage the class does not use.
    std::optional<StageRegisters> vertex = std::nullopt;
    std::optional<StageRegisters> hull = std::nullopt;
    std::optional<StageRegisters> domain = std::nullopt;
    std::optional<StageRegisters> geometry = std::nullopt;
    std::optional<StageRegisters> pixel = std::nullopt;
    std::optional<StageRegisters> compute = std::nullopt;
    // The elements of the vertex program's input layout (the vertex loader sets them).
    std::span<const gpu::InputElementDesc> layout = {};

    const std::optional<StageRegisters>& registersOf(gpu::ShaderStage stage) const;
    // The used stage before and after `stage` in drawing order (vertex, hull, domain, geometry,
    // pixel), if any: the stages whose values it reads and that read its values.
    std::optional<gpu::ShaderStage> stageBefore(gpu::ShaderStage stage) const;
    std::optional<gpu::ShaderStage> stageAfter(gpu::ShaderStage stage) const;
};

// Every way `program` does not fit `shader`, one sentence each; empty when it fits. `before`
// and `after` are the loaded programs of the stages around it (null where there is none yet):
// what `program` reads must be written by `before`, and what `after` reads written by
// `program`, at the same location, with the same semantic and a type that holds it.
std::vector<std::string> findMisfits(const ShaderInterface& shader,
                                     const gpu::ShaderReflection& program,
                                     const gpu::ShaderReflection* before = nullptr,
                                     const gpu::ShaderReflection* after = nullptr);
