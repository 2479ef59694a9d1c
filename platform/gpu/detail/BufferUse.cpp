/*
 * Decides when a buffer access has to wait for earlier ones and builds the Vulkan barrier for it.
 * One table, indexed by use, gives the stages, the accesses and whether the use writes, and the
 * functions take their answers from it. For one access, bufferNeedsBarrier has to be asked before
 * applyBufferUse changes the state, because a write then drops the earlier write and reads that
 * the barrier must name.
 */
#include "platform/gpu/detail/BufferUse.h"

#include <array>

namespace gpu::detail {

namespace {

constexpr VkPipelineStageFlags2 kShaderStages =
    VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_2_TESSELLATION_CONTROL_SHADER_BIT |
    VK_PIPELINE_STAGE_2_TESSELLATION_EVALUATION_SHADER_BIT |
    VK_PIPELINE_STAGE_2_GEOMETRY_SHADER_BIT | VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT |
    VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;

// Indexed by BufferUse.
constexpr std::array<BufferUseInfo, static_cast<std::size_t>(BufferUse::Count)> kUses = {{
    {VK_PIPELINE_STAGE_2_NONE, VK_ACCESS_2_NONE, false, "none"},
    {VK_PIPELINE_STAGE_2_VERTEX_ATTRIBUTE_INPUT_BIT, VK_ACCESS_2_VERTEX_ATTRIBUTE_READ_BIT, false,
     "vertices"},
    {VK_PIPELINE_STAGE_2_INDEX_INPUT_BIT, VK_ACCESS_2_INDEX_READ_BIT, false, "indices"},
    {VK_PIPELINE_STAGE_2_DRAW_INDIRECT_BIT, VK_ACCESS_2_INDIRECT_COMMAND_READ_BIT, false,
     "indirect"},
    {kShaderStages, VK_ACCESS_2_SHADER_READ_BIT, false, "shader-read"},
    {kShaderStages, VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_SHADER_WRITE_BIT, true, "storage"},
    {VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT, false, "copy-src"},
    {VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, true, "copy-dst"},
}};

} // namespace

const BufferUseInfo& bufferUseInfo(BufferUse use) {
    return kUses[static_cast<std::size_t>(use)];
}

bool bufferNeedsBarrier(const BufferState& state, BufferUse next) {
    if (bufferUseInfo(next).writes) {
        return state.write != BufferUse::None || state.reads != 0;
    }
    // After a CopyDst write the first IndexInput read finds its bit missing from ordered and needs
    // a barrier; a second one finds it set and needs none, while a first ShaderRead still does.
    return state.write != BufferUse::None && (state.ordered & useBit(next)) == 0;
}

void applyBufferUse(BufferState& state, BufferUse next) {
    if (bufferUseInfo(next).writes) {
        // Later accesses need to wait for this write alone, since its own barrier already waited
        // for the older write and reads; keeping their bits would only widen later barriers.
        state = {next, 0, 0};
        return;
    }
    // Whether or not a barrier came first, this kind of read now sees the last write.
    state.ordered |= useBit(next);
    state.reads |= useBit(next);
}

VkBufferMemoryBarrier2 bufferBarrier(const BufferBarrier& barrier) {
    const BufferUseInfo& write = bufferUseInfo(barrier.fromWrite);
    const BufferUseInfo& to = bufferUseInfo(barrier.to);
    VkBufferMemoryBarrier2 b{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER_2};
    b.srcStageMask = write.stages;
    // Only the write needs making available; the reads since need only the execution
    // dependency.
    b.srcAccessMask = write.writes ? write.access : VK_ACCESS_2_NONE;
    // Bit u stands for the use with value u: fromReads of 0b110 adds the stages of VertexInput (1)
    // and IndexInput (2) to the source.
    for (std::size_t u = 0; u < kUses.size(); ++u) {
        if (barrier.fromReads & (1u << u)) {
            b.srcStageMask |= kUses[u].stages;
        }
    }
    b.dstStageMask = to.stages;
    b.dstAccessMask = to.access;
    b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.buffer = barrier.buffer;
    b.offset = 0;
    b.size = VK_WHOLE_SIZE;
    return b;
}

} // namespace gpu::detail
