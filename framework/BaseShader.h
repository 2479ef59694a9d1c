#pragma once

#include "framework/ShaderInterface.h"
#include "platform/gpu/Context.h"
#include "platform/gpu/Device.h"
#include "platform/window/Win32.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

// The common base of every shader class: loads compiled programs (one ".cso" file per stage),
// creates their stage objects and the vertex program's input layout, and binds the programs and
// draws once a concrete class's prepareDraw has bound its buffers, textures and samplers.
//
// A loader that cannot use its file shows a message box and ends the program with exit status
// 1: a shader is only ever handed out loaded. So does a vertex loader whose input layout the
// device refuses, and a concrete class whose own buffers or samplers the device does not make
// (required). A valid program that does not fit the shader
// (findMisfits: registers the class never binds, vertex inputs its layout does not feed, values
// the stage before does not write) is refused the same way, after a line per misfit on stderr.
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
    // Keeps both, borrowed, and what the concrete class binds and feeds; loads nothing.
    BaseShader(gpu::Device* device, win::HWND window, const ShaderInterface& shaderInterface);
    // Not virtual: owners hold shaders by their concrete type. Releases the input layout, then
    // the stage objects; a concrete class's own objects are its members and go before.
    ~BaseShader();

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

    gpu::Device* device = nullptr; // borrowed; makes every object of the shader
    win::HWND window = nullptr;    // borrowed; owner of the name-test message boxes
    gpu::Ref<gpu::VertexShader> vertexShader;
    gpu::Ref<gpu::PixelShader> pixelShader;
    gpu::Ref<gpu::HullShader> hullShader;
    gpu::Ref<gpu::DomainShader> domainShader;
    gpu::Ref<gpu::GeometryShader> geometryShader;
    gpu::Ref<gpu::ComputeShader> computeShader;
    gpu::Ref<gpu::InputLayout> inputLayout; // made with the vertex program
    ShaderInterface shaderInterface;        // what the class binds; the layout once loaded

  private:
    // What a loader says when it cannot use its file.
    struct LoaderMessages {
        const wchar_t* missingDot;
        const wchar_t* wrongExtension;
        const wchar_t* readFailureCaption;
        const char* stage; // for the line that says why a file was refused
    };

    // The name tests, then the whole file. Ends the program on any failure.
    std::vector<std::uint8_t> readProgram(const wchar_t* filename,
                                          const LoaderMessages& messages) const;
    // Ends the program after the read-failure box: the file is missing, not a regular file,
    // too large, unreadable, or not a program for the loader's stage. A line before the box
    // names the file and says which (`reason`).
    [[noreturn]] static void failToRead(const wchar_t* filename, const LoaderMessages& messages,
                                        const std::string& reason);
    // Why the device refused a program: a bad program, or the device unable to make it.
    static std::string refusedProgram(const LoaderMessages& messages, gpu::Result result);
    // Ends the program as failToRead does, after saying what in the file does not fit, unless
    // `program` fits the shader and the loaded programs of the stages around it.
    void checkFit(const wchar_t* filename, const LoaderMessages& messages,
                  const gpu::Shader& program);
    const gpu::Shader* loadedProgram(gpu::ShaderStage stage) const;
    // The misfits of `program` against the shader and the loaded stages around it, as the
    // lines of a refusal; empty when it fits.
    std::string misfitReason(const gpu::Shader& program) const;
    // A stage object of `stage` made from `code` for replaceProgram, or null with `why`.
    gpu::Ref<gpu::Shader> makeStage(gpu::ShaderStage stage, const std::vector<std::uint8_t>& code,
                                    std::string* why) const;
    void swapStage(gpu::ShaderStage stage, gpu::Ref<gpu::Shader> made);
    [[noreturn]] void failToCreate(const std::string& what) const;
    template <typename Stage, typename Create>
    void loadStage(const wchar_t* filename, const LoaderMessages& messages, gpu::Ref<Stage>& field,
                   Create create);

    std::wstring programFiles[gpu::kShaderStageCount]; // each loaded stage's file, for messages
};
