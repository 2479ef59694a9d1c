// The texture library on a real device: which loader each file name reaches (told apart by the
// format of the texture it makes), the two failure messages, the white default, first-wins and
// keys compared by text.
#include "framework/TextureLibrary.h"

#include "platform/image/PngLoader.h"
#include "support/GpuTest.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

const fs::path sourceDir = ISLES_SOURCE_DIR;
const fs::path fixtures = "texture_fixtures"; // relative to the test's working directory

void copyTo(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

void writeBytes(const fs::path& to, const std::string& bytes) {
    fs::create_directories(to.parent_path());
    std::ofstream(to, std::ios::binary) << bytes;
}

class TextureLibraryTest : public testsupport::GpuTest {
  protected:
    void SetUp() override {
        GpuTest::SetUp();
        fs::remove_all(fixtures);
        library = std::make_unique<TextureLibrary>(device.get(), context.get());
    }
    void TearDown() override {
        library.reset();
        GpuTest::TearDown();
    }
    // Loads and returns what the library wrote to stderr (dialog texts and debug lines).
    std::string load(const wchar_t* key, const wchar_t* fileName) {
        testing::internal::CaptureStderr();
        library->loadTextureFile(key, fileName);
        return testing::internal::GetCapturedStderr();
    }

    std::unique_ptr<TextureLibrary> library;
};

TEST_F(TextureLibraryTest, DefaultIsOneOpaqueWhitePixelAndTheFallbackForAnyKey) {
    gpu::ShaderResourceView* const fallback = library->findTexture(L"default");
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(library->findTexture(L"never loaded"), fallback);
    EXPECT_EQ(library->findTexture(L""), fallback);
    const gpu::Texture2DDesc& desc = fallback->texture()->getDesc();
    EXPECT_EQ(desc.width, 1u);
    EXPECT_EQ(desc.height, 1u);
    EXPECT_EQ(desc.format, gpu::Format::R8G8B8A8_UNORM);
    gpu::TextureReadback pixels;
    ASSERT_EQ(context->readTexture(fallback->texture(), 0, gpu::ReadAspect::Color, &pixels),
              gpu::Result::Ok);
    EXPECT_EQ(pixels.rgba8(0, 0), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
}

struct LoadCase {
    const char* what;
    const char* source;      // file under the source tree to copy, or null
    const char* contents;    // bytes to write instead, or null (with no source: no file at all)
    const wchar_t* fileName; // as passed to the library
    gpu::Format format;      // Unknown: nothing stored
    const char* message;     // dialog text, or null for none
};

void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.what;
}

class TextureLoadTest : public TextureLibraryTest, public testing::WithParamInterface<LoadCase> {};

TEST_P(TextureLoadTest, RoutesStoresOrReports) {
    const LoadCase& c = GetParam();
    if (c.fileName != nullptr) {
        // The name relative to the working directory, as the library opens it.
        const fs::path target = fs::path(std::wstring(c.fileName)).lexically_normal();
        if (c.source != nullptr) {
            copyTo(sourceDir / c.source, target);
        } else if (c.contents != nullptr) {
            writeBytes(target, c.contents);
        }
    }
    const std::string output = load(L"key", c.fileName);
    gpu::ShaderResourceView* const view = library->findTexture(L"key");
    ASSERT_NE(view, nullptr);
    if (c.format == gpu::Format::Unknown) {
        EXPECT_EQ(view, library->findTexture(L"default"));
    } else {
        EXPECT_NE(view, library->findTexture(L"default"));
        EXPECT_EQ(view->texture()->getDesc().format, c.format);
    }
    if (c.message == nullptr) {
        EXPECT_EQ(output, "");
    } else {
        // One box, captioned ERROR; a loader failure adds one debug line saying why.
        EXPECT_NE(output.find(std::string("[ERROR] ") + c.message + "\n"), std::string::npos)
            << output;
        EXPECT_EQ(output.find("[ERROR]"), output.rfind("[ERROR]")) << output;
    }
}

constexpr const char* kMissing = "Texture filename does not exist";
constexpr const char* kBroken = "Texture loading error";

INSTANTIATE_TEST_SUITE_P(
    Files, TextureLoadTest,
    testing::Values(LoadCase{"dds goes to the DDS loader", "res/brick1.dds", nullptr,
                             L"texture_fixtures/brick.dds", gpu::Format::BC1_UNORM, nullptr},
                    LoadCase{"png goes to the image loader", "res/mana.png", nullptr,
                             L"texture_fixtures/mana.png", gpu::Format::R8G8B8A8_UNORM, nullptr},
                    LoadCase{"DDS in capitals goes to the image loader", "res/brick1.dds", nullptr,
                             L"texture_fixtures/brick.DDS", gpu::Format::Unknown, kBroken},
                    LoadCase{"a PNG named dds goes to the DDS loader", "res/mana.png", nullptr,
                             L"texture_fixtures/mana.dds", gpu::Format::Unknown, kBroken},
                    LoadCase{"no dot goes to the image loader", "res/mana.png", nullptr,
                             L"texture_fixtures/mana", gpu::Format::R8G8B8A8_UNORM, nullptr},
                    LoadCase{"a dot directory's dot is the last", "res/mana.png", nullptr,
                             L"./texture_fixtures/mana", gpu::Format::R8G8B8A8_UNORM, nullptr},
                    LoadCase{"a dds directory does not make a DDS file", "res/mana.png", nullptr,
                             L"texture_fixtures/in.dds/mana", gpu::Format::R8G8B8A8_UNORM, nullptr},
                    LoadCase{"a missing file", nullptr, nullptr, L"texture_fixtures/absent.png",
                             gpu::Format::Unknown, kMissing},
                    LoadCase{"a null file name", nullptr, nullptr, nullptr, gpu::Format::Unknown,
                             kMissing},
                    LoadCase{"broken PNG content", nullptr, "\x89PNG\r\n\x1a\n broken",
                             L"texture_fixtures/broken.png", gpu::Format::Unknown, kBroken},
                    LoadCase{"broken DDS content", nullptr, "DDS |not a header",
                             L"texture_fixtures/broken.dds", gpu::Format::Unknown, kBroken},
                    LoadCase{"an empty file", nullptr, "", L"texture_fixtures/empty.png",
                             gpu::Format::Unknown, kBroken}));

TEST_F(TextureLibraryTest, DdsKeepsEveryMipLevelOfTheFile) {
    copyTo(sourceDir / "res/brick1.dds", fixtures / "brick.dds");
    EXPECT_EQ(load(L"brick", L"texture_fixtures/brick.dds"), "");
    const gpu::ShaderResourceView* view = library->findTexture(L"brick");
    const gpu::Texture2DDesc& desc = view->texture()->getDesc();
    // The file's own header: height, width and mip count at bytes 12, 16 and 28.
    std::ifstream file(sourceDir / "res/brick1.dds", std::ios::binary);
    std::uint32_t header[8] = {};
    file.read(reinterpret_cast<char*>(header), sizeof(header));
    EXPECT_EQ(desc.height, header[3]);
    EXPECT_EQ(desc.width, header[4]);
    EXPECT_EQ(desc.mipLevels, header[7]);
    EXPECT_GT(desc.mipLevels, 1u);
    EXPECT_EQ(view->mipCount(), desc.mipLevels);
}

TEST_F(TextureLibraryTest, FirstTextureUnderAKeyWinsAndKeysCompareByText) {
    copyTo(sourceDir / "res/mana.png", fixtures / "mana.png");
    copyTo(sourceDir / "res/brick1.dds", fixtures / "brick.dds");
    EXPECT_EQ(load(L"tex", L"texture_fixtures/mana.png"), "");
    gpu::ShaderResourceView* const first = library->findTexture(L"tex");
    EXPECT_EQ(load(L"tex", L"texture_fixtures/brick.dds"), "");
    EXPECT_EQ(library->findTexture(L"tex"), first);
    EXPECT_EQ(first->texture()->getDesc().format, gpu::Format::R8G8B8A8_UNORM);

    // The same text built at run time finds the stored view; another case does not.
    std::wstring key;
    for (const wchar_t c : {L't', L'e', L'x'}) {
        key += c;
    }
    EXPECT_EQ(library->findTexture(key.c_str()), first);
    EXPECT_EQ(library->findTexture(L"Tex"), library->findTexture(L"default"));

    // "default" is taken: a file loaded under it does not replace the white texture.
    gpu::ShaderResourceView* const white = library->findTexture(L"default");
    EXPECT_EQ(load(L"default", L"texture_fixtures/mana.png"), "");
    EXPECT_EQ(library->findTexture(L"default"), white);
}

TEST_F(TextureLibraryTest, PngTexelsArriveUnchangedWithTheirMipChain) {
    copyTo(sourceDir / "res/mana.png", fixtures / "mana.png");
    EXPECT_EQ(load(L"mana", L"texture_fixtures/mana.png"), "");
    gpu::ShaderResourceView* const view = library->findTexture(L"mana");
    // The decoder's own output for the same file, with the chain computed from it.
    image::Image decoded = image::loadPngFile((sourceDir / "res/mana.png").string()).image();
    ASSERT_TRUE(image::addMipChain(decoded));
    ASSERT_EQ(view->texture()->getDesc().mipLevels, decoded.levels.size());
    EXPECT_EQ(view->mipCount(), decoded.levels.size());
    for (const std::uint32_t mip : {0u, 1u, std::uint32_t(decoded.levels.size() - 1)}) {
        gpu::TextureReadback pixels;
        ASSERT_EQ(context->readTexture(view->texture(), mip, gpu::ReadAspect::Color, &pixels),
                  gpu::Result::Ok);
        ASSERT_EQ(pixels.width, decoded.levels[mip].width);
        ASSERT_EQ(pixels.height, decoded.levels[mip].height);
        EXPECT_EQ(pixels.bytes, decoded.levels[mip].data) << "level " << mip;
    }
}

} // namespace
