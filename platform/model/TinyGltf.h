#pragma once
// tinygltf as this library builds it (TinyGltf.cpp holds its implementation): no file system,
// image decoder or writer of its own (the model reader gives it callbacks), and no exceptions
// from it or from nlohmann::json. Every user includes this header, never tiny_gltf.h itself,
// so the configuration is the same everywhere.

#define TINYGLTF_NO_FS
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_NOEXCEPTION
#define JSON_NOEXCEPTION
#include <tiny_gltf.h>
