#pragma once
// One frame slot's descriptor sets, for layouts too large to push: taken from pools filled in
// turn (a full frame adds one), all given back at once when the slot's frame has finished.

#include <array>
#include <cstdint>
#include <vector>

#include "platform/gpu/detail/Vk.h"

namespace gpu::detail {

// The descriptor types a layout may hold, in the order DescriptorCounts counts them.
inline constexpr std::array<VkDescriptorType, 7> kDescriptorTypes = {
    VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER,
    VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE,
    VK_DESCRIPTOR_TYPE_SAMPLER,
    VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
    VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER,
    VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER,
    VK_DESCRIPTOR_TYPE_STORAGE_IMAGE};
using DescriptorCounts = std::array<std::uint32_t, kDescriptorTypes.size()>;

class DescriptorPools {
  public:
    void destroy(VkDevice device);
    // The slot's frame has finished: its sets are free again (the pools are kept).
    void reset(VkDevice device);
    // A set for `layout` (adding a pool when the current one is full), or null after logging.
    // `counts`: its descriptors of each of kDescriptorTypes.
    VkDescriptorSet allocate(VkDevice device, VkDescriptorSetLayout layout,
                             const DescriptorCounts& counts);

  private:
    bool fits(const DescriptorCounts& counts) const;
    // Moves on to the next pool: one made in an earlier frame, or a new one.
    bool nextPool(VkDevice device);

    std::vector<VkDescriptorPool> pools_;
    std::size_t used_ = 0; // the last of them is being filled
    std::uint32_t setsLeft_ = 0;
    DescriptorCounts descriptorsLeft_{}; // of each of kDescriptorTypes
};

} // namespace gpu::detail
