#include "platform/process/Environment.h"

#include <cstdlib>

namespace process {

// The C runtime's copy, which std::getenv reads; it passes changes on to the system's.
void setVariable(const std::string& name, const std::string& value, bool replace) {
    if (!replace && std::getenv(name.c_str()) != nullptr) {
        return;
    }
    _putenv_s(name.c_str(), value.c_str());
}

// An empty value removes the variable.
void unsetVariable(const std::string& name) {
    _putenv_s(name.c_str(), "");
}

} // namespace process
