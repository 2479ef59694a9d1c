#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace image {

// An 8-bit PNG in memory: `channels` 1 (grey), 3 (RGB) or 4 (RGBA), rows packed top to bottom.
// False, with a message, for a bad description.
bool encodePng(std::uint32_t width, std::uint32_t height, int channels,
               const std::vector<std::uint8_t>& pixels, std::vector<std::uint8_t>& bytes,
               std::string& error);

// Writes an 8-bit PNG: `channels` 1 (grey), 3 (RGB) or 4 (RGBA), rows packed top to bottom.
// The file is replaced whole. False, with a message, when it cannot be written.
bool writePng(const std::string& path, std::uint32_t width, std::uint32_t height, int channels,
              const std::vector<std::uint8_t>& pixels, std::string& error);

} // namespace image
