// Systems without a file watch implementation yet: nothing is watched.

#include "platform/shaderc/FileWatch.h"

namespace shaderc {

std::unique_ptr<FileWatch> createFileWatch(std::string* /*why*/) {
    return nullptr;
}

} // namespace shaderc
