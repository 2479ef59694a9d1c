#include "platform/gpu/detail/PipelineCache.h"

#include <bit>
#include <string>
#include <vector>

#include "platform/gpu/detail/Formats.h"
#include "platform/gpu/detail/SpirvReflect.h"

namespace gpu::detail {

namespace {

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
    default:
        return isPatchList(t) ? VK_PRIMITIVE_TOPOLOGY_PATCH_LIST
                              : VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    }
}

VkCompareOp vkCompare(ComparisonFunc f) {
    return static_cast<VkCompareOp>(static_cast<std::uint32_t>(f) - 1);
}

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

VkBlendOp vkBlendOp(BlendOp op) {
    return static_cast<VkBlendOp>(static_cast<std::uint32_t>(op) - 1);
}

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

std::size_t PipelineCache::LayoutKeyHash::operator()(const LayoutKey& key) const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&key);
    std::uint64_t hash = 1469598103934665603ull;
    for (std::size_t i = 0; i < sizeof(key); ++i) {
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    }
    return static_cast<std::size_t>(hash);
}

PipelineCache::~PipelineCache() {
    VkDevice device = core_.device;
    for (auto& [key, p] : graphics_) {
        vkDestroyPipeline(device, p.pipeline, nullptr);
    }
    for (auto& [key, p] : compute_) {
        vkDestroyPipeline(device, p.pipeline, nullptr);
    }
    for (auto& [key, l] : layouts_) {
        vkDestroyPipelineLayout(device, l.pipeline, nullptr);
        vkDestroyDescriptorSetLayout(device, l.set, nullptr);
    }
}

const DescriptorLayout* PipelineCache::layoutFor(const LayoutKey& key) {
    if (auto it = layouts_.find(key); it != layouts_.end()) {
        return &it->second;
    }
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    std::array<std::uint32_t, 3> counts{};
    for (std::uint32_t s = 0; s < kShaderStageCount; ++s) {
        const auto stage = static_cast<ShaderStage>(s);
        const RegisterClass classes[3] = {RegisterClass::ConstantBuffer,
                                          RegisterClass::ShaderResource, RegisterClass::Sampler};
        const VkDescriptorType types[3] = {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER,
                                           VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE,
                                           VK_DESCRIPTOR_TYPE_SAMPLER};
        for (int c = 0; c < 3; ++c) {
            for (std::uint32_t bits = key.masks[s][c]; bits; bits &= bits - 1) {
                VkDescriptorSetLayoutBinding b{};
                b.binding = bindingFor(stage, classes[c], std::countr_zero(bits));
                b.descriptorType = types[c];
                b.descriptorCount = 1;
                b.stageFlags = vkStage(stage);
                bindings.push_back(b);
                ++counts[c];
            }
        }
    }
    DescriptorLayout layout;
    layout.push = bindings.size() <= core_.features.maxPushDescriptors;
    layout.id = nextLayoutId_++;
    layout.counts = counts;
    VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    info.flags = layout.push ? VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR : 0;
    info.bindingCount = static_cast<std::uint32_t>(bindings.size());
    info.pBindings = bindings.data();
    if (failed(vkCheck(vkCreateDescriptorSetLayout(core_.device, &info, nullptr, &layout.set),
                       "vkCreateDescriptorSetLayout"))) {
        return nullptr;
    }
    VkPipelineLayoutCreateInfo pl{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    pl.setLayoutCount = 1;
    pl.pSetLayouts = &layout.set;
    if (failed(vkCheck(vkCreatePipelineLayout(core_.device, &pl, nullptr, &layout.pipeline),
                       "vkCreatePipelineLayout"))) {
        vkDestroyDescriptorSetLayout(core_.device, layout.set, nullptr);
        return nullptr;
    }
    return &layouts_.emplace(key, layout).first->second;
}

CachedPipeline PipelineCache::graphics(const PipelineKey& key, const ContextState& state) {
    if (auto it = graphics_.find(key); it != graphics_.end()) {
        return it->second;
    }
    LayoutKey lk{};
    for (std::uint32_t s = 0; s < kShaderStageCount; ++s) {
        const Ref<Shader>& shader = state.stages[s].shader;
        if (shader && static_cast<ShaderStage>(s) != ShaderStage::Compute) {
            lk.masks[s][0] = shader->reflection().constantBuffers;
            lk.masks[s][1] = shader->reflection().shaderResources;
            lk.masks[s][2] = shader->reflection().samplers;
        }
    }
    const DescriptorLayout* layout = layoutFor(lk);
    if (layout == nullptr) {
        return {};
    }
    const VkPipeline pipeline = createGraphics(state, *layout);
    if (pipeline == VK_NULL_HANDLE) {
        return {};
    }
    ++created_;
    return graphics_.emplace(key, CachedPipeline{pipeline, layout}).first->second;
}

CachedPipeline PipelineCache::compute(const Shader& shader) {
    if (auto it = compute_.find(shader.uniqueId()); it != compute_.end()) {
        return it->second;
    }
    LayoutKey lk{};
    const auto s = static_cast<std::size_t>(ShaderStage::Compute);
    lk.masks[s][0] = shader.reflection().constantBuffers;
    lk.masks[s][1] = shader.reflection().shaderResources;
    lk.masks[s][2] = shader.reflection().samplers;
    const DescriptorLayout* layout = layoutFor(lk);
    if (layout == nullptr) {
        return {};
    }
    VkComputePipelineCreateInfo info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    info.stage.module = shader.native().module;
    info.stage.pName = shader.reflection().entryPoint.c_str();
    info.layout = layout->pipeline;
    VkPipeline pipeline = VK_NULL_HANDLE;
    if (failed(vkCheck(
            vkCreateComputePipelines(core_.device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline),
            "vkCreateComputePipelines"))) {
        return {};
    }
    ++created_;
    return compute_.emplace(shader.uniqueId(), CachedPipeline{pipeline, layout}).first->second;
}

VkPipeline PipelineCache::createGraphics(const ContextState& state,
                                         const DescriptorLayout& layout) {
    // Programs.
    std::vector<VkPipelineShaderStageCreateInfo> stages;
    for (std::uint32_t s = 0; s < kShaderStageCount; ++s) {
        const Ref<Shader>& shader = state.stages[s].shader;
        if (!shader || static_cast<ShaderStage>(s) == ShaderStage::Compute) {
            continue;
        }
        VkPipelineShaderStageCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
        info.stage = vkStage(static_cast<ShaderStage>(s));
        info.module = shader->native().module;
        info.pName = shader->reflection().entryPoint.c_str();
        stages.push_back(info);
    }

    // Vertex input: each program input found in the input layout by semantic, as Direct3D
    // matches them.
    const Shader& vs = *state.stages[static_cast<std::size_t>(ShaderStage::Vertex)].shader;
    std::vector<VkVertexInputAttributeDescription> attributes;
    std::vector<VkVertexInputBindingDescription> bindings;
    std::uint32_t slotsUsed = 0;
    for (const ShaderInput& input : vs.reflection().inputs) {
        const InputLayoutElement* found = nullptr;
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
            return VK_NULL_HANDLE;
        }
        if (found->inputSlotClass == InputClassification::PerInstanceData &&
            found->instanceDataStepRate > 1) {
            logError("instance data step rates above 1 are not supported (element %s%u)",
                     found->semanticName.c_str(), found->semanticIndex);
            return VK_NULL_HANDLE;
        }
        attributes.push_back(
            {input.location, found->inputSlot, core_.vkFormat(found->format), found->offset});
        if (!(slotsUsed & (1u << found->inputSlot))) {
            slotsUsed |= 1u << found->inputSlot;
            bindings.push_back({found->inputSlot, state.ia.vertexBuffers[found->inputSlot].stride,
                                found->inputSlotClass == InputClassification::PerInstanceData
                                    ? VK_VERTEX_INPUT_RATE_INSTANCE
                                    : VK_VERTEX_INPUT_RATE_VERTEX});
        }
    }
    VkPipelineVertexInputStateCreateInfo vertexInput{
        VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    vertexInput.vertexBindingDescriptionCount = static_cast<std::uint32_t>(bindings.size());
    vertexInput.pVertexBindingDescriptions = bindings.data();
    vertexInput.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size());
    vertexInput.pVertexAttributeDescriptions = attributes.data();

    const Topology topology = state.ia.topology;
    VkPipelineInputAssemblyStateCreateInfo assembly{
        VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    assembly.topology = vkTopology(topology);
    // Direct3D always restarts strips at the all-ones index.
    assembly.primitiveRestartEnable =
        topology == Topology::LineStrip || topology == Topology::TriangleStrip;
    VkPipelineTessellationStateCreateInfo tessellation{
        VK_STRUCTURE_TYPE_PIPELINE_TESSELLATION_STATE_CREATE_INFO};
    tessellation.patchControlPoints = patchControlPoints(topology);

    VkPipelineViewportStateCreateInfo viewport{
        VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;

    const RasterizerDesc rd = state.rs.state ? state.rs.state->getDesc() : RasterizerDesc{};
    VkPipelineRasterizationStateCreateInfo raster{
        VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    raster.depthClampEnable = !rd.depthClipEnable && core_.features.depthClamp;
    raster.polygonMode =
        rd.fillMode == FillMode::Wireframe ? VK_POLYGON_MODE_LINE : VK_POLYGON_MODE_FILL;
    raster.cullMode = rd.cullMode == CullMode::None    ? VK_CULL_MODE_NONE
                      : rd.cullMode == CullMode::Front ? VK_CULL_MODE_FRONT_BIT
                                                       : VK_CULL_MODE_BACK_BIT;
    // With the flipped viewport, Direct3D's winding maps straight across (design notes).
    raster.frontFace =
        rd.frontCounterClockwise ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
    raster.depthBiasEnable = rd.depthBias != 0 || rd.slopeScaledDepthBias != 0.0f;
    raster.depthBiasConstantFactor = static_cast<float>(rd.depthBias);
    raster.depthBiasClamp = rd.depthBiasClamp;
    raster.depthBiasSlopeFactor = rd.slopeScaledDepthBias;
    raster.lineWidth = 1.0f;

    const BlendDesc bd = state.om.blendState ? state.om.blendState->getDesc() : BlendDesc{};
    VkPipelineMultisampleStateCreateInfo multisample{
        VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    const VkSampleMask sampleMask = state.om.sampleMask;
    multisample.pSampleMask = &sampleMask;
    multisample.alphaToCoverageEnable = bd.alphaToCoverageEnable;

    const DepthStencilDesc dd =
        state.om.depthStencilState ? state.om.depthStencilState->getDesc() : DepthStencilDesc{};
    const bool hasDepth = bool(state.om.depthStencil);
    const bool hasStencil = hasDepth && formatInfo(state.om.depthStencil->format()).stencil;
    VkPipelineDepthStencilStateCreateInfo depth{
        VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    depth.depthTestEnable = hasDepth && dd.depthEnable;
    depth.depthWriteEnable = hasDepth && dd.depthEnable && dd.depthWriteMask == DepthWriteMask::All;
    depth.depthCompareOp = vkCompare(dd.depthFunc);
    depth.stencilTestEnable = hasStencil && dd.stencilEnable;
    depth.front = vkStencil(dd.frontFace, dd);
    depth.back = vkStencil(dd.backFace, dd);
    depth.maxDepthBounds = 1.0f;

    std::uint32_t colorCount = 0;
    VkFormat colorFormats[kRenderTargetSlots] = {};
    VkPipelineColorBlendAttachmentState attachments[kRenderTargetSlots] = {};
    for (std::uint32_t i = 0; i < kRenderTargetSlots; ++i) {
        const Ref<RenderTargetView>& rtv = state.om.renderTargets[i];
        colorFormats[i] = rtv ? core_.vkFormat(rtv->format()) : VK_FORMAT_UNDEFINED;
        if (rtv) {
            colorCount = i + 1;
        }
        const RenderTargetBlendDesc& t = bd.renderTarget[bd.independentBlendEnable ? i : 0];
        VkPipelineColorBlendAttachmentState& a = attachments[i];
        a.blendEnable = t.blendEnable;
        a.srcColorBlendFactor = vkBlend(t.srcBlend);
        a.dstColorBlendFactor = vkBlend(t.destBlend);
        a.colorBlendOp = vkBlendOp(t.blendOp);
        a.srcAlphaBlendFactor = vkBlend(t.srcBlendAlpha);
        a.dstAlphaBlendFactor = vkBlend(t.destBlendAlpha);
        a.alphaBlendOp = vkBlendOp(t.blendOpAlpha);
        a.colorWriteMask = t.renderTargetWriteMask & 0xf;
    }
    VkPipelineColorBlendStateCreateInfo blend{
        VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    blend.attachmentCount = colorCount;
    blend.pAttachments = attachments;

    const VkDynamicState dynamics[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                       VK_DYNAMIC_STATE_STENCIL_REFERENCE,
                                       VK_DYNAMIC_STATE_BLEND_CONSTANTS};
    VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamic.dynamicStateCount = 4;
    dynamic.pDynamicStates = dynamics;

    VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    rendering.colorAttachmentCount = colorCount;
    rendering.pColorAttachmentFormats = colorFormats;
    if (hasDepth) {
        const VkFormat f = core_.vkFormat(state.om.depthStencil->format());
        rendering.depthAttachmentFormat = f;
        rendering.stencilAttachmentFormat = hasStencil ? f : VK_FORMAT_UNDEFINED;
    }

    VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    info.pNext = &rendering;
    info.stageCount = static_cast<std::uint32_t>(stages.size());
    info.pStages = stages.data();
    info.pVertexInputState = &vertexInput;
    info.pInputAssemblyState = &assembly;
    info.pTessellationState = isPatchList(topology) ? &tessellation : nullptr;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = layout.pipeline;
    VkPipeline pipeline = VK_NULL_HANDLE;
    if (failed(vkCheck(
            vkCreateGraphicsPipelines(core_.device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline),
            "vkCreateGraphicsPipelines"))) {
        return VK_NULL_HANDLE;
    }
    return pipeline;
}

} // namespace gpu::detail
