#pragma once
// The Vulkan half of a swap chain: the window's surface, the Vulkan swap chain rebuilt when the
// surface changes, and the copy of the back buffer onto each acquired image.
//
// Presenting never stalls the application: a window that is minimised, hidden or of zero size
// skips the copy and the present (its frame still runs), acquiring an image gives up after a
// short timeout, and a rebuild that fails is reported once and tried again at every present.

#include <array>
#include <vector>

#include "platform/gpu/Context.h"
#include "platform/gpu/detail/Core.h"

struct SDL_Window;

namespace gpu::detail {

class ContextImpl;

// Lets tests stand between the swap chain and the window system.
struct SurfaceSeam {
    bool zeroSize = false;    // report the surface's size as zero, as a minimised window's is
    bool failRebuild = false; // make building the Vulkan swap chain fail
    bool noBlit = false;      // behave as an adapter that cannot blit to the surface
};

struct SwapChainNative {
    std::shared_ptr<Core> core;
    Ref<DeviceContext> context; // presents go through the device's context
    SDL_Window* window = nullptr;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkExtent2D extent{};
    VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
    bool blit = true; // else the back buffer is copied, which needs equal sizes
    std::vector<VkImage> images;
    std::vector<VkSemaphore> presentReady; // one per image
    std::array<VkSemaphore, kFramesInFlight + 1> acquired{};
    std::uint32_t acquireIndex = 0;
    bool stale = true;
    bool failureReported = false;  // a failed rebuild is reported once until one succeeds
    bool tooLargeReported = false; // a window larger than any image is reported once
    bool unscaledReported = false; // an unscaled copy (no blits, other sizes) is reported once
    bool fullscreen = false;
    std::uint64_t presented = 0;
    Ref<Texture2D> backBuffer;
    SurfaceSeam seam;

    ~SwapChainNative();
    Result present(std::uint32_t syncInterval);

  private:
    // The surface's size now (zero while minimised or hidden), or false when it is lost.
    bool surfaceExtent(VkSurfaceCapabilitiesKHR& caps, VkExtent2D& extent);
    // False, said once, when no image of the surface's format can be that large.
    bool fitsImages(VkExtent2D size);
    Result rebuild(const VkSurfaceCapabilitiesKHR& caps, VkExtent2D size, VkPresentModeKHR wanted);
    void destroySwapchain();
    // Rebuilds the Vulkan chain when the surface, the size or the present mode changed. On
    // failure the frame has been submitted without a present.
    Result ensureChain(ContextImpl& ctx, const VkSurfaceCapabilitiesKHR& caps, VkExtent2D size,
                       VkPresentModeKHR wanted);
    // Records the back buffer's copy onto the acquired image and its layout changes.
    void recordCopyToImage(ContextImpl& ctx, std::uint32_t imageIndex);
    Result queuePresent(VkSemaphore ready, std::uint32_t imageIndex);
    void copyBackBuffer(VkCommandBuffer cmd, VkImage target);
};

} // namespace gpu::detail
