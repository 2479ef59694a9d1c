#include "framework/BaseShader.h"

#include "framework/ShaderBuffers.h"

#include "platform/file/File.h"
#include "platform/text/Utf8.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <span>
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

// The device's maker for one stage, seen as making a plain program.
template <typename Stage>
using Maker = gpu::Result (gpu::Device::*)(const void*, std::size_t, gpu::Ref<Stage>*);

template <typename Stage, Maker<Stage> make>
gpu::Result makeAs(gpu::Device& device, const std::vector<std::uint8_t>& code,
                   gpu::Ref<gpu::Shader>* out) {
    gpu::Ref<Stage> made;
    const gpu::Result result = (device.*make)(code.data(), code.size(), &made);
    *out = made;
    return result;
}

// What differs between the stages' loaders: the device's maker and the boxes' texts.
struct StageLoader {
    gpu::ShaderStage stage;
    gpu::Result (*make)(gpu::Device&, const std::vector<std::uint8_t>&, gpu::Ref<gpu::Shader>*);
    const wchar_t* missingDot;         // the box's text when the name has no '.'
    const wchar_t* wrongExtension;     // the box's text when the name does not end in "cso"
    const wchar_t* readFailureCaption; // the caption of the box naming an unusable file
};

// By stage. The texts are the ones the original loaders show, misspelling included.
constexpr StageLoader kLoaders[] = {
    {gpu::ShaderStage::Vertex, &makeAs<gpu::VertexShader, &gpu::Device::createVertexShader>,
     L"Error finding vertex shader file", L"Incorrect vertex shader file type", L"File ERROR"},
    {gpu::ShaderStage::Hull, &makeAs<gpu::HullShader, &gpu::Device::createHullShader>,
     L"Error finding hull shader file", L"Incorrect hull shader file type", L"File not found"},
    {gpu::ShaderStage::Domain, &makeAs<gpu::DomainShader, &gpu::Device::createDomainShader>,
     L"Error finding domain shader file", L"Incorrect vertex domain file type", L"File not found"},
    {gpu::ShaderStage::Geometry, &makeAs<gpu::GeometryShader, &gpu::Device::createGeometryShader>,
     L"Error finding geometry shader file", L"Incorrect geometry shader file type",
     L"File not found"},
    {gpu::ShaderStage::Pixel, &makeAs<gpu::PixelShader, &gpu::Device::createPixelShader>,
     L"Error finding pixel shader file", L"Incorrect pixel shader file type", L"File not found"},
    {gpu::ShaderStage::Compute, &makeAs<gpu::ComputeShader, &gpu::Device::createComputeShader>,
     L"Error finding compute shader file", L"Incorrect compute shader file type",
     L"File not found"},
};

constexpr bool indexedByStage() {
    for (std::size_t i = 0; i < std::size(kLoaders); ++i) {
        if (kLoaders[i].stage != static_cast<gpu::ShaderStage>(i)) {
            return false;
        }
    }
    return std::size(kLoaders) == gpu::kShaderStageCount;
}
static_assert(indexedByStage(), "one loader row per stage, in the stages' order");

const StageLoader& loaderOf(gpu::ShaderStage stage) {
    return kLoaders[static_cast<std::size_t>(stage)];
}

// Why the device refused a program: a bad program, or the device unable to make it.
std::string refusedProgram(gpu::ShaderStage stage, gpu::Result result) {
    if (result == gpu::Result::InvalidArg) {
        return std::string("is not a ") + stageName(stage) +
               " program the device accepts (its reason is on the line before)";
    }
    return std::string("could not be made into a ") + stageName(stage) +
           " program by the device (" + gpu::resultName(result) + ")";
}

std::string refusedLayout(std::span<const gpu::InputElementDesc> elements) {
    std::string fed;
    for (const gpu::InputElementDesc& e : elements) {
        fed += (fed.empty() ? "" : ", ") +
               std::string(e.semanticName ? e.semanticName : "(no semantic)");
    }
    return "the device refused the input layout made for it (" + fed +
           "; its reason is on the line before)";
}

std::wstring leafName(const std::wstring& file) {
    return std::filesystem::path(file).filename().wstring();
}

// Every shader object alive, in the order they were made. The framework is single-threaded.
std::vector<BaseShader*>& liveShaders() {
    static std::vector<BaseShader*> shaders;
    return shaders;
}

} // namespace

BaseShader::BaseShader(gpu::Device* device, win::HWND window) : device(device), window(window) {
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
    for (LoadedStage& stage : stages) {
        stage.program.reset();
    }
}

// ---- Loading --------------------------------------------------------------------------------

ShaderInterface& BaseShader::classBindings() {
    if (!shaderInterface) {
        shaderInterface = bindings();
    }
    return *shaderInterface;
}

std::vector<std::uint8_t> BaseShader::readProgram(gpu::ShaderStage stage,
                                                  const wchar_t* filename) const {
    const std::wstring fn(filename);
    // Both name tests come before any file access.
    const std::size_t dot = fn.rfind(L'.');
    if (dot == std::wstring::npos) {
        win::MessageBoxW(window, loaderOf(stage).missingDot, L"ERROR", win::MB_OK);
        std::exit(EXIT_FAILURE);
    }
    if (fn.substr(dot + 1) != L"cso") {
        win::MessageBoxW(window, loaderOf(stage).wrongExtension, L"ERROR", win::MB_OK);
        std::exit(EXIT_FAILURE);
    }
    file::ReadResult read = file::readWhole(text::toUtf8(filename), kMaxProgramBytes);
    if (!read.outcome.ok()) {
        failToRead(stage, filename, read.outcome.describe());
    }
    return std::move(read.bytes);
}

void BaseShader::failToRead(gpu::ShaderStage stage, const wchar_t* filename,
                            const std::string& reason) {
    // The box names the file; the line says what is wrong with it.
    const std::string line = text::toUtf8(filename) + ": " + reason + "\n";
    win::OutputDebugStringA(line.c_str());
    win::MessageBoxW(nullptr, filename, loaderOf(stage).readFailureCaption, win::MB_OK);
    std::exit(EXIT_FAILURE);
}

void BaseShader::failToCreate(const std::string& what) const {
    // The names are the classes' own ASCII debug names.
    const std::wstring text = L"Could not create " + std::wstring(what.begin(), what.end());
    win::MessageBoxW(window, text.c_str(), L"ERROR", win::MB_OK);
    std::exit(EXIT_FAILURE);
}

std::string BaseShader::misfitReason(const gpu::Shader& program) const {
    const gpu::ShaderStage stage = program.stage();
    const std::optional<gpu::ShaderStage> stages[] = {shaderInterface->stageBefore(stage),
                                                      shaderInterface->stageAfter(stage)};
    const LoadedStage* around[2] = {};
    for (int i = 0; i < 2; ++i) {
        const LoadedStage* loaded =
            stages[i] ? &this->stages[static_cast<std::size_t>(*stages[i])] : nullptr;
        around[i] = loaded != nullptr && loaded->program ? loaded : nullptr;
    }
    const std::vector<std::string> misfits =
        findMisfits(*shaderInterface, program.reflection(),
                    around[0] ? &around[0]->program->reflection() : nullptr,
                    around[1] ? &around[1]->program->reflection() : nullptr);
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
                      text::toUtf8(around[i]->file.c_str()) + ")";
        }
    }
    return reason;
}

BaseShader::Candidate BaseShader::tryProgram(gpu::ShaderStage stage,
                                             const std::vector<std::uint8_t>& code) const {
    // The device refuses bytes that are not a program for this stage (empty, truncated, another
    // stage's) before creating anything; such a file is as unusable as a missing one.
    const auto refused = [](std::string reason) {
        Candidate refusal;
        refusal.reason = std::move(reason);
        return refusal;
    };
    Candidate candidate;
    if (const gpu::Result r = loaderOf(stage).make(*device, code, &candidate.program);
        gpu::failed(r) || !candidate.program) {
        return refused(refusedProgram(stage, r));
    }
    if (std::string reason = misfitReason(*candidate.program); !reason.empty()) {
        return refused(std::move(reason));
    }
    if (stage == gpu::ShaderStage::Vertex) {
        const std::span<const gpu::InputElementDesc> elements = shaderInterface->layout;
        if (gpu::failed(device->createInputLayout(elements.data(),
                                                  static_cast<std::uint32_t>(elements.size()),
                                                  code.data(), code.size(), &candidate.layout))) {
            return refused(refusedLayout(elements));
        }
    }
    return candidate;
}

void BaseShader::take(gpu::ShaderStage stage, Candidate candidate) {
    stages[static_cast<std::size_t>(stage)].program = std::move(candidate.program);
    if (candidate.layout) {
        inputLayout = std::move(candidate.layout);
    }
}

// The start-up form of a refusal: the read failure's box and exit status 1.
void BaseShader::loadProgram(gpu::ShaderStage stage, const wchar_t* filename) {
    classBindings(); // before anything is read: tryProgram checks against them
    const std::vector<std::uint8_t> code = readProgram(stage, filename);
    Candidate candidate = tryProgram(stage, code);
    if (!candidate.reason.empty()) {
        failToRead(stage, filename, candidate.reason);
    }
    take(stage, std::move(candidate));
    stages[static_cast<std::size_t>(stage)].file = filename;
}

void BaseShader::loadVertexProgram(const wchar_t* filename, const gpu::InputElementDesc* elements,
                                   std::uint32_t elementCount) {
    classBindings().layout = {elements, elementCount};
    loadProgram(gpu::ShaderStage::Vertex, filename);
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
    loadProgram(gpu::ShaderStage::Pixel, filename);
}

void BaseShader::loadHullProgram(const wchar_t* filename) {
    loadProgram(gpu::ShaderStage::Hull, filename);
}

void BaseShader::loadDomainProgram(const wchar_t* filename) {
    loadProgram(gpu::ShaderStage::Domain, filename);
}

void BaseShader::loadGeometryProgram(const wchar_t* filename) {
    loadProgram(gpu::ShaderStage::Geometry, filename);
}

void BaseShader::loadComputeProgram(const wchar_t* filename) {
    loadProgram(gpu::ShaderStage::Compute, filename);
}

// ---- Live reload ----------------------------------------------------------------------------

bool BaseShader::usesProgram(const std::wstring& file) const {
    const std::wstring name = leafName(file);
    return std::any_of(std::begin(stages), std::end(stages), [&name](const LoadedStage& stage) {
        return !stage.file.empty() && leafName(stage.file) == name;
    });
}

// The old stage objects may still be used by recorded frames that have not finished: the
// layer's references keep them (and the pipelines made from them) alive until those frames end.
bool BaseShader::replaceProgram(const std::wstring& file, const std::vector<std::uint8_t>& code,
                                std::string* why, bool checkOnly) {
    const std::wstring name = leafName(file);
    for (std::size_t i = 0; i < gpu::kShaderStageCount; ++i) {
        if (stages[i].file.empty() || leafName(stages[i].file) != name) {
            continue;
        }
        const auto stage = static_cast<gpu::ShaderStage>(i);
        Candidate candidate = tryProgram(stage, code);
        if (!candidate.reason.empty()) {
            if (why != nullptr) {
                *why = std::move(candidate.reason);
            }
            return false;
        }
        if (!checkOnly) {
            take(stage, std::move(candidate));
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
    context->vsSetShader(vertexShader());
    context->psSetShader(pixelShader());
    context->csSetShader(nullptr);
    // A domain program without a hull program has nothing to evaluate: both stay unbound.
    if (gpu::HullShader* const hull = hullShader()) {
        context->hsSetShader(hull);
        context->dsSetShader(domainShader());
    } else {
        context->hsSetShader(nullptr);
        context->dsSetShader(nullptr);
    }
    context->gsSetShader(geometryShader());
}

void BaseShader::dispatch(gpu::DeviceContext* context, std::uint32_t x, std::uint32_t y,
                          std::uint32_t z) {
    context->csSetShader(computeShader());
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
