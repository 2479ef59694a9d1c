#pragma once
// Conversions that are arithmetic because Direct3D's numbering is Vulkan's plus one. The
// asserts pin every value, so an enum that changes on either side stops the build instead of
// turning one comparison or blend operation into another.

#include <cstdint>

#include "platform/gpu/Types.h"
#include "platform/gpu/detail/Vk.h"

namespace gpu::detail {

constexpr VkCompareOp vkCompare(ComparisonFunc f) {
    return static_cast<VkCompareOp>(static_cast<std::uint32_t>(f) - 1);
}
static_assert(vkCompare(ComparisonFunc::Never) == VK_COMPARE_OP_NEVER);
static_assert(vkCompare(ComparisonFunc::Less) == VK_COMPARE_OP_LESS);
static_assert(vkCompare(ComparisonFunc::Equal) == VK_COMPARE_OP_EQUAL);
static_assert(vkCompare(ComparisonFunc::LessEqual) == VK_COMPARE_OP_LESS_OR_EQUAL);
static_assert(vkCompare(ComparisonFunc::Greater) == VK_COMPARE_OP_GREATER);
static_assert(vkCompare(ComparisonFunc::NotEqual) == VK_COMPARE_OP_NOT_EQUAL);
static_assert(vkCompare(ComparisonFunc::GreaterEqual) == VK_COMPARE_OP_GREATER_OR_EQUAL);
static_assert(vkCompare(ComparisonFunc::Always) == VK_COMPARE_OP_ALWAYS);

constexpr VkBlendOp vkBlendOp(BlendOp op) {
    return static_cast<VkBlendOp>(static_cast<std::uint32_t>(op) - 1);
}
static_assert(vkBlendOp(BlendOp::Add) == VK_BLEND_OP_ADD);
static_assert(vkBlendOp(BlendOp::Subtract) == VK_BLEND_OP_SUBTRACT);
static_assert(vkBlendOp(BlendOp::RevSubtract) == VK_BLEND_OP_REVERSE_SUBTRACT);
static_assert(vkBlendOp(BlendOp::Min) == VK_BLEND_OP_MIN);
static_assert(vkBlendOp(BlendOp::Max) == VK_BLEND_OP_MAX);

} // namespace gpu::detail
