#pragma once
// The two texture loaders: each reads a file, decodes it (DDS with our parser, other images
// through libpng) and creates a 2D shader-resource texture on the GPU device, default usage and
// no CPU access, handing back only its view. A DDS texture gets exactly the mip levels its file
// holds; an image file, which holds one, gets the full chain computed from it, so that
// minified sampling does not alias.

#include "platform/gpu/Device.h"
#include "platform/image/Image.h"

#include <string>

namespace image {

// A texture holding every level of `image`, and its view of all of them. On failure *view is
// empty and *error (when given) says why.
gpu::Result createTextureView(gpu::Device* device, const Image& image, const char* debugName,
                              gpu::Ref<gpu::ShaderResourceView>* view, std::string* error);

// From a DDS file, respectively a PNG file. `fileName` is used as given (relative names
// resolve against the working directory). On failure *view is empty and *error (when given)
// says why.
gpu::Result createDdsTextureFromFile(gpu::Device* device, const wchar_t* fileName,
                                     gpu::Ref<gpu::ShaderResourceView>* view,
                                     std::string* error = nullptr);
gpu::Result createImageTextureFromFile(gpu::Device* device, const wchar_t* fileName,
                                       gpu::Ref<gpu::ShaderResourceView>* view,
                                       std::string* error = nullptr);

} // namespace image
