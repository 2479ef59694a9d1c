/*
 * Checks conversion between wide strings and UTF-8 in both directions, malformed input included.
 * Encoding runs as a parameterized suite: conversionCases() builds the inputs, and gtest makes one
 * named test from each. Decoding loops over a local table instead, and a null pointer has its own
 * test.
 */
#include "platform/text/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Utf8Case {
    const char* name;
    std::wstring wide;
    std::string utf8;
};

class Utf8Conversion : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Conversion, EncodesEachCodePoint) {
    EXPECT_EQ(text::toUtf8(GetParam().wide.c_str()), GetParam().utf8);
}

TEST(Utf8Decoding, DecodesAndReplacesWhatIsMalformed) {
    struct Case {
        std::string utf8;
        std::u32string points;
    };
    // A cut-off sequence gives one U+FFFD per byte here, so E2 82 becomes two. C3 before "(" gives
    // one, and the "(" survives.
    for (const Case& c : {Case{"", U""}, Case{"abc", U"abc"}, Case{"\xc3\xa9", U"\u00e9"},
                          Case{"\xe2\x82\xac", U"\u20ac"}, Case{"\xf0\x9f\x98\x80", U"\U0001F600"},
                          Case{"\xe2\x82", U"\uFFFD\uFFFD"}, Case{"\xff!", U"\uFFFD!"},
                          Case{"\xc3(", U"\uFFFD("}}) {
        EXPECT_EQ(text::decodeUtf8(c.utf8), c.points) << c.utf8;
    }
}

// Wide strings are UTF-32 where wchar_t has 32 bits (Linux) and UTF-16 where it has 16
// (Windows): a character beyond the Basic Multilingual Plane is one unit or a surrogate pair.
std::vector<Utf8Case> conversionCases() {
    // The last literal is split because \xbd followed directly by "a" would be read as one longer
    // hex escape.
    std::vector<Utf8Case> cases = {
        {"Empty", L"", ""},
        {"Ascii", L"res/mana.png", "res/mana.png"},
        {"TwoBytes", L"\u00e9", "\xc3\xa9"},
        {"ThreeBytes", L"\u20ac", "\xe2\x82\xac"},
        {"FourBytes", L"\U0001F600", "\xf0\x9f\x98\x80"},
        {"LoneSurrogate", std::wstring(1, wchar_t(0xD800)), "\xef\xbf\xbd"},
        {"LoneLowSurrogateThenText", std::wstring{wchar_t(0xDC00), L'a'},
         "\xef\xbf\xbd"
         "a"},
    };
    // 0x110000 is one past the last code point, and a 16-bit wchar_t could not hold it.
    if constexpr (sizeof(wchar_t) == 4) {
        cases.push_back({"BeyondUnicode", std::wstring(1, wchar_t(0x110000)), "\xef\xbf\xbd"});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8Conversion, ::testing::ValuesIn(conversionCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8, NullIsEmpty) {
    EXPECT_EQ(text::toUtf8(nullptr), "");
}

} // namespace
