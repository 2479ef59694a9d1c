#pragma once
// Passes, clears, image barriers and debug labels, decided without Vulkan: the order in which
// a frame's images are written and read, and the barriers that order needs on a GPU.
//
// - A pass begins at the first draw after the render-target bindings change and ends where they
//   change again, or where a barrier or a transfer must be recorded.
// - A clear inside the open pass of its target is an attachment clear. Any other clear waits
//   on its texture (PendingClear) until the texture is next used: as a target it becomes the
//   pass's load operation, for anything else a transfer clear just before. So clearing an
//   off-screen target, then the back buffer, then drawing costs no pass of its own.
// - Each image knows its last use (ImageUse.h); every use asks for a barrier when it needs one.
//   Barriers are batched and flushed at one point, before the command that needs them.
// - An image never written reads as zeros: its first pass clears what it would load, and its
//   first other use clears it.
// - User labels and pass labels nest: a label opened inside a pass is closed before the pass
//   ends and opened again after it; a frame's end closes every label and the next frame
//   reopens them.
//
// A PassSink records the commands; the Vulkan context is one, the unit tests record them. The
// tracker changes nothing of an object but its ordering state (TrackedImage, TrackedBuffer, a
// counter's pending value).

#include <array>
#include <string>
#include <vector>

#include "platform/gpu/Objects.h"
#include "platform/gpu/detail/BufferUse.h"
#include "platform/gpu/detail/ImageUse.h"

namespace gpu::detail {

struct UavCounter;

struct ImageBarrier {
    Ref<Texture2D> texture;
    ImageUse from;
    ImageUse to;
};

struct AttachmentLoad {
    bool clear = false; // else load what is there
    VkClearValue value{};
};

struct PassInfo {
    std::array<RenderTargetView*, kRenderTargetSlots> colors{};
    std::array<AttachmentLoad, kRenderTargetSlots> colorLoads{};
    DepthStencilView* depth = nullptr;
    AttachmentLoad depthLoad;
    AttachmentLoad stencilLoad; // used when the depth format has stencil
    VkExtent2D extent{};
    std::uint32_t layers = 1; // the fewest slices a target view has
};

// A clear of an attachment of the open pass, over the whole render area.
struct AttachmentClear {
    VkImageAspectFlags aspects = 0;
    std::uint32_t colorIndex = 0;
    VkClearValue value{};
    std::uint32_t layers = 1;
};

class PassSink {
  public:
    virtual ~PassSink() = default;
    virtual void imageBarriers(const std::vector<ImageBarrier>& barriers) = 0;
    virtual void beginRendering(const PassInfo& pass) = 0;
    virtual void endRendering() = 0;
    // Outside any pass, with the texture already in its copy-destination use.
    virtual void clearImage(Texture2D& texture, const PendingClear& clear) = 0;
    virtual void clearAttachment(const AttachmentClear& clear, VkExtent2D extent) = 0;
    virtual void beginLabel(const char* label) = 0;
    virtual void endLabel() = 0;
    virtual void bufferBarriers(const std::vector<BufferBarrier>& barriers) = 0;
    // Outside any pass, with the counter already in its copy-destination use.
    virtual void writeCounter(TrackedBuffer& counter, std::uint32_t value) = 0;
};

class PassTracker {
  public:
    bool passOpen() const { return open_; }

    // The render targets the next pass draws into; ends the open pass.
    void bindTargets(const std::array<Ref<RenderTargetView>, kRenderTargetSlots>& colors,
                     const Ref<DepthStencilView>& depth, PassSink& sink);
    // The next draw or dispatch samples `view`; a barrier it needs ends the open pass.
    void sample(ShaderResourceView& view, PassSink& sink);
    void beginPass(PassSink& sink);
    void endPass(PassSink& sink);
    void clearColor(RenderTargetView& view, const VkClearColorValue& value, PassSink& sink);
    void clearDepthStencil(DepthStencilView& view, bool depth, bool stencil, float depthValue,
                           std::uint32_t stencilValue, PassSink& sink);
    // A copy out of `texture` follows (read-back, present): outside any pass, ordered.
    void copyFrom(Texture2D& texture, PassSink& sink);
    // A copy, update or resolve into `texture` follows; or a copy between its subresources
    // (and mip generation). Outside any pass, ordered after every earlier use, with what a
    // clear left pending recorded first (and zeros where it was never written).
    void copyTo(Texture2D& texture, PassSink& sink);
    void copyWithin(Texture2D& texture, PassSink& sink);
    // Records the batched barriers.
    void flushBarriers(PassSink& sink);
    // The next draw, dispatch or copy uses `buffer` as `use`; a barrier it needs ends the pass.
    void useBuffer(TrackedBuffer& buffer, BufferUse use, PassSink& sink);
    // The next draw or dispatch reads and writes the view's texture; a barrier ends the pass.
    void storage(UnorderedAccessView& view, PassSink& sink);
    // A counter's initial value asked for by a binding, written outside any pass.
    void writeCounter(UavCounter& counter, PassSink& sink);

    void beginEvent(const char* label, PassSink& sink);
    // False when no event is open.
    bool endEvent(PassSink& sink);
    // Around a submission: the frame's last commands, then the next frame's first.
    void endFrame(PassSink& sink);
    void beginFrame(PassSink& sink);

  private:
    struct Label {
        std::string name;
        bool insidePass; // opened while the current pass was open
    };

    void use(Texture2D& texture, ImageUse next);
    // Records the texture's pending clear (and, if it was never written, zeros) as a transfer.
    void resolveClear(Texture2D& texture, PassSink& sink);
    // The texture's pending clear, made ready for `mip` (a pending clear of another mip is
    // recorded first); the caller adds the aspects and values.
    PendingClear& pendingClearFor(const View& view, PassSink& sink);
    int colorIndexOf(const View& view) const;
    // Outside any pass, with any pending clear recorded, then in use `next`.
    void transfer(Texture2D& texture, ImageUse next, PassSink& sink);

    std::array<Ref<RenderTargetView>, kRenderTargetSlots> colors_;
    Ref<DepthStencilView> depth_;
    VkExtent2D extent_{};
    std::uint32_t layers_ = 1;
    bool open_ = false;
    std::vector<ImageBarrier> batch_;
    std::vector<BufferBarrier> bufferBatch_;
    std::vector<Label> labels_;
};

} // namespace gpu::detail
