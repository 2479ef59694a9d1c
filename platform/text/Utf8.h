#pragma once
// Wide strings (the text type of the Win32-shaped interfaces: titles, captions, texture keys and
// file names) to UTF-8 (what SDL, stderr and the file system take).

#include <string>
#include <string_view>

namespace text {
// Unpaired surrogates and values beyond Unicode become U+FFFD; null gives "".
std::string toUtf8(const wchar_t* wide);
// The code points of UTF-8 text (SDL's text input, device names): each malformed or truncated
// sequence becomes one U+FFFD and decoding goes on after its first byte.
std::u32string decodeUtf8(std::string_view utf8);
} // namespace text
