#pragma once
// The one rule that maps a Direct3D register (stage, class, slot) to a Vulkan binding in the
// single descriptor set every pipeline uses:
//
//     binding = stage * kStageBindingStride + class offset + slot
//
// The shader build (cmake/IslesShaders.cmake) reads the numbers below from this file, so the
// compiled programs and the layer always agree. Keep each constant on its own line.

#include <cstdint>

namespace gpu {

enum class ShaderStage : std::uint32_t {
    Vertex = 0,
    Hull = 1,
    Domain = 2,
    Geometry = 3,
    Pixel = 4,
    Compute = 5,
};
inline constexpr std::uint32_t kShaderStageCount = 6;

// The stage's name as messages say it: "vertex", "hull", ...
constexpr const char* stageName(ShaderStage stage) {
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
    return "unknown";
}

// Class offsets inside one stage's range of bindings.
enum class RegisterClass : std::uint32_t {
    ConstantBuffer = 0,   // b registers
    ShaderResource = 16,  // t registers
    Sampler = 32,         // s registers
    UnorderedAccess = 48, // u registers
    // The hidden counter of an append, consume or counter buffer at u<slot>: the compiler
    // places it here, 8 bindings after its buffer.
    UavCounter = 56,
};

inline constexpr std::uint32_t kStageBindingStride = 64;
inline constexpr std::uint32_t kConstantBufferSlots = 14;
inline constexpr std::uint32_t kShaderResourceSlots = 16;
inline constexpr std::uint32_t kSamplerSlots = 16;
inline constexpr std::uint32_t kUnorderedAccessSlots = 8;
inline constexpr std::uint32_t kBindingCount = kShaderStageCount * kStageBindingStride;

constexpr std::uint32_t slotCount(RegisterClass registerClass) {
    switch (registerClass) {
    case RegisterClass::ConstantBuffer:
        return kConstantBufferSlots;
    case RegisterClass::ShaderResource:
        return kShaderResourceSlots;
    case RegisterClass::Sampler:
        return kSamplerSlots;
    case RegisterClass::UnorderedAccess:
    case RegisterClass::UavCounter:
        return kUnorderedAccessSlots;
    }
    return 0;
}

constexpr std::uint32_t bindingFor(ShaderStage stage, RegisterClass registerClass,
                                   std::uint32_t slot) {
    return static_cast<std::uint32_t>(stage) * kStageBindingStride +
           static_cast<std::uint32_t>(registerClass) + slot;
}

struct BindingSlot {
    ShaderStage stage;
    RegisterClass registerClass;
    std::uint32_t slot;
};

// The inverse of bindingFor; false for a binding no register maps to.
constexpr bool slotForBinding(std::uint32_t binding, BindingSlot& out) {
    if (binding >= kBindingCount) {
        return false;
    }
    const std::uint32_t stage = binding / kStageBindingStride;
    const std::uint32_t inStage = binding % kStageBindingStride;
    RegisterClass registerClass = RegisterClass::ConstantBuffer;
    if (inStage >= static_cast<std::uint32_t>(RegisterClass::UavCounter)) {
        registerClass = RegisterClass::UavCounter;
    } else if (inStage >= static_cast<std::uint32_t>(RegisterClass::UnorderedAccess)) {
        registerClass = RegisterClass::UnorderedAccess;
    } else if (inStage >= static_cast<std::uint32_t>(RegisterClass::Sampler)) {
        registerClass = RegisterClass::Sampler;
    } else if (inStage >= static_cast<std::uint32_t>(RegisterClass::ShaderResource)) {
        registerClass = RegisterClass::ShaderResource;
    }
    const std::uint32_t slot = inStage - static_cast<std::uint32_t>(registerClass);
    if (slot >= slotCount(registerClass)) {
        return false;
    }
    out = {static_cast<ShaderStage>(stage), registerClass, slot};
    return true;
}

static_assert(bindingFor(ShaderStage::Pixel, RegisterClass::ShaderResource, 1) == 273);
static_assert(static_cast<std::uint32_t>(RegisterClass::Sampler) + kSamplerSlots ==
              static_cast<std::uint32_t>(RegisterClass::UnorderedAccess));
static_assert(static_cast<std::uint32_t>(RegisterClass::UnorderedAccess) + kUnorderedAccessSlots ==
              static_cast<std::uint32_t>(RegisterClass::UavCounter));
static_assert(static_cast<std::uint32_t>(RegisterClass::UavCounter) + kUnorderedAccessSlots ==
              kStageBindingStride);

} // namespace gpu
