#include "support/GpuTest.h"

namespace testsupport {

void GpuTest::SetUp() {
    const gpu::FeatureLevel level = gpu::FeatureLevel::Level_11_0;
    ASSERT_EQ(gpu::createDevice(nullptr, gpu::CreateDeviceFlag::Debug, &level, 1, &device, nullptr,
                                &context),
              gpu::Result::Ok);
    ASSERT_TRUE(device->validationEnabled()) << "the Khronos validation layer is not installed";
}

void GpuTest::TearDown() {
    if (!device) {
        return;
    }
    context->flush();
    EXPECT_EQ(device->validationMessageCount(), 0u) << "validation messages: see stderr";
    EXPECT_EQ(context->errorCount(), 0u) << "the context refused work: see stderr";
}

std::vector<std::uint8_t> GpuTest::readBuffer(gpu::Buffer* buffer) {
    // Write-no-overwrite maps the memory the buffer holds now without renaming it.
    gpu::MappedSubresource mapped;
    if (buffer == nullptr ||
        gpu::failed(context->map(buffer, 0, gpu::Map::WriteNoOverwrite, 0, &mapped))) {
        ADD_FAILURE() << "cannot read the buffer back";
        return {};
    }
    const auto* bytes = static_cast<const std::uint8_t*>(mapped.data);
    std::vector<std::uint8_t> out(bytes, bytes + buffer->getDesc().byteWidth);
    context->unmap(buffer, 0);
    return out;
}

MeshBuffers GpuTest::createMesh(const MeshData& data) {
    MeshBuffers mesh;
    const gpu::SubresourceData vertexData{data.vertices.data()};
    device->createBuffer(
        {.byteWidth = static_cast<std::uint32_t>(data.vertices.size() * sizeof(MeshVertex)),
         .bindFlags = gpu::BindFlag::VertexBuffer},
        &vertexData, &mesh.vertices);
    const gpu::SubresourceData indexData{data.indices.data()};
    device->createBuffer(
        {.byteWidth = static_cast<std::uint32_t>(data.indices.size() * sizeof(std::uint32_t)),
         .bindFlags = gpu::BindFlag::IndexBuffer},
        &indexData, &mesh.indices);
    mesh.indexCount = static_cast<std::uint32_t>(data.indices.size());
    return mesh;
}

void GpuTest::bindMesh(const MeshBuffers& mesh) {
    gpu::Buffer* const buffers[] = {mesh.vertices.get()};
    const std::uint32_t strides[] = {sizeof(MeshVertex)};
    const std::uint32_t offsets[] = {0};
    context->iaSetVertexBuffers(0, 1, buffers, strides, offsets);
    context->iaSetIndexBuffer(mesh.indices.get(), gpu::Format::R32_UINT, 0);
    context->iaSetPrimitiveTopology(gpu::Topology::TriangleList);
}

RenderTarget GpuTest::createTarget(std::uint32_t width, std::uint32_t height, gpu::Format format) {
    RenderTarget target;
    target.width = width;
    target.height = height;
    device->createTexture2D(
        {.width = width,
         .height = height,
         .format = format,
         .bindFlags = gpu::BindFlag::RenderTarget | gpu::BindFlag::ShaderResource},
        nullptr, &target.colour);
    device->createRenderTargetView(target.colour.get(), nullptr, &target.colourView);
    device->createShaderResourceView(target.colour.get(), nullptr, &target.shaderView);
    device->createTexture2D({.width = width,
                             .height = height,
                             .format = gpu::Format::D24_UNORM_S8_UINT,
                             .bindFlags = gpu::BindFlag::DepthStencil},
                            nullptr, &target.depth);
    device->createDepthStencilView(target.depth.get(), nullptr, &target.depthView);
    return target;
}

void GpuTest::bindAndClear(const RenderTarget& target, const float colour[4]) {
    gpu::RenderTargetView* const views[] = {target.colourView.get()};
    context->omSetRenderTargets(1, views, target.depthView.get());
    const gpu::Viewport viewport{
        0.0f, 0.0f, static_cast<float>(target.width), static_cast<float>(target.height),
        0.0f, 1.0f};
    context->rsSetViewports(1, &viewport);
    context->clearRenderTargetView(target.colourView.get(), colour);
    context->clearDepthStencilView(target.depthView.get(),
                                   gpu::ClearFlag::Depth | gpu::ClearFlag::Stencil, 1.0f, 0);
}

gpu::Ref<gpu::ShaderResourceView> GpuTest::solidTexture(std::uint8_t r, std::uint8_t g,
                                                        std::uint8_t b, std::uint8_t a) {
    const std::uint8_t texel[4] = {r, g, b, a};
    const gpu::SubresourceData data{texel, 4};
    gpu::Ref<gpu::Texture2D> texture;
    device->createTexture2D({.width = 1,
                             .height = 1,
                             .format = gpu::Format::R8G8B8A8_UNORM,
                             .bindFlags = gpu::BindFlag::ShaderResource},
                            &data, &texture);
    gpu::Ref<gpu::ShaderResourceView> view;
    device->createShaderResourceView(texture.get(), nullptr, &view);
    return view;
}

} // namespace testsupport
