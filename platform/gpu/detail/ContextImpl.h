#pragma once
// The immediate context's Vulkan half: the CommitSink that turns the tracker's changes into
// commands, plus passes (dynamic rendering begun lazily and ended where render-target
// bindings change), batched layout barriers, clears, maps, draws, queries and read-back.

#include <array>
#include <cstdint>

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
    Core& core() { return *core_; }

    // ---- CommitSink ---------------------------------------------------------------------------
    void reportError(const char* message) override;
    void setRenderTargets(const OutputMergerState& om) override;
    void useShaderResource(ShaderResourceView& view) override;
    void beginPass() override;
    PipelineBinding bindPipeline(const PipelineKey& key, const ContextState& state) override;
    void writeConstantBuffer(std::uint32_t binding, Buffer* buffer) override;
    void writeShaderResource(std::uint32_t binding, ShaderResourceView* view) override;
    void writeSampler(std::uint32_t binding, SamplerState* sampler) override;
    void flushDescriptors() override;
    void bindVertexBuffers(const InputAssemblerState& ia) override;
    void bindIndexBuffer(const InputAssemblerState& ia) override;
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
    void beginLabel(const char* label);
    void endLabel();
    Result readTexture(Texture2D* texture, std::uint32_t mip, ReadAspect aspect,
                       TextureReadback* out);

    // Ends the open pass and submits the frame (present passes its semaphores).
    Result submit(const SubmitSync& sync = {});
    // Ends the open pass (recording any clears still pending) and flushes barriers.
    void endPass();
    // Records a layout change for the whole image; flushed in one batch before the next pass,
    // copy or dispatch.
    void transition(TextureNative& texture, VkImageLayout layout);
    void flushBarriers();

    FrameCounters counters;
    FrameCounters lastCounters;
    std::uint64_t errors = 0;

  private:
    struct Attachments {
        std::array<Ref<RenderTargetView>, kRenderTargetSlots> colors;
        Ref<DepthStencilView> depth;
        std::array<bool, kRenderTargetSlots> clearColor{};
        std::array<VkClearColorValue, kRenderTargetSlots> colorValue{};
        bool clearDepth = false;
        bool clearStencil = false;
        float depthValue = 1.0f;
        std::uint32_t stencilValue = 0;
        bool open = false;
        VkExtent2D extent{};
    };

    bool ensureCurrent(Buffer& buffer);
    void syncRenderTargets();
    bool anyPendingClear() const;
    int attachmentIndex(const RenderTargetView* view) const;

    std::shared_ptr<Core> core_;
    StateTracker tracker_;
    Attachments pass_;

    // Descriptor writes gathered for one draw.
    std::array<VkWriteDescriptorSet, kBindingCount> writes_{};
    std::array<VkDescriptorBufferInfo, kBindingCount> bufferInfos_{};
    std::array<VkDescriptorImageInfo, kBindingCount> imageInfos_{};
    std::uint32_t writeCount_ = 0;
    const DescriptorLayout* layout_ = nullptr;
    VkPipelineBindPoint bindPoint_ = VK_PIPELINE_BIND_POINT_GRAPHICS;

    std::array<VkImageMemoryBarrier2, 64> barriers_{};
    std::uint32_t barrierCount_ = 0;
    bool labelOpen_ = false;
};

} // namespace gpu::detail
