#include "platform/image/TextureLoaders.h"

#include "platform/image/DdsLoader.h"
#include "platform/image/PngLoader.h"
#include "platform/text/Utf8.h"

#include <vector>

namespace image {

gpu::Format gpuFormat(Format format) {
    switch (format) {
    case Format::RGBA8_UNORM:
        return gpu::Format::R8G8B8A8_UNORM;
    case Format::RGBA8_UNORM_SRGB:
        return gpu::Format::R8G8B8A8_UNORM_SRGB;
    case Format::BGRA8_UNORM:
        return gpu::Format::B8G8R8A8_UNORM;
    case Format::BGRA8_UNORM_SRGB:
        return gpu::Format::B8G8R8A8_UNORM_SRGB;
    case Format::BC1_UNORM:
        return gpu::Format::BC1_UNORM;
    case Format::BC1_UNORM_SRGB:
        return gpu::Format::BC1_UNORM_SRGB;
    case Format::BC2_UNORM:
        return gpu::Format::BC2_UNORM;
    case Format::BC2_UNORM_SRGB:
        return gpu::Format::BC2_UNORM_SRGB;
    case Format::BC3_UNORM:
        return gpu::Format::BC3_UNORM;
    case Format::BC3_UNORM_SRGB:
        return gpu::Format::BC3_UNORM_SRGB;
    case Format::BC4_UNORM:
        return gpu::Format::BC4_UNORM;
    case Format::BC4_SNORM:
        return gpu::Format::BC4_SNORM;
    case Format::BC5_UNORM:
        return gpu::Format::BC5_UNORM;
    case Format::BC5_SNORM:
        return gpu::Format::BC5_SNORM;
    case Format::BC6H_UF16:
        return gpu::Format::BC6H_UF16;
    case Format::BC6H_SF16:
        return gpu::Format::BC6H_SF16;
    case Format::BC7_UNORM:
        return gpu::Format::BC7_UNORM;
    case Format::BC7_UNORM_SRGB:
        return gpu::Format::BC7_UNORM_SRGB;
    }
    return gpu::Format::Unknown;
}

gpu::Result createTextureView(gpu::Device* device, const Image& image, const char* debugName,
                              gpu::Ref<gpu::ShaderResourceView>* view, std::string* error) {
    *view = nullptr;
    auto fail = [&](gpu::Result result, const std::string& why) {
        if (error != nullptr) {
            *error = why;
        }
        return result;
    };
    if (image.levels.empty()) {
        return fail(gpu::Result::InvalidArg, "the image has no levels");
    }
    std::vector<gpu::SubresourceData> levels;
    levels.reserve(image.levels.size());
    for (const MipLevel& level : image.levels) {
        levels.push_back({.sysMem = level.data.data(), .sysMemPitch = level.rowPitch});
    }
    const gpu::Texture2DDesc desc{
        .width = image.width,
        .height = image.height,
        .mipLevels = static_cast<std::uint32_t>(image.levels.size()),
        .arraySize = 1,
        .format = gpuFormat(image.format),
        .usage = gpu::Usage::Default,
        .bindFlags = gpu::BindFlag::ShaderResource,
        .cpuAccessFlags = gpu::CpuAccess::None,
        .debugName = debugName,
    };
    gpu::Ref<gpu::Texture2D> texture;
    gpu::Result result = device->createTexture2D(desc, levels.data(), &texture);
    if (gpu::failed(result)) {
        return fail(result, std::string("the device refused a ") + formatName(image.format) +
                                " texture: " + gpu::resultName(result));
    }
    result = device->createShaderResourceView(texture.get(), nullptr, view);
    if (gpu::failed(result)) {
        return fail(result, std::string("the device refused the texture's view: ") +
                                gpu::resultName(result));
    }
    return gpu::Result::Ok;
}

namespace {

gpu::Result createFromFile(gpu::Device* device, const wchar_t* fileName,
                           LoadResult (*load)(const std::string&), bool withMipChain,
                           gpu::Ref<gpu::ShaderResourceView>* view, std::string* error) {
    *view = nullptr;
    if (device == nullptr || fileName == nullptr) {
        if (error != nullptr) {
            *error = "no device or no file name";
        }
        return gpu::Result::InvalidArg;
    }
    const std::string path = text::toUtf8(fileName);
    LoadResult loaded = load(path);
    if (!loaded) {
        if (error != nullptr) {
            *error = loaded.error();
        }
        return gpu::Result::Fail;
    }
    Image image = std::move(loaded).image();
    if (withMipChain) {
        addMipChain(image);
    }
    return createTextureView(device, image, path.c_str(), view, error);
}

} // namespace

gpu::Result createDdsTextureFromFile(gpu::Device* device, const wchar_t* fileName,
                                     gpu::Ref<gpu::ShaderResourceView>* view, std::string* error) {
    return createFromFile(device, fileName, loadDdsFile, false, view, error);
}

gpu::Result createImageTextureFromFile(gpu::Device* device, const wchar_t* fileName,
                                       gpu::Ref<gpu::ShaderResourceView>* view,
                                       std::string* error) {
    return createFromFile(device, fileName, loadPngFile, true, view, error);
}

} // namespace image
