#pragma once
// The device's cache of state objects: equal descriptions give the same object, as in
// Direct3D. One find-or-make for every kind, keyed by the description's fields (not its debug
// name) as plain bytes.

#include <map>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/gpu/Device.h"

namespace gpu {

namespace detail {

// Appends fields' bytes one by one, so padding never takes part in a key.
class KeyWriter {
  public:
    template <typename T>
    KeyWriter& operator<<(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        bytes_.append(reinterpret_cast<const char*>(&value), sizeof(value));
        return *this;
    }
    std::string take() { return std::move(bytes_); }

  private:
    std::string bytes_;
};

template <typename T>
class StateObjects {
  public:
    // The object made before from equal key bytes, or the one `make(Ref<T>&)` makes, which is
    // kept when it succeeds.
    template <typename Make>
    Result findOrMake(std::string key, Ref<T>* out, Make&& make) {
        if (auto it = objects_.find(key); it != objects_.end()) {
            *out = it->second;
            return Result::Ok;
        }
        Ref<T> made;
        if (const Result r = make(made); failed(r)) {
            return r;
        }
        objects_.emplace(std::move(key), made);
        *out = std::move(made);
        return Result::Ok;
    }

  private:
    std::map<std::string, Ref<T>> objects_;
};

} // namespace detail

struct Device::StateCache {
    detail::StateObjects<SamplerState> samplers;
    detail::StateObjects<RasterizerState> rasterizers;
    detail::StateObjects<DepthStencilState> depthStencils;
    detail::StateObjects<BlendState> blends;
};

} // namespace gpu
