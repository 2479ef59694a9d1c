#pragma once
// The one walk over a SPIR-V module's instructions, used by reflection, by the stripping of
// HLSL decorations and by tests: each instruction's word count is checked before it is read.

#include <cstdint>
#include <span>
#include <string>

namespace gpu::detail {

inline constexpr std::uint32_t kSpirvMagic = 0x07230203;
inline constexpr std::size_t kSpirvHeaderWords = 5;

struct SpirvInstruction {
    std::uint32_t opcode = 0;
    std::span<const std::uint32_t> words; // the whole instruction; words[0] is count and opcode

    // The nul-terminated literal string that starts at word `first` (empty past the end).
    std::string string(std::size_t first) const {
        std::string out;
        for (std::size_t w = first; w < words.size(); ++w) {
            for (int byte = 0; byte < 4; ++byte) {
                const char c = static_cast<char>((words[w] >> (8 * byte)) & 0xff);
                if (c == '\0') {
                    return out;
                }
                out.push_back(c);
            }
        }
        return out;
    }
};

// Calls visit(instruction) for every instruction after the header, in order. False, having
// visited what came before, when an instruction's word count is zero or runs past the end.
template <typename Visit>
bool walkSpirv(std::span<const std::uint32_t> module, Visit&& visit) {
    for (std::size_t at = kSpirvHeaderWords; at < module.size();) {
        const std::uint32_t count = module[at] >> 16;
        if (count == 0 || count > module.size() - at) {
            return false;
        }
        visit(SpirvInstruction{module[at] & 0xffff, module.subspan(at, count)});
        at += count;
    }
    return true;
}

} // namespace gpu::detail
