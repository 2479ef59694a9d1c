/*
 * Draws ImGui's draw data through the gpu layer onto whatever render target is bound. One
 * RendererState per ImGui context, kept in the IO's back-end slot, holds the fixed device objects
 * and two growing geometry buffers. rendererInit has to fill that slot before the other entry
 * points do anything, and rendererNewFrame remakes device objects that are gone. For a frame,
 * rendererRenderDrawData uploads geometry and projection, captures the context's state, sets its
 * own, issues an indexed draw per visible command and puts the captured state back. The atlas
 * view's pointer doubles as ImGui's texture id, so it must outlive the commands that name it.
 */
#include "platform/gui/Renderer.h"

#include "platform/math/Matrix.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdint.h> // the embedded programs name uint32_t unqualified

// The two programs, compiled from Renderer.hlsl at build time.
#include "gui_ps.h"
#include "gui_vs.h"

// Sections: state, device objects, geometry and constants, render state, saved state, draws,
// entry points.

namespace gui {
namespace {

// ---- State ----------------------------------------------------------------------------------

// Made once by rendererInit, and again by rendererNewFrame if they have gone.
struct DeviceObjects {
    gpu::Ref<gpu::VertexShader> vertexShader;      // display coordinates to clip space
    gpu::Ref<gpu::PixelShader> pixelShader;        // vertex colour times texture
    gpu::Ref<gpu::InputLayout> inputLayout;        // ImDrawVert: position, uv, packed colour
    gpu::Ref<gpu::Buffer> projection;              // vertex b0, rewritten every frame
    gpu::Ref<gpu::SamplerState> sampler;           // pixel s0: linear, wrapping
    gpu::Ref<gpu::RasterizerState> rasterizer;     // no culling, scissor per command
    gpu::Ref<gpu::BlendState> blend;               // straight alpha over what is there
    gpu::Ref<gpu::DepthStencilState> depthStencil; // no depth test, no depth writes
    gpu::Ref<gpu::ShaderResourceView> fontAtlas;   // the atlas' TexID
};

// A dynamic buffer that grows when a frame needs more than it holds.
struct GrowingBuffer {
    gpu::Ref<gpu::Buffer> buffer;
    int capacity = 0; // in elements
};

// The borrowed device and context must outlive this state: no reference is taken, and
// rendererNewFrame may use the device again long after rendererInit.
struct RendererState {
    gpu::Device* device = nullptr;         // borrowed
    gpu::DeviceContext* context = nullptr; // borrowed
    std::optional<DeviceObjects> objects;  // empty until made
    GrowingBuffer vertices;                // ImDrawVert
    GrowingBuffer indices;                 // ImDrawIdx
};

// Room added whenever the buffers are made, so a slowly growing GUI does not re-create them
// every frame.
constexpr int kVertexHeadroom = 5000;
constexpr int kIndexHeadroom = 10000;

// ImDrawIdx is two bytes by default and four when ImGui is configured so; the index format follows
// its size, and the assertion below rejects other sizes.
constexpr gpu::Format kIndexFormat =
    sizeof(ImDrawIdx) == 2 ? gpu::Format::R16_UINT : gpu::Format::R32_UINT;
static_assert(sizeof(ImDrawIdx) == 2 || sizeof(ImDrawIdx) == 4);

// Kept in the context's back-end slot, so a new context starts without one.
RendererState* rendererState() {
    return ImGui::GetCurrentContext() != nullptr
               ? static_cast<RendererState*>(ImGui::GetIO().BackendRendererUserData)
               : nullptr;
}

// Creation failures are logged by the GPU layer; this says which of the GUI's objects it was.
bool created(gpu::Result result, const char* what) {
    if (gpu::failed(result)) {
        std::fprintf(stderr, "isles gui: cannot create the %s (%s)\n", what,
                     gpu::resultName(result));
        return false;
    }
    return true;
}

// ---- Device objects -------------------------------------------------------------------------

bool createPrograms(gpu::Device& device, DeviceObjects& out) {
    // offsetof keeps the layout in step with ImDrawVert. The colour's four bytes are read as
    // UNORM, so 255 reaches the program as 1.0 and 128 as about 0.502.
    const gpu::InputElementDesc elements[] = {
        {.semanticName = "POSITION",
         .format = gpu::Format::R32G32_FLOAT,
         .alignedByteOffset = offsetof(ImDrawVert, pos)},
        {.semanticName = "TEXCOORD",
         .format = gpu::Format::R32G32_FLOAT,
         .alignedByteOffset = offsetof(ImDrawVert, uv)},
        {.semanticName = "COLOR",
         .format = gpu::Format::R8G8B8A8_UNORM,
         .alignedByteOffset = offsetof(ImDrawVert, col)},
    };
    // The && chain stops at the first failure, so one cause gives one message; what was made
    // before it is released with the caller's DeviceObjects. The input layout is given the vertex
    // program's code too, because its elements are matched to that program's inputs.
    return created(device.createVertexShader(kGuiVertexProgram, sizeof(kGuiVertexProgram),
                                             &out.vertexShader),
                   "vertex program") &&
           created(device.createPixelShader(kGuiPixelProgram, sizeof(kGuiPixelProgram),
                                            &out.pixelShader),
                   "pixel program") &&
           created(device.createInputLayout(
                       elements, static_cast<std::uint32_t>(std::size(elements)), kGuiVertexProgram,
                       sizeof(kGuiVertexProgram), &out.inputLayout),
                   "input layout") &&
           created(device.createBuffer({.byteWidth = sizeof(math::Matrix),
                                        .usage = gpu::Usage::Dynamic,
                                        .bindFlags = gpu::BindFlag::ConstantBuffer,
                                        .cpuAccessFlags = gpu::CpuAccess::Write,
                                        .debugName = "GUI projection"},
                                       nullptr, &out.projection),
                   "projection buffer");
}

bool createStates(gpu::Device& device, DeviceObjects& out) {
    gpu::BlendDesc blend{.debugName = "GUI alpha blending"};
    // Colour is source times alpha plus target times (1 - alpha): 1.0 at alpha 0.25 over 0.4 gives
    // 0.25 + 0.3 = 0.55. Alpha takes One as its source factor so that coverage adds up: 0.25 over
    // 0.5 gives 0.25 + 0.375 = 0.625, where SrcAlpha would give 0.4375.
    blend.renderTarget[0] = {.blendEnable = true,
                             .srcBlend = gpu::Blend::SrcAlpha,
                             .destBlend = gpu::Blend::InvSrcAlpha,
                             .blendOp = gpu::BlendOp::Add,
                             .srcBlendAlpha = gpu::Blend::One,
                             .destBlendAlpha = gpu::Blend::InvSrcAlpha,
                             .blendOpAlpha = gpu::BlendOp::Add};
    // Scissoring has to be on because drawLists applies the clip rectangles through it alone.
    // Culling is off so that triangles of either winding show, and depth is off so that commands
    // paint in list order, later ones over earlier ones.
    return created(device.createSamplerState({.filter = gpu::Filter::MinMagMipLinear,
                                              .addressU = gpu::TextureAddressMode::Wrap,
                                              .addressV = gpu::TextureAddressMode::Wrap,
                                              .addressW = gpu::TextureAddressMode::Wrap,
                                              .debugName = "GUI sampler"},
                                             &out.sampler),
                   "sampler") &&
           created(device.createRasterizerState({.fillMode = gpu::FillMode::Solid,
                                                 .cullMode = gpu::CullMode::None,
                                                 .scissorEnable = true,
                                                 .debugName = "GUI rasterizer"},
                                                &out.rasterizer),
                   "rasterizer state") &&
           created(device.createBlendState(blend, &out.blend), "blend state") &&
           created(device.createDepthStencilState({.depthEnable = false,
                                                   .depthWriteMask = gpu::DepthWriteMask::Zero,
                                                   .depthFunc = gpu::ComparisonFunc::Always,
                                                   .stencilEnable = false,
                                                   .debugName = "GUI depth-stencil"},
                                                  &out.depthStencil),
                   "depth-stencil state");
}

// The atlas' pixels become an RGBA8 texture; its view is what commands name as their texture.
bool createFontAtlas(gpu::Device& device, DeviceObjects& out) {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    // Builds the atlas first if that has not happened yet. The pixels remain the atlas' property
    // and are only read here.
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    // Rows are tightly packed at four bytes a pixel, so an atlas 512 pixels wide has a row pitch
    // of 2048 bytes.
    const gpu::SubresourceData data{pixels, static_cast<std::uint32_t>(width) * 4};
    const gpu::ShaderResourceViewDesc viewDesc{.format = gpu::Format::R8G8B8A8_UNORM,
                                               .texture2D = {.mostDetailedMip = 0, .mipLevels = 1},
                                               .debugName = "GUI font atlas"};
    gpu::Ref<gpu::Texture2D> texture;
    if (!created(device.createTexture2D({.width = static_cast<std::uint32_t>(width),
                                         .height = static_cast<std::uint32_t>(height),
                                         .format = gpu::Format::R8G8B8A8_UNORM,
                                         .bindFlags = gpu::BindFlag::ShaderResource,
                                         .debugName = "GUI font atlas"},
                                        &data, &texture),
                 "font atlas") ||
        !created(device.createShaderResourceView(texture.get(), &viewDesc, &out.fontAtlas),
                 "font atlas view")) {
        return false;
    }
    // Set only after both creations succeeded, so a failure leaves the atlas' id as it was.
    // drawLists casts the id back to a ShaderResourceView pointer, so an application's own
    // textures must be passed to ImGui as such views too.
    atlas.SetTexID(out.fontAtlas.get());
    return true;
}

// All of them or none: a failure leaves nothing half-made behind.
std::optional<DeviceObjects> createDeviceObjects(gpu::Device& device) {
    DeviceObjects objects;
    // The font atlas has to come last: it publishes its view as the atlas' id, and a failure in a
    // step after it would destroy the view and leave that id dangling.
    if (!createPrograms(device, objects) || !createStates(device, objects) ||
        !createFontAtlas(device, objects)) {
        return std::nullopt;
    }
    return objects;
}

void releaseDeviceObjects(RendererState& state) {
    if (state.objects) {
        ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        // Compared while the view is still held. An id that something else has set since is left
        // alone; clearing our own keeps the atlas from pointing at a destroyed view.
        if (atlas.TexID == state.objects->fontAtlas.get()) {
            atlas.SetTexID(nullptr);
        }
    }
    state.objects.reset();
    state.vertices = {};
    state.indices = {};
}

// ---- Geometry and constants -----------------------------------------------------------------

// Makes room for `needed` elements; the old contents need not survive (every frame rewrites).
bool reserve(gpu::Device& device, GrowingBuffer& grown, int needed, int headroom,
             std::uint32_t elementSize, gpu::BindFlag bindFlag, const char* name) {
    // The null test matters when needed is 0: an empty GrowingBuffer has capacity 0, which would
    // pass the comparison, and the call from rendererInit would make nothing.
    if (grown.buffer && grown.capacity >= needed) {
        return true;
    }
    // The old buffer is let go first, so a failed creation leaves a null buffer with capacity 0
    // and the next call tries again.
    grown = {};
    // With room for 5000 vertices and 6000 needed, the new buffer holds 11000, and later frames up
    // to that size reuse it. Buffers do not shrink.
    const int capacity = needed + headroom;
    if (!created(
            device.createBuffer({.byteWidth = static_cast<std::uint32_t>(capacity) * elementSize,
                                 .usage = gpu::Usage::Dynamic,
                                 .bindFlags = bindFlag,
                                 .cpuAccessFlags = gpu::CpuAccess::Write,
                                 .debugName = name},
                                nullptr, &grown.buffer),
            name)) {
        return false;
    }
    grown.capacity = capacity;
    return true;
}

bool reserveGeometry(RendererState& state, int vertexCount, int indexCount) {
    return reserve(*state.device, state.vertices, vertexCount, kVertexHeadroom, sizeof(ImDrawVert),
                   gpu::BindFlag::VertexBuffer, "GUI vertices") &&
           reserve(*state.device, state.indices, indexCount, kIndexHeadroom, sizeof(ImDrawIdx),
                   gpu::BindFlag::IndexBuffer, "GUI indices");
}

// Every list's vertices and indices one after the other, in fresh (write-discard) memory.
bool uploadGeometry(RendererState& state, const ImDrawData& drawData) {
    // This counts as success because such a frame may still hold callbacks, which drawLists has to
    // run.
    if (drawData.TotalVtxCount == 0 || drawData.TotalIdxCount == 0) {
        return true;
    }
    if (!reserveGeometry(state, drawData.TotalVtxCount, drawData.TotalIdxCount)) {
        return false;
    }
    gpu::DeviceContext& context = *state.context;
    // Write-discard lets the GPU go on reading the previous frame's geometry while this frame's is
    // written to the same buffers.
    gpu::MappedSubresource vertexMemory;
    if (gpu::failed(context.map(state.vertices.buffer.get(), 0, gpu::Map::WriteDiscard, 0,
                                &vertexMemory))) {
        return false;
    }
    gpu::MappedSubresource indexMemory;
    if (gpu::failed(
            context.map(state.indices.buffer.get(), 0, gpu::Map::WriteDiscard, 0, &indexMemory))) {
        context.unmap(state.vertices.buffer.get(), 0);
        return false;
    }
    auto* vertices = static_cast<ImDrawVert*>(vertexMemory.data);
    auto* indices = static_cast<ImDrawIdx*>(indexMemory.data);
    // Indices are copied unchanged and stay relative to their own list; drawLists supplies the
    // base vertex, and must walk the lists in this same order for its running offsets to match.
    // The pointers stay inside the buffers because ImGui's totals are the sums of the lists'
    // sizes.
    for (int n = 0; n < drawData.CmdListsCount; ++n) {
        const ImDrawList& list = *drawData.CmdLists[n];
        std::memcpy(vertices, list.VtxBuffer.Data, list.VtxBuffer.size_in_bytes());
        std::memcpy(indices, list.IdxBuffer.Data, list.IdxBuffer.size_in_bytes());
        vertices += list.VtxBuffer.Size;
        indices += list.IdxBuffer.Size;
    }
    context.unmap(state.vertices.buffer.get(), 0);
    context.unmap(state.indices.buffer.get(), 0);
    return true;
}

// Display coordinates (from DisplayPos, y down) to clip space (y up): the display's top-left
// corner goes to (-1, 1) and its bottom-right corner to (1, -1).
math::Matrix projectionFor(const ImDrawData& drawData) {
    // The factors apply from left to right. With origin (100, 0) and size 800 by 600, the point
    // (500, 300) becomes (400, 300), then (1, -1), then (0, 0), the centre. The size must not be
    // zero; rendererRenderDrawData turns such frames away first.
    const ImVec2 origin = drawData.DisplayPos;
    const ImVec2 size = drawData.DisplaySize;
    return math::translation(-origin.x, -origin.y, 0.0f) *
           math::scaling(2.0f / size.x, -2.0f / size.y, 1.0f) *
           math::translation(-1.0f, 1.0f, 0.0f);
}

bool uploadProjection(const RendererState& state, const ImDrawData& drawData) {
    gpu::Buffer* buffer = state.objects->projection.get();
    gpu::MappedSubresource memory;
    if (gpu::failed(state.context->map(buffer, 0, gpu::Map::WriteDiscard, 0, &memory))) {
        return false;
    }
    // The buffer holds the transpose, so the vertex program's declaration of b0 has to agree with
    // that order.
    const math::Matrix transposed = math::transpose(projectionFor(drawData));
    std::memcpy(memory.data, &transposed, sizeof(transposed));
    state.context->unmap(buffer, 0);
    return true;
}

// ---- Render state ---------------------------------------------------------------------------

// Everything the GUI's draws need; also what ImDrawCallback_ResetRenderState asks for.
void setUpRenderState(const RendererState& state, const ImDrawData& drawData) {
    // Runs after the uploads because reserve may have replaced the buffers bound here. The scissor
    // rectangle and the pixel texture are left out: drawLists sets both for each draw.
    gpu::DeviceContext& context = *state.context;
    const DeviceObjects& objects = *state.objects;

    // The display in target pixels: FramebufferScale is target pixels per display unit.
    const gpu::Viewport viewport{0.0f,
                                 0.0f,
                                 drawData.DisplaySize.x * drawData.FramebufferScale.x,
                                 drawData.DisplaySize.y * drawData.FramebufferScale.y,
                                 0.0f,
                                 1.0f};
    context.rsSetViewports(1, &viewport);
    context.rsSetState(objects.rasterizer.get());

    gpu::Buffer* const vertexBuffers[] = {state.vertices.buffer.get()};
    const std::uint32_t strides[] = {sizeof(ImDrawVert)};
    const std::uint32_t offsets[] = {0};
    context.iaSetInputLayout(objects.inputLayout.get());
    context.iaSetVertexBuffers(0, 1, vertexBuffers, strides, offsets);
    context.iaSetIndexBuffer(state.indices.buffer.get(), kIndexFormat, 0);
    context.iaSetPrimitiveTopology(gpu::Topology::TriangleList);

    gpu::Buffer* const constants[] = {objects.projection.get()};
    gpu::SamplerState* const samplers[] = {objects.sampler.get()};
    context.vsSetShader(objects.vertexShader.get());
    context.vsSetConstantBuffers(0, 1, constants);
    // Hull, domain and geometry programs left bound by the application would otherwise process the
    // GUI's triangles.
    context.hsSetShader(nullptr);
    context.dsSetShader(nullptr);
    context.gsSetShader(nullptr);
    context.psSetShader(objects.pixelShader.get());
    context.psSetSamplers(0, 1, samplers);

    const float blendFactor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    context.omSetBlendState(objects.blend.get(), blendFactor, 0xffffffffu);
    context.omSetDepthStencilState(objects.depthStencil.get(), 0);
}

// ---- Saved state ----------------------------------------------------------------------------

// Every piece of context state setUpRenderState and the draws change (not the render targets:
// the GUI draws into what is bound). Captured before the GUI pass and applied after it.
struct SavedState {
    std::uint32_t viewportCount = gpu::kViewportSlots;
    std::array<gpu::Viewport, gpu::kViewportSlots> viewports{};
    std::uint32_t scissorCount = gpu::kViewportSlots;
    std::array<gpu::Rect, gpu::kViewportSlots> scissors{};
    // The bindings are held as references so that the objects survive being unbound by the GUI,
    // should nothing else hold them.
    gpu::Ref<gpu::RasterizerState> rasterizer;

    gpu::Ref<gpu::BlendState> blend;
    float blendFactor[4] = {};
    std::uint32_t sampleMask = 0;
    gpu::Ref<gpu::DepthStencilState> depthStencil;
    std::uint32_t stencilRef = 0;

    gpu::Ref<gpu::VertexShader> vertexShader;
    // Slot 0 is enough, here and for the other bindings, since the GUI uses no other slot; a draw
    // callback that changes further slots has to restore them itself.
    gpu::Ref<gpu::Buffer> vertexConstants; // b0
    gpu::Ref<gpu::HullShader> hullShader;
    gpu::Ref<gpu::DomainShader> domainShader;
    gpu::Ref<gpu::GeometryShader> geometryShader;
    gpu::Ref<gpu::PixelShader> pixelShader;
    gpu::Ref<gpu::ShaderResourceView> pixelTexture; // t0
    gpu::Ref<gpu::SamplerState> pixelSampler;       // s0

    gpu::Ref<gpu::InputLayout> inputLayout;
    gpu::Topology topology = gpu::Topology::Undefined;
    gpu::Ref<gpu::Buffer> vertexBuffer; // slot 0
    std::uint32_t vertexStride = 0;
    std::uint32_t vertexOffset = 0;
    gpu::Ref<gpu::Buffer> indexBuffer;
    gpu::Format indexFormat = gpu::Format::Unknown;
    std::uint32_t indexOffset = 0;
};

SavedState capture(const gpu::DeviceContext& context) {
    SavedState s;
    context.rsGetViewports(&s.viewportCount, s.viewports.data());
    context.rsGetScissorRects(&s.scissorCount, s.scissors.data());
    context.rsGetState(&s.rasterizer);

    context.omGetBlendState(&s.blend, s.blendFactor, &s.sampleMask);
    context.omGetDepthStencilState(&s.depthStencil, &s.stencilRef);

    context.vsGetShader(&s.vertexShader);
    context.vsGetConstantBuffers(0, 1, &s.vertexConstants);
    context.hsGetShader(&s.hullShader);
    context.dsGetShader(&s.domainShader);
    context.gsGetShader(&s.geometryShader);
    context.psGetShader(&s.pixelShader);
    context.psGetShaderResources(0, 1, &s.pixelTexture);
    context.psGetSamplers(0, 1, &s.pixelSampler);

    context.iaGetInputLayout(&s.inputLayout);
    context.iaGetPrimitiveTopology(&s.topology);
    context.iaGetVertexBuffers(0, 1, &s.vertexBuffer, &s.vertexStride, &s.vertexOffset);
    context.iaGetIndexBuffer(&s.indexBuffer, &s.indexFormat, &s.indexOffset);
    return s;
}

// Anything new that setUpRenderState or drawLists sets needs a field in SavedState, a read in
// capture and a write here, or the GUI's value stays behind in the application's state.
void apply(gpu::DeviceContext& context, const SavedState& s) {
    context.rsSetViewports(s.viewportCount, s.viewports.data());
    context.rsSetScissorRects(s.scissorCount, s.scissors.data());
    context.rsSetState(s.rasterizer.get());

    context.omSetBlendState(s.blend.get(), s.blendFactor, s.sampleMask);
    context.omSetDepthStencilState(s.depthStencil.get(), s.stencilRef);

    gpu::Buffer* const vertexConstants[] = {s.vertexConstants.get()};
    gpu::ShaderResourceView* const pixelTextures[] = {s.pixelTexture.get()};
    gpu::SamplerState* const pixelSamplers[] = {s.pixelSampler.get()};
    context.vsSetShader(s.vertexShader.get());
    context.vsSetConstantBuffers(0, 1, vertexConstants);
    context.hsSetShader(s.hullShader.get());
    context.dsSetShader(s.domainShader.get());
    context.gsSetShader(s.geometryShader.get());
    context.psSetShader(s.pixelShader.get());
    context.psSetShaderResources(0, 1, pixelTextures);
    context.psSetSamplers(0, 1, pixelSamplers);

    gpu::Buffer* const vertexBuffers[] = {s.vertexBuffer.get()};
    context.iaSetInputLayout(s.inputLayout.get());
    context.iaSetPrimitiveTopology(s.topology);
    context.iaSetVertexBuffers(0, 1, vertexBuffers, &s.vertexStride, &s.vertexOffset);
    context.iaSetIndexBuffer(s.indexBuffer.get(), s.indexFormat, s.indexOffset);
}

// ---- Draws ----------------------------------------------------------------------------------

// A command's clip rectangle in target pixels, cut to the display; empty when nothing of it
// is on the target (NaN corners count as empty).
std::optional<gpu::Rect> scissorFor(const ImVec4& clip, const ImDrawData& drawData) {
    // With DisplayPos (100, 50), scale 2 and a display of 800 by 600, the clip (90, 60, 200, 150)
    // gives left -20, raised to 0, top 20, right 200 and bottom 200.
    const ImVec2 origin = drawData.DisplayPos;
    const ImVec2 scale = drawData.FramebufferScale;
    // The computed value must be the first argument: std::max and std::min return their first
    // argument when the comparison is false, which lets a NaN through to the test below instead of
    // replacing it with the limit.
    const float left = std::max((clip.x - origin.x) * scale.x, 0.0f);
    const float top = std::max((clip.y - origin.y) * scale.y, 0.0f);
    const float right = std::min((clip.z - origin.x) * scale.x, drawData.DisplaySize.x * scale.x);
    const float bottom = std::min((clip.w - origin.y) * scale.y, drawData.DisplaySize.y * scale.y);
    // Negated rather than written with <=, because comparisons with NaN are false and a NaN corner
    // would then pass as a valid rectangle.
    if (!(right > left && bottom > top)) {
        return std::nullopt;
    }
    return gpu::Rect{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                     static_cast<std::int32_t>(right), static_cast<std::int32_t>(bottom)};
}

void drawLists(const RendererState& state, const ImDrawData& drawData) {
    gpu::DeviceContext& context = *state.context;
    // The lists sit one after another in the shared buffers.
    std::uint32_t listFirstIndex = 0;
    // With 100 vertices and 150 indices in the first list, a command of the second list with
    // IdxOffset 30 and VtxOffset 0 draws from index 180 with base vertex 100.
    std::int32_t listFirstVertex = 0;
    for (int n = 0; n < drawData.CmdListsCount; ++n) {
        const ImDrawList* list = drawData.CmdLists[n];
        for (const ImDrawCmd& command : list->CmdBuffer) {
            // Tested before the other callbacks because this value is a marker, not a function
            // that can be called.
            if (command.UserCallback == ImDrawCallback_ResetRenderState) {
                setUpRenderState(state, drawData);
                continue;
            }
            // A callback may draw or change state on its own. Commands after it set their scissor
            // and texture again but nothing else, until a reset command restores the rest.
            if (command.UserCallback != nullptr) {
                command.UserCallback(list, &command);
                continue;
            }
            const std::optional<gpu::Rect> scissor = scissorFor(command.ClipRect, drawData);
            if (!scissor || command.ElemCount == 0) {
                continue;
            }
            gpu::ShaderResourceView* const textures[] = {
                static_cast<gpu::ShaderResourceView*>(command.GetTexID())};
            context.rsSetScissorRects(1, &*scissor);
            context.psSetShaderResources(0, 1, textures);
            context.drawIndexed(command.ElemCount, listFirstIndex + command.IdxOffset,
                                listFirstVertex + static_cast<std::int32_t>(command.VtxOffset));
        }
        listFirstIndex += static_cast<std::uint32_t>(list->IdxBuffer.Size);
        listFirstVertex += list->VtxBuffer.Size;
    }
}

} // namespace

// ---- Entry points ---------------------------------------------------------------------------

bool rendererInit(gpu::Device* device, gpu::DeviceContext* context) {
    // Refused arguments leave a renderer that is already installed in place; a failure further
    // down does not, as the old one has been shut down by then.
    if (ImGui::GetCurrentContext() == nullptr || device == nullptr || context == nullptr) {
        return false;
    }
    rendererShutdown(); // a second init starts afresh
    auto* state = IM_NEW(RendererState)();
    state->device = device;
    state->context = context;
    state->objects = createDeviceObjects(*device);
    // The buffers start with their headroom, so a small GUI's first frame creates nothing.
    if (!state->objects || !reserveGeometry(*state, 0, 0)) {
        // The state is not in the context's slot yet, so rendererShutdown would not find it and
        // the clean-up is done by hand, which also takes the view's id out of the atlas.
        releaseDeviceObjects(*state);
        IM_DELETE(state);
        return false;
    }
    ImGuiIO& io = ImGui::GetIO();
    io.BackendRendererUserData = state;
    io.BackendRendererName = "isles_gpu";
    // Tells ImGui that a command's VtxOffset is honoured, so one list can hold more than 65536
    // vertices even with 16-bit indices; drawLists adds the offset to the base vertex.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    return true;
}

void rendererShutdown() {
    // The ImGui context that rendererInit used must be current, since the state is found through
    // it. Without a renderer the call does nothing, so it can be repeated.
    RendererState* state = rendererState();
    if (state == nullptr) {
        return;
    }
    releaseDeviceObjects(*state);
    IM_DELETE(state);
    ImGuiIO& io = ImGui::GetIO();
    io.BackendRendererUserData = nullptr;
    io.BackendRendererName = nullptr;
    io.BackendFlags &= ~ImGuiBackendFlags_RendererHasVtxOffset;
}

// Call this before the frame's GUI is built, because commands record the atlas' TexID and a remade
// atlas has a new view. A failed creation leaves objects empty, so it is tried again at the next
// call and nothing is drawn until it succeeds.
void rendererNewFrame() {
    RendererState* state = rendererState();
    if (state == nullptr || state->objects) {
        return;
    }
    state->objects = createDeviceObjects(*state->device);
    if (state->objects) {
        // The result can be ignored: uploadGeometry reserves again before it needs the buffers.
        reserveGeometry(*state, 0, 0);
    }
}

namespace testing {
void releaseDeviceObjects() {
    if (RendererState* state = rendererState()) {
        gui::releaseDeviceObjects(*state);
    }
}
} // namespace testing

void rendererRenderDrawData(ImDrawData* drawData) {
    RendererState* state = rendererState();
    // Nothing to draw into while the display is minimised.
    if (state == nullptr || !state->objects || drawData == nullptr ||
        drawData->CmdListsCount == 0 || drawData->DisplaySize.x <= 0.0f ||
        drawData->DisplaySize.y <= 0.0f) {
        return;
    }
    // Done before the capture, so a failed upload returns with the application's bindings
    // unchanged and the frame goes without a GUI.
    if (!uploadGeometry(*state, *drawData) || !uploadProjection(*state, *drawData)) {
        return;
    }
    gpu::DeviceContext& context = *state->context;
    const SavedState saved = capture(context);
    context.beginEvent("GUI");
    setUpRenderState(*state, *drawData);
    drawLists(*state, *drawData);
    context.endEvent();
    apply(context, saved);
}

} // namespace gui
