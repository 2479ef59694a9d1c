#pragma once
// Pipelines, created on first use from the bound state and cached by the plain-bytes key, and
// the descriptor layouts they use: one set whose bindings are exactly the registers the bound
// programs read. A layout within maxPushDescriptors is pushed at draw time; a larger one falls
// back to a per-frame descriptor set.

#include <array>
#include <cstdint>
#include <unordered_map>

#include "platform/gpu/detail/Core.h"
#include "platform/gpu/detail/StateTracker.h"

namespace gpu::detail {

struct DescriptorLayout {
    VkDescriptorSetLayout set = VK_NULL_HANDLE;
    VkPipelineLayout pipeline = VK_NULL_HANDLE;
    bool push = true;
    std::uint64_t id = 0;
    DescriptorCounts counts{}; // its bindings of each of kDescriptorTypes
};

struct CachedPipeline {
    VkPipeline pipeline = VK_NULL_HANDLE;
    const DescriptorLayout* layout = nullptr;
};

class PipelineCache {
  public:
    explicit PipelineCache(Core& core) : core_(core) {}
    PipelineCache(const PipelineCache&) = delete;
    PipelineCache& operator=(const PipelineCache&) = delete;
    ~PipelineCache();

    // The pipeline for this key, created from `state` when new. Empty on failure (reported).
    CachedPipeline graphics(const PipelineKey& key, const ContextState& state);
    CachedPipeline compute(const Shader& shader);

    std::uint64_t created() const { return created_; }

  private:
    // Per stage: the b, t and s registers used, the u registers and counters used, and what
    // each t and u register is declared as (plain bytes, no padding).
    struct LayoutKey {
        std::uint16_t masks[kShaderStageCount][3];
        std::uint8_t unorderedAccess[kShaderStageCount];
        std::uint8_t uavCounters[kShaderStageCount];
        ResourceKind resourceKinds[kShaderStageCount][kShaderResourceSlots];
        ResourceKind uavKinds[kShaderStageCount][kUnorderedAccessSlots];
        void add(ShaderStage stage, const ShaderReflection& r);
        bool operator==(const LayoutKey& o) const {
            return std::memcmp(this, &o, sizeof(*this)) == 0;
        }
    };
    struct LayoutKeyHash {
        std::size_t operator()(const LayoutKey& key) const;
    };

    const DescriptorLayout* layoutFor(const LayoutKey& key);
    VkPipeline createGraphics(const ContextState& state, const DescriptorLayout& layout);

    Core& core_;
    std::unordered_map<PipelineKey, CachedPipeline, PipelineKeyHash> graphics_;
    std::unordered_map<std::uint64_t, CachedPipeline> compute_;
    std::unordered_map<LayoutKey, DescriptorLayout, LayoutKeyHash> layouts_;
    std::uint64_t created_ = 0;
    std::uint64_t nextLayoutId_ = 1;
};

} // namespace gpu::detail
