#include "platform/gpu/detail/QueryPools.h"

#include "platform/gpu/detail/Core.h"

namespace gpu::detail {

namespace {

bool isStatistics(const Query& query) {
    return query.getDesc().query == QueryType::PipelineStatistics;
}

} // namespace

// Without statistics support statistics_ stays null, which reset() tests for. On failure, a pool
// that was already made is left for destroy().
Result QueryPools::create(VkDevice device, bool statistics) {
    VkQueryPoolCreateInfo info{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
    info.queryType = VK_QUERY_TYPE_TIMESTAMP;
    info.queryCount = kTimestampsPerFrame;
    Result r = vkCheck(vkCreateQueryPool(device, &info, nullptr, &timestamps_),
                       "vkCreateQueryPool (timestamps)");
    if (failed(r) || !statistics) {
        return r;
    }
    info.queryType = VK_QUERY_TYPE_PIPELINE_STATISTICS;
    info.queryCount = kStatisticsPerFrame;
    // One bit per counter: a count of 3 would give binary 111. Vulkan writes the results in bit
    // order, lowest first.
    info.pipelineStatistics = (1u << kPipelineStatisticsCount) - 1; // all, Direct3D's order
    return vkCheck(vkCreateQueryPool(device, &info, nullptr, &statistics_),
                   "vkCreateQueryPool (pipeline statistics)");
}

// Works after a create() that failed halfway, since Vulkan ignores null handles here. Replacing
// the object also empties issued_.
void QueryPools::destroy(VkDevice device) {
    vkDestroyQueryPool(device, timestamps_, nullptr);
    vkDestroyQueryPool(device, statistics_, nullptr);
    *this = QueryPools{};
}

void QueryPools::reset(VkCommandBuffer cmd) {
    vkCmdResetQueryPool(cmd, timestamps_, 0, kTimestampsPerFrame);
    if (statistics_ != VK_NULL_HANDLE) {
        vkCmdResetQueryPool(cmd, statistics_, 0, kStatisticsPerFrame);
    }
    timestampsUsed_ = statisticsUsed_ = 0;
}

// The counter is both the number of slots taken and the next index, so slots run from 0 to the
// pool's size less one until reset() starts over.
bool QueryPools::take(Query& query) {
    const bool statistics = isStatistics(query);
    std::uint32_t& used = statistics ? statisticsUsed_ : timestampsUsed_;
    if (used == (statistics ? kStatisticsPerFrame : kTimestampsPerFrame)) {
        return false;
    }
    query.native().slot = used++;
    return true;
}

VkQueryPool QueryPools::pool(const Query& query) const {
    return isStatistics(query) ? statistics_ : timestamps_;
}

// A query issued twice in one frame is listed twice; collect() passes over the second entry by its
// ready flag.
void QueryPools::issue(Query& query, std::uint64_t serial) {
    QueryNative& q = query.native();
    q.issuedSerial = serial;
    q.ready = false;
    issued_.push_back(Ref<Query>(&query));
}

void QueryPools::collect(VkDevice device, std::uint64_t serial) {
    for (const Ref<Query>& query : issued_) {
        QueryNative& q = query->native();
        if (q.issuedSerial != serial || q.ready) {
            continue; // used again in a later frame, or collected already
        }
        const QueryType type = query->getDesc().query;
        if (type == QueryType::PipelineStatistics || type == QueryType::Timestamp) {
            const std::uint32_t count = isStatistics(*query) ? kPipelineStatisticsCount : 1;
            const VkDeviceSize bytes = count * sizeof(std::uint64_t);
            // No wait flag is passed, so the results must already be available: the frame has to
            // be finished by now.
            if (failed(
                    vkCheck(vkGetQueryPoolResults(device, pool(*query), q.slot, 1, bytes,
                                                  q.results.data(), bytes, VK_QUERY_RESULT_64_BIT),
                            "vkGetQueryPoolResults"))) {
                q.results.fill(0); // logged; the query reads zeros rather than a stale use
            }
        }
        // Set after a failed read too, and for types that have nothing to copy, so a reader is not
        // left waiting.
        q.ready = true;
    }
    issued_.clear();
}

} // namespace gpu::detail
