#include "platform/gpu/Device.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

#include "platform/gpu/Context.h"
#include "platform/gpu/detail/AdapterMemory.h"
#include "platform/gpu/detail/Core.h"
#include "platform/gpu/detail/Formats.h"

// Sections: instances, factory and adapters, device creation (features, queue, device).

namespace gpu {

namespace detail {

struct InstanceHolder {
    VkInstance instance = VK_NULL_HANDLE;
    ~InstanceHolder() {
        if (instance != VK_NULL_HANDLE) {
            vkDestroyInstance(instance, nullptr);
        }
    }
};

namespace {

bool envIs(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v != nullptr && std::strcmp(v, value) == 0;
}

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

bool listed(const std::vector<VkExtensionProperties>& list, const char* name) {
    for (const auto& e : list) {
        if (std::strcmp(e.extensionName, name) == 0) {
            return true;
        }
    }
    return false;
}

VKAPI_ATTR VkBool32 VKAPI_CALL onValidationMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                   VkDebugUtilsMessageTypeFlagsEXT,
                                                   const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                   void* user) {
    if (severity >= VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) {
        ++static_cast<VulkanDevice*>(user)->validationMessages;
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

// Creates an instance; with `validation` the Khronos layer and a messenger counting into
// the device. Surface extensions are enabled when present (Wayland's only when a compositor could
// be reached) so that swap chains can be made.
Result createInstance(bool validation, bool& synchronizationValidation, bool& debugUtils,
                      VkInstance& out) {
    const auto available = instanceExtensions(nullptr);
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
    debugUtils = listed(available, VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    const char* layer = "VK_LAYER_KHRONOS_validation";
    // Synchronization validation checks the order of accesses, which lavapipe, running
    // everything in order, would never show wrong.
    const VkValidationFeatureEnableEXT enables[] = {
        VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT};
    VkValidationFeaturesEXT features{VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT};
    features.enabledValidationFeatureCount = 1;
    features.pEnabledValidationFeatures = enables;
    const bool syncValidation =
        validation && synchronizationValidation &&
        listed(instanceExtensions(layer), VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);
    if (syncValidation) {
        extensions.push_back(VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);
    }
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "isles";
    app.pEngineName = "isles";
    app.apiVersion = VK_API_VERSION_1_3;
    VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    info.pNext = syncValidation ? &features : nullptr;
    info.pApplicationInfo = &app;
    info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    info.enabledLayerCount = validation ? 1 : 0;
    info.ppEnabledLayerNames = &layer;
    synchronizationValidation = syncValidation;
    const Result r = vkCheck(vkCreateInstance(&info, nullptr, &out), "vkCreateInstance");
#if ISLES_KEEP_DRIVER_MODULES
    if (!failed(r)) {
        keepLoadedModules();
    }
#endif
    return r;
}

std::vector<VkPhysicalDevice> physicalDevices(VkInstance instance) {
    std::uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    std::vector<VkPhysicalDevice> out(count);
    vkEnumeratePhysicalDevices(instance, &count, out.data());
    return out;
}

} // namespace
} // namespace detail

// ---- Factory and adapters -------------------------------------------------------------------

Result createFactory(Ref<Factory>* out) {
    auto holder = std::make_shared<detail::InstanceHolder>();
    bool debugUtils = false;
    bool synchronizationValidation = false;
    const Result r =
        detail::createInstance(false, synchronizationValidation, debugUtils, holder->instance);
    if (failed(r)) {
        return r;
    }
    *out = makeRef(new Factory(std::move(holder)));
    return Result::Ok;
}

Factory::Factory(std::shared_ptr<detail::InstanceHolder> instance)
    : instance_(std::move(instance)) {}
Factory::~Factory() = default;

Result Factory::enumAdapters(std::uint32_t index, Ref<Adapter>* out) {
    const auto devices = detail::physicalDevices(instance_->instance);
    if (index >= devices.size()) {
        *out = nullptr;
        return Result::NotFound;
    }
    VkPhysicalDeviceIDProperties ids{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES};
    VkPhysicalDeviceProperties2 props{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    props.pNext = &ids;
    vkGetPhysicalDeviceProperties2(devices[index], &props);
    VkPhysicalDeviceMemoryProperties memory{};
    vkGetPhysicalDeviceMemoryProperties(devices[index], &memory);

    AdapterDesc desc;
    desc.description = props.properties.deviceName;
    desc.vendorId = props.properties.vendorID;
    desc.deviceId = props.properties.deviceID;
    const detail::AdapterMemory sizes = detail::adapterMemory(props.properties.deviceType, memory);
    desc.dedicatedVideoMemory = sizes.dedicated;
    desc.sharedSystemMemory = sizes.shared;
    const bool software = props.properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
    if (software && !detail::envIs("ISLES_ALLOW_SOFTWARE_ADAPTER", "1")) {
        desc.flags = AdapterFlag::Software;
    }
    *out = makeRef(new Adapter(instance_, std::move(desc), ids.deviceUUID));
    return Result::Ok;
}

Adapter::Adapter(std::shared_ptr<detail::InstanceHolder> instance, AdapterDesc desc,
                 const std::uint8_t (&uuid)[16])
    : instance_(std::move(instance)), desc_(std::move(desc)) {
    std::memcpy(uuid_, uuid, sizeof(uuid_));
}
Adapter::~Adapter() = default;

Result Adapter::getDesc(AdapterDesc* out) const {
    if (out == nullptr) {
        return Result::InvalidArg;
    }
    *out = desc_;
    return Result::Ok;
}

// ---- Device creation ------------------------------------------------------------------------
//
// createDevice reads as its steps: the feature level, the instance and its messenger, the
// physical device, what it supports checked against a table of requirements, the logical
// device, and the depth-stencil format.

namespace {

using namespace detail;

// What a physical device offers, read once. Vulkan 1.3 made dynamic rendering and
// synchronization2 core; a 1.2 device (older drivers, or a capture layer that offers 1.2)
// has them as extensions, with the same feature structures.
struct DeviceSupport {
    std::uint32_t apiVersion = 0;
    VkPhysicalDeviceFeatures features{};
    VkPhysicalDeviceDynamicRenderingFeatures dynamicRendering{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES};
    VkPhysicalDeviceSynchronization2Features synchronization2{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SYNCHRONIZATION_2_FEATURES};
    VkPhysicalDeviceRobustness2FeaturesEXT robustness2{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT};
    VkPhysicalDeviceVertexAttributeDivisorFeaturesEXT divisor{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VERTEX_ATTRIBUTE_DIVISOR_FEATURES_EXT};
    std::uint32_t maxDivisor = 1;
    VkPhysicalDeviceLimits limits{};
    std::vector<VkExtensionProperties> extensions;

    bool has(const char* extension) const { return listed(extensions, extension); }
    bool v13() const { return apiVersion >= VK_API_VERSION_1_3; }
    // Core in 1.3, else the extension.
    bool hasPromoted(const char* extension) const { return v13() || has(extension); }
};

DeviceSupport querySupport(VkPhysicalDevice physical) {
    DeviceSupport s;
    std::uint32_t count = 0;
    vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, nullptr);
    s.extensions.resize(count);
    vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, s.extensions.data());
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(physical, &properties);
    s.apiVersion = properties.apiVersion;
    s.limits = properties.limits;
    // Only structures the device knows may be chained.
    VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    void** next = &features.pNext;
    auto chain = [&next](auto& structure, bool known) {
        if (known) {
            *next = &structure;
            next = &structure.pNext;
        }
    };
    chain(s.dynamicRendering, s.hasPromoted(VK_KHR_DYNAMIC_RENDERING_EXTENSION_NAME));
    chain(s.synchronization2, s.hasPromoted(VK_KHR_SYNCHRONIZATION_2_EXTENSION_NAME));
    chain(s.robustness2, s.has(VK_EXT_ROBUSTNESS_2_EXTENSION_NAME));
    chain(s.divisor, s.has(VK_EXT_VERTEX_ATTRIBUTE_DIVISOR_EXTENSION_NAME));
    vkGetPhysicalDeviceFeatures2(physical, &features);
    s.features = features.features;
    if (s.has(VK_EXT_VERTEX_ATTRIBUTE_DIVISOR_EXTENSION_NAME)) {
        VkPhysicalDeviceVertexAttributeDivisorPropertiesEXT divisor{
            VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VERTEX_ATTRIBUTE_DIVISOR_PROPERTIES_EXT};
        VkPhysicalDeviceProperties2 props{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
        props.pNext = &divisor;
        vkGetPhysicalDeviceProperties2(physical, &props);
        s.maxDivisor = divisor.maxVertexAttribDivisor;
    }
    return s;
}

// What the layer needs, each named when missing.
struct Requirement {
    const char* name;
    bool (*met)(const DeviceSupport& s);
};

constexpr Requirement kRequirements[] = {
    {"Vulkan 1.2", [](const DeviceSupport& s) { return s.apiVersion >= VK_API_VERSION_1_2; }},
    {"VK_KHR_dynamic_rendering (core in Vulkan 1.3)",
     [](const DeviceSupport& s) { return s.hasPromoted(VK_KHR_DYNAMIC_RENDERING_EXTENSION_NAME); }},
    {"dynamicRendering",
     [](const DeviceSupport& s) { return bool(s.dynamicRendering.dynamicRendering); }},
    {"VK_KHR_synchronization2 (core in Vulkan 1.3)",
     [](const DeviceSupport& s) { return s.hasPromoted(VK_KHR_SYNCHRONIZATION_2_EXTENSION_NAME); }},
    {"synchronization2",
     [](const DeviceSupport& s) { return bool(s.synchronization2.synchronization2); }},
    {"VK_KHR_push_descriptor",
     [](const DeviceSupport& s) { return s.has(VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME); }},
    {"VK_EXT_robustness2 nullDescriptor (unbound texture slots read zeros)",
     [](const DeviceSupport& s) { return bool(s.robustness2.nullDescriptor); }},
    {"tessellationShader (hull and domain programs)",
     [](const DeviceSupport& s) { return bool(s.features.tessellationShader); }},
    {"geometryShader", [](const DeviceSupport& s) { return bool(s.features.geometryShader); }},
    {"fillModeNonSolid (wireframe fill)",
     [](const DeviceSupport& s) { return bool(s.features.fillModeNonSolid); }},
    {"samplerAnisotropy (anisotropic filtering)",
     [](const DeviceSupport& s) { return bool(s.features.samplerAnisotropy); }},
    {"independentBlend", [](const DeviceSupport& s) { return bool(s.features.independentBlend); }},
    {"fragmentStoresAndAtomics (unordered access in pixel programs)",
     [](const DeviceSupport& s) { return bool(s.features.fragmentStoresAndAtomics); }},
    {"shaderStorageImageWriteWithoutFormat (read-write textures and typed buffers take their "
     "view's format)",
     [](const DeviceSupport& s) { return bool(s.features.shaderStorageImageWriteWithoutFormat); }},
    // Limits Direct3D 11 guarantees and the framework relies on.
    {"8 colour attachments (maxColorAttachments)",
     [](const DeviceSupport& s) { return s.limits.maxColorAttachments >= kRenderTargetSlots; }},
    {"64 KiB constant buffers (maxUniformBufferRange)",
     [](const DeviceSupport& s) { return s.limits.maxUniformBufferRange >= 65536; }},
    {"32-control-point patches (maxTessellationPatchSize)",
     [](const DeviceSupport& s) { return s.limits.maxTessellationPatchSize >= 32; }},
    {"tessellation factor 64 (maxTessellationGenerationLevel)",
     [](const DeviceSupport& s) { return s.limits.maxTessellationGenerationLevel >= 64; }},
    {"16 samplers, 16 textures and 14 constant buffers per stage",
     [](const DeviceSupport& s) {
         return s.limits.maxPerStageDescriptorSamplers >= kSamplerSlots &&
                s.limits.maxPerStageDescriptorSampledImages >= kShaderResourceSlots &&
                s.limits.maxPerStageDescriptorUniformBuffers >= kConstantBufferSlots;
     }},
    {"8 unordered-access views per stage, each a storage buffer with its counter, and 16 "
     "structured shader-resource views",
     [](const DeviceSupport& s) {
         return s.limits.maxPerStageDescriptorStorageImages >= kUnorderedAccessSlots &&
                s.limits.maxPerStageDescriptorStorageBuffers >=
                    kShaderResourceSlots + 2 * kUnorderedAccessSlots;
     }},
    {"1024 compute threads in a group (maxComputeWorkGroupInvocations)",
     [](const DeviceSupport& s) { return s.limits.maxComputeWorkGroupInvocations >= 1024; }},
    {"16 vertex buffer slots (maxVertexInputBindings)",
     [](const DeviceSupport& s) { return s.limits.maxVertexInputBindings >= kVertexBufferSlots; }},
};

Result checkRequirements(const DeviceSupport& support) {
    bool all = true;
    for (const Requirement& r : kRequirements) {
        if (!r.met(support)) {
            logError("device creation: the adapter lacks %s, which this layer needs", r.name);
            all = false;
        }
    }
    return all ? Result::Ok : Result::Unsupported;
}

bool chooseFeatureLevel(const FeatureLevel* levels, std::uint32_t count, FeatureLevel& out) {
    // Both feature levels map onto the same Vulkan feature set.
    out = FeatureLevel::Level_11_1;
    if (levels == nullptr || count == 0) {
        return true;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        if (levels[i] == FeatureLevel::Level_11_0 || levels[i] == FeatureLevel::Level_11_1) {
            out = levels[i];
            return true;
        }
    }
    logError("device creation: none of the requested feature levels is supported");
    return false;
}

Result createInstanceAndMessenger(VulkanDevice& vk, CreateDeviceFlag flags,
                                  const DeviceOptions& options) {
    vk.validation = has(flags, CreateDeviceFlag::Debug) && !envIs("ISLES_VALIDATION", "0") &&
                    hasLayer("VK_LAYER_KHRONOS_validation");
    // ISLES_VALIDATION=sync asks for the order checks too, as the tests' devices have them.
    vk.synchronizationValidation =
        options.synchronizationValidation || envIs("ISLES_VALIDATION", "sync");
    const Result r = createInstance(vk.validation, vk.synchronizationValidation,
                                    vk.features.debugUtils, vk.instance);
    if (failed(r)) {
        return r;
    }
    if (vk.features.debugUtils) {
        vk.commands.setObjectName = reinterpret_cast<PFN_vkSetDebugUtilsObjectNameEXT>(
            vkGetInstanceProcAddr(vk.instance, "vkSetDebugUtilsObjectNameEXT"));
        vk.commands.beginLabel = reinterpret_cast<PFN_vkCmdBeginDebugUtilsLabelEXT>(
            vkGetInstanceProcAddr(vk.instance, "vkCmdBeginDebugUtilsLabelEXT"));
        vk.commands.endLabel = reinterpret_cast<PFN_vkCmdEndDebugUtilsLabelEXT>(
            vkGetInstanceProcAddr(vk.instance, "vkCmdEndDebugUtilsLabelEXT"));
    }
    if (vk.validation && vk.features.debugUtils) {
        auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(vk.instance, "vkCreateDebugUtilsMessengerEXT"));
        VkDebugUtilsMessengerCreateInfoEXT info{
            VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
        info.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                               VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
        info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                           VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
        info.pfnUserCallback = onValidationMessage;
        info.pUserData = &vk;
        if (create) {
            // A debug device that cannot hear the validation layer would look clean: refused.
            return vkCheck(create(vk.instance, &info, nullptr, &vk.messenger),
                           "vkCreateDebugUtilsMessengerEXT");
        }
    }
    return Result::Ok;
}

// The adapter's physical device (matched by UUID), or the first.
Result choosePhysicalDevice(VulkanDevice& vk, const Adapter* adapter) {
    for (VkPhysicalDevice pd : physicalDevices(vk.instance)) {
        VkPhysicalDeviceIDProperties ids{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES};
        VkPhysicalDeviceProperties2 props{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
        props.pNext = &ids;
        vkGetPhysicalDeviceProperties2(pd, &props);
        if (adapter == nullptr || std::memcmp(ids.deviceUUID, adapter->deviceUuid(), 16) == 0) {
            vk.physical = pd;
            vkGetPhysicalDeviceProperties(pd, &vk.properties);
            vkGetPhysicalDeviceMemoryProperties(pd, &vk.memory);
            vk.adapterName = vk.properties.deviceName;
            return Result::Ok;
        }
    }
    logError("device creation: the adapter is no longer present");
    return Result::NotFound;
}

template <typename F>
F deviceFunction(VkDevice device, const char* core13, const char* extension, bool v13) {
    return reinterpret_cast<F>(vkGetDeviceProcAddr(device, v13 ? core13 : extension));
}

// The first queue family that does both graphics and compute.
Result chooseQueueFamily(VulkanDevice& vk) {
    std::uint32_t familyCount = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(vk.physical, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> families(familyCount);
    vkGetPhysicalDeviceQueueFamilyProperties(vk.physical, &familyCount, families.data());
    const VkQueueFlags need = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
    const auto family = std::find_if(families.begin(), families.end(), [need](const auto& q) {
        return (q.queueFlags & need) == need;
    });
    if (family == families.end()) {
        logError("device creation: the adapter lacks a graphics and compute queue");
        return Result::Unsupported;
    }
    vk.queueFamily = static_cast<std::uint32_t>(family - families.begin());
    return Result::Ok;
}

// The commands that are core in Vulkan 1.3, from their extensions on 1.2 devices.
void loadDeviceFunctions(VulkanDevice& vk, bool v13) {
    vk.commands.beginRendering = deviceFunction<PFN_vkCmdBeginRendering>(
        vk.device, "vkCmdBeginRendering", "vkCmdBeginRenderingKHR", v13);
    vk.commands.endRendering = deviceFunction<PFN_vkCmdEndRendering>(vk.device, "vkCmdEndRendering",
                                                                     "vkCmdEndRenderingKHR", v13);
    vk.commands.pipelineBarrier2 = deviceFunction<PFN_vkCmdPipelineBarrier2>(
        vk.device, "vkCmdPipelineBarrier2", "vkCmdPipelineBarrier2KHR", v13);
    vk.commands.writeTimestamp2 = deviceFunction<PFN_vkCmdWriteTimestamp2>(
        vk.device, "vkCmdWriteTimestamp2", "vkCmdWriteTimestamp2KHR", v13);
    vk.commands.pushDescriptorSet = reinterpret_cast<PFN_vkCmdPushDescriptorSetKHR>(
        vkGetDeviceProcAddr(vk.device, "vkCmdPushDescriptorSetKHR"));
}

// The push-descriptor limit (or the test's lower one) and the test's allocation limit.
void applyDeviceLimits(VulkanDevice& vk, const DeviceOptions& options) {
    VkPhysicalDevicePushDescriptorPropertiesKHR push{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PUSH_DESCRIPTOR_PROPERTIES_KHR};
    VkPhysicalDeviceProperties2 props{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    props.pNext = &push;
    vkGetPhysicalDeviceProperties2(vk.physical, &props);
    vk.features.maxPushDescriptors =
        options.maxPushDescriptors != 0
            ? std::min(options.maxPushDescriptors, push.maxPushDescriptors)
            : push.maxPushDescriptors;
    vk.largestDeviceAllocation = options.largestDeviceAllocation;
    vk.failingFrameWaits = options.failingFrameWaits;
    vk.failingCommandBufferBegins = options.failingCommandBufferBegins;
}

// Enables exactly what is used: the requirements, and the optional features the adapter has.
// The Vulkan 1.0 features the device is made with: the required ones, and the optional ones
// the adapter has (as `vk.features` records them).
VkPhysicalDeviceFeatures coreFeaturesToEnable(const VulkanDevice& vk,
                                              const VkPhysicalDeviceFeatures& f) {
    VkPhysicalDeviceFeatures enable{};
    enable.tessellationShader = VK_TRUE;
    enable.geometryShader = VK_TRUE;
    enable.fillModeNonSolid = VK_TRUE;
    enable.samplerAnisotropy = VK_TRUE;
    enable.independentBlend = VK_TRUE;
    enable.fragmentStoresAndAtomics = VK_TRUE;
    enable.shaderStorageImageWriteWithoutFormat = VK_TRUE;
    enable.depthClamp = f.depthClamp;
    enable.textureCompressionBC = f.textureCompressionBC;
    enable.dualSrcBlend = vk.features.dualSourceBlend;
    enable.pipelineStatisticsQuery = vk.features.pipelineStatistics;
    enable.depthBiasClamp = vk.features.depthBiasClamp;
    enable.imageCubeArray = f.imageCubeArray;
    return enable;
}

Result createLogicalDevice(VulkanDevice& vk, const DeviceSupport& support,
                           const DeviceOptions& options) {
    const VkPhysicalDeviceFeatures& f = support.features;
    const bool optional = !options.withoutOptionalFeatures;
    vk.features.depthClamp = f.depthClamp;
    vk.features.pipelineStatistics = optional && f.pipelineStatisticsQuery;
    vk.features.dualSourceBlend = optional && f.dualSrcBlend;
    vk.features.depthBiasClamp = optional && f.depthBiasClamp;
    vk.features.cubeArrays = f.imageCubeArray;

    VkPhysicalDeviceFeatures2 enable{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    enable.features = coreFeaturesToEnable(vk, f);
    VkPhysicalDeviceDynamicRenderingFeatures dynamicRendering{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES};
    dynamicRendering.dynamicRendering = VK_TRUE;
    VkPhysicalDeviceSynchronization2Features synchronization2{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SYNCHRONIZATION_2_FEATURES};
    synchronization2.synchronization2 = VK_TRUE;
    VkPhysicalDeviceRobustness2FeaturesEXT robustness{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT};
    robustness.nullDescriptor = VK_TRUE;
    enable.pNext = &dynamicRendering;
    dynamicRendering.pNext = &synchronization2;
    synchronization2.pNext = &robustness;

    std::vector<const char*> extensions = {VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME,
                                           VK_EXT_ROBUSTNESS_2_EXTENSION_NAME};
    VkPhysicalDeviceVertexAttributeDivisorFeaturesEXT divisor = support.divisor;
    divisor.pNext = nullptr;
    vk.features.instanceStepRates = optional && divisor.vertexAttributeInstanceRateDivisor;
    vk.features.zeroStepRate =
        vk.features.instanceStepRates && divisor.vertexAttributeInstanceRateZeroDivisor;
    vk.features.maxStepRate = vk.features.instanceStepRates ? support.maxDivisor : 1;
    if (vk.features.instanceStepRates) {
        divisor.vertexAttributeInstanceRateZeroDivisor = vk.features.zeroStepRate;
        robustness.pNext = &divisor;
        extensions.push_back(VK_EXT_VERTEX_ATTRIBUTE_DIVISOR_EXTENSION_NAME);
    }
    if (!support.v13()) {
        extensions.push_back(VK_KHR_DYNAMIC_RENDERING_EXTENSION_NAME);
        extensions.push_back(VK_KHR_SYNCHRONIZATION_2_EXTENSION_NAME);
    }
    if (support.has(VK_KHR_SWAPCHAIN_EXTENSION_NAME)) {
        extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
    }

    if (Result r = chooseQueueFamily(vk); failed(r)) {
        return r;
    }
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    queue.queueFamilyIndex = vk.queueFamily;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;
    VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    info.pNext = &enable;
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queue;
    info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    const Result r =
        vkCheck(vkCreateDevice(vk.physical, &info, nullptr, &vk.device), "vkCreateDevice");
    if (failed(r)) {
        return r;
    }
    vkGetDeviceQueue(vk.device, vk.queueFamily, 0, &vk.queue);
    loadDeviceFunctions(vk, support.v13());
    applyDeviceLimits(vk, options);
    return Result::Ok;
}

// 24-bit depth with stencil where the adapter renders to it, else 32-bit float depth.
void chooseDepthStencilFormat(VulkanDevice& vk) {
    VkFormatProperties d24{};
    vkGetPhysicalDeviceFormatProperties(vk.physical, VK_FORMAT_D24_UNORM_S8_UINT, &d24);
    vk.features.depth24Stencil8 =
        (d24.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT)
            ? VK_FORMAT_D24_UNORM_S8_UINT
            : VK_FORMAT_D32_SFLOAT_S8_UINT;
}

} // namespace

Result createDevice(Adapter* adapter, CreateDeviceFlag flags, const FeatureLevel* levels,
                    std::uint32_t levelCount, Ref<Device>* deviceOut, FeatureLevel* achieved,
                    Ref<DeviceContext>* contextOut, const DeviceOptions& options) {
    FeatureLevel level{};
    if (!chooseFeatureLevel(levels, levelCount, level)) {
        return Result::Unsupported;
    }
    auto vulkan = std::make_unique<VulkanDevice>();
    Result r = createInstanceAndMessenger(*vulkan, flags, options);
    if (succeeded(r)) {
        r = choosePhysicalDevice(*vulkan, adapter);
    }
    if (succeeded(r)) {
        const DeviceSupport support = querySupport(vulkan->physical);
        r = checkRequirements(support);
        if (succeeded(r)) {
            r = createLogicalDevice(*vulkan, support, options);
        }
    }
    if (failed(r)) {
        return r;
    }
    chooseDepthStencilFormat(*vulkan);
    auto core = std::make_shared<Core>(std::move(vulkan));
    r = core->initialise(options.uploadRingBytesPerFrame);
    if (failed(r)) {
        return r;
    }
    Ref<Device> device = makeRef(new Device(core));
    if (deviceOut) {
        *deviceOut = device;
    }
    if (contextOut) {
        device->getImmediateContext(contextOut);
    }
    if (achieved) {
        *achieved = level;
    }
    return Result::Ok;
}

} // namespace gpu
