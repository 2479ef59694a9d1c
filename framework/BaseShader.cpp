#include "framework/BaseShader.h"

#include "framework/ShaderBuffers.h"

#include "platform/file/File.h"
#include "platform/text/Utf8.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

namespace {

// Element lists of the three vertex loaders. Each element follows the one before it directly.
constexpr std::uint32_t kAppend = gpu::kAppendAlignedElement;
const gpu::InputElementDesc kMeshLayout[] = {
    {.semanticName = "POSITION", .format = gpu::Format::R32G32B32_FLOAT, .alignedByteOffset = 0},
    {.semanticName = "TEXCOORD", .format = gpu::Format::R32G32_FLOAT, .alignedByteOffset = kAppend},
    {.semanticName = "NORMAL",
     .format = gpu::Format::R32G32B32_FLOAT,
     .alignedByteOffset = kAppend},
};
const gpu::InputElementDesc kPositionUvLayout[] = {
    {.semanticName = "POSITION", .format = gpu::Format::R32G32B32_FLOAT, .alignedByteOffset = 0},
    {.semanticName = "TEXCOORD", .format = gpu::Format::R32G32_FLOAT, .alignedByteOffset = kAppend},
};
const gpu::InputElementDesc kPositionColorLayout[] = {
    {.semanticName = "POSITION", .format = gpu::Format::R32G32B32_FLOAT, .alignedByteOffset = 0},
    {.semanticName = "COLOR",
     .format = gpu::Format::R32G32B32A32_FLOAT,
     .alignedByteOffset = kAppend},
};

// A program is a few kB of SPIR-V (the demo's largest is 15 kB); 4 MiB is far above any real
// one, and a file past it (a runaway file, a device that never ends) is refused at once.
constexpr std::uint64_t kMaxProgramBytes = std::uint64_t{4} << 20;

} // namespace

namespace {
// Every shader object alive, in the order they were made. The framework is single-threaded.
std::vector<BaseShader*>& liveShaders() {
    static std::vector<BaseShader*> shaders;
    return shaders;
}
} // namespace

BaseShader::BaseShader(gpu::Device* device, win::HWND window,
                       const ShaderInterface& shaderInterface)
    : device(device), window(window), shaderInterface(shaderInterface) {
    liveShaders().push_back(this);
}

std::vector<BaseShader*> BaseShader::madeOn(const gpu::Device* device) {
    std::vector<BaseShader*> found;
    for (BaseShader* shader : liveShaders()) {
        if (shader->device == device) {
            found.push_back(shader);
        }
    }
    return found;
}

// The concrete class's own buffers and samplers are gone by now (its members), then the layout.
BaseShader::~BaseShader() {
    std::erase(liveShaders(), this);
    inputLayout.reset();
    pixelShader.reset();
    vertexShader.reset();
    hullShader.reset();
    domainShader.reset();
    geometryShader.reset();
    computeShader.reset();
}

// ---- Loading --------------------------------------------------------------------------------

std::vector<std::uint8_t> BaseShader::readProgram(const wchar_t* filename,
                                                  const LoaderMessages& messages) const {
    const std::wstring fn(filename);
    // Both name tests come before any file access.
    const std::size_t dot = fn.rfind(L'.');
    if (dot == std::wstring::npos) {
        win::MessageBoxW(window, messages.missingDot, L"ERROR", win::MB_OK);
        std::exit(EXIT_FAILURE);
    }
    if (fn.substr(dot + 1) != L"cso") {
        win::MessageBoxW(window, messages.wrongExtension, L"ERROR", win::MB_OK);
        std::exit(EXIT_FAILURE);
    }
    file::ReadResult read = file::readWhole(text::toUtf8(filename), kMaxProgramBytes);
    if (!read.outcome.ok()) {
        failToRead(filename, messages, read.outcome.describe());
    }
    return std::move(read.bytes);
}

void BaseShader::failToRead(const wchar_t* filename, const LoaderMessages& messages,
                            const std::string& reason) {
    // The box names the file; the line says what is wrong with it.
    const std::string line = text::toUtf8(filename) + ": " + reason + "\n";
    win::OutputDebugStringA(line.c_str());
    win::MessageBoxW(nullptr, filename, messages.readFailureCaption, win::MB_OK);
    std::exit(EXIT_FAILURE);
}

void BaseShader::failToCreate(const std::string& what) const {
    // The names are the classes' own ASCII debug names.
    const std::wstring text = L"Could not create " + std::wstring(what.begin(), what.end());
    win::MessageBoxW(window, text.c_str(), L"ERROR", win::MB_OK);
    std::exit(EXIT_FAILURE);
}

std::string BaseShader::refusedProgram(const LoaderMessages& messages, gpu::Result result) {
    if (result == gpu::Result::InvalidArg) {
        return std::string("is not a ") + messages.stage +
               " program the device accepts (its reason is on the line before)";
    }
    return std::string("could not be made into a ") + messages.stage + " program by the device (" +
           gpu::resultName(result) + ")";
}

const gpu::Shader* BaseShader::loadedProgram(gpu::ShaderStage stage) const {
    switch (stage) {
    case gpu::ShaderStage::Vertex:
        return vertexShader.get();
    case gpu::ShaderStage::Hull:
        return hullShader.get();
    case gpu::ShaderStage::Domain:
        return domainShader.get();
    case gpu::ShaderStage::Geometry:
        return geometryShader.get();
    case gpu::ShaderStage::Pixel:
        return pixelShader.get();
    case gpu::ShaderStage::Compute:
        break;
    }
    return computeShader.get();
}

std::string BaseShader::misfitReason(const gpu::Shader& program) const {
    const gpu::ShaderStage stage = program.stage();
    const std::optional<gpu::ShaderStage> stages[] = {shaderInterface.stageBefore(stage),
                                                      shaderInterface.stageAfter(stage)};
    const gpu::Shader* around[2] = {};
    for (int i = 0; i < 2; ++i) {
        around[i] = stages[i] ? loadedProgram(*stages[i]) : nullptr;
    }
    const std::vector<std::string> misfits = findMisfits(
        shaderInterface, program.reflection(), around[0] ? &around[0]->reflection() : nullptr,
        around[1] ? &around[1]->reflection() : nullptr);
    if (misfits.empty()) {
        return {};
    }
    std::string reason = std::string("is a ") + stageName(stage) + " program for another shader:";
    for (const std::string& misfit : misfits) {
        reason += "\n  " + misfit;
    }
    // The file of a neighbour that a misfit names: the two files do not fit together.
    for (int i = 0; i < 2; ++i) {
        const std::string named = around[i] ? std::string("the ") + stageName(*stages[i]) : "";
        if (around[i] != nullptr &&
            std::any_of(misfits.begin(), misfits.end(), [&named](const std::string& misfit) {
                return misfit.find(named + " program") != std::string::npos;
            })) {
            reason += std::string("\n  (the ") + stageName(*stages[i]) + " program came from " +
                      text::toUtf8(programFiles[static_cast<std::size_t>(*stages[i])].c_str()) +
                      ")";
        }
    }
    return reason;
}

void BaseShader::checkFit(const wchar_t* filename, const LoaderMessages& messages,
                          const gpu::Shader& program) {
    const std::string reason = misfitReason(program);
    if (!reason.empty()) {
        failToRead(filename, messages, reason);
    }
    programFiles[static_cast<std::size_t>(program.stage())] = filename;
}

template <typename Stage, typename Create>
void BaseShader::loadStage(const wchar_t* filename, const LoaderMessages& messages,
                           gpu::Ref<Stage>& field, Create create) {
    const std::vector<std::uint8_t> code = readProgram(filename, messages);
    // The device refuses bytes that are not a program for this stage (empty, truncated, another
    // stage's) before creating anything; such a file is as unusable as a missing one.
    gpu::Ref<Stage> made;
    if (const gpu::Result r = (device->*create)(code.data(), code.size(), &made); gpu::failed(r)) {
        failToRead(filename, messages, refusedProgram(messages, r));
    }
    if (made) {
        checkFit(filename, messages, *made);
    }
    field = std::move(made);
}

void BaseShader::loadVertexProgram(const wchar_t* filename, const gpu::InputElementDesc* elements,
                                   std::uint32_t elementCount) {
    static constexpr LoaderMessages kVertex = {L"Error finding vertex shader file",
                                               L"Incorrect vertex shader file type", L"File ERROR",
                                               "vertex"};
    const std::vector<std::uint8_t> code = readProgram(filename, kVertex);
    gpu::Ref<gpu::VertexShader> made;
    if (const gpu::Result r = device->createVertexShader(code.data(), code.size(), &made);
        gpu::failed(r)) {
        failToRead(filename, kVertex, refusedProgram(kVertex, r));
    }
    shaderInterface.layout = {elements, elementCount};
    if (made) {
        checkFit(filename, kVertex, *made);
    }
    vertexShader = std::move(made);
    if (gpu::failed(device->createInputLayout(elements, elementCount, code.data(), code.size(),
                                              &inputLayout))) {
        std::string fed;
        for (std::uint32_t i = 0; i < elementCount; ++i) {
            fed +=
                (i == 0 ? "" : ", ") +
                std::string(elements[i].semanticName ? elements[i].semanticName : "(no semantic)");
        }
        failToRead(filename, kVertex,
                   "the device refused the input layout made for it (" + fed +
                       "; its reason is on the line before)");
    }
}

void BaseShader::loadMeshVertexProgram(const wchar_t* filename) {
    loadVertexProgram(filename, kMeshLayout, std::size(kMeshLayout));
}

void BaseShader::loadPositionUvVertexProgram(const wchar_t* filename) {
    loadVertexProgram(filename, kPositionUvLayout, std::size(kPositionUvLayout));
}

void BaseShader::loadPositionColorVertexProgram(const wchar_t* filename) {
    loadVertexProgram(filename, kPositionColorLayout, std::size(kPositionColorLayout));
}

void BaseShader::loadPixelProgram(const wchar_t* filename) {
    static constexpr LoaderMessages kPixel = {L"Error finding pixel shader file",
                                              L"Incorrect pixel shader file type",
                                              L"File not found", "pixel"};
    loadStage(filename, kPixel, pixelShader, &gpu::Device::createPixelShader);
}

void BaseShader::loadHullProgram(const wchar_t* filename) {
    static constexpr LoaderMessages kHull = {L"Error finding hull shader file",
                                             L"Incorrect hull shader file type", L"File not found",
                                             "hull"};
    loadStage(filename, kHull, hullShader, &gpu::Device::createHullShader);
}

void BaseShader::loadDomainProgram(const wchar_t* filename) {
    static constexpr LoaderMessages kDomain = {L"Error finding domain shader file",
                                               L"Incorrect vertex domain file type",
                                               L"File not found", "domain"};
    loadStage(filename, kDomain, domainShader, &gpu::Device::createDomainShader);
}

void BaseShader::loadGeometryProgram(const wchar_t* filename) {
    static constexpr LoaderMessages kGeometry = {L"Error finding geometry shader file",
                                                 L"Incorrect geometry shader file type",
                                                 L"File not found", "geometry"};
    loadStage(filename, kGeometry, geometryShader, &gpu::Device::createGeometryShader);
}

void BaseShader::loadComputeProgram(const wchar_t* filename) {
    static constexpr LoaderMessages kCompute = {L"Error finding compute shader file",
                                                L"Incorrect compute shader file type",
                                                L"File not found", "compute"};
    loadStage(filename, kCompute, computeShader, &gpu::Device::createComputeShader);
}

// ---- Live reload ----------------------------------------------------------------------------

namespace {
std::wstring leafName(const std::wstring& file) {
    return std::filesystem::path(file).filename().wstring();
}

// The device's stage object for `code` as a plain shader, or empty when the device refuses it.
template <typename Stage>
gpu::Ref<gpu::Shader> makeAs(gpu::Device* device,
                             gpu::Result (gpu::Device::*create)(const void*, std::size_t,
                                                                gpu::Ref<Stage>*),
                             const std::vector<std::uint8_t>& code) {
    gpu::Ref<Stage> out;
    if ((device->*create)(code.data(), code.size(), &out) != gpu::Result::Ok) {
        return {};
    }
    return gpu::Ref<gpu::Shader>(out);
}

template <typename Stage>
void assign(gpu::Ref<Stage>& field, const gpu::Ref<gpu::Shader>& program) {
    field = gpu::Ref<Stage>(static_cast<Stage*>(program.get()));
}
} // namespace

bool BaseShader::usesProgram(const std::wstring& file) const {
    const std::wstring name = leafName(file);
    return std::any_of(std::begin(programFiles), std::end(programFiles),
                       [&name](const std::wstring& loaded) {
                           return !loaded.empty() && leafName(loaded) == name;
                       });
}

gpu::Ref<gpu::Shader> BaseShader::makeStage(gpu::ShaderStage stage,
                                            const std::vector<std::uint8_t>& code,
                                            std::string* why) const {
    gpu::Ref<gpu::Shader> program;
    switch (stage) {
    case gpu::ShaderStage::Vertex:
        program = makeAs(device, &gpu::Device::createVertexShader, code);
        break;
    case gpu::ShaderStage::Hull:
        program = makeAs(device, &gpu::Device::createHullShader, code);
        break;
    case gpu::ShaderStage::Domain:
        program = makeAs(device, &gpu::Device::createDomainShader, code);
        break;
    case gpu::ShaderStage::Geometry:
        program = makeAs(device, &gpu::Device::createGeometryShader, code);
        break;
    case gpu::ShaderStage::Pixel:
        program = makeAs(device, &gpu::Device::createPixelShader, code);
        break;
    case gpu::ShaderStage::Compute:
        program = makeAs(device, &gpu::Device::createComputeShader, code);
        break;
    }
    if (!program && why != nullptr) {
        *why = std::string("is not a ") + stageName(stage) + " program the device accepts";
    }
    return program;
}

void BaseShader::swapStage(gpu::ShaderStage stage, gpu::Ref<gpu::Shader> program) {
    switch (stage) {
    case gpu::ShaderStage::Vertex:
        return assign(vertexShader, program);
    case gpu::ShaderStage::Hull:
        return assign(hullShader, program);
    case gpu::ShaderStage::Domain:
        return assign(domainShader, program);
    case gpu::ShaderStage::Geometry:
        return assign(geometryShader, program);
    case gpu::ShaderStage::Pixel:
        return assign(pixelShader, program);
    case gpu::ShaderStage::Compute:
        return assign(computeShader, program);
    }
}

// The old stage objects may still be used by recorded frames that have not finished: the
// layer's references keep them (and the pipelines made from them) alive until those frames end.
bool BaseShader::replaceProgram(const std::wstring& file, const std::vector<std::uint8_t>& code,
                                std::string* why, bool checkOnly) {
    const std::wstring name = leafName(file);
    for (std::size_t i = 0; i < gpu::kShaderStageCount; ++i) {
        if (programFiles[i].empty() || leafName(programFiles[i]) != name) {
            continue;
        }
        const auto stage = static_cast<gpu::ShaderStage>(i);
        gpu::Ref<gpu::Shader> program = makeStage(stage, code, why);
        if (!program) {
            return false;
        }
        if (std::string reason = misfitReason(*program); !reason.empty()) {
            if (why != nullptr) {
                *why = std::move(reason);
            }
            return false;
        }
        gpu::Ref<gpu::InputLayout> layout;
        if (stage == gpu::ShaderStage::Vertex &&
            device->createInputLayout(shaderInterface.layout.data(),
                                      static_cast<std::uint32_t>(shaderInterface.layout.size()),
                                      code.data(), code.size(), &layout) != gpu::Result::Ok) {
            if (why != nullptr) {
                *why = "reads vertex inputs the input layout does not feed";
            }
            return false;
        }
        if (!checkOnly) {
            swapStage(stage, std::move(program));
            if (layout) {
                inputLayout = std::move(layout);
            }
        }
    }
    return true;
}

// ---- Drawing --------------------------------------------------------------------------------

void BaseShader::bindAndDraw(gpu::DeviceContext* context, std::uint32_t indexCount) {
    bindPrograms(context);
    context->drawIndexed(indexCount, 0, 0);
}

void BaseShader::bindAndDrawInstanced(gpu::DeviceContext* context, std::uint32_t vertexCount,
                                      std::uint32_t instanceCount) {
    bindPrograms(context);
    context->drawInstanced(vertexCount, instanceCount, 0, 0);
}

void BaseShader::bindAndDrawIndexedInstanced(gpu::DeviceContext* context, std::uint32_t indexCount,
                                             std::uint32_t instanceCount) {
    bindPrograms(context);
    context->drawIndexedInstanced(indexCount, instanceCount, 0, 0, 0);
}

void BaseShader::bindPrograms(gpu::DeviceContext* context) {
    context->iaSetInputLayout(inputLayout.get());
    context->vsSetShader(vertexShader.get());
    context->psSetShader(pixelShader.get());
    context->csSetShader(nullptr);
    // A domain program without a hull program has nothing to evaluate: both stay unbound.
    if (hullShader) {
        context->hsSetShader(hullShader.get());
        context->dsSetShader(domainShader.get());
    } else {
        context->hsSetShader(nullptr);
        context->dsSetShader(nullptr);
    }
    context->gsSetShader(geometryShader.get());
}

void BaseShader::dispatch(gpu::DeviceContext* context, std::uint32_t x, std::uint32_t y,
                          std::uint32_t z) {
    context->csSetShader(computeShader.get());
    context->dispatch(x, y, z);
}

gpu::Ref<gpu::Buffer> BaseShader::makeConstantBuffer(std::uint32_t bytes,
                                                     const std::string& name) const {
    return required(shaderbuffers::createConstantBuffer(device, bytes, name), name);
}

gpu::Ref<gpu::SamplerState> BaseShader::makeSampler(gpu::TextureAddressMode addressing,
                                                    const std::string& name) const {
    return required(shaderbuffers::createSampler(device, addressing, name), name);
}
