#pragma once
// Reads what the layer needs from a SPIR-V module: the stage, the (stage, class, slot)
// registers it uses, vertex inputs with their HLSL semantics, the values it reads from and
// writes for the stages around it (by location, with semantic and type), and a hull program's
// output control points. A malformed module, a module of another stage or a resource kind the
// layer does not bind (texture arrays, cubes, 3D and multisampled textures included) is an
// error with a message, never a crash.

#include <cstddef>
#include <string>

#include "platform/gpu/Objects.h"

namespace gpu::detail {

// On failure returns false and says why in `error`.
bool reflectSpirv(const void* code, std::size_t size, ShaderStage expected, ShaderReflection& out,
                  std::string& error);

} // namespace gpu::detail
