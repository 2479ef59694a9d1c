#pragma once
// The swap chain of a window: one back buffer of the size given at creation, presented by
// copying it (scaled when the window's size differs) to the image acquired from the window's
// surface. The application never reacts to window size changes: a changed surface only
// recreates the Vulkan swap chain. A minimised, hidden or zero-sized window skips presenting, and
// a swap chain that cannot be rebuilt is reported once and tried again at every present.
//
//     gpu::SwapChainDesc desc{.width = 1200, .height = 675, .outputWindow = hwnd};
//     factory->createSwapChain(device.get(), desc, &swapChain);
//     swapChain->getBuffer(0, &backBuffer);
//     ...
//     swapChain->present(1, 0);

#include <cstdint>
#include <memory>

#include "platform/gpu/Device.h"
#include "platform/window/Win32.h"

namespace gpu {

namespace detail {
struct SwapChainNative;
}

struct SwapChainDesc {
    std::uint32_t width = 0; // 0: the window's drawable size at creation
    std::uint32_t height = 0;
    Format format = Format::R8G8B8A8_UNORM;
    std::uint32_t bufferCount = 1; // the application sees one back buffer
    win::HWND outputWindow = nullptr;
    bool windowed = true;
    const char* debugName = nullptr;
};

class SwapChain final : public NamedObject {
  public:
    SwapChain(const SwapChainDesc& desc, std::unique_ptr<detail::SwapChainNative> native);
    ~SwapChain() override;
    const SwapChainDesc& getDesc() const { return desc_; }

    Result getBuffer(std::uint32_t index, Ref<Texture2D>* out);
    // syncInterval 0: no wait for vertical blank; 1: wait for one.
    Result present(std::uint32_t syncInterval, std::uint32_t flags);
    Result setFullscreenState(bool fullscreen);
    Result getFullscreenState(bool* fullscreen) const;
    // Presents so far that reached the window (skipped ones, e.g. while minimised, do not).
    std::uint64_t presentedFrames() const;
    detail::SwapChainNative& native() const { return *native_; }

  private:
    SwapChainDesc desc_;
    std::unique_ptr<detail::SwapChainNative> native_;
};

// Creates a swap chain for desc.outputWindow on the device's adapter.
Result createSwapChain(Device* device, const SwapChainDesc& desc, Ref<SwapChain>* out);

} // namespace gpu
