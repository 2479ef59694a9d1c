#pragma once
// One frame slot's queries: a timestamp pool and, when the adapter counts them, a
// pipeline-statistics pool; the slots this frame's queries took in them; and the queries it
// issued, whose results are copied once the frame has finished.

#include <cstdint>
#include <vector>

#include "platform/gpu/Objects.h"
#include "platform/gpu/detail/Vk.h"

namespace gpu::detail {

inline constexpr std::uint32_t kTimestampsPerFrame = 256;
inline constexpr std::uint32_t kStatisticsPerFrame = 32;

class QueryPools {
  public:
    // `statistics`: whether the adapter counts pipeline statistics.
    Result create(VkDevice device, bool statistics);
    void destroy(VkDevice device);

    // Recorded as the frame's first command (outside any pass): every slot is free again.
    void reset(VkCommandBuffer cmd);
    // The next free slot of the pool for `query` (in its native half); false when the pool is
    // used up for this frame.
    bool take(Query& query);
    VkQueryPool pool(const Query& query) const;
    // The query's latest use is in the frame with `serial`: its results wait for that frame.
    void issue(Query& query, std::uint64_t serial);
    // The frame with `serial` has finished: copies the results of the queries it issued.
    void collect(VkDevice device, std::uint64_t serial);

  private:
    VkQueryPool timestamps_ = VK_NULL_HANDLE;
    VkQueryPool statistics_ = VK_NULL_HANDLE; // when the adapter counts pipeline statistics
    std::uint32_t timestampsUsed_ = 0;
    std::uint32_t statisticsUsed_ = 0;
    std::vector<Ref<Query>> issued_;
};

} // namespace gpu::detail
