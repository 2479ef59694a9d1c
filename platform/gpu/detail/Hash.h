#pragma once
// The one hash of plain bytes, for keys that are compared as bytes: pipeline keys and
// descriptor-layout keys. A key is hashed at every draw that changes the pipeline, so it is
// taken eight bytes at a time: rotate, mix in the word, multiply; then a final mix carries
// every input bit to the low bits a hash table's buckets use.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace gpu::detail {

inline std::size_t hashBytes(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::uint64_t hash = 0;
    for (std::size_t i = 0; i < size; i += sizeof(std::uint64_t)) {
        std::uint64_t word = 0; // the last word is zero-padded
        std::memcpy(&word, bytes + i, size - i < sizeof(word) ? size - i : sizeof(word));
        hash = (std::rotl(hash, 5) ^ word) * 0x517cc1b727220a95ull;
    }
    // MurmurHash3's finaliser.
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    hash *= 0xc4ceb9fe1a85ec53ull;
    hash ^= hash >> 33;
    return static_cast<std::size_t>(hash);
}

} // namespace gpu::detail
