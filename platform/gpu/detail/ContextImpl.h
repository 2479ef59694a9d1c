#pragma once
// The immediate context's Vulkan half: the CommitSink that turns the tracker's changes, passes,
// clears and barriers into commands, plus maps, draws, queries and read-back.

#include <array>
#include <cstdint>
#include <vector>

#include "platform/gpu/Context.h"
#include "platform/gpu/detail/Core.h"
#include "platform/gpu/detail/PipelineCache.h"
#include "platform/gpu/detail/StateTracker.h"

namespace gpu::detail {

class ContextImpl final : public CommitSink {
  public:
    explicit ContextImpl(std::shared_ptr<Core> core);
    ~ContextImpl() override;

    StateTracker& tracker() { return tracker_; }
    // Whether this frame records commands (beginning it on first use). False when its commands
    // could not be begun (reported once): every call that records skips its work until the
    // frame is submitted.
    bool recording() { return core_->frames().begin(*this); }

    // ---- CommitSink ---------------------------------------------------------------------------
    void reportError(ErrorCode code, const char* message) override;
    void imageBarriers(const std::vector<ImageBarrier>& barriers) override;
    void beginRendering(const PassInfo& pass) override;
    void endRendering() override;
    void clearImage(Texture2D& texture, const PendingClear& clear) override;
    void clearAttachment(const AttachmentClear& clear, VkExtent2D extent) override;
    void beginLabel(const char* label) override;
    void endLabel() override;
    PipelineBinding bindPipeline(const PipelineKey& key, const ContextState& state) override;
    bool writeConstantBuffer(std::uint32_t binding, Buffer* buffer) override;
    bool writeShaderResource(std::uint32_t binding, ShaderResourceView* view,
                             ResourceKind kind) override;
    bool writeUnorderedAccess(std::uint32_t binding, UnorderedAccessView* view,
                              ResourceKind kind) override;
    void writeUavCounter(std::uint32_t binding, UnorderedAccessView* view) override;
    void bufferBarriers(const std::vector<BufferBarrier>& barriers) override;
    void writeCounter(TrackedBuffer& counter, std::uint32_t value) override;
    void writeSampler(std::uint32_t binding, SamplerState* sampler) override;
    void flushDescriptors() override;
    bool bindVertexBuffers(const InputAssemblerState& ia) override;
    bool bindIndexBuffer(const InputAssemblerState& ia) override;
    void setViewport(const Viewport& viewport) override;
    void setScissor(const Rect& rect) override;
    void setStencilRef(std::uint32_t reference) override;
    void setBlendFactor(const std::array<float, 4>& factor) override;

    // ---- Context operations -------------------------------------------------------------------
    void clearRenderTarget(RenderTargetView* view, const float color[4]);
    void clearDepthStencil(DepthStencilView* view, ClearFlag flags, float depth,
                           std::uint8_t stencil);
    Result map(Buffer* buffer, Map type, MappedSubresource* out);
    void unmap(Buffer* buffer);
    void draw(std::uint32_t count, std::uint32_t instances, std::uint32_t first,
              std::int32_t baseVertex, std::uint32_t firstInstance, bool indexed);
    void dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z);
    void beginQuery(Query* query);
    void endQuery(Query* query);
    Result queryData(Query* query, void* data, std::uint32_t size);
    void beginEvent(const char* label);
    void endEvent();
    Result readTexture(Texture2D* texture, std::uint32_t subresource, ReadAspect aspect,
                       TextureReadback* out);

    // ---- Copies and mips (Copies.cpp): DeviceContext's calls, checked here -------------------
    void updateBuffer(Buffer* dst, std::uint32_t subresource, const Box* box, const void* data);
    void updateTexture(Texture2D* dst, std::uint32_t subresource, const Box* box, const void* data,
                       std::uint32_t rowPitch);
    void copyBuffer(Buffer* dst, std::uint32_t dstSubresource, std::uint32_t dstX, Buffer* src,
                    std::uint32_t srcSubresource, const Box* srcBox);
    void copyWholeBuffer(Buffer* dst, Buffer* src);
    void copyTexture(Texture2D* dst, std::uint32_t dstSubresource, std::uint32_t dstX,
                     std::uint32_t dstY, std::uint32_t dstZ, Texture2D* src,
                     std::uint32_t srcSubresource, const Box* srcBox);
    void copyWholeTexture(Texture2D* dst, Texture2D* src);
    void resolve(Texture2D* dst, std::uint32_t dstSubresource, Texture2D* src,
                 std::uint32_t srcSubresource, Format format);
    void generateMips(ShaderResourceView* view);
    // ---- Indirect calls, structure counts, buffer read-back (ContextCompute.cpp) --------------
    void drawIndirect(Buffer* args, std::uint32_t offset, bool indexed);
    void dispatchIndirect(Buffer* args, std::uint32_t offset);
    void copyStructureCount(Buffer* destination, std::uint32_t offset, UnorderedAccessView* source);
    Result readBuffer(Buffer* buffer, std::vector<std::uint8_t>* out);

    // Copies one subresource of `texture` into a new host buffer, submitting the frame so far
    // and waiting for it.
    Result copyToHost(Texture2D& texture, const VkBufferImageCopy& copy, VkDeviceSize size,
                      HostBuffer& out);
    // Ends the open pass and submits the frame (present passes its semaphores).
    Result submit(const SubmitSync& sync = {});
    // Ends the open pass and orders a copy out of `texture` after what wrote it.
    void prepareCopyFrom(Texture2D& texture);

    FrameCounters counters;
    FrameCounters lastCounters;
    std::uint64_t errors = 0;
    std::array<std::uint64_t, static_cast<std::size_t>(ErrorCode::Count)> errorCounts{};

  private:
    // A dynamic buffer's contents in this frame's ring region (none to do for others).
    bool ensureCurrent(Buffer& buffer);
    // Renames (discard) or places a dynamic buffer's contents; false, reported with
    // `whenFull`, when the ring is full.
    bool takeSlice(Buffer& buffer, bool discard, const char* whenFull);
    PassTracker& passes() { return tracker_.passes(); }
    // A buffer written by a copy: earlier reads and writes of buffers finish first, later
    // ones see the write (one memory barrier each side).
    void bufferWriteBarrier(bool before);
    // A slice of this frame's upload ring holding `size` bytes for a copy; null when full.
    std::uint8_t* stage(std::uint64_t size, VkBuffer& buffer, VkDeviceSize& offset);
    bool refuse(const char* call, const char* why);
    // Whether `args` can hold `bytes` of indirect arguments at `offset` (reported when not).
    bool checkIndirect(const Buffer* args, std::uint32_t offset, std::uint32_t bytes,
                       const char* call);
    // A descriptor write for `binding` of `type`, in this draw's list.
    VkWriteDescriptorSet& nextWrite(std::uint32_t binding, VkDescriptorType type);
    // A storage-buffer range for a buffer view (its current slice for a dynamic buffer).
    bool storageRange(const View* view, VkDescriptorBufferInfo& info);
    // A view's descriptor in this draw's list: read-only (t) or read-write (u).
    bool writeView(std::uint32_t binding, const View* view, ResourceKind kind, bool readWrite);
    // Binds the compute pipeline and the compute stage's descriptors after ordering what the
    // program reads and writes; false when nothing may be dispatched.
    bool bindCompute(Buffer* indirect);
    bool hasTarget();

    std::shared_ptr<Core> core_;
    StateTracker tracker_{*this}; // its refusals are this context's, counted and logged

    // Descriptor writes gathered for one draw.
    std::array<VkWriteDescriptorSet, kBindingCount> writes_{};
    std::array<VkDescriptorBufferInfo, kBindingCount> bufferInfos_{};
    std::array<VkDescriptorImageInfo, kBindingCount> imageInfos_{};
    std::array<VkBufferView, kBindingCount> texelViews_{};
    std::uint32_t writeCount_ = 0;
    const DescriptorLayout* layout_ = nullptr;
    VkPipelineBindPoint bindPoint_ = VK_PIPELINE_BIND_POINT_GRAPHICS;

    std::vector<VkImageMemoryBarrier2> barriers_;        // scratch for imageBarriers
    std::vector<VkBufferMemoryBarrier2> bufferBarriers_; // scratch for bufferBarriers
    std::uint64_t waitsBefore_ = 0; // the core's device waits when the frame began
};

} // namespace gpu::detail
