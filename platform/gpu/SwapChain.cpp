#include "platform/gpu/SwapChain.h"

#include <SDL_vulkan.h>

#include <algorithm>
#include <vector>

#include "platform/gpu/Context.h"
#include "platform/gpu/detail/ContextImpl.h"
#include "platform/gpu/detail/Core.h"
#include "platform/window/SdlWindow.h"

// Sections: native state, surface and swap-chain (re)creation, present, full screen.

namespace gpu {

namespace detail {

struct SwapChainNative {
    std::shared_ptr<Core> core;
    SDL_Window* window = nullptr;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkExtent2D extent{};
    VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
    std::vector<VkImage> images;
    std::vector<VkSemaphore> presentReady; // one per image
    std::array<VkSemaphore, kFramesInFlight + 1> acquired{};
    std::uint32_t acquireIndex = 0;
    bool stale = true;
    bool fullscreen = false;
    std::uint64_t presented = 0;
    Ref<Texture2D> backBuffer;

    ~SwapChainNative();
    Result recreate(VkPresentModeKHR wanted);
    void destroySwapchain();
};

SwapChainNative::~SwapChainNative() {
    if (!core) {
        return;
    }
    core->waitIdle();
    destroySwapchain();
    for (VkSemaphore s : acquired) {
        vkDestroySemaphore(core->device, s, nullptr);
    }
    if (surface != VK_NULL_HANDLE) {
        vkDestroySurfaceKHR(core->instance, surface, nullptr);
    }
}

void SwapChainNative::destroySwapchain() {
    for (VkSemaphore s : presentReady) {
        vkDestroySemaphore(core->device, s, nullptr);
    }
    presentReady.clear();
    images.clear();
    if (swapchain != VK_NULL_HANDLE) {
        vkDestroySwapchainKHR(core->device, swapchain, nullptr);
        swapchain = VK_NULL_HANDLE;
    }
}

Result SwapChainNative::recreate(VkPresentModeKHR wanted) {
    VkSurfaceCapabilitiesKHR caps{};
    Result r = vkCheck(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(core->physical, surface, &caps),
                       "vkGetPhysicalDeviceSurfaceCapabilitiesKHR");
    if (failed(r)) {
        return r;
    }
    VkExtent2D size = caps.currentExtent;
    if (size.width == UINT32_MAX) {
        int w = 0, h = 0;
        SDL_Vulkan_GetDrawableSize(window, &w, &h);
        size = {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
    }
    // The old chain's images may still be read by a submitted frame.
    core->waitIdle();
    VkSwapchainKHR old = swapchain;
    for (VkSemaphore s : presentReady) {
        vkDestroySemaphore(core->device, s, nullptr);
    }
    presentReady.clear();
    images.clear();
    swapchain = VK_NULL_HANDLE;
    extent = size;
    if (size.width == 0 || size.height == 0) {
        vkDestroySwapchainKHR(core->device, old, nullptr);
        stale = true; // minimised: try again at the next present
        return Result::Ok;
    }
    std::uint32_t modeCount = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(core->physical, surface, &modeCount, nullptr);
    std::vector<VkPresentModeKHR> modes(modeCount);
    vkGetPhysicalDeviceSurfacePresentModesKHR(core->physical, surface, &modeCount, modes.data());
    mode = std::find(modes.begin(), modes.end(), wanted) != modes.end() ? wanted
                                                                        : VK_PRESENT_MODE_FIFO_KHR;

    VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    info.surface = surface;
    info.minImageCount = std::max(caps.minImageCount, 2u);
    if (caps.maxImageCount != 0) {
        info.minImageCount = std::min(info.minImageCount, caps.maxImageCount);
    }
    info.imageFormat = format;
    info.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    info.imageExtent = size;
    info.imageArrayLayers = 1;
    info.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = (caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR)
                            ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR
                            : caps.currentTransform;
    info.compositeAlpha = (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR)
                              ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
                              : VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    info.presentMode = mode;
    info.clipped = VK_TRUE;
    info.oldSwapchain = old;
    r = vkCheck(vkCreateSwapchainKHR(core->device, &info, nullptr, &swapchain),
                "vkCreateSwapchainKHR");
    vkDestroySwapchainKHR(core->device, old, nullptr);
    if (failed(r)) {
        return r;
    }
    std::uint32_t count = 0;
    vkGetSwapchainImagesKHR(core->device, swapchain, &count, nullptr);
    images.resize(count);
    vkGetSwapchainImagesKHR(core->device, swapchain, &count, images.data());
    presentReady.resize(count);
    for (VkSemaphore& s : presentReady) {
        VkSemaphoreCreateInfo si{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        vkCreateSemaphore(core->device, &si, nullptr, &s);
    }
    stale = false;
    return Result::Ok;
}

} // namespace detail

using namespace detail;

SwapChain::SwapChain(const SwapChainDesc& desc, std::unique_ptr<detail::SwapChainNative> native)
    : NamedObject(desc.debugName), desc_(desc), native_(std::move(native)) {
    desc_.debugName = name_.c_str();
}

SwapChain::~SwapChain() = default;

Result createSwapChain(Device* device, const SwapChainDesc& descIn, Ref<SwapChain>* out) {
    if (device == nullptr || out == nullptr) {
        return Result::InvalidArg;
    }
    SwapChainDesc desc = descIn;
    SDL_Window* window = win::sdlWindowOf(desc.outputWindow);
    if (window == nullptr) {
        logError("createSwapChain: the output window is not a live window");
        return Result::InvalidArg;
    }
    if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_VULKAN)) {
        logError("createSwapChain: the window was created without Vulkan support (no Vulkan "
                 "loader for SDL)");
        return Result::Unsupported;
    }
    if (desc.format != Format::R8G8B8A8_UNORM && desc.format != Format::B8G8R8A8_UNORM) {
        logError("createSwapChain: back-buffer format %s is not supported",
                 formatName(desc.format));
        return Result::Unsupported;
    }
    auto native = std::make_unique<SwapChainNative>();
    native->core = device->sharedCore();
    native->window = window;
    Core& core = *native->core;
    if (!SDL_Vulkan_CreateSurface(window, core.instance, &native->surface)) {
        logError("createSwapChain: SDL_Vulkan_CreateSurface failed: %s", SDL_GetError());
        return Result::Fail;
    }
    VkBool32 supported = VK_FALSE;
    vkGetPhysicalDeviceSurfaceSupportKHR(core.physical, core.queueFamily, native->surface,
                                         &supported);
    if (!supported) {
        logError("createSwapChain: the device's queue cannot present to this window");
        return Result::Unsupported;
    }
    std::uint32_t formatCount = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(core.physical, native->surface, &formatCount, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(formatCount);
    vkGetPhysicalDeviceSurfaceFormatsKHR(core.physical, native->surface, &formatCount,
                                         formats.data());
    for (const VkSurfaceFormatKHR& f : formats) {
        // The blit converts between channel orders, so any 8-bit UNORM surface will do.
        if (f.format == VK_FORMAT_B8G8R8A8_UNORM || f.format == VK_FORMAT_R8G8B8A8_UNORM) {
            native->format = f.format;
            break;
        }
    }
    if (native->format == VK_FORMAT_UNDEFINED) {
        logError("createSwapChain: the window offers no 8-bit UNORM surface format");
        return Result::Unsupported;
    }
    for (VkSemaphore& s : native->acquired) {
        VkSemaphoreCreateInfo si{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        vkCreateSemaphore(core.device, &si, nullptr, &s);
    }
    if (desc.width == 0 || desc.height == 0) {
        int w = 0, h = 0;
        SDL_Vulkan_GetDrawableSize(window, &w, &h);
        desc.width = static_cast<std::uint32_t>(std::max(w, 1));
        desc.height = static_cast<std::uint32_t>(std::max(h, 1));
    }
    // The back buffer is an ordinary texture.
    const Result r =
        device->createTexture2D({.width = desc.width,
                                 .height = desc.height,
                                 .format = desc.format,
                                 .bindFlags = BindFlag::RenderTarget | BindFlag::ShaderResource,
                                 .debugName = desc.debugName ? desc.debugName : "back buffer"},
                                nullptr, &native->backBuffer);
    if (failed(r)) {
        return r;
    }
    Ref<SwapChain> chain = makeRef(new SwapChain(desc, std::move(native)));
    if (!desc.windowed) {
        chain->setFullscreenState(true);
    }
    *out = std::move(chain);
    return Result::Ok;
}

Result Factory::createSwapChain(Device* device, const SwapChainDesc& desc, Ref<SwapChain>* out) {
    return gpu::createSwapChain(device, desc, out);
}

Result SwapChain::getBuffer(std::uint32_t index, Ref<Texture2D>* out) {
    if (index != 0 || out == nullptr) {
        return Result::InvalidArg;
    }
    *out = native_->backBuffer;
    return Result::Ok;
}

Result SwapChain::present(std::uint32_t syncInterval, std::uint32_t /*flags*/) {
    SwapChainNative& n = *native_;
    Core& core = *n.core;
    ContextImpl* context = core.immediate;
    if (context == nullptr) {
        return Result::Fail;
    }
    const VkPresentModeKHR wanted =
        syncInterval == 0 ? VK_PRESENT_MODE_IMMEDIATE_KHR : VK_PRESENT_MODE_FIFO_KHR;
    // A resized window changes the surface's extent: only the Vulkan chain is rebuilt.
    VkSurfaceCapabilitiesKHR caps{};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(core.physical, n.surface, &caps);
    const bool resized =
        caps.currentExtent.width != UINT32_MAX && (caps.currentExtent.width != n.extent.width ||
                                                   caps.currentExtent.height != n.extent.height);
    const bool modeChanged =
        (wanted == VK_PRESENT_MODE_FIFO_KHR) != (n.mode == VK_PRESENT_MODE_FIFO_KHR);
    if (n.stale || resized || modeChanged) {
        if (Result r = n.recreate(wanted); failed(r)) {
            context->submit();
            return r;
        }
    }
    if (n.swapchain == VK_NULL_HANDLE) {
        return context->submit(); // minimised: the frame runs, nothing is shown
    }
    VkSemaphore acquired = n.acquired[n.acquireIndex];
    std::uint32_t imageIndex = 0;
    VkResult ar = vkAcquireNextImageKHR(core.device, n.swapchain, UINT64_MAX, acquired,
                                        VK_NULL_HANDLE, &imageIndex);
    if (ar == VK_ERROR_OUT_OF_DATE_KHR) {
        n.stale = true;
        return context->submit();
    }
    if (ar != VK_SUCCESS && ar != VK_SUBOPTIMAL_KHR) {
        context->submit();
        return vkCheck(ar, "vkAcquireNextImageKHR");
    }
    n.acquireIndex = (n.acquireIndex + 1) % n.acquired.size();

    // Copy the back buffer onto the acquired image, scaled to its size.
    context->prepareCopyFrom(*n.backBuffer);
    const TextureNative& back = n.backBuffer->native();
    VkCommandBuffer cmd = core.commandBuffer();
    VkImage target = n.images[imageIndex];
    recordBarrier(cmd, target, VK_IMAGE_ASPECT_COLOR_BIT, ImageUse::Acquired, ImageUse::CopyDst);
    const Texture2DDesc& bd = n.backBuffer->getDesc();
    VkImageBlit blit{};
    blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.srcOffsets[1] = {static_cast<std::int32_t>(bd.width), static_cast<std::int32_t>(bd.height),
                          1};
    blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.dstOffsets[1] = {static_cast<std::int32_t>(n.extent.width),
                          static_cast<std::int32_t>(n.extent.height), 1};
    vkCmdBlitImage(cmd, back.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
    recordBarrier(cmd, target, VK_IMAGE_ASPECT_COLOR_BIT, ImageUse::CopyDst, ImageUse::Present);

    VkSemaphore ready = n.presentReady[imageIndex];
    Result r = context->submit({acquired, VK_PIPELINE_STAGE_TRANSFER_BIT, ready});
    if (failed(r)) {
        return r;
    }
    VkPresentInfoKHR present{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &ready;
    present.swapchainCount = 1;
    present.pSwapchains = &n.swapchain;
    present.pImageIndices = &imageIndex;
    const VkResult pr = vkQueuePresentKHR(core.queue, &present);
    if (pr == VK_ERROR_OUT_OF_DATE_KHR || pr == VK_SUBOPTIMAL_KHR) {
        n.stale = true; // rebuilt at the next present; this frame may not have been shown
        return Result::Ok;
    }
    if (pr != VK_SUCCESS) {
        return vkCheck(pr, "vkQueuePresentKHR");
    }
    ++n.presented;
    return Result::Ok;
}

Result SwapChain::setFullscreenState(bool fullscreen) {
    SwapChainNative& n = *native_;
    if (SDL_SetWindowFullscreen(n.window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        logError("setFullscreenState: %s", SDL_GetError());
        return Result::Fail;
    }
    n.fullscreen = fullscreen;
    n.stale = true;
    return Result::Ok;
}

Result SwapChain::getFullscreenState(bool* fullscreen) const {
    if (fullscreen == nullptr) {
        return Result::InvalidArg;
    }
    *fullscreen = native_->fullscreen;
    return Result::Ok;
}

std::uint64_t SwapChain::presentedFrames() const {
    return native_->presented;
}

} // namespace gpu
