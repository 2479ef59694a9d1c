#pragma once

#include "platform/gpu/ShaderBindings.h"
#include "platform/gpu/detail/SpirvReflect.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

// Reads a module as a program of one stage, the way loading does, and checks what every
// verdict must satisfy, whatever the bytes were: a refusal says why; an acceptance means a
// SPIR-V header and a reflection of that stage whose registers exist.
inline bool reflectAndCheck(const std::uint8_t* data, std::size_t size, gpu::ShaderStage stage,
                            gpu::ShaderReflection& out) {
    std::string error;
    if (!gpu::detail::reflectSpirv(data, size, stage, out, error)) {
        if (error.empty()) {
            std::abort();
        }
        return false;
    }
    std::uint32_t magic = 0;
    if (size >= 4) {
        std::memcpy(&magic, data, 4);
    }
    if (size < 20 || size % 4 != 0 || magic != 0x07230203 || out.stage != stage || !error.empty()) {
        std::abort();
    }
    if (out.constantBuffers >> gpu::kConstantBufferSlots != 0 ||
        out.shaderResources >> gpu::kShaderResourceSlots != 0 ||
        out.samplers >> gpu::kSamplerSlots != 0) {
        std::abort();
    }
    if (stage != gpu::ShaderStage::Vertex && !out.inputs.empty()) {
        std::abort();
    }
    // A vertex program's inputs come from the input layout, never from a stage before it.
    if (stage == gpu::ShaderStage::Vertex && !out.stageInputs.empty()) {
        std::abort();
    }
    return true;
}
