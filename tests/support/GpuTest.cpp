/*
 * Creates a validated GPU device for each test and decides at teardown whether the layer stayed as
 * quiet as the test promised. Normally TearDown() reads the message and error counts while the
 * device is alive. After releaseDeviceFirst() there is no device left to ask, so the counts are
 * checked before the release and the captured stderr is searched afterwards. The remaining methods
 * create, bind, clear and read back resources through the same device and context, and record a
 * failed creation or readback as a test failure.
 */
#include "support/GpuTest.h"
#include "support/System.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

namespace testsupport {

std::vector<std::uint8_t> readBinary(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The iterator pair reads to the end of the stream; a file that did not open is at its end at
    // once and gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void GpuTest::createDeviceWith(const gpu::DeviceOptions& optionsIn) {
    // The fixture lets go of the old context and device before it asks for new ones, so its own
    // references do not keep two devices alive together.
    context = nullptr;
    device = nullptr;
    // lavapipe runs commands in order: only synchronization validation shows a missing barrier.
    gpu::DeviceOptions options = optionsIn;
    // Set after the copy, so it holds whatever the caller's options say.
    options.synchronizationValidation = true;
    const gpu::FeatureLevel levels[] = {gpu::FeatureLevel::Level_11_1,
                                        gpu::FeatureLevel::Level_11_0};
    // A failed assertion here leaves only this method. When SetUp() made the call, Google Test
    // skips the test body but still runs TearDown().
    ASSERT_EQ(gpu::createDevice(nullptr, gpu::CreateDeviceFlag::Debug, levels, 2, &device, nullptr,
                                &context, options),
              gpu::Result::Ok);
    // A missing layer would make the zero-message check at teardown vacuous.
    if (testsupport::validationLayerExpected()) {
        ASSERT_TRUE(device->validationEnabled())
            << "the Khronos validation layer must be installed (scripts/setup.sh)";
        ASSERT_TRUE(device->synchronizationValidationEnabled())
            << "the validation layer offers no synchronization validation";
    }
}

void GpuTest::TearDown() {
    if (released) {
        // The call ends the capture if the test has not done so, and fills `said`, which the
        // failure message prints. Locals of the test body are destroyed by now, so what their
        // release printed is included.
        EXPECT_EQ(saidAfterRelease().find("isles gpu validation"), std::string::npos)
            << "after the device was released: " << said;
        return;
    }
    // Empty when the device could not be created; that failure is already recorded.
    if (device) {
        checkSilence();
    }
}

void GpuTest::checkSilence() {
    // Submits the recorded commands first, so that messages raised by the submission are in the
    // count below.
    context->flush();
    EXPECT_EQ(device->validationMessageCount(), 0u) << "validation messages: see stderr";
    // Walks the codes as consecutive integers from 0, with Count as the end marker, so a new code
    // has to be placed before Count.
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(gpu::ErrorCode::Count); ++i) {
        const auto code = static_cast<gpu::ErrorCode>(i);
        // The counts have to match exactly: with a code listed twice in expectedErrors, one report
        // fails the test just as three do.
        EXPECT_EQ(context->errorCount(code),
                  std::uint64_t(std::count(expectedErrors.begin(), expectedErrors.end(), code)))
            << gpu::errorCodeName(code) << " errors reported by the layer: see stderr";
    }
}

void GpuTest::releaseDeviceFirst() {
    // Needs the device and context, so it comes before they are dropped.
    checkSilence();
    released = true;
    // The capture starts before the references go, so that messages from the release itself are
    // caught. Google Test allows one stderr capture at a time, so a test cannot start its own
    // until saidAfterRelease() has ended this one.
    capturing = true;
    ::testing::internal::CaptureStderr();
    context = nullptr;
    device = nullptr;
}

const std::string& GpuTest::saidAfterRelease() {
    // The captured text can be fetched only once, so it is kept in `said` and later calls return
    // the same text. Without a release beforehand the result is empty.
    if (capturing) {
        capturing = false;
        said = ::testing::internal::GetCapturedStderr();
        std::fputs(said.c_str(), stderr); // still shown with the test's output
    }
    return said;
}

// Failures here do not stop the test: the target comes back with the reference that could not be
// created left empty.
RenderTarget GpuTest::createTarget(std::uint32_t width, std::uint32_t height, gpu::Format format,
                                   bool withDepth) {
    RenderTarget t;
    t.width = width;
    t.height = height;
    EXPECT_EQ(device->createTexture2D(
                  {.width = width,
                   .height = height,
                   .format = format,
                   .bindFlags = gpu::BindFlag::RenderTarget | gpu::BindFlag::ShaderResource,
                   .debugName = "test target"},
                  nullptr, &t.color),
              gpu::Result::Ok);
    EXPECT_EQ(device->createRenderTargetView(t.color.get(), nullptr, &t.rtv), gpu::Result::Ok);
    EXPECT_EQ(device->createShaderResourceView(t.color.get(), nullptr, &t.srv), gpu::Result::Ok);
    if (withDepth) {
        EXPECT_EQ(device->createTexture2D({.width = width,
                                           .height = height,
                                           .format = gpu::Format::D24_UNORM_S8_UINT,
                                           .bindFlags = gpu::BindFlag::DepthStencil,
                                           .debugName = "test depth"},
                                          nullptr, &t.depth),
                  gpu::Result::Ok);
        EXPECT_EQ(device->createDepthStencilView(t.depth.get(), nullptr, &t.dsv), gpu::Result::Ok);
    }
    return t;
}

void GpuTest::bindTarget(const RenderTarget& target) {
    // A target made without depth has an empty dsv, so a null depth-stencil view is passed along
    // with the colour view.
    gpu::RenderTargetView* const views[] = {target.rtv.get()};
    context->omSetRenderTargets(1, views, target.dsv.get());
    const gpu::Viewport viewport{
        0.0f, 0.0f, static_cast<float>(target.width), static_cast<float>(target.height),
        0.0f, 1.0f};
    context->rsSetViewports(1, &viewport);
}

void GpuTest::bindAndClear(const RenderTarget& target, const float colour[4]) {
    bindTarget(target);
    context->clearRenderTargetView(target.rtv.get(), colour);
    if (target.dsv) {
        // Depth 1 is the far end of the viewport's range, so with a less-than depth test anything
        // nearer passes.
        context->clearDepthStencilView(target.dsv.get(),
                                       gpu::ClearFlag::Depth | gpu::ClearFlag::Stencil, 1.0f, 0);
    }
}

gpu::Ref<gpu::ShaderResourceView> GpuTest::solidTexture(std::uint8_t r, std::uint8_t g,
                                                        std::uint8_t b, std::uint8_t a) {
    const std::uint8_t texel[4] = {r, g, b, a};
    // The row pitch is one texel of four bytes.
    const gpu::SubresourceData data{texel, 4};
    gpu::Ref<gpu::Texture2D> texture;
    EXPECT_EQ(device->createTexture2D({.width = 1,
                                       .height = 1,
                                       .format = gpu::Format::R8G8B8A8_UNORM,
                                       .bindFlags = gpu::BindFlag::ShaderResource},
                                      &data, &texture),
              gpu::Result::Ok);
    gpu::Ref<gpu::ShaderResourceView> view;
    EXPECT_EQ(device->createShaderResourceView(texture.get(), nullptr, &view), gpu::Result::Ok);
    return view;
}

gpu::Result GpuTest::waitForData(gpu::Query* query, void* data, std::uint32_t size) {
    // Asks once, then up to 6000 more times with a pause of 1 ms before each, so a query that
    // never finishes is given up after at least 6 seconds and WasStillDrawing is returned.
    gpu::Result r = context->getData(query, data, size, 0);
    for (int i = 0; i < 6000 && r == gpu::Result::WasStillDrawing; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        r = context->getData(query, data, size, 0);
    }
    return r;
}

gpu::TextureReadback GpuTest::read(const gpu::Ref<gpu::Texture2D>& texture,
                                   gpu::ReadAspect aspect) {
    gpu::TextureReadback out;
    // Reads subresource 0; on failure the test is marked failed and the result is still returned.
    EXPECT_EQ(context->readTexture(texture.get(), 0, aspect, &out), gpu::Result::Ok);
    return out;
}

std::vector<std::uint8_t> GpuTest::readBuffer(gpu::Buffer* buffer) {
    // Write-no-overwrite maps the memory the buffer holds now without renaming it.
    gpu::MappedSubresource mapped;
    // The null check comes first, so map() is not reached without a buffer. Either failure marks
    // the test failed and returns no bytes, which readBufferAs() turns into an empty vector.
    if (buffer == nullptr ||
        gpu::failed(context->map(buffer, 0, gpu::Map::WriteNoOverwrite, 0, &mapped))) {
        ADD_FAILURE() << "cannot read the buffer back";
        return {};
    }
    const auto* bytes = static_cast<const std::uint8_t*>(mapped.data);
    // The mapped pointer is good only until unmap(), so the whole buffer is copied out before it.
    std::vector<std::uint8_t> out(bytes, bytes + buffer->getDesc().byteWidth);
    context->unmap(buffer, 0);
    return out;
}

} // namespace testsupport
