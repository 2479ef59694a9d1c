#pragma once

#include <cstddef>

// The vertex record of every mesh, laid out as the position/texture/normal input layout reads
// it: POSITION at byte 0, TEXCOORD at 12, NORMAL at 20, stride 32.
struct MeshVertex {
    struct Float3 {
        float x, y, z;
    };
    struct Float2 {
        float x, y; // u, v; v grows downwards in the texture
    };

    Float3 position; // object space
    Float2 texCoord;
    Float3 normal; // object space
};

static_assert(sizeof(MeshVertex) == 32);
static_assert(offsetof(MeshVertex, position) == 0);
static_assert(offsetof(MeshVertex, texCoord) == 12);
static_assert(offsetof(MeshVertex, normal) == 20);
