#pragma once
// What every shader class of an application repeats: the matrix record most vertex programs
// read, creating a dynamic constant buffer or a sampler (a failure is said at once; the class
// then ends its load with BaseShader::required), and rewriting a whole record through a
// write-discard map. Records are laid out byte for byte as HLSL reads them (Direct3D packing:
// no member crosses a 16-byte boundary).

#include "platform/gpu/Context.h"
#include "platform/gpu/Device.h"
#include "platform/math/Matrix.h"
#include "platform/window/Win32.h"

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// World, view and projection, each stored transposed (the programs multiply row vectors).
struct MatrixBufferData {
    math::Matrix world;
    math::Matrix view;
    math::Matrix projection;
};
static_assert(sizeof(MatrixBufferData) == 192);
static_assert(offsetof(MatrixBufferData, view) == 64);
static_assert(offsetof(MatrixBufferData, projection) == 128);

namespace shaderbuffers {

// A line on stderr for an object the device did not make: its debug name (the shader class's
// name and the object's role), what it is, and the device's answer.
inline void sayNotMade(const std::string& debugName, const std::string& what, gpu::Result result) {
    const std::string line = debugName + ": the device did not make this " + what + " (" +
                             gpu::resultName(result) + ")\n";
    win::OutputDebugStringA(line.c_str());
}

// A dynamic constant buffer the CPU rewrites whole before draws. Empty, after a line that says
// so, when the device does not make it.
inline gpu::Ref<gpu::Buffer> createConstantBuffer(gpu::Device* device, std::uint32_t byteWidth,
                                                  const std::string& debugName) {
    gpu::Ref<gpu::Buffer> buffer;
    const gpu::Result result = device->createBuffer({.byteWidth = byteWidth,
                                                     .usage = gpu::Usage::Dynamic,
                                                     .bindFlags = gpu::BindFlag::ConstantBuffer,
                                                     .cpuAccessFlags = gpu::CpuAccess::Write,
                                                     .debugName = debugName.c_str()},
                                                    nullptr, &buffer);
    if (gpu::failed(result)) {
        sayNotMade(debugName, "constant buffer of " + std::to_string(byteWidth) + " bytes", result);
        return {};
    }
    return buffer;
}

// Anisotropic filtering with one sample (trilinear), every level of detail, no comparison.
// Empty, after a line that says so, when the device does not make it.
inline gpu::Ref<gpu::SamplerState> createSampler(gpu::Device* device,
                                                 gpu::TextureAddressMode addressing,
                                                 const std::string& debugName) {
    gpu::Ref<gpu::SamplerState> sampler;
    const gpu::Result result =
        device->createSamplerState({.filter = gpu::Filter::Anisotropic,
                                    .addressU = addressing,
                                    .addressV = addressing,
                                    .addressW = addressing,
                                    .mipLodBias = 0.0f,
                                    .maxAnisotropy = 1,
                                    .comparisonFunc = gpu::ComparisonFunc::Always,
                                    .minLod = 0.0f,
                                    .maxLod = FLT_MAX,
                                    .debugName = debugName.c_str()},
                                   &sampler);
    if (gpu::failed(result)) {
        sayNotMade(debugName, "sampler", result);
        return {};
    }
    return sampler;
}

inline MatrixBufferData transposedMatrices(const math::Matrix& world, const math::Matrix& view,
                                           const math::Matrix& projection) {
    return {math::transpose(world), math::transpose(view), math::transpose(projection)};
}

// Replaces the buffer's whole contents with `record`. A map that fails leaves the buffer as it
// was: nothing is written through an empty mapping.
template <typename Record>
void writeRecord(gpu::DeviceContext* context, gpu::Buffer* buffer, const Record& record) {
    gpu::MappedSubresource mapped;
    if (gpu::failed(context->map(buffer, 0, gpu::Map::WriteDiscard, 0, &mapped))) {
        return;
    }
    std::memcpy(mapped.data, &record, sizeof record);
    context->unmap(buffer, 0);
}

} // namespace shaderbuffers
