#pragma once
// The blocks of a graphics pipeline, each built from the bound state on its own: programs,
// vertex input, pre-rasterization (assembly, tessellation, viewport, rasterizer), fragment
// (depth-stencil), fragment output (multisample, blend) and the dynamic state with the
// rendering formats. Each block owns everything its create-infos point at, so it can be built
// and checked without a device; the create-infos it hands out point into the block, which must
// outlive them.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/gpu/detail/Core.h"
#include "platform/gpu/detail/StateTracker.h"

namespace gpu::detail {

VkShaderStageFlagBits vkStage(ShaderStage stage);

struct ShaderStagesBlock {
    std::vector<VkPipelineShaderStageCreateInfo> stages; // entry names live in the shaders
};
ShaderStagesBlock buildShaderStages(const ContextState& state);

// Each program input found in the input layout by semantic, as Direct3D matches them.
struct VertexInputBlock {
    std::vector<VkVertexInputAttributeDescription> attributes;
    std::vector<VkVertexInputBindingDescription> bindings;
    // Per-instance slots whose step rate is not 1 (Vulkan's divisors).
    std::vector<VkVertexInputBindingDivisorDescriptionEXT> divisors;
    VkPipelineVertexInputDivisorStateCreateInfoEXT divisorInfo{}; // points into `divisors`
    VkPipelineVertexInputStateCreateInfo info() const;
};
// Empty when a program input has no element or asks for what is not supported (logged).
std::optional<VertexInputBlock> buildVertexInput(const ContextState& state, const Core& core);

struct PreRasterizationBlock {
    VkPipelineInputAssemblyStateCreateInfo assembly{};
    bool tessellated = false;
    VkPipelineTessellationStateCreateInfo tessellation{};
    VkPipelineViewportStateCreateInfo viewport{};
    VkPipelineRasterizationStateCreateInfo raster{};
    const VkPipelineTessellationStateCreateInfo* tessellationInfo() const {
        return tessellated ? &tessellation : nullptr;
    }
};
PreRasterizationBlock buildPreRasterization(const ContextState& state,
                                            const CoreFeatures& features);

struct FragmentBlock {
    VkPipelineDepthStencilStateCreateInfo depthStencil{};
};
FragmentBlock buildFragment(const ContextState& state);

struct FragmentOutputBlock {
    VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT; // the bound targets' sample count
    VkSampleMask sampleMask = ~0u;
    bool alphaToCoverage = false;
    std::uint32_t colorCount = 0; // up to the last bound render target
    std::array<VkPipelineColorBlendAttachmentState, kRenderTargetSlots> attachments{};
    VkPipelineMultisampleStateCreateInfo multisampleInfo() const;
    VkPipelineColorBlendStateCreateInfo blendInfo() const;
};
FragmentOutputBlock buildFragmentOutput(const ContextState& state);

struct RenderingBlock {
    std::array<VkDynamicState, 4> dynamics{VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                           VK_DYNAMIC_STATE_STENCIL_REFERENCE,
                                           VK_DYNAMIC_STATE_BLEND_CONSTANTS};
    std::uint32_t colorCount = 0;
    std::array<VkFormat, kRenderTargetSlots> colorFormats{};
    VkFormat depthFormat = VK_FORMAT_UNDEFINED;
    VkFormat stencilFormat = VK_FORMAT_UNDEFINED;
    VkPipelineDynamicStateCreateInfo dynamicInfo() const;
    VkPipelineRenderingCreateInfo renderingInfo() const;
};
RenderingBlock buildRendering(const ContextState& state, const Core& core);

} // namespace gpu::detail
