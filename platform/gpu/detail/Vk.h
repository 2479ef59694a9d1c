#pragma once
// Vulkan helpers shared by the layer: result names and the one way failures are logged.

#include <string>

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

// A creation call's refusal of what it was given, logged as "<call> '<object>': <why>" (the
// object's debug name, when it has one): InvalidArg for what Direct3D refuses too, Unsupported
// for what Direct3D has and this layer does not.
Result invalid(const char* call, const char* why, const std::string& name);
Result unsupported(const char* call, const char* why, const std::string& name);

} // namespace gpu::detail
