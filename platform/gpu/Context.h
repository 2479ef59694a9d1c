#pragma once
// The immediate context: Direct3D 11's binding, mapping, clearing and drawing calls.
//
// Bindings persist until replaced: across draws, passes and frames. Set calls only record
// state; each draw applies what changed. Getters report what is bound (with a reference, like
// Direct3D's). Binding a texture as output unbinds it from every input slot, and a texture
// bound as output cannot be bound as input (the slot becomes empty), as in Direct3D.
//
// Sections: input assembler, stages, rasterizer, output merger, clears and maps, draws,
// queries and labels, counters and read-back.

#include <array>
#include <memory>
#include <vector>

#include "platform/gpu/Device.h"
#include "platform/gpu/Objects.h"

namespace gpu {

namespace detail {
class ContextImpl;
class Core;
struct SwapChainNative;
} // namespace detail

// Pixels copied back from a texture (tests and tools). Colour formats keep their bytes;
// depth reads as float, stencil as one byte per pixel.
struct TextureReadback {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Format format = Format::Unknown;
    std::uint32_t bytesPerPixel = 0;
    std::vector<std::uint8_t> bytes;

    // The pixel as RGBA floats (RGBA8/BGRA8 normalised, RGBA32F as stored, depth in .r).
    std::array<float, 4> pixel(std::uint32_t x, std::uint32_t y) const;
    // The pixel as RGBA8 bytes (RGBA8/BGRA8 formats).
    std::array<std::uint8_t, 4> rgba8(std::uint32_t x, std::uint32_t y) const;
    std::uint8_t stencil(std::uint32_t x, std::uint32_t y) const;
};

enum class ReadAspect { Color, Depth, Stencil };

// Why the context refused a call or skipped work; each is also logged with its reason.
enum class ErrorCode : std::uint32_t {
    DrawWithoutTarget,
    DrawWithoutVertexProgram,
    DrawWithoutTopology,
    PatchListWithoutHull,
    HullWithoutPatchList,
    HullWithoutDomain,
    DomainWithoutHull,
    DrawWithoutIndexBuffer,
    DrawWithoutViewport,
    PipelineNotCreated, // the pipeline for a draw or dispatch could not be made
    UploadRingFull,     // a map, or a buffer a draw needs, found no room this frame
    MapUnsupported,     // not a dynamic buffer, or neither write-discard nor no-overwrite
    DispatchWithoutProgram,
    DescriptorSetFailed, // a fallback descriptor set could not be allocated
    QueryNotBegun,       // end() of a pipeline-statistics query without begin()
    QueryLimit,          // more queries in one frame than the frame's pool holds
    EventNotOpen,        // endEvent() without beginEvent()
    ReadbackUnsupported, // a compressed texture
    SwapChainRebuild,    // the window's swap chain could not be rebuilt (retried each present)
    // Mips of a texture read while others are drawn into: the whole texture is unbound from
    // input (the layer tracks whole textures).
    OtherMipsReadWhileDrawn,
    // A view bound where the program declares another texture type (a Texture2D view for a
    // TextureCube, say): the slot reads zeros.
    ViewDimensionMismatch,
    TargetSampleCountsDiffer, // render targets and depth with different sample counts
    CopyRefused, // an update, copy, resolve or mip generation Direct3D or the layer refuses
    // A geometry program reads primitives of another kind than the topology draws.
    GeometryInputMismatch,
    // The last stage before the rasterizer (a geometry program) writes no SV_Position.
    DrawWithoutPosition,
    // A view of another kind than the program declares at its register (a texture where it
    // reads a structured buffer, a typed view where it reads a raw one, ...): the slot is empty.
    ViewKindMismatch,
    // An indirect call's arguments: the buffer lacks the indirect-arguments flag, or the
    // offset is unaligned or runs past its end.
    IndirectArgsInvalid,
    StructureCountRefused, // copyStructureCount from a view without a counter, or out of range
    // A frame's commands could not be begun: the frame's work is skipped.
    RecordingFailed,
    SubmitFailed,    // a frame could not be ended or submitted: its work is lost
    FrameWaitFailed, // waiting for a frame failed: its objects are kept until a wait succeeds
    PresentFailed,   // the window's image could not be acquired or presented
    Count,
};
const char* errorCodeName(ErrorCode code);

class DeviceContext final : public Object {
  public:
    explicit DeviceContext(std::shared_ptr<detail::Core> core);
    ~DeviceContext() override;

    // ---- Input assembler --------------------------------------------------------------------
    void iaSetInputLayout(InputLayout* layout);
    void iaSetVertexBuffers(std::uint32_t startSlot, std::uint32_t count, Buffer* const* buffers,
                            const std::uint32_t* strides, const std::uint32_t* offsets);
    void iaSetIndexBuffer(Buffer* buffer, Format format, std::uint32_t offset);
    void iaSetPrimitiveTopology(Topology topology);
    void iaGetInputLayout(Ref<InputLayout>* out) const;
    void iaGetVertexBuffers(std::uint32_t startSlot, std::uint32_t count, Ref<Buffer>* buffers,
                            std::uint32_t* strides, std::uint32_t* offsets) const;
    void iaGetIndexBuffer(Ref<Buffer>* buffer, Format* format, std::uint32_t* offset) const;
    void iaGetPrimitiveTopology(Topology* out) const;

    // ---- Stages (generic forms; the prefixed forms below read like Direct3D) ------------------
    void setShader(ShaderStage stage, Shader* shader);
    void setConstantBuffers(ShaderStage stage, std::uint32_t start, std::uint32_t count,
                            Buffer* const* buffers);
    void setShaderResources(ShaderStage stage, std::uint32_t start, std::uint32_t count,
                            ShaderResourceView* const* views);
    void setSamplers(ShaderStage stage, std::uint32_t start, std::uint32_t count,
                     SamplerState* const* samplers);
    Shader* boundShader(ShaderStage stage) const;
    void getConstantBuffers(ShaderStage stage, std::uint32_t start, std::uint32_t count,
                            Ref<Buffer>* out) const;
    void getShaderResources(ShaderStage stage, std::uint32_t start, std::uint32_t count,
                            Ref<ShaderResourceView>* out) const;
    void getSamplers(ShaderStage stage, std::uint32_t start, std::uint32_t count,
                     Ref<SamplerState>* out) const;

#define ISLES_GPU_STAGE_CALLS(prefix, Stage, ShaderType)                                           \
    void prefix##SetShader(ShaderType* shader) {                                                   \
        setShader(ShaderStage::Stage, shader);                                                     \
    }                                                                                              \
    void prefix##GetShader(Ref<ShaderType>* out) const {                                           \
        *out = Ref<ShaderType>(static_cast<ShaderType*>(boundShader(ShaderStage::Stage)));         \
    }                                                                                              \
    void prefix##SetConstantBuffers(std::uint32_t start, std::uint32_t count,                      \
                                    Buffer* const* buffers) {                                      \
        setConstantBuffers(ShaderStage::Stage, start, count, buffers);                             \
    }                                                                                              \
    void prefix##SetShaderResources(std::uint32_t start, std::uint32_t count,                      \
                                    ShaderResourceView* const* views) {                            \
        setShaderResources(ShaderStage::Stage, start, count, views);                               \
    }                                                                                              \
    void prefix##SetSamplers(std::uint32_t start, std::uint32_t count,                             \
                             SamplerState* const* samplers) {                                      \
        setSamplers(ShaderStage::Stage, start, count, samplers);                                   \
    }                                                                                              \
    void prefix##GetConstantBuffers(std::uint32_t start, std::uint32_t count, Ref<Buffer>* out)    \
        const {                                                                                    \
        getConstantBuffers(ShaderStage::Stage, start, count, out);                                 \
    }                                                                                              \
    void prefix##GetShaderResources(std::uint32_t start, std::uint32_t count,                      \
                                    Ref<ShaderResourceView>* out) const {                          \
        getShaderResources(ShaderStage::Stage, start, count, out);                                 \
    }                                                                                              \
    void prefix##GetSamplers(std::uint32_t start, std::uint32_t count, Ref<SamplerState>* out)     \
        const {                                                                                    \
        getSamplers(ShaderStage::Stage, start, count, out);                                        \
    }
    ISLES_GPU_STAGE_CALLS(vs, Vertex, VertexShader)
    ISLES_GPU_STAGE_CALLS(hs, Hull, HullShader)
    ISLES_GPU_STAGE_CALLS(ds, Domain, DomainShader)
    ISLES_GPU_STAGE_CALLS(gs, Geometry, GeometryShader)
    ISLES_GPU_STAGE_CALLS(ps, Pixel, PixelShader)
    ISLES_GPU_STAGE_CALLS(cs, Compute, ComputeShader)
#undef ISLES_GPU_STAGE_CALLS

    // ---- Rasterizer -------------------------------------------------------------------------
    void rsSetState(RasterizerState* state);
    void rsSetViewports(std::uint32_t count, const Viewport* viewports);
    void rsSetScissorRects(std::uint32_t count, const Rect* rects);
    void rsGetState(Ref<RasterizerState>* out) const;
    // On entry *count is the room in `out`; on return the number bound.
    void rsGetViewports(std::uint32_t* count, Viewport* out) const;
    void rsGetScissorRects(std::uint32_t* count, Rect* out) const;

    // ---- Output merger ----------------------------------------------------------------------
    void omSetRenderTargets(std::uint32_t count, RenderTargetView* const* views,
                            DepthStencilView* depthStencil);
    void omSetDepthStencilState(DepthStencilState* state, std::uint32_t stencilRef);
    void omSetBlendState(BlendState* state, const float blendFactor[4], std::uint32_t sampleMask);
    void omGetRenderTargets(std::uint32_t count, Ref<RenderTargetView>* views,
                            Ref<DepthStencilView>* depthStencil) const;
    void omGetDepthStencilState(Ref<DepthStencilState>* state, std::uint32_t* stencilRef) const;
    void omGetBlendState(Ref<BlendState>* state, float blendFactor[4],
                         std::uint32_t* sampleMask) const;

    // ---- Unordered access (ComputeCalls.cpp) ------------------------------------------------
    // Binding a resource for unordered access unbinds it from every input slot (shader
    // resources, vertex and index buffers) and from the other stage's unordered access; binding
    // an input that is bound for unordered access leaves the slot empty, as in Direct3D.
    // initialCounts (may be null) set the hidden counters of append, consume and counter views;
    // kKeepUavCount keeps a counter's value.
    void csSetUnorderedAccessViews(std::uint32_t start, std::uint32_t count,
                                   UnorderedAccessView* const* views,
                                   const std::uint32_t* initialCounts);
    void csGetUnorderedAccessViews(std::uint32_t start, std::uint32_t count,
                                   Ref<UnorderedAccessView>* out) const;
    // The pixel programs' u registers: slot uavStartSlot on (at least the number of render
    // targets); every other slot is emptied. kKeepRenderTargetsAndDepthStencil and
    // kKeepUnorderedAccessViews keep either part.
    void omSetRenderTargetsAndUnorderedAccessViews(
        std::uint32_t numRTVs, RenderTargetView* const* renderTargets,
        DepthStencilView* depthStencil, std::uint32_t uavStartSlot, std::uint32_t numUAVs,
        UnorderedAccessView* const* views, const std::uint32_t* initialCounts);
    void omGetRenderTargetsAndUnorderedAccessViews(std::uint32_t numRTVs,
                                                   Ref<RenderTargetView>* renderTargets,
                                                   Ref<DepthStencilView>* depthStencil,
                                                   std::uint32_t uavStartSlot,
                                                   std::uint32_t numUAVs,
                                                   Ref<UnorderedAccessView>* views) const;
    // Arguments read by the GPU from a buffer created with ResourceMisc::DrawIndirectArgs:
    // {vertexCount, instanceCount, startVertex, startInstance}, {indexCount, instanceCount,
    // startIndex, baseVertex, startInstance}, {x, y, z}.
    void drawInstancedIndirect(Buffer* args, std::uint32_t alignedByteOffset);
    void drawIndexedInstancedIndirect(Buffer* args, std::uint32_t alignedByteOffset);
    void dispatchIndirect(Buffer* args, std::uint32_t alignedByteOffset);
    // Writes the hidden counter of `source` as a 32-bit value at `alignedByteOffset`.
    void copyStructureCount(Buffer* destination, std::uint32_t alignedByteOffset,
                            UnorderedAccessView* source);
    // Copies a default-usage buffer to the CPU, waiting for the GPU (tests and tools; it ends
    // the frame as readTexture does).
    Result readBuffer(Buffer* buffer, std::vector<std::uint8_t>* out);

    // ---- Clears and maps --------------------------------------------------------------------
    void clearRenderTargetView(RenderTargetView* view, const float color[4]);
    void clearDepthStencilView(DepthStencilView* view, ClearFlag flags, float depth,
                               std::uint8_t stencil);
    // Dynamic buffers: WriteDiscard hands out fresh memory and never waits (draws recorded
    // earlier keep what they saw); WriteNoOverwrite returns the current memory.
    Result map(Buffer* buffer, std::uint32_t subresource, Map type, std::uint32_t flags,
               MappedSubresource* out);
    void unmap(Buffer* buffer, std::uint32_t subresource);

    // ---- Draws ------------------------------------------------------------------------------
    void draw(std::uint32_t vertexCount, std::uint32_t startVertex);
    void drawIndexed(std::uint32_t indexCount, std::uint32_t startIndex, std::int32_t baseVertex);
    void drawInstanced(std::uint32_t vertexCount, std::uint32_t instanceCount,
                       std::uint32_t startVertex, std::uint32_t startInstance);
    void drawIndexedInstanced(std::uint32_t indexCount, std::uint32_t instanceCount,
                              std::uint32_t startIndex, std::int32_t baseVertex,
                              std::uint32_t startInstance);
    void dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z);
    // Submits what was recorded; starts a new frame of the counters.
    void flush();

    // ---- Copies and mips (Copies.cpp) ------------------------------------------------------
    // Recorded in order with the draws, as Direct3D orders them: draws recorded before read
    // the old contents, draws after the new. Each ends the open pass. A refused call does
    // nothing and is counted as ErrorCode::CopyRefused.
    // Buffers: the subresource is 0; a box is a byte range [left, right), a null box the whole
    // buffer. Textures: a subresource is calcSubresource(mip, slice, mipLevels); a null box
    // the whole subresource; rowPitch is the bytes between rows of `data` (rows of blocks when
    // compressed); depthPitch is not used by 2D textures.
    void updateSubresource(Buffer* dst, std::uint32_t dstSubresource, const Box* dstBox,
                           const void* data, std::uint32_t rowPitch, std::uint32_t depthPitch);
    void updateSubresource(Texture2D* dst, std::uint32_t dstSubresource, const Box* dstBox,
                           const void* data, std::uint32_t rowPitch, std::uint32_t depthPitch);
    void copyResource(Buffer* dst, Buffer* src);
    void copyResource(Texture2D* dst, Texture2D* src);
    void copySubresourceRegion(Buffer* dst, std::uint32_t dstSubresource, std::uint32_t dstX,
                               std::uint32_t dstY, std::uint32_t dstZ, Buffer* src,
                               std::uint32_t srcSubresource, const Box* srcBox);
    void copySubresourceRegion(Texture2D* dst, std::uint32_t dstSubresource, std::uint32_t dstX,
                               std::uint32_t dstY, std::uint32_t dstZ, Texture2D* src,
                               std::uint32_t srcSubresource, const Box* srcBox);
    // A multisampled subresource averaged into a single-sample one of the same size and format.
    void resolveSubresource(Texture2D* dst, std::uint32_t dstSubresource, Texture2D* src,
                            std::uint32_t srcSubresource, Format format);
    // Fills the view's mips below its most detailed one, each filtered from the one above, on
    // every slice the view sees. The texture needs ResourceMisc::GenerateMips.
    void generateMips(ShaderResourceView* view);

    // ---- Queries and labels -----------------------------------------------------------------
    void begin(Query* query);
    void end(Query* query);
    // WasStillDrawing until the GPU has finished the query's frame (flush first).
    Result getData(Query* query, void* data, std::uint32_t size, std::uint32_t flags);
    void beginEvent(const char* label);
    void endEvent();

    // ---- Counters and read-back -------------------------------------------------------------
    const FrameCounters& frameCounters() const;     // the frame being recorded
    const FrameCounters& lastFrameCounters() const; // the last submitted frame
    // Errors this context reported (refused draws, failed maps), since creation: all of them,
    // or those with one code.
    std::uint64_t errorCount() const;
    std::uint64_t errorCount(ErrorCode code) const;
    // Copies a subresource (a mip level of an array slice: calcSubresource; the mip level for
    // a texture without slices) to the CPU, waiting for the GPU. For tests and tools. It
    // submits the frame recorded so far: that frame's counters become lastFrameCounters()
    // (with readbackSubmits = 1) and frameCounters() start again, as after a present.
    Result readTexture(Texture2D* texture, std::uint32_t subresource, ReadAspect aspect,
                       TextureReadback* out);

  private:
    friend struct detail::SwapChainNative; // presents through the context
    std::unique_ptr<detail::ContextImpl> impl_;
};

} // namespace gpu
