#pragma once
// compile() and findIncludes() run through runIsolated (Isolated.h): whatever a watched folder
// holds, a compile costs at most its limits, and the caller can walk away from it at once.

#include "platform/shaderc/Compiler.h"
#include "platform/shaderc/Isolated.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace shaderc {

// compile(request) in isolation; nullopt when abandoned. A run that ends any other way than
// with an answer is a failed compile saying so: "the compile took longer than 60 s and was
// stopped".
std::optional<CompileResult> compileIsolated(const CompileRequest& request,
                                             const IsolationLimits& limits, const Abandon& abandon);

// findIncludes of each request, all in one isolated run; nullopt when abandoned. A run that
// ends without an answer finds no include for any of them.
std::optional<std::vector<std::vector<std::filesystem::path>>>
findIncludesIsolated(const std::vector<CompileRequest>& requests, const IsolationLimits& limits,
                     const Abandon& abandon);

} // namespace shaderc
