/*
 * Decides when passes begin and end, when waiting clears are recorded and which barriers separate
 * uses, and sends the resulting commands to a PassSink. Binding targets ends the open pass and
 * stores the new ones; beginPass turns their pending clears into load operations and flushes the
 * batched barriers before rendering starts. Sampling, storage and buffer uses leave barriers in
 * the batch, so the caller must reach beginPass or flushBarriers before the command that depends
 * on them, while transfers flush at once. Ordering state lives on the textures and buffers
 * themselves, so it lasts across target changes.
 */
#include "platform/gpu/detail/Passes.h"

#include <algorithm>

#include "platform/gpu/detail/Formats.h"
#include "platform/gpu/detail/Natives.h"

// Sections: targets and passes, uses and clears, labels and frames.

namespace gpu::detail {

namespace {

// The one part of a texture's native half the tracker changes.
TrackedImage& tracked(Texture2D& texture) {
    // Returned by reference: callers hold it across resolveClear and see the clear emptied and the
    // use changed there.
    return texture.native().tracked;
}

bool hasStencil(const Texture2D& texture) {
    return formatInfo(storageFormat(texture)).stencil;
}

// Whether a pending clear on a texture covers exactly what `view` draws into, so it can be
// the load.
bool clearIsFor(const PendingClear& clear, const View& view) {
    // A view draws into a single mip, so only a one-mip clear can match. A clear of slices 0 to 5
    // does not match a view of slice 2 alone and is recorded as a transfer instead.
    return clear.firstMip == view.firstMip() && clear.mipCount == 1 &&
           clear.firstSlice == view.firstSlice() && clear.sliceCount == view.sliceCount();
}

bool sameSubresources(const View& a, const View& b) {
    // Compares what the views cover, not the view objects: a clear through a second view of the
    // same mip and slices still counts as a clear of the bound target.
    return a.texture() == b.texture() && a.firstMip() == b.firstMip() &&
           a.firstSlice() == b.firstSlice() && a.sliceCount() == b.sliceCount();
}

} // namespace

// ---- Targets and passes ---------------------------------------------------------------------

void PassTracker::bindTargets(const std::array<Ref<RenderTargetView>, kRenderTargetSlots>& colors,
                              const Ref<DepthStencilView>& depth, PassSink& sink) {
    // The open pass was begun with the old targets, so it ends before they are replaced.
    endPass(sink);
    colors_ = colors;
    depth_ = depth;
    // UINT32_MAX means no view was seen yet. The pass covers what all bound views have in common:
    // a 1920x1080 color target with a 2048x1024 depth target gives 1920x1024. With nothing bound
    // the extent becomes 0x0 and the layer count 1.
    VkExtent2D extent{UINT32_MAX, UINT32_MAX};
    std::uint32_t layers = UINT32_MAX;
    auto fit = [&extent, &layers](const View* view) {
        if (view) {
            const VkExtent2D e = mipExtent(view->texture()->getDesc(), view->firstMip());
            extent.width = std::min(extent.width, e.width);
            extent.height = std::min(extent.height, e.height);
            layers = std::min(layers, view->sliceCount());
        }
    };
    for (const auto& c : colors_) {
        fit(c.get());
    }
    fit(depth_.get());
    extent_ = extent.width == UINT32_MAX ? VkExtent2D{0, 0} : extent;
    layers_ = layers == UINT32_MAX ? 1 : layers;
}

void PassTracker::beginPass(PassSink& sink) {
    if (open_) {
        return;
    }
    PassInfo info;
    info.extent = extent_;
    info.layers = layers_;
    for (std::uint32_t i = 0; i < kRenderTargetSlots; ++i) {
        RenderTargetView* view = colors_[i].get();
        if (view == nullptr) {
            continue;
        }
        Texture2D& texture = *view->texture();
        TrackedImage& n = tracked(texture);
        if (n.clear.any() && !clearIsFor(n.clear, *view)) {
            resolveClear(texture, sink); // another mip's or slice's clear: it comes first
        }
        AttachmentLoad& load = info.colorLoads[i];
        // After resolveClear nothing is pending and the image counts as written, so neither test
        // holds and the pass loads what the transfer left.
        if (n.clear.color || n.state.use == ImageUse::Undefined) {
            load.clear = true; // a never-written target holds zeros
            load.value.color = n.clear.color ? n.clear.colorValue : VkClearColorValue{};
        }
        // The load now carries the clear. Left pending, it would be recorded again at the next use
        // and wipe what this pass draws.
        n.clear = {};
        // Has to follow the Undefined test above, because use() overwrites the state that test
        // reads.
        use(texture, ImageUse::ColorTarget);
        info.colors[i] = view;
    }
    if (DepthStencilView* view = depth_.get()) {
        Texture2D& texture = *view->texture();
        TrackedImage& n = tracked(texture);
        if (n.clear.any() && !clearIsFor(n.clear, *view)) {
            resolveClear(texture, sink);
        }
        // Taken before use() replaces the state. A depth-only clear to 1.0 on a texture already
        // written clears depth and loads stencil; on a fresh texture with stencil, stencil is
        // cleared to 0 as well.
        const bool fresh = n.state.use == ImageUse::Undefined;
        // Depth and stencil load separately: clearing depth leaves stencil as it was, and
        // an aspect never written loads as zeros.
        info.depthLoad.clear = n.clear.depth || fresh;
        info.stencilLoad.clear = hasStencil(texture) && (n.clear.stencil || fresh);
        info.depthLoad.value.depthStencil = {n.clear.depth ? n.clear.depthValue : 0.0f,
                                             n.clear.stencil ? n.clear.stencilValue : 0u};
        info.stencilLoad.value = info.depthLoad.value;
        n.clear = {};
        use(texture, ImageUse::DepthTarget);
        info.depth = view;
    }
    // Barriers cannot go inside the pass, so those of the targets and of earlier sample, storage
    // and buffer uses are recorded here.
    flushBarriers(sink);
    // Named after color slot 0, else after the depth target. With only color slot 1 bound, or an
    // unnamed texture, the label is "pass".
    const View* first = colors_[0] ? static_cast<const View*>(colors_[0].get()) : depth_.get();
    const std::string& name = first ? first->texture()->debugName() : std::string();
    sink.beginLabel(name.empty() ? "pass" : name.c_str());
    sink.beginRendering(info);
    open_ = true;
}

void PassTracker::endPass(PassSink& sink) {
    if (!open_) {
        return;
    }
    // Labels opened inside the pass close with it and continue outside.
    std::size_t inside = 0;
    // Labels opened during the pass form the tail of labels_, so the walk stops at the first older
    // one. With "Frame" outside and "Shadows" inside, the sink gets: end Shadows, end rendering,
    // end the pass label, begin Shadows.
    for (auto it = labels_.rbegin(); it != labels_.rend() && it->insidePass; ++it) {
        sink.endLabel();
        ++inside;
    }
    sink.endRendering();
    sink.endLabel();
    open_ = false;
    // Reopened oldest first to restore the nesting, and marked as outside so that the next endPass
    // leaves them open.
    for (std::size_t i = labels_.size() - inside; i < labels_.size(); ++i) {
        labels_[i].insidePass = false;
        sink.beginLabel(labels_[i].name.c_str());
    }
}

int PassTracker::colorIndexOf(const View& view) const {
    for (std::uint32_t i = 0; i < kRenderTargetSlots; ++i) {
        if (colors_[i] && sameSubresources(*colors_[i], view)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// ---- Uses and clears ------------------------------------------------------------------------

void PassTracker::use(Texture2D& texture, ImageUse next) {
    ImageState& state = tracked(texture).state;
    // The barrier needs the use before this one, so it is queued before the state is replaced.
    // Nothing ends the pass here: sample and storage ask the same question beforehand and end it
    // themselves.
    if (needsBarrier(state, next)) {
        batch_.push_back({Ref<Texture2D>(&texture), state.use, next});
        state = {next, false};
    }
    state.usedSinceBarrier = true;
}

void PassTracker::flushBarriers(PassSink& sink) {
    if (!batch_.empty()) {
        sink.imageBarriers(batch_);
        batch_.clear();
    }
    if (!bufferBatch_.empty()) {
        sink.bufferBarriers(bufferBatch_);
        bufferBatch_.clear();
    }
}

void PassTracker::useBuffer(TrackedBuffer& buffer, BufferUse next, PassSink& sink) {
    if (buffer.buffer == VK_NULL_HANDLE) {
        return; // a dynamic buffer: only the CPU writes it
    }
    BufferState& state = buffer.state;
    if (bufferNeedsBarrier(state, next)) {
        endPass(sink); // no barrier inside a pass
        // A write waits for the reads since the last write too; a read only for that write.
        const bool writes = bufferUseInfo(next).writes;
        bufferBatch_.push_back({buffer.buffer, buffer.owner, state.write,
                                writes ? state.reads : std::uint16_t(0), next});
    }
    // Runs after the barrier is built, which needs the earlier write and reads, and also when no
    // barrier was needed, so that the use is still recorded.
    applyBufferUse(state, next);
}

void PassTracker::storage(UnorderedAccessView& view, PassSink& sink) {
    Texture2D& texture = *view.texture();
    TrackedImage& n = tracked(texture);
    // The clear is a transfer and cannot go inside a pass. It also changes the image's use, so the
    // barrier test below must come after it.
    if (n.clear.any() || n.state.use == ImageUse::Undefined) {
        endPass(sink);
        resolveClear(texture, sink);
    }
    if (needsBarrier(n.state, ImageUse::Storage)) {
        endPass(sink);
    }
    use(texture, ImageUse::Storage);
}

void PassTracker::writeCounter(UavCounter& counter, PassSink& sink) {
    // One write per request: once it is recorded, further calls return here until the flag is set
    // again.
    if (!counter.pending) {
        return;
    }
    endPass(sink);
    useBuffer(counter.tracked, BufferUse::CopyDst, sink);
    // The counter is written right away, so its barrier cannot wait for the next pass.
    flushBarriers(sink);
    sink.writeCounter(counter.tracked, counter.value);
    counter.pending = false;
}

void PassTracker::sample(ShaderResourceView& view, PassSink& sink) {
    Texture2D& texture = *view.texture();
    TrackedImage& n = tracked(texture);
    // A waiting clear, or the zeros of an image never written, must land before the read. With
    // nothing pending and no barrier needed, the open pass goes on.
    if (n.clear.any() || n.state.use == ImageUse::Undefined) {
        endPass(sink);
        resolveClear(texture, sink);
    }
    if (needsBarrier(n.state, ImageUse::Sampled)) {
        endPass(sink); // no barrier inside a pass
    }
    use(texture, ImageUse::Sampled);
}

void PassTracker::copyFrom(Texture2D& texture, PassSink& sink) {
    transfer(texture, ImageUse::CopySrc, sink);
}

void PassTracker::copyTo(Texture2D& texture, PassSink& sink) {
    transfer(texture, ImageUse::CopyDst, sink);
}

void PassTracker::copyWithin(Texture2D& texture, PassSink& sink) {
    transfer(texture, ImageUse::CopyWithin, sink);
}

void PassTracker::transfer(Texture2D& texture, ImageUse next, PassSink& sink) {
    // The order is fixed: end the pass, record the clear or zeros, then queue and flush the
    // barrier to `next`. On return the caller can record its copy at once.
    endPass(sink);
    TrackedImage& n = tracked(texture);
    if (n.clear.any() || n.state.use == ImageUse::Undefined) {
        resolveClear(texture, sink);
    }
    use(texture, next);
    flushBarriers(sink);
}

void PassTracker::resolveClear(Texture2D& texture, PassSink& sink) {
    TrackedImage& n = tracked(texture);
    PendingClear clear = n.clear;
    if (n.state.use == ImageUse::Undefined) {
        // Never written: zeros everywhere the clear does not reach.
        const FormatInfo& f = formatInfo(storageFormat(texture));
        // With nothing pending the clear spans the whole image: 5 mips and 6 slices give mips 0 to
        // 4 of slices 0 to 5.
        if (!clear.any()) {
            clear.firstMip = 0;
            clear.mipCount = texture.native().mipLevels;
            clear.firstSlice = 0;
            clear.sliceCount = texture.getDesc().arraySize;
        }
        clear.color = !f.depth;
        clear.depth = clear.depth || f.depth;
        clear.stencil = clear.stencil || f.stencil;
    }
    n.clear = {};
    if (!clear.any()) {
        return;
    }
    // The sink expects the copy-destination use, so this barrier goes out before the clear,
    // together with any others already batched.
    use(texture, ImageUse::CopyDst);
    flushBarriers(sink);
    sink.clearImage(texture, clear);
}

void PassTracker::clearColor(RenderTargetView& view, const VkClearColorValue& value,
                             PassSink& sink) {
    // Inside the pass the clear must take its place between the draws, so it goes to the
    // attachment by index. A view that is not bound gets -1 and its clear waits on the texture.
    const int index = open_ ? colorIndexOf(view) : -1;
    if (index >= 0) {
        AttachmentClear clear{VK_IMAGE_ASPECT_COLOR_BIT, static_cast<std::uint32_t>(index), {}};
        clear.value.color = value;
        clear.layers = layers_;
        sink.clearAttachment(clear, extent_);
        return;
    }
    PendingClear& pending = pendingClearFor(view, sink);
    pending.color = true;
    pending.colorValue = value;
}

void PassTracker::clearDepthStencil(DepthStencilView& view, bool depth, bool stencil,
                                    float depthValue, std::uint32_t stencilValue, PassSink& sink) {
    Texture2D& texture = *view.texture();
    // A stencil clear of a format without stencil is dropped; if no depth clear was asked for
    // either, nothing remains to do.
    stencil = stencil && hasStencil(texture);
    if (!depth && !stencil) {
        return;
    }
    if (open_ && depth_ && sameSubresources(*depth_, view)) {
        AttachmentClear clear;
        clear.layers = layers_;
        clear.aspects = VkImageAspectFlags(depth ? VK_IMAGE_ASPECT_DEPTH_BIT : 0) |
                        VkImageAspectFlags(stencil ? VK_IMAGE_ASPECT_STENCIL_BIT : 0);
        clear.value.depthStencil = {depthValue, stencilValue};
        sink.clearAttachment(clear, extent_);
        return;
    }
    PendingClear& pending = pendingClearFor(view, sink);
    // Only the requested aspects are touched, so a depth clear followed by a stencil clear of the
    // same view ends up as one pending clear.
    if (depth) {
        pending.depth = true;
        pending.depthValue = depthValue;
    }
    if (stencil) {
        pending.stencil = true;
        pending.stencilValue = stencilValue;
    }
}

PendingClear& PassTracker::pendingClearFor(const View& view, PassSink& sink) {
    Texture2D& texture = *view.texture();
    PendingClear& pending = tracked(texture).clear;
    // `pending` refers to the texture's own record, which resolveClear empties, so the new range
    // starts without the old flags. When the range matches, flags and values already set stay.
    if (pending.any() && !clearIsFor(pending, view)) {
        endPass(sink); // another mip's or slice's clear is recorded first
        resolveClear(texture, sink);
    }
    pending.firstMip = view.firstMip();
    pending.mipCount = 1;
    pending.firstSlice = view.firstSlice();
    pending.sliceCount = view.sliceCount();
    return pending;
}

// ---- Labels and frames ----------------------------------------------------------------------

void PassTracker::beginEvent(const char* label, PassSink& sink) {
    // A null label is stored as an empty name. The text is kept because the label may be reopened
    // after a pass or in the next frame.
    labels_.push_back({label ? label : "", open_});
    sink.beginLabel(labels_.back().name.c_str());
}

bool PassTracker::endEvent(PassSink& sink) {
    if (labels_.empty()) {
        return false;
    }
    if (!labels_.back().insidePass) {
        endPass(sink); // the pass's label nests inside this one: it closes first
    }
    sink.endLabel();
    labels_.pop_back();
    return true;
}

void PassTracker::endFrame(PassSink& sink) {
    endPass(sink);
    flushBarriers(sink);
    // endPass has reopened the labels that were inside the pass, so one endLabel for each entry
    // balances the frame. The entries stay for beginFrame.
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        sink.endLabel();
    }
}

void PassTracker::beginFrame(PassSink& sink) {
    for (const Label& label : labels_) {
        sink.beginLabel(label.name.c_str());
    }
}

} // namespace gpu::detail
