#pragma once

#include <string>

class FrameInspector;
namespace gpu {
class DeviceContext;
}

// One pass of a frame, for as long as it is in scope: its GPU work carries the pass's name in
// frame debuggers, and the frame inspector measures it under that name. Passes do not nest.
//
//     {
//         const FramePass scene = pass("scene"); // BaseApplication::pass
//         ... draws ...
//     }
class FramePass {
  public:
    // `inspector` may be null (nothing measures the pass).
    FramePass(gpu::DeviceContext* context, FrameInspector* inspector, const std::string& name);
    ~FramePass();
    FramePass(const FramePass&) = delete;
    FramePass& operator=(const FramePass&) = delete;

  private:
    gpu::DeviceContext* context; // borrowed: where the label goes
    FrameInspector* inspector;   // borrowed: what measures the pass; may be null
};
