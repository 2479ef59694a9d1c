/*
 * Brackets a pass: construction opens the context's event, then the inspector's pass, and
 * destruction closes them in reverse, so the measurement nests inside the label.
 */
#include "framework/FramePass.h"

#include "framework/FrameInspector.h"
#include "platform/gpu/Context.h"

FramePass::FramePass(gpu::DeviceContext* context, FrameInspector* inspector,
                     const std::string& name)
    : context(context), inspector(inspector) {
    context->beginEvent(name.c_str());
    if (inspector != nullptr) {
        inspector->beginPass(name);
    }
}

FramePass::~FramePass() {
    if (inspector != nullptr) {
        inspector->endPass();
    }
    context->endEvent();
}
