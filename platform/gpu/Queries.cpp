// Queries (timestamps, pipeline statistics, events) and debug labels.

#include <cstring>

#include "platform/gpu/Device.h"
#include "platform/gpu/detail/ContextImpl.h"
#include "platform/gpu/detail/Core.h"

namespace gpu {

using namespace detail;

Result Device::createQuery(const QueryDesc& desc, Ref<Query>* out) {
    if (out == nullptr) {
        return Result::InvalidArg;
    }
    // Refused at creation, so beginQuery need not ask for the feature again. No pool slot is taken
    // here; that waits until the query is begun or, for a timestamp, ended.
    if (desc.query == QueryType::PipelineStatistics && !core_->features().pipelineStatistics) {
        logError("createQuery: the adapter lacks pipelineStatisticsQuery, which pipeline "
                 "statistics queries need");
        return Result::Unsupported;
    }
    *out = makeRef(new Query(desc, std::make_unique<QueryNative>()));
    return Result::Ok;
}

namespace detail {

void ContextImpl::beginQuery(Query* query) {
    if (query == nullptr || query->getDesc().query != QueryType::PipelineStatistics ||
        !recording()) {
        return; // only pipeline statistics bracket work; the others act at end()
    }
    // A query begun outside any pass may span several passes.
    tracker_.passes().endPass(*this);
    // Must come before q.slot is read below. When it fails, began is not set.
    if (!core_->frames().queries().take(*query)) {
        reportError(ErrorCode::QueryLimit, "more pipeline-statistics queries in one frame than "
                                           "the frame's pool holds");
        return;
    }
    QueryNative& q = query->native();
    vkCmdBeginQuery(core_->frames().commandBuffer(), core_->frames().queries().pool(*query), q.slot,
                    0);
    // endQuery accepts a pipeline-statistics query only while this is set.
    q.began = true;
}

// Each type does its own work in the switch, then shares the issue step at the end. The early
// returns skip that step, so a failed end() does not count as issued.
void ContextImpl::endQuery(Query* query) {
    if (query == nullptr || !recording()) {
        return;
    }
    QueryNative& q = query->native();
    QueryPools& pools = core_->frames().queries();
    switch (query->getDesc().query) {
    case QueryType::PipelineStatistics:
        if (!q.began) {
            reportError(ErrorCode::QueryNotBegun,
                        "end() of a pipeline-statistics query that was not begun");
            return;
        }
        // The query was begun outside a pass, and Vulkan wants it ended outside one too; draws
        // since then may have opened a pass.
        tracker_.passes().endPass(*this);
        vkCmdEndQuery(core_->frames().commandBuffer(), pools.pool(*query), q.slot);
        // A second end() without a new begin is then reported instead of ending the query twice.
        q.began = false;
        break;
    case QueryType::Timestamp:
        // A timestamp has no begin, so its slot is taken here.
        if (!pools.take(*query)) {
            reportError(ErrorCode::QueryLimit,
                        "more timestamps in one frame than the frame's pool holds");
            return;
        }
        // Pending barriers are recorded first, so they come before the timestamp. With the
        // all-commands stage, the time is written once the commands recorded earlier have
        // completed.
        tracker_.passes().flushBarriers(*this);
        core_->commands().writeTimestamp2(core_->frames().commandBuffer(),
                                          VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, pools.pool(*query),
                                          q.slot);
        break;
    case QueryType::Event:
    case QueryType::TimestampDisjoint:
        break; // the frame has begun: they are done when it is
    }
    // Ties the query to the current frame; queryData compares this serial with the finished
    // frames.
    pools.issue(*query, core_->frames().serial());
}

Result ContextImpl::queryData(Query* query, void* data, std::uint32_t size) {
    if (query == nullptr) {
        return Result::InvalidArg;
    }
    QueryNative& q = query->native();
    // Serial 0 marks a query that was never successfully ended, so there is nothing to wait for.
    if (q.issuedSerial == 0) {
        return Result::InvalidArg;
    }
    // Never waits: the query's frame must have been submitted and finished.
    if (!q.ready && !core_->frames().frameFinished(q.issuedSerial)) {
        return Result::WasStillDrawing;
    }
    switch (query->getDesc().query) {
    case QueryType::Event:
        // An event needs no buffer: with null or too little room the return value alone says that
        // the frame has finished.
        if (data && size >= sizeof(bool)) {
            *static_cast<bool*>(data) = true;
        }
        return Result::Ok;
    case QueryType::TimestampDisjoint: {
        if (data == nullptr || size < sizeof(QueryDataTimestampDisjoint)) {
            return Result::InvalidArg;
        }
        QueryDataTimestampDisjoint out;
        // timestampPeriod is nanoseconds per tick, so this gives ticks per second: a period of 10
        // yields 100,000,000. The cast drops any fraction.
        out.frequency =
            static_cast<std::uint64_t>(1e9 / static_cast<double>(core_->limits().timestampPeriod));
        out.disjoint = false;
        std::memcpy(data, &out, sizeof(out));
        return Result::Ok;
    }
    case QueryType::Timestamp:
        if (data == nullptr || size < sizeof(std::uint64_t)) {
            return Result::InvalidArg;
        }
        // A timestamp is a single value, held in the first element of the results.
        std::memcpy(data, q.results.data(), sizeof(std::uint64_t));
        return Result::Ok;
    case QueryType::PipelineStatistics: {
        if (data == nullptr || size < sizeof(QueryDataPipelineStatistics)) {
            return Result::InvalidArg;
        }
        // The pool counts in the structure's order (all its bits set, lowest first).
        static_assert(sizeof(q.results) == sizeof(QueryDataPipelineStatistics));
        std::memcpy(data, q.results.data(), sizeof(QueryDataPipelineStatistics));
        return Result::Ok;
    }
    }
    return Result::InvalidArg;
}

void ContextImpl::beginEvent(const char* label) {
    tracker_.passes().beginEvent(label, *this);
}

void ContextImpl::endEvent() {
    // The pass tracker knows which events are open; a false answer means there was none to close,
    // and it is reported as an error.
    if (!tracker_.passes().endEvent(*this)) {
        reportError(ErrorCode::EventNotOpen, "endEvent without an open event");
    }
}

} // namespace detail
} // namespace gpu
