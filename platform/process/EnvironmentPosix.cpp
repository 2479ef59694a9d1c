/*
 * Sets and removes environment variables through POSIX setenv and unsetenv, with `replace` as
 * setenv's overwrite flag.
 */
#include "platform/process/Environment.h"

#include <cstdlib>

namespace process {

void setVariable(const std::string& name, const std::string& value, bool replace) {
    ::setenv(name.c_str(), value.c_str(), replace ? 1 : 0);
}

void unsetVariable(const std::string& name) {
    ::unsetenv(name.c_str());
}

} // namespace process
