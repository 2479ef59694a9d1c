#pragma once
// What an adapter reports as its video memory, from the Vulkan device's type and heaps.
//
// A discrete GPU's device-local heaps are memory of its own: all of it is dedicated. An
// integrated GPU's (or a software device's) device-local heap is system memory it shares with
// the processor. Direct3D reports for such a GPU only the small share the firmware reserves
// for it; the layer likewise reports at most kSharedGpuDedicatedShare of it as dedicated and
// the rest as shared, so an adapter choice by dedicated memory prefers a discrete GPU and still
// takes an integrated one when it is alone.

#include <algorithm>
#include <cstdint>

#include <vulkan/vulkan.h>

namespace gpu::detail {

inline constexpr std::uint64_t kSharedGpuDedicatedShare = 128ull << 20;

struct AdapterMemory {
    std::uint64_t dedicated = 0;
    std::uint64_t shared = 0;
};

inline AdapterMemory adapterMemory(VkPhysicalDeviceType type,
                                   const VkPhysicalDeviceMemoryProperties& memory) {
    std::uint64_t local = 0, other = 0;
    for (std::uint32_t h = 0; h < memory.memoryHeapCount; ++h) {
        const VkMemoryHeap& heap = memory.memoryHeaps[h];
        (heap.flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT ? local : other) += heap.size;
    }
    const bool ownMemory =
        type == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU || type == VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU;
    if (ownMemory) {
        return {local, other};
    }
    const std::uint64_t dedicated = std::min(local, kSharedGpuDedicatedShare);
    return {dedicated, local - dedicated + other};
}

} // namespace gpu::detail
