#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace texgen {

// Writes an 8-bit PNG: `channels` 1 (grey), 3 (RGB) or 4 (RGBA), rows packed top to bottom.
// False, with a message, when the file cannot be written.
bool writePng(const std::string& path, std::uint32_t width, std::uint32_t height, int channels,
              const std::vector<std::uint8_t>& pixels, std::string& error);

} // namespace texgen
