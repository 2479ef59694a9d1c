#pragma once
// The device's cache of state objects: equal descriptions give the same object, as in
// Direct3D. Keys are the descriptions' fields (not their debug names) as bytes.

#include <map>
#include <string>

#include "platform/gpu/Device.h"

namespace gpu {

struct Device::StateCache {
    std::map<std::string, Ref<SamplerState>> samplers;
    std::map<std::string, Ref<RasterizerState>> rasterizers;
    std::map<std::string, Ref<DepthStencilState>> depthStencils;
    std::map<std::string, Ref<BlendState>> blends;
};

} // namespace gpu
