// The immediate context's calls for unordered access, indirect draws and dispatches, structure
// counts and buffer read-back.

#include "platform/gpu/Context.h"
#include "platform/gpu/detail/ContextImpl.h"

namespace gpu {

void DeviceContext::csSetUnorderedAccessViews(std::uint32_t start, std::uint32_t count,
                                              UnorderedAccessView* const* views,
                                              const std::uint32_t* initialCounts) {
    // Compute views go through the tracker's stage-taking call. The pixel stage has its own call
    // below because its views are set together with the render targets and empty the slots they
    // don't name.
    impl_->tracker().setUnorderedAccessViews(ShaderStage::Compute, start, count, views,
                                             initialCounts);
}

void DeviceContext::csGetUnorderedAccessViews(std::uint32_t start, std::uint32_t count,
                                              Ref<UnorderedAccessView>* out) const {
    // A const method can call tracker() here because the constness of a unique_ptr does not extend
    // to the object it points to.
    const auto& slots = impl_->tracker()
                            .state()
                            .stages[static_cast<std::size_t>(ShaderStage::Compute)]
                            .unorderedAccess;
    // `out` needs room for `count` entries, and slots past the end of the array come back empty.
    // If the array held 8 slots, start 6 and count 4 would give slots 6 and 7, then two empty
    // references.
    for (std::uint32_t i = 0; i < count; ++i) {
        out[i] = start + i < slots.size() ? slots[start + i] : Ref<UnorderedAccessView>();
    }
}

void DeviceContext::omSetRenderTargetsAndUnorderedAccessViews(
    std::uint32_t numRTVs, RenderTargetView* const* renderTargets, DepthStencilView* depthStencil,
    std::uint32_t uavStartSlot, std::uint32_t numUAVs, UnorderedAccessView* const* views,
    const std::uint32_t* initialCounts) {
    // The two keep constants are tested separately, so a caller can replace the targets, the
    // views, both or neither. A count of 0 is not a request to keep: the call still reaches the
    // tracker with an empty list.
    if (numRTVs != kKeepRenderTargetsAndDepthStencil) {
        impl_->tracker().setRenderTargets(numRTVs, renderTargets, depthStencil);
    }
    // The views come after the targets, so the tracker already holds the new targets when it
    // handles them.
    if (numUAVs != kKeepUnorderedAccessViews) {
        impl_->tracker().setPixelUnorderedAccessViews(uavStartSlot, numUAVs, views, initialCounts);
    }
}

void DeviceContext::omGetRenderTargetsAndUnorderedAccessViews(
    std::uint32_t numRTVs, Ref<RenderTargetView>* renderTargets,
    Ref<DepthStencilView>* depthStencil, std::uint32_t uavStartSlot, std::uint32_t numUAVs,
    Ref<UnorderedAccessView>* views) const {
    // This call accepts null for `renderTargets` and for `depthStencil`, so either can be left out
    // here too.
    omGetRenderTargets(numRTVs, renderTargets, depthStencil);
    const auto& slots = impl_->tracker()
                            .state()
                            .stages[static_cast<std::size_t>(ShaderStage::Pixel)]
                            .unorderedAccess;
    // The null test sits in the loop condition, so a null `views` ends the loop before the first
    // write. Index i of `views` answers for slot uavStartSlot + i, not for slot i.
    for (std::uint32_t i = 0; views && i < numUAVs; ++i) {
        const std::uint32_t slot = uavStartSlot + i;
        views[i] = slot < slots.size() ? slots[slot] : Ref<UnorderedAccessView>();
    }
}

void DeviceContext::drawInstancedIndirect(Buffer* args, std::uint32_t alignedByteOffset) {
    // The last argument says whether the draw is indexed. It must agree with the layout in the
    // buffer: four values here, five for the indexed form, which adds baseVertex before
    // startInstance.
    impl_->drawIndirect(args, alignedByteOffset, false);
}

void DeviceContext::drawIndexedInstancedIndirect(Buffer* args, std::uint32_t alignedByteOffset) {
    impl_->drawIndirect(args, alignedByteOffset, true);
}

void DeviceContext::dispatchIndirect(Buffer* args, std::uint32_t alignedByteOffset) {
    impl_->dispatchIndirect(args, alignedByteOffset);
}

void DeviceContext::copyStructureCount(Buffer* destination, std::uint32_t alignedByteOffset,
                                       UnorderedAccessView* source) {
    impl_->copyStructureCount(destination, alignedByteOffset, source);
}

Result DeviceContext::readBuffer(Buffer* buffer, std::vector<std::uint8_t>* out) {
    return impl_->readBuffer(buffer, out);
}

} // namespace gpu
