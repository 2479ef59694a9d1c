#pragma once
// Setting and removing the process's environment variables; reading them is std::getenv.

#include <string>

namespace process {
// Sets `name` to `value`; with `replace` false, a variable that is already set keeps its value.
void setVariable(const std::string& name, const std::string& value, bool replace = true);
void unsetVariable(const std::string& name);
} // namespace process
