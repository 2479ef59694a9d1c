#pragma once
// The one hash of plain bytes (FNV-1a), for keys that are compared as bytes: pipeline keys and
// descriptor-layout keys.

#include <cstddef>
#include <cstdint>

namespace gpu::detail {

inline std::size_t hashBytes(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::uint64_t hash = 1469598103934665603ull;
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    }
    return static_cast<std::size_t>(hash);
}

} // namespace gpu::detail
