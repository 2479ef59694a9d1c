/*
 * Turns decoded images, or DDS and PNG files, into shader-resource views on the GPU device. Both
 * file entry points go through createFromFile, which converts the name to UTF-8, runs the loader
 * it was given, adds a mip chain when asked and passes the image to createTextureView. That
 * function uploads the levels as one texture and hands back its view. Both helpers set *view to
 * null before their first test, so an early failure leaves no stale view behind.
 */
#include "platform/image/TextureLoaders.h"

#include "platform/image/DdsLoader.h"
#include "platform/image/PngLoader.h"
#include "platform/text/Utf8.h"

#include <vector>

namespace image {

gpu::Result createTextureView(gpu::Device* device, const Image& image, const char* debugName,
                              gpu::Ref<gpu::ShaderResourceView>* view, std::string* error) {
    *view = nullptr;
    // Shared by the failure returns below; `error` may be null, and the result code is then all
    // the caller gets.
    auto fail = [&](gpu::Result result, const std::string& why) {
        if (error != nullptr) {
            *error = why;
        }
        return result;
    };
    if (image.levels.empty()) {
        return fail(gpu::Result::InvalidArg, "the image has no levels");
    }
    // One entry per mip level, in the image's order. The entries only point into `image`, which
    // must stay alive until the texture is created.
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
        .format = image.format,
        .usage = gpu::Usage::Default,
        .bindFlags = gpu::BindFlag::ShaderResource,
        .cpuAccessFlags = gpu::CpuAccess::None,
        .debugName = debugName,
    };
    gpu::Ref<gpu::Texture2D> texture;
    gpu::Result result = device->createTexture2D(desc, levels.data(), &texture);
    if (gpu::failed(result)) {
        return fail(result, std::string("the device refused a ") + gpu::formatName(image.format) +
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
    // Tested before the conversion to UTF-8, which needs a real string.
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
    // Must come before the texture is created: createTextureView takes its mip count from
    // image.levels.
    if (withMipChain) {
        addMipChain(image);
    }
    // The file's path doubles as the texture's debug name.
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
