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
    auto native = std::make_unique<QueryNative>();
    native->core = core_;
    if (desc.query == QueryType::Timestamp || desc.query == QueryType::PipelineStatistics) {
        VkQueryPoolCreateInfo info{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
        info.queryCount = 1;
        if (desc.query == QueryType::Timestamp) {
            info.queryType = VK_QUERY_TYPE_TIMESTAMP;
        } else {
            info.queryType = VK_QUERY_TYPE_PIPELINE_STATISTICS;
            info.pipelineStatistics = (1u << 11) - 1; // all eleven counters, Direct3D's order
        }
        const Result r = vkCheck(vkCreateQueryPool(core_->device, &info, nullptr, &native->pool),
                                 "vkCreateQueryPool");
        if (failed(r)) {
            return r;
        }
        vkResetQueryPool(core_->device, native->pool, 0, 1);
        native->queries = 1;
    }
    *out = makeRef(new Query(desc, std::move(native)));
    return Result::Ok;
}

namespace detail {

void ContextImpl::beginQuery(Query* query) {
    if (query == nullptr || query->getDesc().query != QueryType::PipelineStatistics) {
        return; // only pipeline statistics bracket work; the others act at end()
    }
    QueryNative& q = query->native();
    // A query begun outside any pass may span several passes.
    tracker_.passes().endPass(*this);
    vkResetQueryPool(core_->device, q.pool, 0, 1);
    vkCmdBeginQuery(core_->commandBuffer(), q.pool, 0, 0);
    q.began = true;
}

void ContextImpl::endQuery(Query* query) {
    if (query == nullptr) {
        return;
    }
    QueryNative& q = query->native();
    switch (query->getDesc().query) {
    case QueryType::PipelineStatistics:
        if (!q.began) {
            reportError("end() of a pipeline-statistics query that was not begun");
            return;
        }
        tracker_.passes().endPass(*this);
        vkCmdEndQuery(core_->commandBuffer(), q.pool, 0);
        q.began = false;
        break;
    case QueryType::Timestamp:
        tracker_.passes().flushBarriers(*this);
        vkResetQueryPool(core_->device, q.pool, 0, 1);
        vkCmdWriteTimestamp2(core_->commandBuffer(), VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, q.pool,
                             0);
        break;
    case QueryType::Event:
    case QueryType::TimestampDisjoint:
        core_->commandBuffer();
        break;
    }
    q.issuedSerial = core_->serial();
}

Result ContextImpl::queryData(Query* query, void* data, std::uint32_t size) {
    if (query == nullptr) {
        return Result::InvalidArg;
    }
    QueryNative& q = query->native();
    if (q.issuedSerial == 0) {
        return Result::InvalidArg;
    }
    // The query's frame must have been submitted and finished.
    if (q.issuedSerial >= core_->serial()) {
        return Result::WasStillDrawing;
    }
    core_->waitIdle();
    switch (query->getDesc().query) {
    case QueryType::Event:
        if (data && size >= sizeof(bool)) {
            *static_cast<bool*>(data) = true;
        }
        return Result::Ok;
    case QueryType::TimestampDisjoint: {
        if (data == nullptr || size < sizeof(QueryDataTimestampDisjoint)) {
            return Result::InvalidArg;
        }
        QueryDataTimestampDisjoint out;
        out.frequency = static_cast<std::uint64_t>(
            1e9 / static_cast<double>(core_->properties.limits.timestampPeriod));
        out.disjoint = false;
        std::memcpy(data, &out, sizeof(out));
        return Result::Ok;
    }
    case QueryType::Timestamp: {
        if (data == nullptr || size < sizeof(std::uint64_t)) {
            return Result::InvalidArg;
        }
        return vkCheck(vkGetQueryPoolResults(core_->device, q.pool, 0, 1, sizeof(std::uint64_t),
                                             data, sizeof(std::uint64_t),
                                             VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT),
                       "vkGetQueryPoolResults (timestamp)");
    }
    case QueryType::PipelineStatistics: {
        if (data == nullptr || size < sizeof(QueryDataPipelineStatistics)) {
            return Result::InvalidArg;
        }
        std::uint64_t values[11] = {};
        const Result r =
            vkCheck(vkGetQueryPoolResults(core_->device, q.pool, 0, 1, sizeof(values), values,
                                          sizeof(values),
                                          VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT),
                    "vkGetQueryPoolResults (pipeline statistics)");
        if (failed(r)) {
            return r;
        }
        QueryDataPipelineStatistics out;
        out.iaVertices = values[0];
        out.iaPrimitives = values[1];
        out.vsInvocations = values[2];
        out.gsInvocations = values[3];
        out.gsPrimitives = values[4];
        out.cInvocations = values[5];
        out.cPrimitives = values[6];
        out.psInvocations = values[7];
        out.hsInvocations = values[8];
        out.dsInvocations = values[9];
        out.csInvocations = values[10];
        std::memcpy(data, &out, sizeof(out));
        return Result::Ok;
    }
    }
    return Result::InvalidArg;
}

void ContextImpl::beginEvent(const char* label) {
    tracker_.passes().beginEvent(label, *this);
}

void ContextImpl::endEvent() {
    if (!tracker_.passes().endEvent(*this)) {
        reportError("endEvent without an open event");
    }
}

} // namespace detail
} // namespace gpu
