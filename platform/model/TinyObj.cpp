// The one translation unit that compiles tinyobjloader's implementation, from the
// distribution's header.
#define TINYOBJLOADER_IMPLEMENTATION
#include <tiny_obj_loader.h>
