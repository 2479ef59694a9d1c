/*
 * Turns Vulkan result codes into the layer's Result and writes the messages that go with them to
 * stderr. vkCheck logs and maps a failed call; invalid and unsupported log a refusal and return
 * its code, so a caller can report and return in one statement. All three log through logError.
 */
#include "platform/gpu/detail/Vk.h"

#include <cstdarg>
#include <cstdio>

namespace gpu::detail {

const char* vkResultName(VkResult result) {
    switch (result) {
// The # operator takes the enumerator's name before any expansion, so a case and its text cannot
// drift apart. List a value once: an alias with the same number would be a duplicate case and not
// compile.
#define ISLES_CASE(x)                                                                              \
    case x:                                                                                        \
        return #x;
        ISLES_CASE(VK_SUCCESS)
        ISLES_CASE(VK_NOT_READY)
        ISLES_CASE(VK_TIMEOUT)
        ISLES_CASE(VK_EVENT_SET)
        ISLES_CASE(VK_EVENT_RESET)
        ISLES_CASE(VK_INCOMPLETE)
        ISLES_CASE(VK_ERROR_OUT_OF_HOST_MEMORY)
        ISLES_CASE(VK_ERROR_OUT_OF_DEVICE_MEMORY)
        ISLES_CASE(VK_ERROR_INITIALIZATION_FAILED)
        ISLES_CASE(VK_ERROR_DEVICE_LOST)
        ISLES_CASE(VK_ERROR_MEMORY_MAP_FAILED)
        ISLES_CASE(VK_ERROR_LAYER_NOT_PRESENT)
        ISLES_CASE(VK_ERROR_EXTENSION_NOT_PRESENT)
        ISLES_CASE(VK_ERROR_FEATURE_NOT_PRESENT)
        ISLES_CASE(VK_ERROR_INCOMPATIBLE_DRIVER)
        ISLES_CASE(VK_ERROR_TOO_MANY_OBJECTS)
        ISLES_CASE(VK_ERROR_FORMAT_NOT_SUPPORTED)
        ISLES_CASE(VK_ERROR_FRAGMENTED_POOL)
        ISLES_CASE(VK_ERROR_UNKNOWN)
        ISLES_CASE(VK_ERROR_OUT_OF_POOL_MEMORY)
        ISLES_CASE(VK_ERROR_INVALID_EXTERNAL_HANDLE)
        ISLES_CASE(VK_ERROR_FRAGMENTATION)
        ISLES_CASE(VK_ERROR_SURFACE_LOST_KHR)
        ISLES_CASE(VK_ERROR_NATIVE_WINDOW_IN_USE_KHR)
        ISLES_CASE(VK_SUBOPTIMAL_KHR)
        ISLES_CASE(VK_ERROR_OUT_OF_DATE_KHR)
        ISLES_CASE(VK_ERROR_VALIDATION_FAILED_EXT)
#undef ISLES_CASE
    default:
        return "VK_RESULT_UNKNOWN";
    }
}

Result vkCheck(VkResult result, const char* where) {
    // Anything but VK_SUCCESS is treated as a failure, positive codes such as VK_TIMEOUT and
    // VK_SUBOPTIMAL_KHR included; a caller for whom those are normal has to sort them out first.
    if (result == VK_SUCCESS) {
        return Result::Ok;
    }
    logError("%s failed: %s", where, vkResultName(result));
    switch (result) {
    case VK_ERROR_OUT_OF_HOST_MEMORY:
    case VK_ERROR_OUT_OF_DEVICE_MEMORY:
    case VK_ERROR_OUT_OF_POOL_MEMORY:
    case VK_ERROR_FRAGMENTED_POOL:
        return Result::OutOfMemory;
    case VK_ERROR_DEVICE_LOST:
        return Result::DeviceLost;
    case VK_ERROR_FORMAT_NOT_SUPPORTED:
    case VK_ERROR_FEATURE_NOT_PRESENT:
    case VK_ERROR_EXTENSION_NOT_PRESENT:
    case VK_ERROR_LAYER_NOT_PRESENT:
    case VK_ERROR_INCOMPATIBLE_DRIVER:
        return Result::Unsupported;
    default:
        return Result::Fail;
    }
}

void logError(const char* format, ...) {
    std::fputs("isles gpu: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

Result invalid(const char* call, const char* why, const std::string& name) {
    // An empty name drops the space and both quotes: "createBuffer: why" instead of "createBuffer
    // 'name': why".
    logError("%s%s%s%s: %s", call, name.empty() ? "" : " '", name.c_str(), name.empty() ? "" : "'",
             why);
    return Result::InvalidArg;
}

Result unsupported(const char* call, const char* why, const std::string& name) {
    // Here why names the feature, as the message continues the sentence after it.
    logError("%s%s%s%s: %s is not supported by this layer", call, name.empty() ? "" : " '",
             name.c_str(), name.empty() ? "" : "'", why);
    return Result::Unsupported;
}

} // namespace gpu::detail
