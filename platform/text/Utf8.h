#pragma once
// Wide strings (the text type of the Win32-shaped interfaces: titles, captions, texture keys and
// file names) to UTF-8 (what SDL, stderr and the file system take).

#include <string>

namespace text {
// Unpaired surrogates and values beyond Unicode become U+FFFD; null gives "".
std::string toUtf8(const wchar_t* wide);
} // namespace text
