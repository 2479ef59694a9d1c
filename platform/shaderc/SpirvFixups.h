#pragma once
// What the compile changes in glslang's SPIR-V so that unordered-access registers mean what they
// mean in Direct3D:
// - the hidden counter of an append, consume or counter buffer (glslang names it "<buffer>@count"
//   and leaves it without a register) goes to the counter binding of its buffer's u register
//   (platform/gpu/ShaderBindings.h);
// - a read-write texture or typed buffer that the program only writes takes its format from the
//   view it is bound through, as in Direct3D, rather than the one glslang guesses from the
//   element type: its image format becomes Unknown, with the capability that needs. One the
//   program reads keeps glslang's format (Direct3D reads only single 32-bit formats there).

#include <cstdint>
#include <string>
#include <vector>

namespace shaderc {

// False, with the reason, when a counter's buffer cannot be found.
bool applyUavFixups(std::vector<std::uint32_t>& words, std::string& error);

} // namespace shaderc
