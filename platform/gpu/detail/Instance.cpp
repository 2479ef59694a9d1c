#include "platform/gpu/detail/Instance.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Sanitizer builds keep the driver and layer modules loaded for the life of the process: the
// loader unloads them at vkDestroyInstance, and LeakSanitizer, which runs at exit, would then
// miss the driver's own globals as roots of its process-lifetime allocations and could not
// name the module of any stack that passes through it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_LEAK__)
#define ISLES_KEEP_DRIVER_MODULES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define ISLES_KEEP_DRIVER_MODULES 1
#endif
#endif
#if ISLES_KEEP_DRIVER_MODULES
#include <dlfcn.h>
#include <link.h>
#endif

namespace gpu::detail {

namespace {

constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

bool hasLayer(const char* name) {
    std::uint32_t count = 0;
    vkEnumerateInstanceLayerProperties(&count, nullptr);
    std::vector<VkLayerProperties> layers(count);
    vkEnumerateInstanceLayerProperties(&count, layers.data());
    for (const auto& l : layers) {
        if (std::strcmp(l.layerName, name) == 0) {
            return true;
        }
    }
    return false;
}

std::vector<VkExtensionProperties> instanceExtensions(const char* layer) {
    std::uint32_t count = 0;
    vkEnumerateInstanceExtensionProperties(layer, &count, nullptr);
    std::vector<VkExtensionProperties> out(count);
    vkEnumerateInstanceExtensionProperties(layer, &count, out.data());
    return out;
}

VKAPI_ATTR VkBool32 VKAPI_CALL onValidationMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                   VkDebugUtilsMessageTypeFlagsEXT,
                                                   const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                   void* user) {
    if (severity >= VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) {
        ++static_cast<VulkanInstance*>(user)->validationMessages;
        std::fprintf(stderr, "isles gpu validation: %s\n", data->pMessage);
    }
    return VK_FALSE;
}

#if ISLES_KEEP_DRIVER_MODULES
// Marks every module loaded now (with an instance made: its driver, its layers and what they
// need) as never to be unloaded. The loader may have loaded the driver before, while listing
// extensions, so all are taken. RTLD_NOLOAD only takes another reference to a loaded module.
void keepLoadedModules() {
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != 0) {
                static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
            }
            return 0;
        },
        &names);
    for (const std::string& name : names) {
        if (void* module = dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) {
            dlclose(module);
        }
    }
}
#endif

bool environmentSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != 0;
}

// Whether a Wayland compositor could be reached at all: the client library needs a socket
// handed over, or a display name with the runtime directory to find it in (or as an absolute
// path). Without one, enabling the Wayland surface extension only makes layers that probe the
// display (Mesa's device selection) print an error about XDG_RUNTIME_DIR on every device.
bool waylandReachable() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    return environmentSet("WAYLAND_SOCKET") || environmentSet("XDG_RUNTIME_DIR") ||
           (display != nullptr && display[0] == '/');
}

// Surface extensions are enabled when present (Wayland's only when a compositor could be
// reached) so that swap chains can be made; debug utils for names, labels and the messenger.
std::vector<const char*> extensionsToEnable(const std::vector<VkExtensionProperties>& available) {
    std::vector<const char*> extensions;
    for (const char* name :
         {VK_KHR_SURFACE_EXTENSION_NAME, "VK_KHR_xlib_surface", "VK_KHR_xcb_surface",
          "VK_KHR_wayland_surface", "VK_KHR_win32_surface", VK_EXT_DEBUG_UTILS_EXTENSION_NAME}) {
        if (std::strcmp(name, "VK_KHR_wayland_surface") == 0 && !waylandReachable()) {
            continue;
        }
        if (listed(available, name)) {
            extensions.push_back(name);
        }
    }
    return extensions;
}

// Creates the instance with the flags `out` holds; synchronization validation is dropped
// where the layer cannot do it.
Result makeInstance(VulkanInstance& out) {
    const auto available = instanceExtensions(nullptr);
    std::vector<const char*> extensions = extensionsToEnable(available);
    out.debugUtils = listed(available, VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    // Synchronization validation checks the order of accesses, which lavapipe, running
    // everything in order, would never show wrong.
    const VkValidationFeatureEnableEXT enables[] = {
        VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT};
    VkValidationFeaturesEXT features{VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT};
    features.enabledValidationFeatureCount = 1;
    features.pEnabledValidationFeatures = enables;
    out.synchronizationValidation =
        out.validation && out.synchronizationValidation &&
        listed(instanceExtensions(kValidationLayer), VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);
    if (out.synchronizationValidation) {
        extensions.push_back(VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);
    }
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "isles";
    app.pEngineName = "isles";
    app.apiVersion = VK_API_VERSION_1_3;
    VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    info.pNext = out.synchronizationValidation ? &features : nullptr;
    info.pApplicationInfo = &app;
    info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    info.enabledLayerCount = out.validation ? 1 : 0;
    info.ppEnabledLayerNames = &kValidationLayer;
    const Result r = vkCheck(vkCreateInstance(&info, nullptr, &out.handle), "vkCreateInstance");
#if ISLES_KEEP_DRIVER_MODULES
    if (!failed(r)) {
        keepLoadedModules();
    }
#endif
    return r;
}

// Warnings and errors of the validation layer, counted into `instance` and printed.
Result createMessenger(VulkanInstance& instance) {
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance.handle, "vkCreateDebugUtilsMessengerEXT"));
    VkDebugUtilsMessengerCreateInfoEXT info{
        VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    info.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                           VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                       VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
    info.pfnUserCallback = onValidationMessage;
    info.pUserData = &instance;
    if (create == nullptr) {
        return Result::Ok;
    }
    // A debug device that cannot hear the validation layer would look clean: refused.
    return vkCheck(create(instance.handle, &info, nullptr, &instance.messenger),
                   "vkCreateDebugUtilsMessengerEXT");
}

} // namespace

VulkanInstance::~VulkanInstance() {
    if (handle == VK_NULL_HANDLE) {
        return;
    }
    if (messenger != VK_NULL_HANDLE) {
        auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(handle, "vkDestroyDebugUtilsMessengerEXT"));
        if (destroy) {
            destroy(handle, messenger, nullptr);
        }
    }
    vkDestroyInstance(handle, nullptr);
}

Result createInstance(bool debug, bool synchronizationValidation, VulkanInstance& out) {
    out.validation = debug && !envIs("ISLES_VALIDATION", "0") && hasLayer(kValidationLayer);
    // ISLES_VALIDATION=sync asks for the order checks too, as the tests' devices have them.
    out.synchronizationValidation = synchronizationValidation || envIs("ISLES_VALIDATION", "sync");
    const Result r = makeInstance(out);
    if (succeeded(r) && out.validation && out.debugUtils) {
        return createMessenger(out);
    }
    return r;
}

std::vector<VkPhysicalDevice> physicalDevices(VkInstance instance) {
    std::uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    std::vector<VkPhysicalDevice> out(count);
    vkEnumeratePhysicalDevices(instance, &count, out.data());
    return out;
}

bool listed(const std::vector<VkExtensionProperties>& list, const char* name) {
    for (const auto& e : list) {
        if (std::strcmp(e.extensionName, name) == 0) {
            return true;
        }
    }
    return false;
}

bool envIs(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v != nullptr && std::strcmp(v, value) == 0;
}

} // namespace gpu::detail
