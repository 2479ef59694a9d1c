/*
 * Finds Vulkan adapters and turns one of them into a device with its immediate context. Each
 * physical device is read once into a DeviceSupport, from which enumAdapters fills a description
 * and createDevice checks the needs, switches on features and picks extensions. One table of
 * requirements drives both the check and the enabling, so the check must succeed before the
 * logical device is made. A factory and its adapters share one instance, while each device gets
 * its own, so an adapter is found again by UUID. The finished VulkanDevice is moved into a Core
 * that the device and its context share.
 */
#include "platform/gpu/Device.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu/Context.h"
#include "platform/gpu/detail/AdapterMemory.h"
#include "platform/gpu/detail/Core.h"
#include "platform/gpu/detail/DeviceStates.h"
#include "platform/gpu/detail/Instance.h"

// Sections: the device object, what a physical device offers, factory and adapters, device
// creation (requirements, queue, device). The instance is made in detail/Instance.*.

namespace gpu {

using namespace detail;

// ---- The device object ----------------------------------------------------------------------

Device::Device(std::shared_ptr<detail::Core> core)
    : core_(std::move(core)), states_(std::make_unique<StateCache>()) {
    // The only context this device makes. It is given the device's own core, so both work on the
    // same Vulkan device and frames.
    context_ = makeRef(new DeviceContext(core_));
}

// Defined in this file, where the types that the members own are complete and can be destroyed.
Device::~Device() = default;

// Gives out the same context on each call. `out` is written without a test and must not be null;
// createDevice tests its own pointer before calling.
void Device::getImmediateContext(Ref<DeviceContext>* out) {
    *out = context_;
}
const std::string& Device::adapterName() const {
    return core_->adapterName();
}
SizeLimit Device::largestTargetSize() const {
    return core_->largestTargetSize();
}
std::uint64_t Device::validationMessageCount() const {
    return core_->validationMessages();
}
bool Device::validationEnabled() const {
    return core_->validation();
}
bool Device::synchronizationValidationEnabled() const {
    // The synchronization checks are part of the validation layer, so the setting counts only when
    // validation itself is on.
    return core_->validation() && core_->synchronizationValidation();
}
Format Device::depthStencilFormatInUse() const {
    // Translates the choice made by chooseDepthStencilFormat, which leaves one of two Vulkan
    // formats, so everything but the 24-bit one means 32-bit float depth.
    return core_->features().depth24Stencil8 == VK_FORMAT_D24_UNORM_S8_UINT
               ? Format::D24_UNORM_S8_UINT
               : Format::D32_FLOAT_S8X24_UINT;
}

// ---- What a physical device offers ----------------------------------------------------------

namespace {

// The feature structures a device is asked about and made with. Vulkan 1.3 made dynamic
// rendering and synchronization2 core; a 1.2 device (older drivers, or a capture layer that
// offers 1.2) has them as extensions, with the same structures.
struct FeatureChain {
    // Each structure starts with its type set and the rest zero. One that is left out of the chain
    // is never written by Vulkan, so its features read as off, and the checks need no separate
    // test for a missing structure.
    VkPhysicalDeviceFeatures2 base{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    VkPhysicalDeviceDynamicRenderingFeatures dynamicRendering{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES};
    VkPhysicalDeviceSynchronization2Features synchronization2{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SYNCHRONIZATION_2_FEATURES};
    VkPhysicalDeviceRobustness2FeaturesEXT robustness2{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT};
    VkPhysicalDeviceVertexAttributeDivisorFeaturesEXT divisor{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VERTEX_ATTRIBUTE_DIVISOR_FEATURES_EXT};

    // Chains the structures named (only ones the device knows may be chained) and returns the
    // head. Linked again before each use, so copies never follow stale pointers.
    VkPhysicalDeviceFeatures2* link(bool withRendering, bool withSynchronization2,
                                    bool withRobustness2, bool withDivisor) {
        // `next` is the address of the pNext field to be filled next. Each known structure is
        // stored there and then offers its own pNext. With only rendering and the divisor known,
        // the chain is base, dynamicRendering, divisor, null. The closing null also cuts off any
        // link left from an earlier call.
        void** next = &base.pNext;
        auto chain = [&next](auto& structure, bool known) {
            if (known) {
                *next = &structure;
                next = &structure.pNext;
            }
        };
        chain(dynamicRendering, withRendering);
        chain(synchronization2, withSynchronization2);
        chain(robustness2, withRobustness2);
        chain(divisor, withDivisor);
        *next = nullptr;
        return &base;
    }
};

// What a physical device offers, read in this one place: its extensions, its properties
// (with its UUID and the push-descriptor and divisor limits where it has those extensions),
// its memory and its features.
struct DeviceSupport {
    // Filled before everything else, because `has` searches this list to decide which structures
    // the later queries may chain.
    std::vector<VkExtensionProperties> extensions;
    VkPhysicalDeviceProperties properties{};
    std::uint8_t uuid[VK_UUID_SIZE]{};
    VkPhysicalDeviceMemoryProperties memory{};
    // These defaults hold when the extension is missing: no push descriptors, and a divisor of 1,
    // which is plain advance by one instance.
    std::uint32_t maxPushDescriptors = 0;
    std::uint32_t maxDivisor = 1;
    FeatureChain features;

    bool has(const char* extension) const { return listed(extensions, extension); }
    const VkPhysicalDeviceLimits& limits() const { return properties.limits; }
    // This is the physical device's own version, which can be lower than the instance's.
    bool v13() const { return properties.apiVersion >= VK_API_VERSION_1_3; }
    // Core in 1.3, else the extension.
    bool hasPromoted(const char* extension) const { return v13() || has(extension); }
};

// Needs `s.extensions` filled in. Chains the optional structures that the device knows, makes one
// query, and copies the results out of the locals.
void queryProperties(VkPhysicalDevice physical, DeviceSupport& s) {
    VkPhysicalDeviceIDProperties ids{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES};
    VkPhysicalDevicePushDescriptorPropertiesKHR push{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PUSH_DESCRIPTOR_PROPERTIES_KHR};
    VkPhysicalDeviceVertexAttributeDivisorPropertiesEXT divisor{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VERTEX_ATTRIBUTE_DIVISOR_PROPERTIES_EXT};
    VkPhysicalDeviceProperties2 props{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    props.pNext = &ids;
    // The device IDs are core since Vulkan 1.1 and are always chained; the optional structures are
    // linked on behind them.
    void** next = &ids.pNext;
    if (s.has(VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME)) {
        *next = &push;
        next = &push.pNext;
    }
    // The divisor is the last link, so `next` is not moved on. A structure added after it would
    // have to advance `next` first, or it would replace this one.
    if (s.has(VK_EXT_VERTEX_ATTRIBUTE_DIVISOR_EXTENSION_NAME)) {
        *next = &divisor;
    }
    vkGetPhysicalDeviceProperties2(physical, &props);
    s.properties = props.properties;
    std::memcpy(s.uuid, ids.deviceUUID, sizeof(s.uuid));
    // Still 0 from the initialisation when the structure was not chained.
    s.maxPushDescriptors = push.maxPushDescriptors;
    // Read only with the extension, so that the default of 1 is not overwritten with the local's
    // 0.
    if (s.has(VK_EXT_VERTEX_ATTRIBUTE_DIVISOR_EXTENSION_NAME)) {
        s.maxDivisor = divisor.maxVertexAttribDivisor;
    }
    vkGetPhysicalDeviceMemoryProperties(physical, &s.memory);
}

DeviceSupport querySupport(VkPhysicalDevice physical) {
    DeviceSupport s;
    std::uint32_t count = 0;
    // The first call gets the count, the second fills the list, which must be sized in between.
    vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, nullptr);
    s.extensions.resize(count);
    vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, s.extensions.data());
    queryProperties(physical, s);
    // The two promoted structures are chained on a 1.3 device even if it no longer lists their
    // extensions.
    vkGetPhysicalDeviceFeatures2(
        physical, s.features.link(s.hasPromoted(VK_KHR_DYNAMIC_RENDERING_EXTENSION_NAME),
                                  s.hasPromoted(VK_KHR_SYNCHRONIZATION_2_EXTENSION_NAME),
                                  s.has(VK_EXT_ROBUSTNESS_2_EXTENSION_NAME),
                                  s.has(VK_EXT_VERTEX_ATTRIBUTE_DIVISOR_EXTENSION_NAME)));
    // The pNext pointers were linked for this object and must not be followed in a copy. Later
    // code reads the members directly, and createLogicalDevice links a chain of its own.
    return s;
}

} // namespace

// ---- Factory and adapters -------------------------------------------------------------------

Result createFactory(Ref<Factory>* out) {
    // The instance is shared, so it lives as long as the factory or one of its adapters holds it.
    // On failure `out` is not written.
    auto instance = std::make_shared<VulkanInstance>();
    // Both switches, debug and synchronization validation, are off: this instance only lists
    // adapters, and createDevice makes another with the caller's settings.
    const Result r = createInstance(false, false, *instance);
    if (failed(r)) {
        return r;
    }
    *out = makeRef(new Factory(std::move(instance)));
    return Result::Ok;
}

Factory::Factory(std::shared_ptr<detail::VulkanInstance> instance)
    : instance_(std::move(instance)) {}
Factory::~Factory() = default;

Result Factory::enumAdapters(std::uint32_t index, Ref<Adapter>* out) {
    // Listed again on each call, so an index is only meaningful while the set of devices stays the
    // same.
    const auto devices = physicalDevices(instance_->handle);
    // Callers can count up from 0 until NotFound; with two devices, index 2 ends the loop and
    // clears `out`.
    if (index >= devices.size()) {
        *out = nullptr;
        return Result::NotFound;
    }
    const DeviceSupport support = querySupport(devices[index]);
    const VkPhysicalDeviceProperties& props = support.properties;
    AdapterDesc desc;
    desc.description = props.deviceName;
    desc.vendorId = props.vendorID;
    desc.deviceId = props.deviceID;
    const AdapterMemory sizes = adapterMemory(props.deviceType, support.memory);
    desc.dedicatedVideoMemory = sizes.dedicated;
    desc.sharedSystemMemory = sizes.shared;
    const bool software = props.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
    // A CPU device is marked as software unless the environment variable is "1". With the variable
    // set, it looks like any other adapter to a program that skips software ones.
    if (software && !envIs("ISLES_ALLOW_SOFTWARE_ADAPTER", "1")) {
        desc.flags = AdapterFlag::Software;
    }
    *out = makeRef(new Adapter(instance_, std::move(desc), support.uuid));
    return Result::Ok;
}

Adapter::Adapter(std::shared_ptr<detail::VulkanInstance> instance, AdapterDesc desc,
                 const std::uint8_t (&uuid)[16])
    : instance_(std::move(instance)), desc_(std::move(desc)) {
    // The UUID is kept rather than the VkPhysicalDevice because such a handle belongs to its
    // instance, and createDevice looks the adapter up in a new one.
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
// physical device, what it offers checked against a table of requirements, the logical
// device, and the depth-stencil format.

namespace {

// A feature the layer needs, named by its member once: read in what the adapter offers,
// switched on in what the device is made with.
struct FeatureSwitch {
    // Plain function pointers, so a table of them can be constexpr. Both stay null in a
    // requirement that is not a feature, and featuresToEnable relies on that to skip such rows.
    VkBool32 (*offered)(const FeatureChain& chain) = nullptr;
    void (*enable)(FeatureChain& chain) = nullptr;
};

// A Vulkan 1.0 feature.
template <VkBool32 VkPhysicalDeviceFeatures::*Member>
constexpr FeatureSwitch coreFeature() {
    // Reading and enabling go through the same member pointer, so a feature cannot be checked
    // under one name and switched on under another. The lambdas capture nothing, which lets them
    // convert to function pointers.
    return {[](const FeatureChain& c) { return c.base.features.*Member; },
            [](FeatureChain& c) { c.base.features.*Member = VK_TRUE; }};
}

// A feature of an extension's (or a later version's) structure in the chain.
template <auto Structure, auto Member>
constexpr FeatureSwitch chainedFeature() {
    // `Structure` picks the structure inside FeatureChain and `Member` the flag inside that
    // structure. If the structure was not chained in the query, the flag is still zero and counts
    // as not offered.
    return {[](const FeatureChain& c) { return (c.*Structure).*Member; },
            [](FeatureChain& c) { (c.*Structure).*Member = VK_TRUE; }};
}

// What the layer needs, each named when missing: a feature (checked and enabled through the
// same member), or a version, an extension or a limit.
struct Requirement {
    const char* name;
    bool (*met)(const DeviceSupport& s) = nullptr;
    FeatureSwitch feature{};

    bool metBy(const DeviceSupport& s) const {
        // `met` decides when it is set, otherwise the feature does. Each row must therefore have
        // one of the two, as a row with neither would call a null pointer.
        return met ? met(s) : feature.offered(s.features) != VK_FALSE;
    }
};

constexpr Requirement needs(const char* name, FeatureSwitch feature) {
    // The null `met` is what marks the row as a feature.
    return {name, nullptr, feature};
}

// Read twice: checkRequirements tests every row, and featuresToEnable switches on those that are
// features. A new feature row in a structure already chained needs no other change, but a new
// extension must also be listed in extensionsToEnable. robustness2 has no extension row of its
// own: without the extension its structure is not chained, nullDescriptor stays off, and the
// feature row fails.
constexpr Requirement kRequirements[] = {
    {"Vulkan 1.2",
     [](const DeviceSupport& s) { return s.properties.apiVersion >= VK_API_VERSION_1_2; }},
    {"VK_KHR_dynamic_rendering (core in Vulkan 1.3)",
     [](const DeviceSupport& s) { return s.hasPromoted(VK_KHR_DYNAMIC_RENDERING_EXTENSION_NAME); }},
    needs("dynamicRendering",
          chainedFeature<&FeatureChain::dynamicRendering,
                         &VkPhysicalDeviceDynamicRenderingFeatures::dynamicRendering>()),
    {"VK_KHR_synchronization2 (core in Vulkan 1.3)",
     [](const DeviceSupport& s) { return s.hasPromoted(VK_KHR_SYNCHRONIZATION_2_EXTENSION_NAME); }},
    needs("synchronization2",
          chainedFeature<&FeatureChain::synchronization2,
                         &VkPhysicalDeviceSynchronization2Features::synchronization2>()),
    {"VK_KHR_push_descriptor",
     [](const DeviceSupport& s) { return s.has(VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME); }},
    needs("VK_EXT_robustness2 nullDescriptor (unbound texture slots read zeros)",
          chainedFeature<&FeatureChain::robustness2,
                         &VkPhysicalDeviceRobustness2FeaturesEXT::nullDescriptor>()),
    needs("tessellationShader (hull and domain programs)",
          coreFeature<&VkPhysicalDeviceFeatures::tessellationShader>()),
    needs("geometryShader", coreFeature<&VkPhysicalDeviceFeatures::geometryShader>()),
    needs("fillModeNonSolid (wireframe fill)",
          coreFeature<&VkPhysicalDeviceFeatures::fillModeNonSolid>()),
    needs("samplerAnisotropy (anisotropic filtering)",
          coreFeature<&VkPhysicalDeviceFeatures::samplerAnisotropy>()),
    needs("independentBlend", coreFeature<&VkPhysicalDeviceFeatures::independentBlend>()),
    needs("fragmentStoresAndAtomics (unordered access in pixel programs)",
          coreFeature<&VkPhysicalDeviceFeatures::fragmentStoresAndAtomics>()),
    needs("shaderStorageImageWriteWithoutFormat (read-write textures and typed buffers take "
          "their view's format)",
          coreFeature<&VkPhysicalDeviceFeatures::shaderStorageImageWriteWithoutFormat>()),
    // Limits Direct3D 11 guarantees and the framework relies on.
    {"8 colour attachments (maxColorAttachments)",
     [](const DeviceSupport& s) { return s.limits().maxColorAttachments >= kRenderTargetSlots; }},
    {"64 KiB constant buffers (maxUniformBufferRange)",
     [](const DeviceSupport& s) { return s.limits().maxUniformBufferRange >= 65536; }},
    {"32-control-point patches (maxTessellationPatchSize)",
     [](const DeviceSupport& s) { return s.limits().maxTessellationPatchSize >= 32; }},
    {"tessellation factor 64 (maxTessellationGenerationLevel)",
     [](const DeviceSupport& s) { return s.limits().maxTessellationGenerationLevel >= 64; }},
    {"16 samplers, 16 textures and 14 constant buffers per stage",
     [](const DeviceSupport& s) {
         // Each kind of descriptor has its own limit in Vulkan, so all three must hold for the row
         // to pass.
         return s.limits().maxPerStageDescriptorSamplers >= kSamplerSlots &&
                s.limits().maxPerStageDescriptorSampledImages >= kShaderResourceSlots &&
                s.limits().maxPerStageDescriptorUniformBuffers >= kConstantBufferSlots;
     }},
    {"8 unordered-access views per stage, each a storage buffer with its counter, and 16 "
     "structured shader-resource views",
     [](const DeviceSupport& s) {
         // Storage buffers are shared by the structured views and the unordered-access views,
         // which take two each, one for the data and one for the counter. With the counts in the
         // row's name that makes 16 + 2 * 8 = 32. The storage image limit is checked apart, as
         // those views may be textures too.
         return s.limits().maxPerStageDescriptorStorageImages >= kUnorderedAccessSlots &&
                s.limits().maxPerStageDescriptorStorageBuffers >=
                    kShaderResourceSlots + 2 * kUnorderedAccessSlots;
     }},
    {"1024 compute threads in a group (maxComputeWorkGroupInvocations)",
     [](const DeviceSupport& s) { return s.limits().maxComputeWorkGroupInvocations >= 1024; }},
    {"16 vertex buffer slots (maxVertexInputBindings)",
     [](const DeviceSupport& s) {
         return s.limits().maxVertexInputBindings >= kVertexBufferSlots;
     }},
};

// Goes through the whole table even after a miss, so one run logs everything the adapter lacks
// before Unsupported is returned.
Result checkRequirements(const DeviceSupport& support) {
    bool all = true;
    for (const Requirement& r : kRequirements) {
        if (!r.metBy(support)) {
            logError("device creation: the adapter lacks %s, which this layer needs", r.name);
            all = false;
        }
    }
    return all ? Result::Ok : Result::Unsupported;
}

// The list is in order of preference: the first entry that is 11_0 or 11_1 wins, so {11_0, 11_1}
// gives 11_0. A null or empty list gives 11_1. `out` is set to 11_1 before the search and keeps
// that on failure, so the result has to be checked first.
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

// The adapter's physical device (matched by UUID), or the first; what it offers in `support`.
Result choosePhysicalDevice(VulkanDevice& vk, const Adapter* adapter, DeviceSupport& support) {
    for (VkPhysicalDevice pd : physicalDevices(vk.instance.handle)) {
        // Overwritten for each candidate, so it describes the chosen device only when Ok is
        // returned.
        support = querySupport(pd);
        // The UUID names the same device in every instance, unlike a handle. A null adapter takes
        // the first device in the driver's order, whatever its type.
        if (adapter == nullptr || std::memcmp(support.uuid, adapter->deviceUuid(), 16) == 0) {
            vk.physical = pd;
            vk.properties = support.properties;
            vk.memory = support.memory;
            vk.adapterName = vk.properties.deviceName;
            return Result::Ok;
        }
    }
    // With no adapter given, this is reached only if the instance has no devices.
    logError("device creation: the adapter is no longer present");
    return Result::NotFound;
}

template <typename F>
F deviceFunction(VkDevice device, const char* core13, const char* extension, bool v13) {
    // A 1.2 device offers these commands only under their KHR names, a 1.3 device under the core
    // ones. Both names have the same signature, so one function type serves either.
    return reinterpret_cast<F>(vkGetDeviceProcAddr(device, v13 ? core13 : extension));
}

template <typename F>
F instanceFunction(VkInstance instance, const char* name) {
    return reinterpret_cast<F>(vkGetInstanceProcAddr(instance, name));
}

// The first queue family that does both graphics and compute.
Result chooseQueueFamily(VulkanDevice& vk) {
    std::uint32_t familyCount = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(vk.physical, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> families(familyCount);
    vkGetPhysicalDeviceQueueFamilyProperties(vk.physical, &familyCount, families.data());
    const VkQueueFlags need = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
    // Both bits must be in one family, since a single queue takes draws and dispatches alike. A
    // family with either bit can also do transfers, so those need no test. An adapter with
    // graphics and compute only in separate families is turned down.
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

// The commands that are core in Vulkan 1.3, from their extensions on 1.2 devices; the debug
// utils' (names and labels) where the instance has them.
void loadDeviceFunctions(VulkanDevice& vk, bool v13) {
    // Needs the finished logical device, as the pointers are fetched from it. A call to one of the
    // promoted commands has to go through this table to work on both versions.
    vk.commands.beginRendering = deviceFunction<PFN_vkCmdBeginRendering>(
        vk.device, "vkCmdBeginRendering", "vkCmdBeginRenderingKHR", v13);
    vk.commands.endRendering = deviceFunction<PFN_vkCmdEndRendering>(vk.device, "vkCmdEndRendering",
                                                                     "vkCmdEndRenderingKHR", v13);
    vk.commands.pipelineBarrier2 = deviceFunction<PFN_vkCmdPipelineBarrier2>(
        vk.device, "vkCmdPipelineBarrier2", "vkCmdPipelineBarrier2KHR", v13);
    vk.commands.writeTimestamp2 = deviceFunction<PFN_vkCmdWriteTimestamp2>(
        vk.device, "vkCmdWriteTimestamp2", "vkCmdWriteTimestamp2KHR", v13);
    // Push descriptors stay under the KHR name on either version, because extensionsToEnable
    // always asks for the extension.
    vk.commands.pushDescriptorSet = reinterpret_cast<PFN_vkCmdPushDescriptorSetKHR>(
        vkGetDeviceProcAddr(vk.device, "vkCmdPushDescriptorSetKHR"));
    // Debug utils is an instance extension, so its functions come from the instance. They are
    // fetched only when it is there, and code that names objects or sets labels must allow for
    // that.
    if (vk.instance.debugUtils) {
        const VkInstance instance = vk.instance.handle;
        vk.commands.setObjectName = instanceFunction<PFN_vkSetDebugUtilsObjectNameEXT>(
            instance, "vkSetDebugUtilsObjectNameEXT");
        vk.commands.beginLabel = instanceFunction<PFN_vkCmdBeginDebugUtilsLabelEXT>(
            instance, "vkCmdBeginDebugUtilsLabelEXT");
        vk.commands.endLabel = instanceFunction<PFN_vkCmdEndDebugUtilsLabelEXT>(
            instance, "vkCmdEndDebugUtilsLabelEXT");
    }
}

// What the device is made with: every required feature (from the table), and the optional
// ones the adapter has, as `vk.features` records them.
void featuresToEnable(VulkanDevice& vk, const DeviceSupport& support, bool optional,
                      FeatureChain& enable) {
    const VkPhysicalDeviceFeatures& f = support.features.base.features;
    // Depth clamp and cube arrays follow the adapter even when the caller asked to go without
    // optional features; the entries combined with `optional` are turned off then.
    vk.features.depthClamp = f.depthClamp;
    vk.features.pipelineStatistics = optional && f.pipelineStatisticsQuery;
    vk.features.dualSourceBlend = optional && f.dualSrcBlend;
    vk.features.depthBiasClamp = optional && f.depthBiasClamp;
    vk.features.cubeArrays = f.imageCubeArray;
    const VkPhysicalDeviceVertexAttributeDivisorFeaturesEXT& divisor = support.features.divisor;
    // The zero rate depends on the general one, and the largest rate falls back to 1 without it.
    // If the adapter allows 65535 but optional features are off, maxStepRate is 1.
    vk.features.instanceStepRates = optional && divisor.vertexAttributeInstanceRateDivisor;
    vk.features.zeroStepRate =
        vk.features.instanceStepRates && divisor.vertexAttributeInstanceRateZeroDivisor;
    vk.features.maxStepRate = vk.features.instanceStepRates ? support.maxDivisor : 1;

    // Switches on every required feature without asking whether it is offered. That is valid only
    // after checkRequirements has passed, as vkCreateDevice fails on a feature the device lacks.
    for (const Requirement& r : kRequirements) {
        if (r.feature.enable != nullptr) {
            r.feature.enable(enable);
        }
    }
    VkPhysicalDeviceFeatures& e = enable.base.features;
    // Set from the same values as recorded above, so what vk.features promises is really enabled.
    // Block compression is switched on where offered but not recorded here.
    e.depthClamp = f.depthClamp;
    e.textureCompressionBC = f.textureCompressionBC;
    e.dualSrcBlend = vk.features.dualSourceBlend;
    e.pipelineStatisticsQuery = vk.features.pipelineStatistics;
    e.depthBiasClamp = vk.features.depthBiasClamp;
    e.imageCubeArray = f.imageCubeArray;
    // When step rates are off both flags are false, and createLogicalDevice leaves the structure
    // out of the chain.
    enable.divisor.vertexAttributeInstanceRateDivisor = vk.features.instanceStepRates;
    enable.divisor.vertexAttributeInstanceRateZeroDivisor = vk.features.zeroStepRate;
}

// The device extensions: the required ones, those 1.3 made core on a 1.2 device, the divisor's
// when used, and swap chains where the adapter has them.
std::vector<const char*> extensionsToEnable(const VulkanDevice& vk, const DeviceSupport& support) {
    std::vector<const char*> extensions = {VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME,
                                           VK_EXT_ROBUSTNESS_2_EXTENSION_NAME};
    // The same condition decides whether the divisor's structure is chained. The two must agree,
    // since Vulkan allows the structure only with its extension enabled.
    if (vk.features.instanceStepRates) {
        extensions.push_back(VK_EXT_VERTEX_ATTRIBUTE_DIVISOR_EXTENSION_NAME);
    }
    // A 1.3 device has both in its core and may not list them, and asking for an unlisted
    // extension makes device creation fail.
    if (!support.v13()) {
        extensions.push_back(VK_KHR_DYNAMIC_RENDERING_EXTENSION_NAME);
        extensions.push_back(VK_KHR_SYNCHRONIZATION_2_EXTENSION_NAME);
    }
    // Optional, so an adapter that cannot present can still be used to draw off screen.
    if (support.has(VK_KHR_SWAPCHAIN_EXTENSION_NAME)) {
        extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
    }
    return extensions;
}

Result createLogicalDevice(VulkanDevice& vk, const DeviceSupport& support,
                           const DeviceOptions& options) {
    // Holds the structures that `info` will point to, so it must live until vkCreateDevice has
    // returned, as must the queue, the priority and the extension list.
    FeatureChain enable;
    // Must run before extensionsToEnable and link, which both read the instanceStepRates it
    // records.
    featuresToEnable(vk, support, !options.withoutOptionalFeatures, enable);
    const std::vector<const char*> extensions = extensionsToEnable(vk, support);
    if (Result r = chooseQueueFamily(vk); failed(r)) {
        return r;
    }
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    queue.queueFamilyIndex = vk.queueFamily;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;
    VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    // The core features travel in the chain's head, so pEnabledFeatures stays null; Vulkan forbids
    // giving both. The first three structures are certain after the requirements check, the
    // divisor's is chained only if used.
    info.pNext = enable.link(true, true, true, vk.features.instanceStepRates);
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queue;
    info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    const Result r =
        vkCheck(vkCreateDevice(vk.physical, &info, nullptr, &vk.device), "vkCreateDevice");
    if (failed(r)) {
        return r;
    }
    // Both the queue and the device-level functions can only be fetched from a device that exists,
    // so they come after the check.
    vkGetDeviceQueue(vk.device, vk.queueFamily, 0, &vk.queue);
    loadDeviceFunctions(vk, support.v13());
    // The push-descriptor limit (or the test's lower one) and the test's allocation limit.
    vk.features.maxPushDescriptors =
        options.maxPushDescriptors != 0
            ? std::min(options.maxPushDescriptors, support.maxPushDescriptors)
            : support.maxPushDescriptors;
    // This and the two settings below are only handed on; nothing in this file acts on them.
    vk.largestDeviceAllocation = options.largestDeviceAllocation;
    vk.failingFrameWaits = options.failingFrameWaits;
    vk.failingCommandBufferBegins = options.failingCommandBufferBegins;
    return Result::Ok;
}

// 24-bit depth with stencil where the adapter renders to it, else 32-bit float depth.
void chooseDepthStencilFormat(VulkanDevice& vk) {
    VkFormatProperties d24{};
    vkGetPhysicalDeviceFormatProperties(vk.physical, VK_FORMAT_D24_UNORM_S8_UINT, &d24);
    // Tested for optimal tiling, which is how attachments are laid out. The fallback needs no test
    // of its own: Vulkan requires every device to support at least one of these two formats as a
    // depth-stencil attachment.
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
    // Done first because it needs no Vulkan at all, so a hopeless request costs nothing.
    if (!chooseFeatureLevel(levels, levelCount, level)) {
        return Result::Unsupported;
    }
    auto vulkan = std::make_unique<VulkanDevice>();
    Result r = createInstance(has(flags, CreateDeviceFlag::Debug),
                              options.synchronizationValidation, vulkan->instance);
    DeviceSupport support;
    // Each step runs only if the one before succeeded, since it uses what that one filled in: the
    // instance gives the physical device, whose support is checked and then used to make the
    // logical device. The first failure is what the caller gets, and the unfinished VulkanDevice
    // is dropped on return.
    if (succeeded(r)) {
        r = choosePhysicalDevice(*vulkan, adapter, support);
    }
    if (succeeded(r)) {
        r = checkRequirements(support);
    }
    if (succeeded(r)) {
        r = createLogicalDevice(*vulkan, support, options);
    }
    if (failed(r)) {
        return r;
    }
    // Must come before the move below, which leaves `vulkan` empty.
    chooseDepthStencilFormat(*vulkan);
    // From here the core owns the Vulkan objects. If initialise fails, the core is released on
    // return and no Device has been made.
    auto core = std::make_shared<Core>(std::move(vulkan));
    r = core->initialise(options.uploadRingBytesPerFrame);
    if (failed(r)) {
        return r;
    }
    Ref<Device> device = makeRef(new Device(core));
    // All three outputs are optional and are written only once everything has succeeded, so a
    // failed call leaves the caller's variables untouched.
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
