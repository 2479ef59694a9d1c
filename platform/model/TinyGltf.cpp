// The one translation unit that compiles tinygltf's implementation, from the distribution's
// header, with this library's configuration (TinyGltf.h).
#define TINYGLTF_IMPLEMENTATION
// Its writer (compiled, never called) uses file streams even when built without file access.
#include <fstream>

#include "platform/model/TinyGltf.h"
