#pragma once
// Vulkan helpers shared by the layer: result names and the one way failures are logged.

#include <vulkan/vulkan.h>

#include "platform/gpu/Types.h"

namespace gpu::detail {

const char* vkResultName(VkResult result);

// Logs "isles gpu: <where> failed: <VkResult name>" when result is not VK_SUCCESS and maps it
// to the layer's Result.
Result vkCheck(VkResult result, const char* where);

// Logs an error the layer reports to its caller (a Direct3D behaviour it cannot reproduce, a
// refused description, an exhausted pool). Every message starts with "isles gpu: ".
void logError(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace gpu::detail
