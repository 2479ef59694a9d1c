/*
 * Finds pipelines by key and builds the missing ones in two steps: the programs' reflection is
 * reduced to a LayoutKey, for which layoutFor finds or creates the layouts, and the pipeline is
 * then created against them. Programs with equal register use share one layout. Entries stay until
 * the destructor, and unordered_map does not move its elements as it grows, so the layout pointers
 * in CachedPipeline remain valid. A failure returns an empty result and caches no pipeline, so the
 * next request tries again.
 */
#include "platform/gpu/detail/PipelineCache.h"

#include <bit>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/gpu/detail/Formats.h"
#include "platform/gpu/detail/Hash.h"
#include "platform/gpu/detail/PipelineState.h"
#include "platform/gpu/detail/SpirvReflect.h"

namespace gpu::detail {

std::size_t PipelineCache::LayoutKeyHash::operator()(const LayoutKey& key) const {
    // Hashing raw bytes agrees with the bytewise operator== only while the key has no padding.
    return hashBytes(&key, sizeof(key));
}

PipelineCache::~PipelineCache() {
    // Vulkan requires that submitted work using these pipelines has finished, so the device must
    // be done with them, and still exist, when the cache is destroyed.
    VkDevice device = core_.device();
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

namespace {

// LayoutKey is hashed and compared as bytes with these kinds inside it. If equal kinds could
// differ in their bytes, equal layouts would miss each other in the map.
static_assert(std::has_unique_object_representations_v<ResourceKind>);

// Each register's descriptor type: t and u registers by what the program declares there.
VkDescriptorType descriptorType(RegisterClass c, ResourceKind kind) {
    switch (c) {
    case RegisterClass::ConstantBuffer:
        return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    case RegisterClass::Sampler:
        return VK_DESCRIPTOR_TYPE_SAMPLER;
    case RegisterClass::UavCounter:
        return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    case RegisterClass::ShaderResource:
        // Anything that is neither a texture nor a typed buffer becomes a storage buffer, even for
        // read-only t registers, as Vulkan has no separate read-only type for it.
        return kind == ResourceKind::Texture       ? VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE
               : kind == ResourceKind::TypedBuffer ? VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER
                                                   : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    case RegisterClass::UnorderedAccess:
        return kind == ResourceKind::Texture       ? VK_DESCRIPTOR_TYPE_STORAGE_IMAGE
               : kind == ResourceKind::TypedBuffer ? VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER
                                                   : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    }
    return VK_DESCRIPTOR_TYPE_SAMPLER;
}

} // namespace

void PipelineCache::LayoutKey::add(ShaderStage stage, const ShaderReflection& r) {
    // Fills only this stage's rows, so the key must start zeroed: stages without a program then
    // compare equal.
    const auto s = static_cast<std::size_t>(stage);
    masks[s][0] = r.constantBuffers;
    masks[s][1] = r.shaderResources;
    masks[s][2] = r.samplers;
    unorderedAccess[s] = r.unorderedAccess;
    uavCounters[s] = r.uavCounters;
    // Copies the kinds of all slots, used or not, so they all take part in the comparison. The
    // size is that of the key's row, and the reflection's array must be at least as long.
    std::memcpy(resourceKinds[s], r.shaderResourceKinds, sizeof(resourceKinds[s]));
    std::memcpy(uavKinds[s], r.unorderedAccessKinds, sizeof(uavKinds[s]));
}

const DescriptorLayout* PipelineCache::layoutFor(const LayoutKey& key) {
    if (auto it = layouts_.find(key); it != layouts_.end()) {
        return &it->second;
    }
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    DescriptorCounts counts{};
    for (std::uint32_t s = 0; s < kShaderStageCount; ++s) {
        const auto stage = static_cast<ShaderStage>(s);
        const RegisterClass classes[5] = {
            RegisterClass::ConstantBuffer, RegisterClass::ShaderResource, RegisterClass::Sampler,
            RegisterClass::UnorderedAccess, RegisterClass::UavCounter};
        const std::uint32_t masks[5] = {key.masks[s][0], key.masks[s][1], key.masks[s][2],
                                        key.unorderedAccess[s], key.uavCounters[s]};
        for (int c = 0; c < 5; ++c) {
            // Takes one set bit a turn, lowest first, and bits & (bits - 1) drops it. A mask of 10
            // (binary 1010) gives slot 1, leaves 8, gives slot 3 and leaves 0.
            for (std::uint32_t bits = masks[c]; bits; bits &= bits - 1) {
                const auto slot = static_cast<std::uint32_t>(std::countr_zero(bits));
                // Only t and u registers, at indices 1 and 3 of `classes`, have a declared kind;
                // descriptorType ignores the value for the others.
                const ResourceKind kind = c == 1   ? key.resourceKinds[s][slot]
                                          : c == 3 ? key.uavKinds[s][slot]
                                                   : ResourceKind::Texture;
                VkDescriptorSetLayoutBinding b{};
                // All stages share one set, so the number must tell stage, class and slot apart,
                // and the shader modules must use the same numbers.
                b.binding = bindingFor(stage, classes[c], slot);
                b.descriptorType = descriptorType(classes[c], kind);
                b.descriptorCount = 1;
                b.stageFlags = vkStage(stage);
                bindings.push_back(b);
                for (std::size_t t = 0; t < kDescriptorTypes.size(); ++t) {
                    counts[t] += kDescriptorTypes[t] == b.descriptorType ? 1 : 0;
                }
            }
        }
    }
    DescriptorLayout layout;
    // Vulkan caps the descriptors of a push layout: with a limit of 32, 32 bindings are still
    // pushed and 33 need an ordinary set. The create flag below has to agree with `push`, because
    // descriptor sets cannot be allocated from a push layout.
    layout.push = bindings.size() <= core_.features().maxPushDescriptors;
    // Taken before creation, so a failure leaves a gap in the ids, but no id is given out twice.
    layout.id = nextLayoutId_++;
    layout.counts = counts;
    VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    info.flags = layout.push ? VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR : 0;
    info.bindingCount = static_cast<std::uint32_t>(bindings.size());
    info.pBindings = bindings.data();
    if (failed(vkCheck(vkCreateDescriptorSetLayout(core_.device(), &info, nullptr, &layout.set),
                       "vkCreateDescriptorSetLayout"))) {
        return nullptr;
    }
    VkPipelineLayoutCreateInfo pl{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    pl.setLayoutCount = 1;
    pl.pSetLayouts = &layout.set;
    if (failed(vkCheck(vkCreatePipelineLayout(core_.device(), &pl, nullptr, &layout.pipeline),
                       "vkCreatePipelineLayout"))) {
        // The set layout already exists and is in no map yet, so the destructor would not find it.
        vkDestroyDescriptorSetLayout(core_.device(), layout.set, nullptr);
        return nullptr;
    }
    // The address of the map's element is handed out and kept in CachedPipeline, so a layout must
    // not be erased while a pipeline refers to it.
    return &layouts_.emplace(key, layout).first->second;
}

CachedPipeline PipelineCache::graphics(const PipelineKey& key, const ContextState& state) {
    // On a hit `state` is not looked at, so the key must capture everything that createGraphics
    // builds into the pipeline.
    if (auto it = graphics_.find(key); it != graphics_.end()) {
        return it->second;
    }
    LayoutKey lk{};
    for (std::uint32_t s = 0; s < kShaderStageCount; ++s) {
        const Ref<Shader>& shader = state.stages[s].shader;
        // A compute program may be bound alongside; its registers stay out of the graphics layout.
        if (shader && static_cast<ShaderStage>(s) != ShaderStage::Compute) {
            lk.add(static_cast<ShaderStage>(s), shader->reflection());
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
    // The program is all that a compute pipeline depends on here, so its id is the whole key. The
    // entry can outlive the shader, so an id must not pass to another one.
    if (auto it = compute_.find(shader.uniqueId()); it != compute_.end()) {
        return it->second;
    }
    LayoutKey lk{};
    lk.add(ShaderStage::Compute, shader.reflection());
    const DescriptorLayout* layout = layoutFor(lk);
    if (layout == nullptr) {
        return {};
    }
    VkComputePipelineCreateInfo info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    info.stage.module = shader.native().module;
    // Points into the shader's reflection, which has to stay alive through the create call.
    info.stage.pName = shader.reflection().entryPoint.c_str();
    info.layout = layout->pipeline;
    VkPipeline pipeline = VK_NULL_HANDLE;
    if (failed(vkCheck(
            vkCreateComputePipelines(core_.device(), VK_NULL_HANDLE, 1, &info, nullptr, &pipeline),
            "vkCreateComputePipelines"))) {
        return {};
    }
    ++created_;
    return compute_.emplace(shader.uniqueId(), CachedPipeline{pipeline, layout}).first->second;
}

VkPipeline PipelineCache::createGraphics(const ContextState& state,
                                         const DescriptorLayout& layout) {
    // Empty when the vertex program reads an input that the bound layout does not have; the error
    // is already logged.
    const std::optional<VertexInputBlock> vertexInput = buildVertexInput(state, core_);
    if (!vertexInput) {
        return VK_NULL_HANDLE;
    }
    const ShaderStagesBlock programs = buildShaderStages(state);
    const PreRasterizationBlock preRaster = buildPreRasterization(state, core_.features());
    const FragmentBlock fragment = buildFragment(state);
    const FragmentOutputBlock output = buildFragmentOutput(state);
    const RenderingBlock rendering = buildRendering(state, core_);

    // The create info below holds pointers to these structs, and they point into the blocks above.
    // All are named locals so that they live until vkCreateGraphicsPipelines returns.
    const VkPipelineVertexInputStateCreateInfo vertexInfo = vertexInput->info();
    const VkPipelineMultisampleStateCreateInfo multisample = output.multisampleInfo();
    const VkPipelineColorBlendStateCreateInfo blend = output.blendInfo();
    const VkPipelineDynamicStateCreateInfo dynamic = rendering.dynamicInfo();
    const VkPipelineRenderingCreateInfo renderingInfo = rendering.renderingInfo();

    VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    // With dynamic rendering there is no render pass object: the target formats arrive through
    // this chained struct and renderPass stays null.
    info.pNext = &renderingInfo;
    info.stageCount = static_cast<std::uint32_t>(programs.stages.size());
    info.pStages = programs.stages.data();
    info.pVertexInputState = &vertexInfo;
    info.pInputAssemblyState = &preRaster.assembly;
    info.pTessellationState = preRaster.tessellationInfo();
    info.pViewportState = &preRaster.viewport;
    info.pRasterizationState = &preRaster.raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &fragment.depthStencil;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = layout.pipeline;
    VkPipeline pipeline = VK_NULL_HANDLE;
    if (failed(vkCheck(
            vkCreateGraphicsPipelines(core_.device(), VK_NULL_HANDLE, 1, &info, nullptr, &pipeline),
            "vkCreateGraphicsPipelines"))) {
        return VK_NULL_HANDLE;
    }
    return pipeline;
}

} // namespace gpu::detail
