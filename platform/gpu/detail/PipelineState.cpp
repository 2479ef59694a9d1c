/*
 * Translates the bound Direct3D-style state into the Vulkan structs of a graphics pipeline, one
 * block for each part, from vertex input to target formats. Each build function reads the context
 * state and returns a block that holds the data; the info methods then make Vulkan structs that
 * point into the block, so it must stay in place while such a struct is used. A missing
 * rasterizer, depth-stencil or blend object is replaced by a default-constructed description. The
 * output and rendering blocks count color targets in the same way, because Vulkan wants the two
 * counts equal.
 */
#include "platform/gpu/detail/PipelineState.h"

#include "platform/gpu/detail/EnumConversions.h"
#include "platform/gpu/detail/Formats.h"

namespace gpu::detail {

namespace {

VkPrimitiveTopology vkTopology(Topology t) {
    switch (t) {
    case Topology::PointList:
        return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    case Topology::LineList:
        return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case Topology::LineStrip:
        return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
    case Topology::TriangleStrip:
        return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    case Topology::TriangleList:
        return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    case Topology::LineListAdj:
        return VK_PRIMITIVE_TOPOLOGY_LINE_LIST_WITH_ADJACENCY;
    case Topology::LineStripAdj:
        return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP_WITH_ADJACENCY;
    case Topology::TriangleListAdj:
        return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST_WITH_ADJACENCY;
    case Topology::TriangleStripAdj:
        return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP_WITH_ADJACENCY;
    default:
        // Vulkan has a single patch topology and takes the number of control points separately,
        // which buildPreRasterization fills in. Any other value without a case draws as a triangle
        // list.
        return isPatchList(t) ? VK_PRIMITIVE_TOPOLOGY_PATCH_LIST
                              : VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    }
}

// The Sat forms stop at the end of the range and the plain ones wrap: with 8 stencil bits, raising
// 255 gives 255 for IncrSat and 0 for Incr.
VkStencilOp vkStencilOp(StencilOp op) {
    switch (op) {
    case StencilOp::Keep:
        return VK_STENCIL_OP_KEEP;
    case StencilOp::Zero:
        return VK_STENCIL_OP_ZERO;
    case StencilOp::Replace:
        return VK_STENCIL_OP_REPLACE;
    case StencilOp::IncrSat:
        return VK_STENCIL_OP_INCREMENT_AND_CLAMP;
    case StencilOp::DecrSat:
        return VK_STENCIL_OP_DECREMENT_AND_CLAMP;
    case StencilOp::Invert:
        return VK_STENCIL_OP_INVERT;
    case StencilOp::Incr:
        return VK_STENCIL_OP_INCREMENT_AND_WRAP;
    case StencilOp::Decr:
        return VK_STENCIL_OP_DECREMENT_AND_WRAP;
    }
    return VK_STENCIL_OP_KEEP;
}

// In the alpha equation Vulkan takes the alpha part of a color factor, so this one mapping serves
// both the color and the alpha fields of buildFragmentOutput.
VkBlendFactor vkBlend(Blend b) {
    switch (b) {
    case Blend::Zero:
        return VK_BLEND_FACTOR_ZERO;
    case Blend::One:
        return VK_BLEND_FACTOR_ONE;
    case Blend::SrcColor:
        return VK_BLEND_FACTOR_SRC_COLOR;
    case Blend::InvSrcColor:
        return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case Blend::SrcAlpha:
        return VK_BLEND_FACTOR_SRC_ALPHA;
    case Blend::InvSrcAlpha:
        return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case Blend::DestAlpha:
        return VK_BLEND_FACTOR_DST_ALPHA;
    case Blend::InvDestAlpha:
        return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    case Blend::DestColor:
        return VK_BLEND_FACTOR_DST_COLOR;
    case Blend::InvDestColor:
        return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case Blend::SrcAlphaSat:
        return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
    case Blend::BlendFactor:
        return VK_BLEND_FACTOR_CONSTANT_COLOR;
    case Blend::InvBlendFactor:
        return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR;
    // The Src1 factors read the pixel program's second blend source, which Vulkan allows only with
    // the dualSrcBlend feature enabled.
    case Blend::Src1Color:
        return VK_BLEND_FACTOR_SRC1_COLOR;
    case Blend::InvSrc1Color:
        return VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR;
    case Blend::Src1Alpha:
        return VK_BLEND_FACTOR_SRC1_ALPHA;
    case Blend::InvSrc1Alpha:
        return VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA;
    }
    return VK_BLEND_FACTOR_ONE;
}

// Each face has its own operations and comparison, but Direct3D keeps one read mask and one write
// mask for both, so those come from the outer description.
VkStencilOpState vkStencil(const DepthStencilOpDesc& d, const DepthStencilDesc& desc) {
    VkStencilOpState s{};
    s.failOp = vkStencilOp(d.stencilFailOp);
    s.depthFailOp = vkStencilOp(d.stencilDepthFailOp);
    s.passOp = vkStencilOp(d.stencilPassOp);
    s.compareOp = vkCompare(d.stencilFunc);
    s.compareMask = desc.stencilReadMask;
    s.writeMask = desc.stencilWriteMask;
    return s;
}

} // namespace

// Hull is Vulkan's tessellation control stage, domain its tessellation evaluation stage and pixel
// its fragment stage. The descriptor layouts take their stage flags from here too, so bindings and
// programs agree.
VkShaderStageFlagBits vkStage(ShaderStage stage) {
    switch (stage) {
    case ShaderStage::Vertex:
        return VK_SHADER_STAGE_VERTEX_BIT;
    case ShaderStage::Hull:
        return VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT;
    case ShaderStage::Domain:
        return VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT;
    case ShaderStage::Geometry:
        return VK_SHADER_STAGE_GEOMETRY_BIT;
    case ShaderStage::Pixel:
        return VK_SHADER_STAGE_FRAGMENT_BIT;
    case ShaderStage::Compute:
        return VK_SHADER_STAGE_COMPUTE_BIT;
    }
    return VK_SHADER_STAGE_VERTEX_BIT;
}

ShaderStagesBlock buildShaderStages(const ContextState& state) {
    ShaderStagesBlock block;
    for (std::uint32_t s = 0; s < kShaderStageCount; ++s) {
        const Ref<Shader>& shader = state.stages[s].shader;
        // An empty stage is left out, as Vulkan wants an entry only for a stage that has a
        // program. Compute may be bound alongside but cannot be part of a graphics pipeline.
        if (!shader || static_cast<ShaderStage>(s) == ShaderStage::Compute) {
            continue;
        }
        VkPipelineShaderStageCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
        info.stage = vkStage(static_cast<ShaderStage>(s));
        info.module = shader->native().module;
        // Borrowed from the shader's reflection, so the shader must live until the pipeline has
        // been created.
        info.pName = shader->reflection().entryPoint.c_str();
        block.stages.push_back(info);
    }
    return block;
}

VkPipelineVertexInputStateCreateInfo VertexInputBlock::info() const {
    VkPipelineVertexInputStateCreateInfo info{
        VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    info.vertexBindingDescriptionCount = static_cast<std::uint32_t>(bindings.size());
    info.pVertexBindingDescriptions = bindings.data();
    info.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size());
    info.pVertexAttributeDescriptions = attributes.data();
    // Vulkan does not accept the divisor struct with a count of zero, so it is chained only when a
    // binding needs it. The pointer is to this block's own member, so the block must outlast the
    // returned struct.
    if (!divisors.empty()) {
        info.pNext = &divisorInfo;
    }
    return info;
}

namespace {

// A vertex buffer slot as its elements step: every vertex, every instance, or every n
// instances (a step rate of 0: one element for all instances); the input layout made sure the
// adapter has the divisors and that a slot's elements agree.
void addBinding(const InputLayoutElement& e, std::uint32_t stride, VertexInputBlock& block) {
    const bool perInstance = e.inputSlotClass == InputClassification::PerInstanceData;
    block.bindings.push_back(
        {e.inputSlot, stride,
         perInstance ? VK_VERTEX_INPUT_RATE_INSTANCE : VK_VERTEX_INPUT_RATE_VERTEX});
    // Vulkan steps once per instance by default, so a rate of 1 needs no entry. A rate of 4 adds
    // divisor 4: counting from instance 0, instances 0 to 3 read element 0 and 4 to 7 read element
    // 1.
    if (perInstance && e.instanceDataStepRate != 1) {
        block.divisors.push_back({e.inputSlot, e.instanceDataStepRate});
    }
}

} // namespace

std::optional<VertexInputBlock> buildVertexInput(const ContextState& state, const Core& core) {
    // A vertex program must be bound: the pointer is followed without a test.
    const Shader& vs = *state.stages[static_cast<std::size_t>(ShaderStage::Vertex)].shader;
    VertexInputBlock block;
    std::uint32_t slotsUsed = 0;
    // Goes by what the program reads, so a layout element it does not use adds no attribute, and a
    // slot with no used element adds no binding.
    for (const ShaderInput& input : vs.reflection().inputs) {
        const InputLayoutElement* found = nullptr;
        // Without an input layout `found` stays null. A program that reads no inputs still
        // succeeds, with an empty block; one that reads some fails at the first.
        if (state.ia.inputLayout) {
            for (const InputLayoutElement& e : state.ia.inputLayout->elements()) {
                if (e.semanticName == input.semanticName &&
                    e.semanticIndex == input.semanticIndex) {
                    found = &e;
                    break;
                }
            }
        }
        if (found == nullptr) {
            logError("the bound input layout has no element for vertex input %s%u",
                     input.semanticName.c_str(), input.semanticIndex);
            return std::nullopt;
        }
        block.attributes.push_back(
            {input.location, found->inputSlot, core.vkFormat(found->format), found->offset});
        // One bit per slot keeps a buffer from being described twice. Position and normal in slot
        // 0 and a color in slot 1 take slotsUsed from 0 to 1 and then to 3: three attributes, two
        // bindings. Slot numbers must stay below 32 for the shift.
        if (!(slotsUsed & (1u << found->inputSlot))) {
            slotsUsed |= 1u << found->inputSlot;
            // The stride comes from the bound buffer, not from the input layout, so the same
            // layout with another stride gives a different binding.
            addBinding(*found, state.ia.vertexBuffers[found->inputSlot].stride, block);
        }
    }
    block.divisorInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_DIVISOR_STATE_CREATE_INFO_EXT;
    block.divisorInfo.vertexBindingDivisorCount = static_cast<std::uint32_t>(block.divisors.size());
    // Set after the loop, since a growing vector may move its array. Moving a vector keeps its
    // storage, so the pointer survives a move of the block, while a copy would still point into
    // the original.
    block.divisorInfo.pVertexBindingDivisors = block.divisors.data();
    return block;
}

PreRasterizationBlock buildPreRasterization(const ContextState& state,
                                            const CoreFeatures& features) {
    PreRasterizationBlock block;
    block.assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    block.tessellation.sType = VK_STRUCTURE_TYPE_PIPELINE_TESSELLATION_STATE_CREATE_INFO;
    block.viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    block.raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    const Topology topology = state.ia.topology;
    block.assembly.topology = vkTopology(topology);
    // Direct3D always restarts strips at the all-ones index.
    block.assembly.primitiveRestartEnable =
        topology == Topology::LineStrip || topology == Topology::TriangleStrip ||
        topology == Topology::LineStripAdj || topology == Topology::TriangleStripAdj;
    block.tessellated = isPatchList(topology);
    block.tessellation.patchControlPoints = patchControlPoints(topology);
    // Only the counts are given. With null arrays, Vulkan needs the viewport and scissor to be
    // dynamic state, set before the draw.
    block.viewport.viewportCount = 1;
    block.viewport.scissorCount = 1;

    const RasterizerDesc rd = state.rs.state ? state.rs.state->getDesc() : RasterizerDesc{};
    VkPipelineRasterizationStateCreateInfo& raster = block.raster;
    // Clamping in Vulkan also turns depth clipping off, which is what a disabled depthClipEnable
    // asks for. It is an optional feature: without it clipping stays on.
    raster.depthClampEnable = !rd.depthClipEnable && features.depthClamp;
    raster.polygonMode =
        rd.fillMode == FillMode::Wireframe ? VK_POLYGON_MODE_LINE : VK_POLYGON_MODE_FILL;
    // Any mode other than None and Front culls back faces.
    raster.cullMode = rd.cullMode == CullMode::None    ? VK_CULL_MODE_NONE
                      : rd.cullMode == CullMode::Front ? VK_CULL_MODE_FRONT_BIT
                                                       : VK_CULL_MODE_BACK_BIT;
    // With the flipped viewport, Direct3D's winding maps straight across (design notes).
    raster.frontFace =
        rd.frontCounterClockwise ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
    // Either term turns the bias on: a constant of 0 with a slope of 1.5 counts. The clamp alone
    // does not, as there would be nothing to limit.
    raster.depthBiasEnable = rd.depthBias != 0 || rd.slopeScaledDepthBias != 0.0f;
    raster.depthBiasConstantFactor = static_cast<float>(rd.depthBias);
    raster.depthBiasClamp = rd.depthBiasClamp;
    raster.depthBiasSlopeFactor = rd.slopeScaledDepthBias;
    // Vulkan accepts only 1.0 unless the wideLines feature is enabled, so the field cannot be left
    // at zero.
    raster.lineWidth = 1.0f;
    return block;
}

FragmentBlock buildFragment(const ContextState& state) {
    const DepthStencilDesc dd =
        state.om.depthStencilState ? state.om.depthStencilState->getDesc() : DepthStencilDesc{};
    // Without a bound depth target every test and write below is off, whatever the state object
    // asks for. Stencil also needs a format that has it.
    const bool hasDepth = bool(state.om.depthStencil);
    const bool hasStencil = hasDepth && formatInfo(state.om.depthStencil->format()).stencil;
    FragmentBlock block;
    block.depthStencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    VkPipelineDepthStencilStateCreateInfo& depth = block.depthStencil;
    depth.depthTestEnable = hasDepth && dd.depthEnable;
    // Direct3D writes depth only while the depth test is enabled, so a write mask of All with the
    // test off writes nothing.
    depth.depthWriteEnable = hasDepth && dd.depthEnable && dd.depthWriteMask == DepthWriteMask::All;
    depth.depthCompareOp = vkCompare(dd.depthFunc);
    depth.stencilTestEnable = hasStencil && dd.stencilEnable;
    depth.front = vkStencil(dd.frontFace, dd);
    depth.back = vkStencil(dd.backFace, dd);
    depth.maxDepthBounds = 1.0f;
    return block;
}

VkPipelineMultisampleStateCreateInfo FragmentOutputBlock::multisampleInfo() const {
    VkPipelineMultisampleStateCreateInfo info{
        VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    info.rasterizationSamples = samples;
    // Points at the block's own member. Vulkan reads one 32-bit word for each 32 samples, so a
    // single word is enough up to 32.
    info.pSampleMask = &sampleMask;
    info.alphaToCoverageEnable = alphaToCoverage;
    return info;
}

VkPipelineColorBlendStateCreateInfo FragmentOutputBlock::blendInfo() const {
    VkPipelineColorBlendStateCreateInfo info{
        VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    // Vulkan reads only this many of the array's entries, and the number must equal the color
    // count in renderingInfo.
    info.attachmentCount = colorCount;
    info.pAttachments = attachments.data();
    return info;
}

FragmentOutputBlock buildFragmentOutput(const ContextState& state) {
    const BlendDesc bd = state.om.blendState ? state.om.blendState->getDesc() : BlendDesc{};
    FragmentOutputBlock block;
    block.sampleMask = state.om.sampleMask;
    // Vulkan's sample bits have the value of the count they stand for (VK_SAMPLE_COUNT_4_BIT is
    // 4), so the count is cast directly; it must be a power of two.
    block.samples = static_cast<VkSampleCountFlagBits>(targetSampleCount(state.om));
    block.alphaToCoverage = bd.alphaToCoverageEnable;
    for (std::uint32_t i = 0; i < kRenderTargetSlots; ++i) {
        // The highest bound slot plus one, not the number of targets: slots 0 and 2 give 3, and
        // the gap at slot 1 keeps its entry.
        if (state.om.renderTargets[i]) {
            block.colorCount = i + 1;
        }
        // Without independent blending every target takes the first target's description.
        const RenderTargetBlendDesc& t = bd.renderTarget[bd.independentBlendEnable ? i : 0];
        VkPipelineColorBlendAttachmentState& a = block.attachments[i];
        a.blendEnable = t.blendEnable;
        a.srcColorBlendFactor = vkBlend(t.srcBlend);
        a.dstColorBlendFactor = vkBlend(t.destBlend);
        a.colorBlendOp = vkBlendOp(t.blendOp);
        a.srcAlphaBlendFactor = vkBlend(t.srcBlendAlpha);
        a.dstAlphaBlendFactor = vkBlend(t.destBlendAlpha);
        a.alphaBlendOp = vkBlendOp(t.blendOpAlpha);
        // Red, green, blue and alpha are bits 1, 2, 4 and 8 in both APIs, so the mask carries over
        // unchanged and any higher bits are dropped.
        a.colorWriteMask = t.renderTargetWriteMask & 0xf;
    }
    return block;
}

VkPipelineDynamicStateCreateInfo RenderingBlock::dynamicInfo() const {
    VkPipelineDynamicStateCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    // State listed here is not taken from the pipeline and must be set on the command buffer
    // before a draw.
    info.dynamicStateCount = static_cast<std::uint32_t>(dynamics.size());
    info.pDynamicStates = dynamics.data();
    return info;
}

VkPipelineRenderingCreateInfo RenderingBlock::renderingInfo() const {
    VkPipelineRenderingCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    // Vulkan wants these formats to match the attachments of the rendering in which the pipeline
    // draws, so they have to come from the same bound targets as the pass.
    info.colorAttachmentCount = colorCount;
    info.pColorAttachmentFormats = colorFormats.data();
    info.depthAttachmentFormat = depthFormat;
    info.stencilAttachmentFormat = stencilFormat;
    return info;
}

RenderingBlock buildRendering(const ContextState& state, const Core& core) {
    RenderingBlock block;
    for (std::uint32_t i = 0; i < kRenderTargetSlots; ++i) {
        const Ref<RenderTargetView>& rtv = state.om.renderTargets[i];
        // A gap keeps its place as UNDEFINED, so later targets keep their attachment index.
        // PassTracker::beginPass likewise leaves a null view at an empty slot.
        block.colorFormats[i] = rtv ? core.vkFormat(rtv->format()) : VK_FORMAT_UNDEFINED;
        if (rtv) {
            block.colorCount = i + 1;
        }
    }
    if (state.om.depthStencil) {
        const Format format = state.om.depthStencil->format();
        block.depthFormat = core.vkFormat(format);
        // Depth and stencil share one image and so one format. For a depth-only format, UNDEFINED
        // tells Vulkan that there is no stencil attachment.
        block.stencilFormat = formatInfo(format).stencil ? block.depthFormat : VK_FORMAT_UNDEFINED;
    }
    return block;
}

} // namespace gpu::detail
