// Base-colour images: decoded with the project's own loaders, and left out with a warning
// (their materials then use plain white) when missing or undecodable, since a model without
// one of its textures is still worth showing.

#include "platform/image/JpegLoader.h"
#include "platform/image/PngLoader.h"
#include "platform/model/Internal.h"

#include <cstring>

namespace model::detail {
namespace {

constexpr std::uint8_t pngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The format is told from the leading bytes, never from a file name. Each length check comes
// before the bytes are read, so an empty or short span falls through to the failure.
image::LoadResult decode(std::span<const std::uint8_t> bytes, std::uint64_t maxTexels) {
    if (bytes.size() >= sizeof pngSignature &&
        std::memcmp(bytes.data(), pngSignature, sizeof pngSignature) == 0) {
        return image::loadPng(bytes, maxTexels);
    }
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
        return image::loadJpeg(bytes, maxTexels);
    }
    return image::LoadResult::failure("not a PNG or JPEG image");
}

void warn(const Source& source, ModelData& model, const std::string& name,
          const std::string& cause) {
    model.warnings.push_back(source.path() + ": texture " + name + ": " + cause +
                             "; drawn with the white stand-in");
}

} // namespace

// Returns the new texture's index in model.textures, or -1 once a warning has been added; in that
// case neither the texture list nor the source's texel count changes.
std::int32_t addTexture(Source& source, ModelData& model, const std::string& name,
                        std::span<const std::uint8_t> bytes) {
    image::LoadResult decoded = decode(bytes, source.texelsAllowed());
    if (!decoded) {
        warn(source, model, name, decoded.error());
        return -1;
    }
    // Widened to 64 bits before multiplying, as 65536 by 65536 would wrap to 0 in 32 bits. The
    // size is read here because the next line moves the image out of `decoded`.
    source.takeTexels(std::uint64_t{decoded.image().width} * decoded.image().height);
    model.textures.push_back(Texture{.name = name, .image = std::move(decoded).image()});
    return static_cast<std::int32_t>(model.textures.size() - 1);
}

// Keeps no record of earlier calls: a file asked for twice is decoded and stored twice, which is
// why readMaterials maps names to indices itself.
std::int32_t addTextureFile(Source& source, ModelData& model, const std::string& relative) {
    const std::string path = source.resolve(relative);
    const file::ReadResult read = source.read(path, maxBinaryFileBytes);
    if (!read.outcome.ok()) {
        warn(source, model, path, read.outcome.describe());
        return -1;
    }
    // An empty file reads successfully, and decode() would only say that it is not a PNG or JPEG.
    if (read.bytes.empty()) {
        warn(source, model, path, "is empty");
        return -1;
    }
    return addTexture(source, model, path, read.bytes);
}

// Trims the text so that it fits inside a caller's own message: "\n bad index. \nmore" gives "bad
// index", and blank text gives an empty string.
std::string firstLine(const std::string& text) {
    std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) {
        return {};
    }
    std::size_t end = text.find_first_of("\r\n", start);
    // Without a line break `end` is npos, which as a count takes the rest of the text.
    std::string line = text.substr(start, end == std::string::npos ? end : end - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '.')) {
        line.pop_back();
    }
    return line;
}

} // namespace model::detail
