#pragma once

#include "platform/gpu/Context.h"
#include "platform/gpu/Device.h"

#include <map>
#include <string>
#include <string_view>

// The keyed store of textures: loads image files into shader resource views, keeps each under
// a caller's name, and hands them out by name, with a 1 by 1 opaque white texture under
// "default" for every name it does not hold. Keys compare by their text, case-sensitively.
class TextureLibrary {
  public:
    // Stores the default texture; loads nothing. The context is not needed (textures are
    // uploaded when they are made); the parameter keeps Direct3D code's call shape.
    TextureLibrary(gpu::Device* device, gpu::DeviceContext* deviceContext);
    ~TextureLibrary();
    TextureLibrary(const TextureLibrary&) = delete;
    TextureLibrary& operator=(const TextureLibrary&) = delete;

    // Loads `fileName` (used as given; may be null) and stores its view under `key`. A DDS
    // file name goes to the DDS loader, any other to the image loader. Failures are shown in
    // an "ERROR" box and the program goes on with the key absent. The first texture stored
    // under a key stays: a later one is dropped.
    void loadTextureFile(const wchar_t* key, const wchar_t* fileName);
    // The view under `key`, else the default view (empty if even that could not be made).
    // Borrowed: valid until the library is destroyed.
    gpu::ShaderResourceView* findTexture(const wchar_t* key) const;

    // True when the text after the last '.' of `fileName` is exactly "dds". Directory
    // separators are not considered, so a '.' in a directory counts when the file name itself
    // has none.
    static bool isDdsFileName(std::wstring_view fileName);

  private:
    void createDefaultTexture();

    gpu::Device* device; // borrowed from the render device
    std::map<std::wstring, gpu::Ref<gpu::ShaderResourceView>, std::less<>> textures; // by key
    gpu::Ref<gpu::Texture2D> defaultTexture; // the resource behind "default"
};
