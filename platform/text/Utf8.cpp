/*
 * Converts between text encodings in both directions: zero-terminated wide strings to UTF-8, and
 * UTF-8 to one char32_t per character. Neither direction reports an error; input that cannot be
 * converted becomes U+FFFD and the conversion carries on behind it.
 */
#include "platform/text/Utf8.h"

#include <cstdint>

namespace text {

// A null pointer gives an empty string, the same as empty text.
std::string toUtf8(const wchar_t* wide) {
    std::string out;
    if (wide == nullptr) {
        return out;
    }
    for (; *wide != 0; ++wide) {
        auto c = static_cast<std::uint32_t>(*wide);
        // A 16-bit wchar_t holds UTF-16 (Windows): a surrogate pair is one character.
        if constexpr (sizeof(wchar_t) == 2) {
            // Reading one unit ahead stays in bounds, since at the last character it is the
            // terminating zero, which is no low surrogate. D83D DE00 gives 0x10000 + (0x3D << 10)
            // + 0x200 = 0x1F600.
            const auto next = static_cast<std::uint32_t>(wide[1]);
            if (c >= 0xD800 && c <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
                ++wide;
            }
        }
        // Surrogates still here had no partner.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            c = 0xFFFD; // not a Unicode scalar value
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u32string decodeUtf8(std::string_view utf8) {
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start
        // one, such as a stray continuation byte.
        const std::size_t length = lead < 0x80         ? 1
                                   : lead >> 5 == 0x6  ? 2
                                   : lead >> 4 == 0xE  ? 3
                                   : lead >> 3 == 0x1E ? 4
                                                       : 0;
        // A sequence cut off by the end of the text also lands here, and each of its bytes yields
        // its own U+FFFD.
        if (length == 0 || i + length > utf8.size()) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        // The mask strips the length bits: E2 82 AC has length 3, so E2 & 0x0F leaves 2, and the
        // two continuation bytes make it 0x20AC.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        bool valid = true;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            valid = valid && (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        out += valid ? c : U'\uFFFD';
        // After a bad sequence only the lead byte is skipped, so a valid character right behind it
        // is still decoded.
        i += valid ? length : 1;
    }
    return out;
}

} // namespace text
