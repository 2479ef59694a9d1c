// Builds without a compiler library for their system (a cross build takes its programs from the
// build machine's compiler): a compile reports that it cannot run. Nothing calls it there, as no
// file is watched either, but the watcher links against it all the same.
#include "platform/shaderc/Compiler.h"

namespace shaderc {

CompileResult compile(const CompileRequest& request) {
    CompileResult result;
    const std::string message = "this build has no HLSL compiler";
    result.errors.push_back({request.source.string(), 0, message});
    result.log = "ERROR: " + message + "\n";
    return result;
}

std::vector<std::filesystem::path> findIncludes(const CompileRequest& /*request*/,
                                                std::vector<Diagnostic>* /*errors*/) {
    return {};
}

} // namespace shaderc
