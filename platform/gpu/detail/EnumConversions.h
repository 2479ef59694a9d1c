#pragma once
// Conversions that are arithmetic because Direct3D's numbering is Vulkan's plus one. A table
// of every value pins them, so an enum that changes on either side stops the build instead of
// turning one comparison or blend operation into another.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

#include "platform/gpu/Types.h"
#include "platform/gpu/detail/Vk.h"

namespace gpu::detail {

constexpr VkCompareOp vkCompare(ComparisonFunc f) {
    return static_cast<VkCompareOp>(static_cast<std::uint32_t>(f) - 1);
}

constexpr VkBlendOp vkBlendOp(BlendOp op) {
    return static_cast<VkBlendOp>(static_cast<std::uint32_t>(op) - 1);
}

// Every value of both enums, each with the Vulkan value it must become.
template <typename From, typename To, std::size_t N>
constexpr bool convertsAll(To (*convert)(From), const std::pair<From, To> (&pairs)[N]) {
    return std::all_of(std::begin(pairs), std::end(pairs),
                       [convert](const auto& p) { return convert(p.first) == p.second; });
}

inline constexpr std::pair<ComparisonFunc, VkCompareOp> kCompares[] = {
    {ComparisonFunc::Never, VK_COMPARE_OP_NEVER},
    {ComparisonFunc::Less, VK_COMPARE_OP_LESS},
    {ComparisonFunc::Equal, VK_COMPARE_OP_EQUAL},
    {ComparisonFunc::LessEqual, VK_COMPARE_OP_LESS_OR_EQUAL},
    {ComparisonFunc::Greater, VK_COMPARE_OP_GREATER},
    {ComparisonFunc::NotEqual, VK_COMPARE_OP_NOT_EQUAL},
    {ComparisonFunc::GreaterEqual, VK_COMPARE_OP_GREATER_OR_EQUAL},
    {ComparisonFunc::Always, VK_COMPARE_OP_ALWAYS},
};
static_assert(convertsAll(vkCompare, kCompares));

inline constexpr std::pair<BlendOp, VkBlendOp> kBlendOps[] = {
    {BlendOp::Add, VK_BLEND_OP_ADD},
    {BlendOp::Subtract, VK_BLEND_OP_SUBTRACT},
    {BlendOp::RevSubtract, VK_BLEND_OP_REVERSE_SUBTRACT},
    {BlendOp::Min, VK_BLEND_OP_MIN},
    {BlendOp::Max, VK_BLEND_OP_MAX},
};
static_assert(convertsAll(vkBlendOp, kBlendOps));

} // namespace gpu::detail
