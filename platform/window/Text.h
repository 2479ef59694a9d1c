#pragma once
// Wide strings (the window layer's text type) to UTF-8 (what SDL and stderr take).

#include <string>

namespace win::detail {
std::string toUtf8(const wchar_t* text);
} // namespace win::detail
