#pragma once
// The context's state and the one step that turns what changed into commands.
//
// Set calls write the plain ContextState and mark what they changed: per stage, bitmasks of
// constant-buffer, shader-resource and sampler slots; plus a small set of flags (pipeline,
// vertex buffers, index buffer, viewport, scissor, render targets, stencil reference, blend
// factor). A set call that changes nothing marks nothing. commitForDraw() applies, through a
// CommitSink, exactly `dirty & used` (used = the bound programs' reflected registers) and the
// dirty flags, in a flat list. Passes, clears and image barriers are the PassTracker's, which
// the commit step drives. The Vulkan context is one sink; tests use a recording one.
//
// Sections: state blocks, pipeline key, sink interface, tracker.

#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/gpu/Context.h"
#include "platform/gpu/Objects.h"
#include "platform/gpu/detail/Passes.h"

namespace gpu::detail {

// ---- State blocks (mirroring Direct3D 11's) -------------------------------------------------

struct VertexBufferBinding {
    Ref<Buffer> buffer;
    std::uint32_t stride = 0;
    std::uint32_t offset = 0;
};

struct InputAssemblerState {
    Ref<InputLayout> inputLayout;
    std::array<VertexBufferBinding, kVertexBufferSlots> vertexBuffers;
    Ref<Buffer> indexBuffer;
    Format indexFormat = Format::Unknown;
    std::uint32_t indexOffset = 0;
    Topology topology = Topology::Undefined;
};

struct StageState {
    Ref<Shader> shader;
    std::array<Ref<Buffer>, kConstantBufferSlots> constantBuffers;
    std::array<Ref<ShaderResourceView>, kShaderResourceSlots> shaderResources;
    std::array<Ref<SamplerState>, kSamplerSlots> samplers;
    // Compute: csSetUnorderedAccessViews. Pixel: the output merger's (the only graphics stage
    // this layer lets use u registers).
    std::array<Ref<UnorderedAccessView>, kUnorderedAccessSlots> unorderedAccess;
};

struct RasterizerStageState {
    Ref<RasterizerState> state;
    std::array<Viewport, kViewportSlots> viewports{};
    std::uint32_t viewportCount = 0;
    std::array<Rect, kViewportSlots> scissors{};
    std::uint32_t scissorCount = 0;
};

struct OutputMergerState {
    std::array<Ref<RenderTargetView>, kRenderTargetSlots> renderTargets;
    Ref<DepthStencilView> depthStencil;
    Ref<DepthStencilState> depthStencilState;
    std::uint32_t stencilRef = 0;
    Ref<BlendState> blendState;
    std::array<float, 4> blendFactor{1.0f, 1.0f, 1.0f, 1.0f};
    std::uint32_t sampleMask = 0xffffffffu;
};

struct ContextState {
    InputAssemblerState ia;
    std::array<StageState, kShaderStageCount> stages;
    RasterizerStageState rs;
    OutputMergerState om;
};

// The bound targets' sample count (1 with none); a draw refuses targets that disagree.
std::uint32_t targetSampleCount(const OutputMergerState& om);

// ---- Pipeline key: plain bytes, hashed and compared as such ---------------------------------

struct PipelineKey {
    std::uint64_t shaders[kShaderStageCount]; // unique ids, 0 for an empty stage
    std::uint64_t inputLayout;
    std::uint64_t rasterizer; // state objects are shared per description, so ids compare them
    std::uint64_t depthStencil;
    std::uint64_t blend;
    std::uint32_t topology;
    std::uint32_t sampleMask;
    std::uint32_t colorFormats[kRenderTargetSlots];
    std::uint32_t depthFormat;
    std::uint32_t strides[kVertexBufferSlots];
    std::uint32_t sampleCount; // the targets' (rasterization samples)

    bool operator==(const PipelineKey& other) const {
        return std::memcmp(this, &other, sizeof(*this)) == 0;
    }
};
static_assert(std::is_trivially_copyable_v<PipelineKey>);
static_assert(std::has_unique_object_representations_v<PipelineKey>);

struct PipelineKeyHash {
    std::size_t operator()(const PipelineKey& key) const; // hashBytes over the bytes
};

// ---- Sink interface -------------------------------------------------------------------------

struct PipelineBinding {
    bool ok = false;
    std::uint64_t layoutId = 0; // changes when the descriptor layout changes
    bool pushDescriptors = true;
};

// Where the tracker reports what it refuses: counted by code and logged with the message.
class ErrorSink {
  public:
    // The message names the Direct3D behaviour or the missing binding.
    virtual void reportError(ErrorCode code, const char* message) = 0;

  protected:
    ~ErrorSink() = default;
};

class CommitSink : public PassSink, public ErrorSink {
  public:
    virtual PipelineBinding bindPipeline(const PipelineKey& key, const ContextState& state) = 0;
    // False when the buffer's contents could not be placed (the upload ring is full): the draw
    // is skipped.
    virtual bool writeConstantBuffer(std::uint32_t binding, Buffer* buffer) = 0;
    // `kind` is what the program declares there; a view of another kind is never passed (the
    // slot is written empty). False when a dynamic buffer's contents could not be placed.
    virtual bool writeShaderResource(std::uint32_t binding, ShaderResourceView* view,
                                     ResourceKind kind) = 0;
    virtual bool writeUnorderedAccess(std::uint32_t binding, UnorderedAccessView* view,
                                      ResourceKind kind) = 0;
    // The hidden counter of the view at u<slot> (empty when it has none).
    virtual void writeUavCounter(std::uint32_t binding, UnorderedAccessView* view) = 0;
    virtual void writeSampler(std::uint32_t binding, SamplerState* sampler) = 0;
    virtual void flushDescriptors() = 0;
    virtual bool bindVertexBuffers(const InputAssemblerState& ia) = 0;
    virtual bool bindIndexBuffer(const InputAssemblerState& ia) = 0;
    virtual void setViewport(const Viewport& viewport) = 0;
    virtual void setScissor(const Rect& rect) = 0;
    virtual void setStencilRef(std::uint32_t reference) = 0;
    virtual void setBlendFactor(const std::array<float, 4>& factor) = 0;
};

// ---- Tracker --------------------------------------------------------------------------------

enum DirtyFlag : std::uint32_t {
    kDirtyPipeline = 1u << 0,
    kDirtyVertexBuffers = 1u << 1,
    kDirtyIndexBuffer = 1u << 2,
    kDirtyViewport = 1u << 3,
    kDirtyScissor = 1u << 4,
    kDirtyRenderTargets = 1u << 5,
    kDirtyStencilRef = 1u << 6,
    kDirtyBlendFactor = 1u << 7,
    kDirtyAll = 0xffu,
};

// Sets or clears `bit` in a mask of slots.
template <typename Mask>
void setBit(Mask& mask, Mask bit, bool on) {
    mask = static_cast<Mask>(on ? (mask | bit) : (mask & ~bit));
}

struct StageDirty {
    std::uint16_t constantBuffers = 0;
    std::uint16_t shaderResources = 0;
    std::uint16_t samplers = 0;
    std::uint8_t unorderedAccess = 0;
};

class StateTracker {
  public:
    // Refusals in set calls (outside any draw) go to `errors`.
    explicit StateTracker(ErrorSink& errors) : errors_(&errors) {}

    const ContextState& state() const { return state_; }
    std::uint32_t dirtyFlags() const { return flags_; }
    const StageDirty& stageDirty(ShaderStage stage) const {
        return dirty_[static_cast<std::size_t>(stage)];
    }
    PassTracker& passes() { return passes_; }

    void setInputLayout(InputLayout* layout);
    void setVertexBuffers(std::uint32_t start, std::uint32_t count, Buffer* const* buffers,
                          const std::uint32_t* strides, const std::uint32_t* offsets);
    void setIndexBuffer(Buffer* buffer, Format format, std::uint32_t offset);
    void setTopology(Topology topology);
    void setShader(ShaderStage stage, Shader* shader);
    void setConstantBuffers(ShaderStage stage, std::uint32_t start, std::uint32_t count,
                            Buffer* const* buffers);
    void setShaderResources(ShaderStage stage, std::uint32_t start, std::uint32_t count,
                            ShaderResourceView* const* views);
    void setSamplers(ShaderStage stage, std::uint32_t start, std::uint32_t count,
                     SamplerState* const* samplers);
    void setRasterizerState(RasterizerState* state);
    void setViewports(std::uint32_t count, const Viewport* viewports);
    void setScissorRects(std::uint32_t count, const Rect* rects);
    // Binding a texture as output unbinds it from every input slot, as Direct3D does.
    void setRenderTargets(std::uint32_t count, RenderTargetView* const* views,
                          DepthStencilView* depthStencil);
    // Unordered-access views of the compute stage, or the output merger's (pixel programs'):
    // binding a resource here unbinds it from every input slot (shader resources, vertex and
    // index buffers) and from the other stage's unordered-access slots, as Direct3D does.
    // `initialCounts` (may be null) set hidden counters; kKeepUavCount keeps one.
    void setUnorderedAccessViews(ShaderStage stage, std::uint32_t start, std::uint32_t count,
                                 UnorderedAccessView* const* views,
                                 const std::uint32_t* initialCounts);
    // The output merger's: replaces every pixel u slot (those outside the range become empty).
    void setPixelUnorderedAccessViews(std::uint32_t start, std::uint32_t count,
                                      UnorderedAccessView* const* views,
                                      const std::uint32_t* initialCounts);
    void setDepthStencilState(DepthStencilState* state, std::uint32_t stencilRef);
    void setBlendState(BlendState* state, const float* blendFactor, std::uint32_t sampleMask);

    // A write-discard map moved the buffer's contents: every slot it is bound to is dirty.
    void bufferRenamed(const Buffer* buffer);
    // A new command buffer starts with nothing bound.
    void markAllDirty();

    // Applies what the next draw needs. False (after reporting) when the draw must be skipped.
    // `indirect`: the buffer an indirect draw reads its arguments from.
    bool commitForDraw(CommitSink& sink, bool indexed, Buffer* indirect = nullptr);
    // Ends the pass and orders what the compute program reads and writes (and an indirect
    // dispatch's arguments). False without a program.
    bool prepareDispatch(CommitSink& sink, Buffer* indirect = nullptr);
    // A stage's resources (a dispatch's; the pipeline is the sink's business). False when a
    // constant buffer could not be placed.
    bool commitStage(CommitSink& sink, ShaderStage stage, bool writeAll);

    // Whether texture is bound as a render target or depth-stencil target now.
    bool isBoundAsOutput(const Texture2D* texture) const;
    // Whether a texture or buffer is bound for unordered access (compute or pixel) now.
    bool isBoundForUnorderedAccess(const Object* resource) const;

  private:
    // Orders what a stage's programs read (shader resources) and write (unordered access) before
    // the next draw or dispatch, and writes pending initial counts.
    void orderStageAccesses(ShaderStage stage, CommitSink& sink);
    // Unbinds `resource` from every input slot: it is about to be written.
    void unbindInputs(const Object* resource);
    void unbindUnorderedAccess(ShaderStage stage, const Object* resource);
    // Orders the vertex, index and indirect-argument buffers the draw reads.
    void orderInputAssembly(CommitSink& sink, bool indexed, Buffer* indirect);
    // The draw's steps (commitForDraw): its targets, sampled images, unordered access and
    // input buffers ordered; the pipeline (false when none could be made); the descriptors
    // and the vertex and index buffers (false when a dynamic buffer found no room); the
    // viewport, scissor, stencil reference and blend factor.
    void orderDrawAccesses(CommitSink& sink, bool indexed, Buffer* indirect);
    bool commitPipeline(CommitSink& sink);
    bool commitDescriptors(CommitSink& sink);
    bool commitInputBuffers(CommitSink& sink);
    void commitDynamicState(CommitSink& sink);
    bool commitUnorderedAccess(CommitSink& sink, ShaderStage stage, bool writeAll);
    // Whether a bound view (or an empty slot) is of the kind the program declares; reports it
    // when not (the slot is then written empty).
    bool kindMatches(const View* view, ResourceKind declared, CommitSink& sink) const;
    void markStage(ShaderStage stage, StageDirty bits);
    bool validate(CommitSink& sink, bool indexed) const;
    bool targetsAgreeOnSamples() const;
    // The view bound at `slot`, or null (reported) when its dimension is not the declared one.
    ShaderResourceView* matchingView(CommitSink& sink, ShaderStage stage, std::uint32_t slot) const;
    bool validateGeometry(CommitSink& sink, bool tessellated) const;
    bool skipDraw();
    void buildKey();
    Rect scissorRect() const;
    void refuseIfOtherMips(const ShaderResourceView& view) const;

    ErrorSink* errors_;
    ContextState state_;
    std::array<StageDirty, kShaderStageCount> dirty_{};
    std::uint32_t flags_ = kDirtyAll;
    std::uint16_t trackedVertexBuffers_ = 0; // slots holding buffers the GPU may write
    // Per stage, the constant-buffer slots holding a buffer and the shader-resource slots
    // holding a view of one (a slot emptied elsewhere may stay set): what a rename looks at.
    struct BufferSlots {
        std::uint16_t constantBuffers = 0;
        std::uint16_t shaderResources = 0;
    };
    std::array<BufferSlots, kShaderStageCount> buffersAt_{};
    // Per stage, the unordered-access slots holding a view (likewise a superset).
    std::array<std::uint8_t, kShaderStageCount> unorderedAccessAt_{};
    PipelineKey key_{};
    std::uint64_t layoutId_ = 0;
    bool pushDescriptors_ = true;
    bool sampleCountsAgree_ = true; // the bound targets'
    PassTracker passes_;
};

} // namespace gpu::detail
