// The state tracker's unordered-access views and buffer hazards: binding rules between outputs
// (unordered access) and inputs (shader resources, vertex and index buffers), the ordering of
// what draws and dispatches read and write, and the descriptors of u registers.

#include <bit>
#include <string>

#include "platform/gpu/detail/Natives.h"
#include "platform/gpu/detail/StateTracker.h"

namespace gpu::detail {

namespace {

constexpr std::size_t index(ShaderStage stage) {
    return static_cast<std::size_t>(stage);
}

const char* kindName(ResourceKind kind) {
    switch (kind) {
    case ResourceKind::Texture:
        return "texture";
    case ResourceKind::TypedBuffer:
        return "typed buffer";
    case ResourceKind::StorageBuffer:
        return "structured or raw buffer";
    }
    return "?";
}

} // namespace

bool StateTracker::isBoundForUnorderedAccess(const Object* resource) const {
    if (resource == nullptr) {
        return false;
    }
    // Asked at every input binding: only the slots that may hold a view are looked at.
    for (ShaderStage stage : {ShaderStage::Compute, ShaderStage::Pixel}) {
        const auto& views = state_.stages[index(stage)].unorderedAccess;
        for (std::uint32_t bits = unorderedAccessAt_[index(stage)]; bits != 0; bits &= bits - 1) {
            const Ref<UnorderedAccessView>& uav = views[std::countr_zero(bits)];
            if (uav && uav->resource() == resource) {
                return true;
            }
        }
    }
    return false;
}

void StateTracker::unbindInputs(const Object* resource) {
    for (std::uint32_t s = 0; s < kShaderStageCount; ++s) {
        auto& views = state_.stages[s].shaderResources;
        for (std::uint32_t slot = 0; slot < kShaderResourceSlots; ++slot) {
            if (views[slot] && views[slot]->resource() == resource) {
                views[slot] = nullptr;
                markStage(static_cast<ShaderStage>(s),
                          {0, static_cast<std::uint16_t>(1u << slot), 0, 0});
            }
        }
    }
    InputAssemblerState& ia = state_.ia;
    for (std::uint32_t slot = 0; slot < kVertexBufferSlots; ++slot) {
        if (ia.vertexBuffers[slot].buffer.get() == resource) {
            ia.vertexBuffers[slot].buffer = nullptr;
            setBit(trackedVertexBuffers_, static_cast<std::uint16_t>(1u << slot), false);
            flags_ |= kDirtyVertexBuffers;
        }
    }
    if (ia.indexBuffer.get() == resource) {
        ia.indexBuffer = nullptr;
        flags_ |= kDirtyIndexBuffer;
    }
}

void StateTracker::unbindUnorderedAccess(ShaderStage stage, const Object* resource) {
    auto& views = state_.stages[index(stage)].unorderedAccess;
    for (std::uint32_t slot = 0; slot < kUnorderedAccessSlots; ++slot) {
        if (views[slot] && views[slot]->resource() == resource) {
            views[slot] = nullptr;
            markStage(stage, {0, 0, 0, static_cast<std::uint8_t>(1u << slot)});
        }
    }
}

void StateTracker::setUnorderedAccessViews(ShaderStage stage, std::uint32_t start,
                                           std::uint32_t count, UnorderedAccessView* const* views,
                                           const std::uint32_t* initialCounts) {
    const ShaderStage other =
        stage == ShaderStage::Compute ? ShaderStage::Pixel : ShaderStage::Compute;
    auto& slots = state_.stages[index(stage)].unorderedAccess;
    for (std::uint32_t i = 0; i < count && start + i < kUnorderedAccessSlots; ++i) {
        UnorderedAccessView* view = views ? views[i] : nullptr;
        if (view) {
            unbindInputs(view->resource());
            unbindUnorderedAccess(other, view->resource());
            if (view->hasCounter() && initialCounts && initialCounts[i] != kKeepUavCount) {
                UavCounter& counter = view->native().counter;
                counter.pending = true;
                counter.value = initialCounts[i];
            }
        }
        const auto bit = static_cast<std::uint8_t>(1u << (start + i));
        setBit(unorderedAccessAt_[index(stage)], bit, view != nullptr);
        if (slots[start + i].get() != view) {
            slots[start + i] = Ref<UnorderedAccessView>(view);
            markStage(stage, {0, 0, 0, bit});
        }
    }
}

void StateTracker::setPixelUnorderedAccessViews(std::uint32_t start, std::uint32_t count,
                                                UnorderedAccessView* const* views,
                                                const std::uint32_t* initialCounts) {
    std::array<UnorderedAccessView*, kUnorderedAccessSlots> all{};
    std::array<std::uint32_t, kUnorderedAccessSlots> counts{};
    counts.fill(kKeepUavCount);
    for (std::uint32_t i = 0; i < count && start + i < kUnorderedAccessSlots; ++i) {
        all[start + i] = views ? views[i] : nullptr;
        counts[start + i] = initialCounts ? initialCounts[i] : kKeepUavCount;
    }
    setUnorderedAccessViews(ShaderStage::Pixel, 0, kUnorderedAccessSlots, all.data(),
                            counts.data());
}

bool StateTracker::kindMatches(const View* view, ResourceKind declared, CommitSink& sink) const {
    if (view == nullptr || view->kind() == declared) {
        return true;
    }
    const std::string message = std::string("a ") + kindName(view->kind()) + " view ('" +
                                view->debugName() + "') is bound where the program reads a " +
                                kindName(declared) + "; the slot is left empty";
    sink.reportError(ErrorCode::ViewKindMismatch, message.c_str());
    return false;
}

void StateTracker::orderStageAccesses(ShaderStage stage, CommitSink& sink) {
    StageState& block = state_.stages[index(stage)];
    if (!block.shader) {
        return;
    }
    const ShaderReflection& used = block.shader->reflection();
    for (std::uint32_t bits = used.shaderResources; bits; bits &= bits - 1) {
        ShaderResourceView* view = block.shaderResources[std::countr_zero(bits)].get();
        if (view && view->texture()) {
            passes_.sample(*view, sink);
        } else if (view) {
            passes_.useBuffer(view->buffer()->native().tracked, BufferUse::ShaderRead, sink);
        }
    }
    for (std::uint32_t bits = used.unorderedAccess; bits; bits &= bits - 1) {
        const int slot = std::countr_zero(bits);
        UnorderedAccessView* view = block.unorderedAccess[slot].get();
        if (view == nullptr) {
            continue;
        }
        if (view->hasCounter()) {
            UavCounter& counter = view->native().counter;
            passes_.writeCounter(counter, sink);
            if (used.uavCounters & (1u << slot)) {
                passes_.useBuffer(counter.tracked, BufferUse::Storage, sink);
            }
        }
        if (view->texture()) {
            passes_.storage(*view, sink);
        } else {
            passes_.useBuffer(view->buffer()->native().tracked, BufferUse::Storage, sink);
        }
    }
}

void StateTracker::orderInputAssembly(CommitSink& sink, bool indexed, Buffer* indirect) {
    InputAssemblerState& ia = state_.ia;
    for (std::uint32_t bits = trackedVertexBuffers_; bits; bits &= bits - 1) {
        if (Buffer* buffer = ia.vertexBuffers[std::countr_zero(bits)].buffer.get()) {
            passes_.useBuffer(buffer->native().tracked, BufferUse::VertexInput, sink);
        }
    }
    if (indexed && ia.indexBuffer) {
        passes_.useBuffer(ia.indexBuffer->native().tracked, BufferUse::IndexInput, sink);
    }
    if (indirect) {
        passes_.useBuffer(indirect->native().tracked, BufferUse::Indirect, sink);
    }
}

bool StateTracker::commitUnorderedAccess(CommitSink& sink, ShaderStage stage, bool writeAll) {
    const StageState& block = state_.stages[index(stage)];
    const ShaderReflection& used = block.shader->reflection();
    const std::uint32_t dirty = writeAll ? 0xffu : dirty_[index(stage)].unorderedAccess;
    for (std::uint32_t bits = dirty & used.unorderedAccess; bits; bits &= bits - 1) {
        const auto slot = static_cast<std::uint32_t>(std::countr_zero(bits));
        const ResourceKind kind = used.unorderedAccessKinds[slot];
        UnorderedAccessView* view = block.unorderedAccess[slot].get();
        if (!sink.writeUnorderedAccess(bindingFor(stage, RegisterClass::UnorderedAccess, slot),
                                       kindMatches(view, kind, sink) ? view : nullptr, kind)) {
            return false;
        }
    }
    for (std::uint32_t bits = dirty & used.uavCounters; bits; bits &= bits - 1) {
        const auto slot = static_cast<std::uint32_t>(std::countr_zero(bits));
        UnorderedAccessView* view = block.unorderedAccess[slot].get();
        sink.writeUavCounter(bindingFor(stage, RegisterClass::UavCounter, slot),
                             view && view->hasCounter() ? view : nullptr);
    }
    return true;
}

} // namespace gpu::detail
