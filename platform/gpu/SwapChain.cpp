#include "platform/gpu/SwapChain.h"

#include <SDL_vulkan.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/gpu/Context.h"
#include "platform/gpu/detail/ContextImpl.h"
#include "platform/gpu/detail/Core.h"
#include "platform/gpu/detail/Formats.h"
#include "platform/gpu/detail/SwapChainNative.h"
#include "platform/window/SdlWindow.h"

// Sections: native state, surface and swap-chain (re)creation, present, full screen.

namespace gpu {

namespace detail {

namespace {

// Long enough for any compositor to hand back an image; short enough that a stuck one never
// stalls the message loop.
constexpr std::uint64_t kAcquireTimeoutNs = 250'000'000;

// A frame that is not shown is still submitted: present's result is `why` when that failed,
// else the submit's (reported where it failed).
Result submitUnshown(ContextImpl& ctx, Result why) {
    const Result submitted = ctx.submit();
    return failed(why) ? why : submitted;
}

} // namespace

SwapChainNative::~SwapChainNative() {
    if (!core) {
        return;
    }
    // The chain goes with its window either way: a failed wait (logged) means a lost device,
    // which runs nothing more.
    static_cast<void>(core->frames().waitIdle());
    destroySwapchain();
    for (VkSemaphore s : acquired) {
        vkDestroySemaphore(core->device(), s, nullptr);
    }
    if (surface != VK_NULL_HANDLE) {
        vkDestroySurfaceKHR(core->instance(), surface, nullptr);
    }
}

void SwapChainNative::destroySwapchain() {
    for (VkSemaphore s : presentReady) {
        vkDestroySemaphore(core->device(), s, nullptr);
    }
    presentReady.clear();
    images.clear();
    if (swapchain != VK_NULL_HANDLE) {
        vkDestroySwapchainKHR(core->device(), swapchain, nullptr);
        swapchain = VK_NULL_HANDLE;
    }
}

bool SwapChainNative::surfaceExtent(VkSurfaceCapabilitiesKHR& caps, VkExtent2D& size) {
    if (failed(vkCheck(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(core->physical(), surface, &caps),
                       "vkGetPhysicalDeviceSurfaceCapabilitiesKHR"))) {
        return false;
    }
    size = caps.currentExtent;
    if (size.width == UINT32_MAX) {
        int w = 0, h = 0;
        SDL_Vulkan_GetDrawableSize(window, &w, &h);
        size = {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
    }
    const Uint32 flags = SDL_GetWindowFlags(window);
    if (seam.zeroSize || (flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN))) {
        size = {0, 0};
    } else if (size.width != 0 && size.height != 0) {
        // The surface may be larger than the adapter's largest image (a window over several
        // screens): the chain takes the largest the surface allows, and the copy scales to it.
        size.width = std::clamp(size.width, caps.minImageExtent.width, caps.maxImageExtent.width);
        size.height =
            std::clamp(size.height, caps.minImageExtent.height, caps.maxImageExtent.height);
    }
    return true;
}

bool SwapChainNative::fitsImages(VkExtent2D size) {
    // Images of the surface's format, as the chain would be made: a surface that only takes
    // its window's size (X11) cannot be given a smaller chain, and a larger one is invalid.
    VkImageFormatProperties limits{};
    vkGetPhysicalDeviceImageFormatProperties(core->physical(), format, VK_IMAGE_TYPE_2D,
                                             VK_IMAGE_TILING_OPTIMAL,
                                             VK_IMAGE_USAGE_TRANSFER_DST_BIT, 0, &limits);
    if (size.width <= limits.maxExtent.width && size.height <= limits.maxExtent.height) {
        return true;
    }
    if (!tooLargeReported) {
        logError("present: the window's %u x %u pixels are more than this adapter can present "
                 "(%u x %u at most); frames are drawn but not shown until the window is smaller",
                 size.width, size.height, limits.maxExtent.width, limits.maxExtent.height);
        tooLargeReported = true;
    }
    return false;
}

Result SwapChainNative::rebuild(const VkSurfaceCapabilitiesKHR& caps, VkExtent2D size,
                                VkPresentModeKHR wanted) {
    if (!(caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT)) {
        logError("present: the window's surface takes no copies (no transfer-destination "
                 "usage), which this layer needs");
        return Result::Unsupported;
    }
    // The old chain's images may still be read by a submitted frame.
    if (Result r = core->frames().waitIdle(); failed(r)) {
        return r; // nothing of the old chain is destroyed while the GPU may use it
    }
    VkSwapchainKHR old = swapchain;
    for (VkSemaphore s : presentReady) {
        vkDestroySemaphore(core->device(), s, nullptr);
    }
    presentReady.clear();
    images.clear();
    swapchain = VK_NULL_HANDLE;
    std::uint32_t modeCount = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(core->physical(), surface, &modeCount, nullptr);
    std::vector<VkPresentModeKHR> modes(modeCount);
    vkGetPhysicalDeviceSurfacePresentModesKHR(core->physical(), surface, &modeCount, modes.data());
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
    Result r = seam.failRebuild
                   ? vkCheck(VK_ERROR_INITIALIZATION_FAILED, "vkCreateSwapchainKHR (test seam)")
                   : vkCheck(vkCreateSwapchainKHR(core->device(), &info, nullptr, &swapchain),
                             "vkCreateSwapchainKHR");
    vkDestroySwapchainKHR(core->device(), old, nullptr);
    if (failed(r)) {
        swapchain = VK_NULL_HANDLE;
        return r;
    }
    extent = size;
    std::uint32_t count = 0;
    vkGetSwapchainImagesKHR(core->device(), swapchain, &count, nullptr);
    images.resize(count);
    vkGetSwapchainImagesKHR(core->device(), swapchain, &count, images.data());
    presentReady.resize(count);
    for (VkSemaphore& s : presentReady) {
        VkSemaphoreCreateInfo si{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        vkCreateSemaphore(core->device(), &si, nullptr, &s);
    }
    // A scaled copy needs blitting from the back buffer's format to the surface's.
    VkFormatProperties from{}, to{};
    vkGetPhysicalDeviceFormatProperties(core->physical(), backBuffer->native().format, &from);
    vkGetPhysicalDeviceFormatProperties(core->physical(), format, &to);
    blit = !seam.noBlit && (from.optimalTilingFeatures & VK_FORMAT_FEATURE_BLIT_SRC_BIT) &&
           (to.optimalTilingFeatures & VK_FORMAT_FEATURE_BLIT_DST_BIT);
    stale = false;
    return Result::Ok;
}

void SwapChainNative::copyBackBuffer(VkCommandBuffer cmd, VkImage target) {
    const TextureNative& back = backBuffer->native();
    const Texture2DDesc& bd = backBuffer->getDesc();
    if (blit) {
        VkImageBlit region{};
        region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.srcOffsets[1] = {static_cast<std::int32_t>(bd.width),
                                static_cast<std::int32_t>(bd.height), 1};
        region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.dstOffsets[1] = {static_cast<std::int32_t>(extent.width),
                                static_cast<std::int32_t>(extent.height), 1};
        vkCmdBlitImage(cmd, back.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target,
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region, VK_FILTER_LINEAR);
        return;
    }
    // Without blits: a plain copy of what fits (the surface then shows the back buffer
    // unscaled, cut or bordered when the sizes differ).
    VkImageCopy region{};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.extent = {std::min(bd.width, extent.width), std::min(bd.height, extent.height), 1};
    vkCmdCopyImage(cmd, back.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
}

Result SwapChainNative::present(std::uint32_t syncInterval) {
    ContextImpl& ctx = *context->impl_;
    const VkPresentModeKHR wanted =
        syncInterval == 0 ? VK_PRESENT_MODE_IMMEDIATE_KHR : VK_PRESENT_MODE_FIFO_KHR;
    VkSurfaceCapabilitiesKHR caps{};
    VkExtent2D size{};
    if (!surfaceExtent(caps, size)) {
        ctx.reportError(ErrorCode::PresentFailed, "present: the window's surface could not be "
                                                  "queried (see above)");
        return submitUnshown(ctx, Result::Fail);
    }
    if (size.width == 0 || size.height == 0) {
        return ctx.submit(); // minimised or hidden: the frame runs, nothing is shown
    }
    if (!fitsImages(size) || !ctx.recording()) {
        // Larger than any image: drawn, shown once the window is smaller. Or the frame
        // cannot record the copy to the window (reported): submitted, not shown.
        return ctx.submit();
    }
    if (Result r = ensureChain(ctx, caps, size, wanted); failed(r)) {
        return r;
    }
    VkSemaphore acquiredSemaphore = acquired[acquireIndex];
    std::uint32_t imageIndex = 0;
    const VkResult ar = vkAcquireNextImageKHR(core->device(), swapchain, kAcquireTimeoutNs,
                                              acquiredSemaphore, VK_NULL_HANDLE, &imageIndex);
    if (ar == VK_TIMEOUT || ar == VK_NOT_READY) {
        return ctx.submit(); // the compositor holds every image: skip this frame
    }
    if (ar == VK_ERROR_OUT_OF_DATE_KHR) {
        stale = true;
        return ctx.submit();
    }
    if (ar != VK_SUCCESS && ar != VK_SUBOPTIMAL_KHR) {
        const Result r = vkCheck(ar, "vkAcquireNextImageKHR");
        ctx.reportError(ErrorCode::PresentFailed, "present: no image of the window's swap chain "
                                                  "could be acquired (see above)");
        return submitUnshown(ctx, r);
    }
    acquireIndex = (acquireIndex + 1) % acquired.size();

    recordCopyToImage(ctx, imageIndex);

    VkSemaphore ready = presentReady[imageIndex];
    Result r = ctx.submit({acquiredSemaphore, VK_PIPELINE_STAGE_TRANSFER_BIT, ready});
    if (failed(r)) {
        return r;
    }
    r = queuePresent(ready, imageIndex);
    if (failed(r)) {
        ctx.reportError(ErrorCode::PresentFailed,
                        "present: the window's image could not be presented (see above)");
    }
    return r;
}

Result SwapChainNative::ensureChain(ContextImpl& ctx, const VkSurfaceCapabilitiesKHR& caps,
                                    VkExtent2D size, VkPresentModeKHR wanted) {
    // A resized window changes the surface's extent: only the Vulkan chain is rebuilt.
    const bool resized = size.width != extent.width || size.height != extent.height;
    const bool modeChanged =
        (wanted == VK_PRESENT_MODE_FIFO_KHR) != (mode == VK_PRESENT_MODE_FIFO_KHR);
    if (stale || resized || modeChanged || swapchain == VK_NULL_HANDLE) {
        if (Result r = rebuild(caps, size, wanted); failed(r)) {
            stale = true; // tried again at the next present
            if (!failureReported) {
                ctx.reportError(ErrorCode::SwapChainRebuild,
                                "present: the window's swap chain could not be rebuilt (see "
                                "above); trying again at every present");
                failureReported = true;
            }
            return submitUnshown(ctx, r);
        }
        failureReported = false;
    }
    if (!blit && (backBuffer->getDesc().width != extent.width ||
                  backBuffer->getDesc().height != extent.height)) {
        if (!unscaledReported) {
            logError("present: the adapter cannot blit to this window, so a back buffer of "
                     "another size is copied unscaled");
            unscaledReported = true;
        }
    }
    return Result::Ok;
}

// The copy is a transfer out of the back buffer (ordered by the context's tracker, which ends
// the pass) onto the acquired image, whose two layout changes are recorded here: the image
// belongs to the swap chain, not to the tracker.
void SwapChainNative::recordCopyToImage(ContextImpl& ctx, std::uint32_t imageIndex) {
    ctx.prepareCopyFrom(*backBuffer);
    VkCommandBuffer cmd = core->frames().commandBuffer();
    VkImage target = images[imageIndex];
    core->recordBarrier(cmd, target, VK_IMAGE_ASPECT_COLOR_BIT, ImageUse::Acquired,
                        ImageUse::CopyDst);
    copyBackBuffer(cmd, target);
    core->recordBarrier(cmd, target, VK_IMAGE_ASPECT_COLOR_BIT, ImageUse::CopyDst,
                        ImageUse::Present);
}

Result SwapChainNative::queuePresent(VkSemaphore ready, std::uint32_t imageIndex) {
    VkPresentInfoKHR info{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    info.waitSemaphoreCount = 1;
    info.pWaitSemaphores = &ready;
    info.swapchainCount = 1;
    info.pSwapchains = &swapchain;
    info.pImageIndices = &imageIndex;
    const VkResult pr = vkQueuePresentKHR(core->queue(), &info);
    if (pr == VK_ERROR_OUT_OF_DATE_KHR || pr == VK_SUBOPTIMAL_KHR) {
        stale = true; // rebuilt at the next present; this frame may not have been shown
        return Result::Ok;
    }
    if (pr != VK_SUCCESS) {
        return vkCheck(pr, "vkQueuePresentKHR");
    }
    ++presented;
    return Result::Ok;
}

} // namespace detail

using namespace detail;

namespace {

// SDL's headless video drivers make windows without any Vulkan surface; elsewhere a window
// without one means SDL found no Vulkan loader.
void sayWhyTheWindowHasNoVulkanSurface() {
    const char* const current = SDL_GetCurrentVideoDriver();
    const std::string driver = current != nullptr ? current : "none";
    if (driver == "offscreen" || driver == "dummy") {
        logError("createSwapChain: SDL's video driver \"%s\" (SDL_VIDEODRIVER) offers no Vulkan "
                 "surface, so nothing can be presented with Vulkan; run on a real display (X11 "
                 "or Wayland) or a virtual one (Xvfb, e.g. xvfb-run)",
                 driver.c_str());
        return;
    }
    logError("createSwapChain: the window was created without Vulkan support (no Vulkan loader "
             "for SDL's video driver \"%s\")",
             driver.c_str());
}

} // namespace

SwapChain::SwapChain(const SwapChainDesc& desc, std::unique_ptr<detail::SwapChainNative> native)
    : NamedObject(desc.debugName), desc_(desc), native_(std::move(native)) {
    desc_.debugName = name_.c_str();
}

SwapChain::~SwapChain() = default;

namespace {

// The window must be live and made for Vulkan, the back buffer 8-bit UNORM.
Result checkSwapChainDesc(const SwapChainDesc& desc, SDL_Window*& window) {
    window = win::sdlWindowOf(desc.outputWindow);
    if (window == nullptr) {
        logError("createSwapChain: the output window is not a live window");
        return Result::InvalidArg;
    }
    if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_VULKAN)) {
        sayWhyTheWindowHasNoVulkanSurface();
        return Result::Unsupported;
    }
    if (desc.format != Format::R8G8B8A8_UNORM && desc.format != Format::B8G8R8A8_UNORM) {
        logError("createSwapChain: back-buffer format %s is not supported",
                 formatName(desc.format));
        return Result::Unsupported;
    }
    return Result::Ok;
}

// The surface format for a back buffer of `backBuffer`, or undefined when none will do.
VkFormat surfaceFormat(const Core& core, VkSurfaceKHR surface, Format backBuffer) {
    std::uint32_t formatCount = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(core.physical(), surface, &formatCount, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(formatCount);
    vkGetPhysicalDeviceSurfaceFormatsKHR(core.physical(), surface, &formatCount, formats.data());
    // The back buffer's own format where the surface offers it (a copy needs it); else the
    // blit converts between channel orders, so any 8-bit UNORM surface will do.
    const VkFormat own = formatInfo(backBuffer).vk;
    VkFormat chosen = VK_FORMAT_UNDEFINED;
    for (const VkSurfaceFormatKHR& f : formats) {
        if (f.format == own) {
            chosen = f.format;
        } else if (chosen == VK_FORMAT_UNDEFINED &&
                   (f.format == VK_FORMAT_B8G8R8A8_UNORM || f.format == VK_FORMAT_R8G8B8A8_UNORM)) {
            chosen = f.format;
        }
    }
    return chosen;
}

} // namespace

Result createSwapChain(Device* device, const SwapChainDesc& descIn, Ref<SwapChain>* out) {
    if (device == nullptr || out == nullptr) {
        return Result::InvalidArg;
    }
    SwapChainDesc desc = descIn;
    SDL_Window* window = nullptr;
    if (Result r = checkSwapChainDesc(desc, window); failed(r)) {
        return r;
    }
    auto native = std::make_unique<SwapChainNative>();
    native->core = device->sharedCore();
    device->getImmediateContext(&native->context);
    native->window = window;
    Core& core = *native->core;
    if (!SDL_Vulkan_CreateSurface(window, core.instance(), &native->surface)) {
        logError("createSwapChain: SDL_Vulkan_CreateSurface failed: %s", SDL_GetError());
        return Result::Fail;
    }
    VkBool32 supported = VK_FALSE;
    vkGetPhysicalDeviceSurfaceSupportKHR(core.physical(), core.queueFamily(), native->surface,
                                         &supported);
    if (!supported) {
        logError("createSwapChain: the device's queue cannot present to this window");
        return Result::Unsupported;
    }
    native->format = surfaceFormat(core, native->surface, desc.format);
    if (native->format == VK_FORMAT_UNDEFINED) {
        logError("createSwapChain: the window offers no 8-bit UNORM surface format");
        return Result::Unsupported;
    }
    for (VkSemaphore& s : native->acquired) {
        VkSemaphoreCreateInfo si{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        vkCreateSemaphore(core.device(), &si, nullptr, &s);
    }
    if (desc.width == 0 || desc.height == 0) {
        int w = 0, h = 0;
        SDL_Vulkan_GetDrawableSize(window, &w, &h);
        desc.width = static_cast<std::uint32_t>(std::max(w, 1));
        desc.height = static_cast<std::uint32_t>(std::max(h, 1));
    }
    // Present scales the back buffer to the window, so a window larger than the adapter can
    // draw gets the largest back buffer it can draw.
    const SizeLimit largest = core.largestTargetSize();
    if (desc.width > largest.width || desc.height > largest.height) {
        logError("createSwapChain: %u x %u pixels is larger than this adapter can draw; the "
                 "back buffer is %u x %u, scaled to the window",
                 desc.width, desc.height, std::min(desc.width, largest.width),
                 std::min(desc.height, largest.height));
        desc.width = std::min(desc.width, largest.width);
        desc.height = std::min(desc.height, largest.height);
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
        // A window that cannot go full screen still shows every frame: the chain stays
        // windowed (as getFullscreenState says) rather than failing.
        if (failed(chain->setFullscreenState(true))) {
            logError("createSwapChain: the window stays windowed");
        }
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
    return native_->present(syncInterval);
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
