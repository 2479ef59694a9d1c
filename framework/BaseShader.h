#pragma once

#include "framework/ShaderInterface.h"
#include "platform/gpu/Context.h"
#include "platform/gpu/Device.h"
#include "platform/window/Win32.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <vector>

// The common base of every shader class: loads compiled programs (one ".cso" file per stage),
// creates their stage objects and the vertex program's input layout, and binds the programs and
// draws once a concrete class's prepareDraw has bound its buffers, textures and samplers.
//
// A concrete class passes (device, window) to this base, says what it binds by overriding
// bindings(), and loads in its constructor (loadPrograms, then any further stages).
//
// A loader that cannot use its file shows a message box and ends the program with exit status
// 1: a shader is only ever handed out loaded. So does a vertex loader whose input layout the
// device refuses, and a concrete class whose own buffers or samplers the device does not make
// (required). A valid program that does not fit the shader
// (findMisfits: registers the class never binds, vertex inputs its layout does not feed, values
// the stage before does not write) is refused the same way, after a line per misfit on stderr.
// Replacing a program live (replaceProgram) runs the same checks and keeps the old one instead.
class BaseShader {
  public:
    BaseShader(const BaseShader&) = delete;
    BaseShader& operator=(const BaseShader&) = delete;

    // Binds the input layout and the stage programs, then draws `indexCount` indices from the
    // start of the bound index buffer. The compute stage is always unbound; hull and domain are
    // bound together only when a hull program is loaded.
    virtual void bindAndDraw(gpu::DeviceContext* context, std::uint32_t indexCount);
    // Binds as bindAndDraw does, then draws `instanceCount` instances of `vertexCount` vertices
    // (from the bound vertex buffers, or from none for programs that make their vertices from
    // the vertex and instance numbers).
    void bindAndDrawInstanced(gpu::DeviceContext* context, std::uint32_t vertexCount,
                              std::uint32_t instanceCount);
    // The same binding, then `instanceCount` instances of `indexCount` indices from the start
    // of the bound index buffer (instance data comes from the per-instance elements of the
    // class's input layout).
    void bindAndDrawIndexedInstanced(gpu::DeviceContext* context, std::uint32_t indexCount,
                                     std::uint32_t instanceCount);
    // Only the binding: for a class that then draws many times with the same programs.
    void bindPrograms(gpu::DeviceContext* context);
    // Runs the compute program on x * y * z thread groups.
    void dispatch(gpu::DeviceContext* context, std::uint32_t x, std::uint32_t y, std::uint32_t z);

    // Shader objects live on 16-byte-aligned storage, like every framework object that works
    // with the maths library's aligned types; every derived class inherits this.
    static void* operator new(std::size_t size) {
        return ::operator new (size, std::align_val_t{16});
    }
    static void operator delete(void* memory) { ::operator delete (memory, std::align_val_t{16}); }

    // ---- Live reload ------------------------------------------------------------------------
    // Every shader object alive now that was made on `device`, oldest first: the framework
    // finds an application's shaders here without the application listing them.
    static std::vector<BaseShader*> madeOn(const gpu::Device* device);
    // Whether a stage of this shader was loaded from `file` (a name such as L"text_vs.cso";
    // only the file's name is compared, not its folder).
    bool usesProgram(const std::wstring& file) const;
    // Replaces the program of every stage loaded from `file` with `code` (a compiled program;
    // for a vertex program also the input layout), after the same checks a loader makes: the
    // device accepts it and it fits the shader and the stages around it. When it does not, the
    // old programs stay, nothing changes and `why` says what is wrong. True when nothing was
    // wrong (also when no stage uses `file`). With `checkOnly` nothing is swapped: the answer
    // says whether a replacement would be taken.
    bool replaceProgram(const std::wstring& file, const std::vector<std::uint8_t>& code,
                        std::string* why, bool checkOnly = false);

  protected:
    // Keeps both, borrowed; loads nothing. What the class binds comes from bindings(), which
    // the base asks for when the class loads its first program.
    BaseShader(gpu::Device* device, win::HWND window);
    // Not virtual: owners hold shaders by their concrete type. Releases the input layout, then
    // the stage objects; a concrete class's own objects are its members and go before.
    ~BaseShader();

    // What the concrete class binds in each stage and which stages it draws with
    // (ShaderInterface.h): every program it loads may use less, never more. Asked once, by the
    // first loader the class calls; a class may build it from its own members, set before it
    // loads (a class deriving from one that loads in its constructor gets the answer of the
    // class that loads).
    virtual ShaderInterface bindings() const = 0;

    // Each concrete class loads its vertex and pixel programs here, then creates its own
    // constant buffers and samplers.
    virtual void loadPrograms(const wchar_t* vertexFile, const wchar_t* pixelFile) = 0;

    // Vertex programs with their input layouts: position, texture coordinates and normal (the
    // mesh vertex record); position and texture coordinates; position and colour.
    void loadMeshVertexProgram(const wchar_t* filename);
    void loadPositionUvVertexProgram(const wchar_t* filename);
    void loadPositionColorVertexProgram(const wchar_t* filename);
    void loadPixelProgram(const wchar_t* filename);
    void loadHullProgram(const wchar_t* filename);
    void loadDomainProgram(const wchar_t* filename);
    void loadGeometryProgram(const wchar_t* filename);
    void loadComputeProgram(const wchar_t* filename);
    // A vertex program with an input layout of the class's own: `elementCount` elements, which
    // must live as long as the shader (later programs are checked against them).
    void loadVertexProgram(const wchar_t* filename, const gpu::InputElementDesc* elements,
                           std::uint32_t elementCount);

    // `object`, one of the concrete class's own buffers and samplers, as its maker returned it;
    // when the device did not make it (empty), the program ends as a failed load ends it: a
    // box naming `what` ("Could not create ..."), then exit status 1. The maker has said why on
    // stderr.
    template <typename Object>
    gpu::Ref<Object> required(gpu::Ref<Object> object, const std::string& what) const {
        if (!object) {
            failToCreate(what);
        }
        return object;
    }

    // A dynamic constant buffer of `bytes` (rewritten whole through write-discard maps) and a
    // trilinear sampler with the given addressing, each named `name` for debuggers; when the
    // device does not make one, the program ends as `required` says.
    gpu::Ref<gpu::Buffer> makeConstantBuffer(std::uint32_t bytes, const std::string& name) const;
    gpu::Ref<gpu::SamplerState> makeSampler(gpu::TextureAddressMode addressing,
                                            const std::string& name) const;

    // The loaded program of stage `S`, typed; null while the stage has none.
    template <gpu::ShaderStage S>
    gpu::StageShader<S>* program() const {
        return static_cast<gpu::StageShader<S>*>(stages[static_cast<std::size_t>(S)].program.get());
    }
    gpu::VertexShader* vertexShader() const { return program<gpu::ShaderStage::Vertex>(); }
    gpu::HullShader* hullShader() const { return program<gpu::ShaderStage::Hull>(); }
    gpu::DomainShader* domainShader() const { return program<gpu::ShaderStage::Domain>(); }
    gpu::GeometryShader* geometryShader() const { return program<gpu::ShaderStage::Geometry>(); }
    gpu::PixelShader* pixelShader() const { return program<gpu::ShaderStage::Pixel>(); }
    gpu::ComputeShader* computeShader() const { return program<gpu::ShaderStage::Compute>(); }

    gpu::Device* device = nullptr;          // borrowed; makes every object of the shader
    win::HWND window = nullptr;             // borrowed; owner of the name-test message boxes
    gpu::Ref<gpu::InputLayout> inputLayout; // made with the vertex program

  private:
    // A stage's program and the file it came from (for messages and live reload).
    struct LoadedStage {
        gpu::Ref<gpu::Shader> program;
        std::wstring file;
    };
    // A candidate program for a stage: its stage object and, for a vertex program, its input
    // layout; or, when it cannot be used, why (empty when it can).
    struct Candidate {
        gpu::Ref<gpu::Shader> program;
        gpu::Ref<gpu::InputLayout> layout;
        std::string reason;
    };

    // The one step of loading and replacing: the device makes the stage object from `code`,
    // it must fit the class and the loaded stages around it, and the device must make a vertex
    // program's input layout from the class's elements.
    Candidate tryProgram(gpu::ShaderStage stage, const std::vector<std::uint8_t>& code) const;
    // A start-up load: the name tests, the file, then tryProgram; any failure ends the program.
    void loadProgram(gpu::ShaderStage stage, const wchar_t* filename);
    // Makes a usable `candidate` the stage's program (and the input layout).
    void take(gpu::ShaderStage stage, Candidate candidate);
    // The class's bindings, asked of it the first time.
    ShaderInterface& classBindings();

    // The name tests, then the whole file. Ends the program on any failure.
    std::vector<std::uint8_t> readProgram(gpu::ShaderStage stage, const wchar_t* filename) const;
    // Ends the program after the read-failure box: the file is missing, not a regular file,
    // too large, unreadable, or not a program for the stage or the shader. A line before the
    // box names the file and says which (`reason`).
    [[noreturn]] static void failToRead(gpu::ShaderStage stage, const wchar_t* filename,
                                        const std::string& reason);
    // The misfits of `program` against the shader and the loaded stages around it, as the
    // lines of a refusal; empty when it fits.
    std::string misfitReason(const gpu::Shader& program) const;
    [[noreturn]] void failToCreate(const std::string& what) const;

    std::optional<ShaderInterface> shaderInterface; // what the class binds; the layout once loaded
    LoadedStage stages[gpu::kShaderStageCount];     // by stage
};
