#pragma once
// Dear ImGui's renderer side on our GPU layer: draws the GUI's draw lists into whatever render
// target is bound, with the font atlas as a texture, alpha blending and a scissor rectangle
// per command, and leaves the context's state as it found it. Its state lives in the current
// GUI context, beside the platform side's (WindowMessages.h).

#include "platform/gpu/Context.h"
#include "platform/gpu/Device.h"

struct ImDrawData;

namespace gui {
// Sets up the current GUI context's renderer on the device and its immediate context (both
// borrowed; they must outlive the renderer or rendererShutdown). Creates the device objects
// (programs, input layout, constant buffer, states, sampler, font atlas texture) right away, so
// nothing is created at the first draw. False when there is no GUI context or creation failed.
bool rendererInit(gpu::Device* device, gpu::DeviceContext* context);
// Releases everything rendererInit made (for a context that is going away; the program's own
// context lives until the process ends).
void rendererShutdown();
// Per frame, before ImGui::NewFrame: re-creates the device objects if they are missing.
void rendererNewFrame();
// Draws the draw lists into whatever render target is bound, with the viewport set to the
// display size; saves every piece of context state it changes and restores it afterwards.
void rendererRenderDrawData(ImDrawData* drawData);

namespace testing {
// Releases the device objects and buffers as a lost device would, so that rendererNewFrame
// has something to re-create.
void releaseDeviceObjects();
} // namespace testing
} // namespace gui
