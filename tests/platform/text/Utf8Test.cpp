#include "platform/text/Utf8.h"

#include <gtest/gtest.h>

#include <string>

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
    for (const Case& c : {Case{"", U""}, Case{"abc", U"abc"}, Case{"\xc3\xa9", U"\u00e9"},
                          Case{"\xe2\x82\xac", U"\u20ac"}, Case{"\xf0\x9f\x98\x80", U"\U0001F600"},
                          Case{"\xe2\x82", U"\uFFFD\uFFFD"}, Case{"\xff!", U"\uFFFD!"},
                          Case{"\xc3(", U"\uFFFD("}}) {
        EXPECT_EQ(text::decodeUtf8(c.utf8), c.points) << c.utf8;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Conversion,
    ::testing::Values(Utf8Case{"Empty", L"", ""},
                      Utf8Case{"Ascii", L"res/mana.png", "res/mana.png"},
                      Utf8Case{"TwoBytes", L"\u00e9", "\xc3\xa9"},
                      Utf8Case{"ThreeBytes", L"\u20ac", "\xe2\x82\xac"},
                      Utf8Case{"FourBytes", std::wstring(1, wchar_t(0x1F600)), "\xf0\x9f\x98\x80"},
                      Utf8Case{"LoneSurrogate", std::wstring(1, wchar_t(0xD800)), "\xef\xbf\xbd"},
                      Utf8Case{"BeyondUnicode", std::wstring(1, wchar_t(0x110000)),
                               "\xef\xbf\xbd"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8, NullIsEmpty) {
    EXPECT_EQ(text::toUtf8(nullptr), "");
}

} // namespace
