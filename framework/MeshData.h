#pragma once

#include "framework/MeshVertex.h"

#include <cstdint>
#include <string>
#include <vector>

// A mesh's geometry in system memory, as its buffers will hold it; indices are 32-bit.
struct MeshData {
    std::vector<MeshVertex> vertices;
    std::vector<std::uint32_t> indices;
};

// The outcome of generating a mesh: its data, or why its parameters were refused.
struct MeshGeneration {
    MeshData data;     // empty when refused
    std::string error; // empty when generated

    bool ok() const { return error.empty(); }
};
