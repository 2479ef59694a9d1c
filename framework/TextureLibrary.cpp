#include "framework/TextureLibrary.h"

#include "platform/file/File.h"
#include "platform/image/TextureLoaders.h"
#include "platform/text/Utf8.h"
#include "platform/window/Win32.h"

#include <string>

namespace {

void showError(const wchar_t* text) {
    win::MessageBoxW(nullptr, text, L"ERROR", win::MB_OK);
}

// The file, opened for reading without waiting and checked to be a regular file; nothing read.
// The same test the loaders' own open will face. When it fails, a line names the file and says
// what is wrong (missing, a directory, a FIFO, a device).
bool fileExists(const wchar_t* fileName) {
    const std::string name = text::toUtf8(fileName);
    const file::Outcome outcome = file::checkReadable(name);
    if (!outcome.ok()) {
        win::OutputDebugStringA((file::explain(name, outcome) + "\n").c_str());
    }
    return outcome.ok();
}

} // namespace

TextureLibrary::TextureLibrary(gpu::Device* device, gpu::DeviceContext* /*deviceContext*/)
    : device(device) {
    createDefaultTexture();
}

TextureLibrary::~TextureLibrary() {
    textures.clear();
    defaultTexture.reset();
}

void TextureLibrary::createDefaultTexture() {
    if (device == nullptr) {
        return;
    }
    const gpu::Texture2DDesc desc{
        .width = 1,
        .height = 1,
        .mipLevels = 1,
        .arraySize = 1,
        .format = gpu::Format::R8G8B8A8_UNORM,
        .sampleDesc = {.count = 1, .quality = 0},
        .usage = gpu::Usage::Immutable,
        .bindFlags = gpu::BindFlag::ShaderResource,
        .cpuAccessFlags = gpu::CpuAccess::None,
        .debugName = "default texture",
    };
    static constexpr std::uint8_t opaqueWhite[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    const gpu::SubresourceData initData{.sysMem = opaqueWhite, .sysMemPitch = 4};
    if (gpu::failed(device->createTexture2D(desc, &initData, &defaultTexture))) {
        return;
    }
    const gpu::ShaderResourceViewDesc viewDesc{
        .format = gpu::Format::R8G8B8A8_UNORM,
        .viewDimension = gpu::ViewDimension::Texture2D,
        .texture2D = {.mostDetailedMip = 0, .mipLevels = 1},
    };
    gpu::Ref<gpu::ShaderResourceView> view;
    if (gpu::succeeded(device->createShaderResourceView(defaultTexture.get(), &viewDesc, &view))) {
        textures.emplace(L"default", std::move(view));
    }
}

bool TextureLibrary::isDdsFileName(std::wstring_view fileName) {
    const std::size_t dot = fileName.rfind(L'.');
    return dot != std::wstring_view::npos && fileName.substr(dot + 1) == L"dds";
}

void TextureLibrary::loadTextureFile(const wchar_t* key, const wchar_t* fileName) {
    if (fileName == nullptr || !fileExists(fileName)) {
        showError(L"Texture filename does not exist");
        return;
    }
    gpu::Ref<gpu::ShaderResourceView> view;
    std::string why;
    const gpu::Result result =
        isDdsFileName(fileName) ? image::createDdsTextureFromFile(device, fileName, &view, &why)
                                : image::createImageTextureFromFile(device, fileName, &view, &why);
    if (gpu::failed(result)) {
        // The box says what happened; the debug output says why, for whoever looks.
        const std::string detail = text::toUtf8(fileName) + ": " + why + "\n";
        win::OutputDebugStringA(detail.c_str());
        showError(L"Texture loading error");
        return;
    }
    // try_emplace leaves a held key's view in place; the new one is released with `view`.
    textures.try_emplace(std::wstring(key != nullptr ? key : L""), std::move(view));
}

gpu::ShaderResourceView* TextureLibrary::findTexture(const wchar_t* key) const {
    if (key != nullptr) {
        if (const auto found = textures.find(std::wstring_view(key)); found != textures.end()) {
            return found->second.get();
        }
    }
    const auto fallback = textures.find(std::wstring_view(L"default"));
    return fallback != textures.end() ? fallback->second.get() : nullptr;
}
