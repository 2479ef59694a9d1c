// Which loader a texture file name goes to: the text after the last '.' must be exactly "dds".
#include "framework/TextureLibrary.h"

#include <gtest/gtest.h>

namespace {

TEST(TextureRouting, ExtensionAfterTheLastDotDecides) {
    struct Case {
        const wchar_t* fileName;
        bool dds;
    };
    for (const Case c : {
             Case{L"res/brick1.dds", true},
             Case{L"res/mana.png", false},
             Case{L"brick1.DDS", false}, // case-sensitive
             Case{L"brick1.Dds", false},
             Case{L"brick1", false},         // no dot: empty extension
             Case{L"./brick1", false},       // the dot directory's dot: extension "/brick1"
             Case{L"tex.dds/brick1", false}, // extension "dds/brick1"
             Case{L"archive.tar.dds", true},
             Case{L"brick1.dds.png", false},
             Case{L".dds", true},
             Case{L"brick1.", false},
             Case{L"dds", false},
             Case{L"brick1.ddsx", false},
         }) {
        EXPECT_EQ(TextureLibrary::isDdsFileName(c.fileName), c.dds)
            << testing::PrintToString(std::wstring(c.fileName));
    }
}

} // namespace
