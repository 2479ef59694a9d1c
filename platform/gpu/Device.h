#pragma once
// Adapters, the device and its creation calls, in Direct3D 11's shape:
//
//     gpu::Ref<gpu::Factory> factory;
//     gpu::createFactory(&factory);
//     gpu::Ref<gpu::Adapter> adapter;
//     for (std::uint32_t i = 0; factory->enumAdapters(i, &adapter) != gpu::Result::NotFound; ++i)
//     ...
//     gpu::createDevice(adapter.get(), gpu::CreateDeviceFlag::Debug, levels, 2, &device,
//                       nullptr, &context);
//
// The debug flag turns on the Khronos validation layer when it is installed (ISLES_VALIDATION=0
// turns it off, ISLES_VALIDATION=sync adds synchronization validation); its messages go to
// stderr and are counted (validationMessageCount).

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gpu/Objects.h"

namespace gpu {

namespace detail {
class Core;
struct VulkanInstance;
} // namespace detail

class DeviceContext;
class Device;
class SwapChain;
struct SwapChainDesc;

enum class AdapterFlag : std::uint32_t { None = 0, Software = 0x2 };
template <>
struct EnableBitOps<AdapterFlag> : std::true_type {};

struct AdapterDesc {
    std::string description; // the device's name
    std::uint32_t vendorId = 0;
    std::uint32_t deviceId = 0;
    // A discrete GPU's device-local heaps; an integrated or software device shares system
    // memory and reports only a small share as dedicated (detail/AdapterMemory.h).
    std::uint64_t dedicatedVideoMemory = 0;
    std::uint64_t sharedSystemMemory = 0;  // the rest of the heaps it can use
    AdapterFlag flags = AdapterFlag::None; // Software for CPU devices
};

class Adapter final : public Object {
  public:
    Adapter(std::shared_ptr<detail::VulkanInstance> instance, AdapterDesc desc,
            const std::uint8_t (&uuid)[16]);
    ~Adapter() override;
    Result getDesc(AdapterDesc* out) const;
    const AdapterDesc& desc() const { return desc_; }
    const std::uint8_t* deviceUuid() const { return uuid_; }

  private:
    std::shared_ptr<detail::VulkanInstance> instance_;
    AdapterDesc desc_;
    std::uint8_t uuid_[16];
};

class Factory final : public Object {
  public:
    explicit Factory(std::shared_ptr<detail::VulkanInstance> instance);
    ~Factory() override;
    // Adapter `index`, or Result::NotFound past the last one. One adapter per Vulkan device.
    // ISLES_ALLOW_SOFTWARE_ADAPTER=1 reports software adapters without the Software flag,
    // so an adapter choice that skips software adapters takes them as hardware.
    Result enumAdapters(std::uint32_t index, Ref<Adapter>* out);
    // The same as gpu::createSwapChain (SwapChain.h), in Direct3D's place for it.
    Result createSwapChain(Device* device, const SwapChainDesc& desc, Ref<SwapChain>* out);

  private:
    std::shared_ptr<detail::VulkanInstance> instance_;
};

Result createFactory(Ref<Factory>* out);

struct DeviceOptions {
    std::uint64_t uploadRingBytesPerFrame = 16ull << 20; // write-discard memory per frame
    // Lowers the adapter's push-descriptor limit (0: the adapter's own), so tests can reach
    // the per-frame descriptor-set fallback.
    std::uint32_t maxPushDescriptors = 0;
    // With the debug flag and the validation layer: also check the order of every access
    // (synchronization validation). Slower; the GPU tests turn it on.
    bool synchronizationValidation = false;
    // Behave as an adapter without the features the layer uses only when present (pipeline
    // statistics, dual-source blending, depth-bias clamp, instance step rates other than 1),
    // so tests reach their refusals.
    bool withoutOptionalFeatures = false;
    // Tests: device-local allocations larger than this fail as out of memory (0: no limit).
    std::uint64_t largestDeviceAllocation = 0;
    // Tests: this many of the next waits for a frame to finish fail as on a lost device, and
    // this many of the next beginnings of a frame's commands fail as on exhausted memory.
    std::uint32_t failingFrameWaits = 0;
    std::uint32_t failingCommandBufferBegins = 0;
};

// Per-frame work, counted by the context; reset when a frame is submitted (present or flush).
struct FrameCounters {
    std::uint64_t draws = 0;
    std::uint64_t dispatches = 0;
    std::uint64_t pipelineBinds = 0;
    std::uint64_t pipelinesCreated = 0;
    std::uint64_t descriptorPushes = 0;
    std::uint64_t descriptorSets = 0; // fallback sets for layouts too large to push
    std::uint64_t passes = 0;
    std::uint64_t uploadBytes = 0;
    std::uint64_t deviceWaits = 0; // full waits for the GPU (read-backs, swap-chain rebuilds)
    // 1 when a read-back submitted the frame before its end: these counters stop there, and
    // the rest of the frame is counted as a frame of its own.
    std::uint64_t readbackSubmits = 0;
};

class Device final : public Object {
  public:
    explicit Device(std::shared_ptr<detail::Core> core);
    ~Device() override;

    Result createBuffer(const BufferDesc& desc, const SubresourceData* initialData,
                        Ref<Buffer>* out);
    // initialData: one entry per mip level (and array slice), or null.
    Result createTexture2D(const Texture2DDesc& desc, const SubresourceData* initialData,
                           Ref<Texture2D>* out);
    Result createShaderResourceView(Texture2D* texture, const ShaderResourceViewDesc* desc,
                                    Ref<ShaderResourceView>* out);
    Result createRenderTargetView(Texture2D* texture, const RenderTargetViewDesc* desc,
                                  Ref<RenderTargetView>* out);
    Result createDepthStencilView(Texture2D* texture, const DepthStencilViewDesc* desc,
                                  Ref<DepthStencilView>* out);
    // Views of buffers (BufferViews.cpp): typed (a format), structured (the buffer's
    // structures; a null description views them all) or raw (BufferExFlag::Raw or
    // BufferUavFlag::Raw: 32-bit words of a buffer allowing raw views).
    Result createShaderResourceView(Buffer* buffer, const ShaderResourceViewDesc* desc,
                                    Ref<ShaderResourceView>* out);
    Result createUnorderedAccessView(Buffer* buffer, const UnorderedAccessViewDesc* desc,
                                     Ref<UnorderedAccessView>* out);
    Result createUnorderedAccessView(Texture2D* texture, const UnorderedAccessViewDesc* desc,
                                     Ref<UnorderedAccessView>* out);
    // State objects with equal descriptions are the same object.
    Result createSamplerState(const SamplerDesc& desc, Ref<SamplerState>* out);
    Result createRasterizerState(const RasterizerDesc& desc, Ref<RasterizerState>* out);
    Result createDepthStencilState(const DepthStencilDesc& desc, Ref<DepthStencilState>* out);
    Result createBlendState(const BlendDesc& desc, Ref<BlendState>* out);

    // Stage objects from SPIR-V byte code; the module's stage must be the one asked for.
    Result createVertexShader(const void* code, std::size_t size, Ref<VertexShader>* out);
    Result createHullShader(const void* code, std::size_t size, Ref<HullShader>* out);
    Result createDomainShader(const void* code, std::size_t size, Ref<DomainShader>* out);
    Result createGeometryShader(const void* code, std::size_t size, Ref<GeometryShader>* out);
    Result createPixelShader(const void* code, std::size_t size, Ref<PixelShader>* out);
    Result createComputeShader(const void* code, std::size_t size, Ref<ComputeShader>* out);
    // Matches elements to the vertex program's inputs by semantic name and index.
    Result createInputLayout(const InputElementDesc* elements, std::uint32_t count,
                             const void* vertexCode, std::size_t size, Ref<InputLayout>* out);
    Result createQuery(const QueryDesc& desc, Ref<Query>* out);

    void getImmediateContext(Ref<DeviceContext>* out);
    FeatureLevel getFeatureLevel() const { return FeatureLevel::Level_11_1; }
    const std::string& adapterName() const;
    // The largest texture the device can draw into, sample and cover with one viewport (its
    // image, framebuffer and viewport limits together). Larger textures are refused, a larger
    // swap chain is made at this size, and larger viewports are cut to it.
    SizeLimit largestTargetSize() const;

    // Messages the validation layer has written since the device was created.
    std::uint64_t validationMessageCount() const;
    bool validationEnabled() const;
    bool synchronizationValidationEnabled() const;
    // The format a D24_UNORM_S8_UINT texture really has on this adapter.
    Format depthStencilFormatInUse() const;
    // Direct3D's question before a multisampled target: *levels is 1 when the adapter can
    // draw into `format` (as a render target, or depth for depth formats) and sample it with
    // `sampleCount` samples, 0 when it cannot.
    Result checkMultisampleQualityLevels(Format format, std::uint32_t sampleCount,
                                         std::uint32_t* levels) const;

    const std::shared_ptr<detail::Core>& sharedCore() const { return core_; }

  private:
    template <typename T>
    Result createShader(ShaderStage stage, const void* code, std::size_t size, Ref<T>* out);

    std::shared_ptr<detail::Core> core_;
    Ref<DeviceContext> context_;
    struct StateCache;
    std::unique_ptr<StateCache> states_;
};

// Creates a device and its immediate context on `adapter` (null: the first adapter). Checks
// the Vulkan features the layer needs and fails naming any that is missing.
Result createDevice(Adapter* adapter, CreateDeviceFlag flags, const FeatureLevel* levels,
                    std::uint32_t levelCount, Ref<Device>* device, FeatureLevel* achieved,
                    Ref<DeviceContext>* context, const DeviceOptions& options = {});

} // namespace gpu
