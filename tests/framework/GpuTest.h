#pragma once
// A device with the validation layer on for GPU tests; a test fails if the layer said
// anything while it ran.

#include "platform/gpu/Context.h"
#include "platform/gpu/Device.h"

#include <gtest/gtest.h>

class GpuTest : public testing::Test {
  protected:
    void SetUp() override {
        const gpu::FeatureLevel level = gpu::FeatureLevel::Level_11_0;
        ASSERT_EQ(gpu::createDevice(nullptr, gpu::CreateDeviceFlag::Debug, &level, 1, &device,
                                    nullptr, &context),
                  gpu::Result::Ok);
        ASSERT_TRUE(device->validationEnabled()) << "the validation layer is not installed";
    }
    void TearDown() override {
        if (context) {
            context->flush();
        }
        if (device) {
            EXPECT_EQ(device->validationMessageCount(), 0u);
            EXPECT_EQ(context->errorCount(), 0u);
        }
    }

    gpu::Ref<gpu::Device> device;
    gpu::Ref<gpu::DeviceContext> context;
};
