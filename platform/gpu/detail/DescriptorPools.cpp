/*
 * Hands out descriptor sets from a growing list of pools, counting locally what the current pool
 * has left. When a request does not fit, allocation moves to the next pool, creating one only if
 * the list is used up. A reset empties the pools but keeps them for reuse.
 */
#include "platform/gpu/detail/DescriptorPools.h"

namespace gpu::detail {

namespace {

constexpr std::uint32_t kSetsPerPool = 1024;
constexpr std::uint32_t kDescriptorsPerPool = 8192; // of each type

} // namespace

void DescriptorPools::destroy(VkDevice device) {
    for (VkDescriptorPool pool : pools_) {
        vkDestroyDescriptorPool(device, pool, nullptr);
    }
    *this = DescriptorPools{};
}

// The device must have finished with every set from these pools, since resetting frees them all.
// Zero sets left makes the next allocate fail fits and start again at the first pool.
void DescriptorPools::reset(VkDevice device) {
    for (VkDescriptorPool pool : pools_) {
        vkResetDescriptorPool(device, pool, 0);
    }
    used_ = 0;
    setsLeft_ = 0;
}

bool DescriptorPools::fits(const DescriptorCounts& counts) const {
    bool room = setsLeft_ > 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        room = room && counts[i] <= descriptorsLeft_[i];
    }
    return room;
}

bool DescriptorPools::nextPool(VkDevice device) {
    // With two pools kept, the first two calls after a reset reuse them and the third creates
    // another.
    if (used_ == pools_.size()) {
        std::array<VkDescriptorPoolSize, kDescriptorTypes.size()> sizes{};
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            sizes[i] = {kDescriptorTypes[i], kDescriptorsPerPool};
        }
        VkDescriptorPoolCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
        info.maxSets = kSetsPerPool;
        info.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
        info.pPoolSizes = sizes.data();
        VkDescriptorPool pool = VK_NULL_HANDLE;
        if (failed(vkCheck(vkCreateDescriptorPool(device, &info, nullptr, &pool),
                           "vkCreateDescriptorPool (frame)"))) {
            return false;
        }
        pools_.push_back(pool);
    }
    ++used_;
    setsLeft_ = kSetsPerPool;
    descriptorsLeft_.fill(kDescriptorsPerPool);
    return true;
}

VkDescriptorSet DescriptorPools::allocate(VkDevice device, VkDescriptorSetLayout layout,
                                          const DescriptorCounts& counts) {
    // A new pool is not checked against counts, so one set must need at most kDescriptorsPerPool
    // of each type. Room left in the previous pool stays unused until the reset.
    if (!fits(counts) && !nextPool(device)) {
        return VK_NULL_HANDLE;
    }
    VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    alloc.descriptorPool = pools_[used_ - 1];
    alloc.descriptorSetCount = 1;
    alloc.pSetLayouts = &layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    if (failed(vkCheck(vkAllocateDescriptorSets(device, &alloc, &set),
                       "vkAllocateDescriptorSets (per-frame pool)"))) {
        return VK_NULL_HANDLE;
    }
    // Only a successful allocation is charged to the pool's remaining room.
    --setsLeft_;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        descriptorsLeft_[i] -= counts[i];
    }
    return set;
}

} // namespace gpu::detail
