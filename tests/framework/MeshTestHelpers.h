#pragma once

#include "framework/MeshData.h"

#include <gtest/gtest.h>

#include <cmath>

inline testing::AssertionResult sameFloat3(const MeshVertex::Float3& actual,
                                           const MeshVertex::Float3& expected,
                                           float tolerance = 0.0f) {
    if (std::fabs(actual.x - expected.x) <= tolerance &&
        std::fabs(actual.y - expected.y) <= tolerance &&
        std::fabs(actual.z - expected.z) <= tolerance) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") is not (" << expected.x
           << ", " << expected.y << ", " << expected.z << ")";
}

inline testing::AssertionResult sameFloat2(const MeshVertex::Float2& actual,
                                           const MeshVertex::Float2& expected) {
    if (actual.x == expected.x && actual.y == expected.y) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ") is not ("
                                       << expected.x << ", " << expected.y << ")";
}

// The index list counts through the vertices: every vertex is used once, in order.
inline testing::AssertionResult indicesCount(const MeshData& mesh) {
    if (mesh.indices.size() != mesh.vertices.size()) {
        return testing::AssertionFailure()
               << mesh.indices.size() << " indices for " << mesh.vertices.size() << " vertices";
    }
    for (std::size_t i = 0; i < mesh.indices.size(); ++i) {
        if (mesh.indices[i] != i) {
            return testing::AssertionFailure() << "index " << i << " is " << mesh.indices[i];
        }
    }
    return testing::AssertionSuccess();
}

// (b - a) x (c - a) with the usual formula; in our left-handed space a triangle that is
// counter-clockwise seen from a side gets a cross product pointing away from that side.
inline MeshVertex::Float3 triangleCross(const MeshVertex::Float3& a, const MeshVertex::Float3& b,
                                        const MeshVertex::Float3& c) {
    const float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const float vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    return {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
}
