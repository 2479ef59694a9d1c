// compile() and findIncludes() on glslang's library.
#include "platform/shaderc/Compiler.h"

#include "platform/gpu/ShaderBindings.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>

namespace shaderc {

namespace {

struct StageInfo {
    Stage stage;
    EShLanguage language;
    gpu::ShaderStage bindingStage;
};

constexpr StageInfo kStages[] = {
    {Stage::Vertex, EShLangVertex, gpu::ShaderStage::Vertex},
    {Stage::Hull, EShLangTessControl, gpu::ShaderStage::Hull},
    {Stage::Domain, EShLangTessEvaluation, gpu::ShaderStage::Domain},
    {Stage::Geometry, EShLangGeometry, gpu::ShaderStage::Geometry},
    {Stage::Pixel, EShLangFragment, gpu::ShaderStage::Pixel},
    {Stage::Compute, EShLangCompute, gpu::ShaderStage::Compute},
};

const StageInfo& infoFor(Stage stage) {
    return kStages[static_cast<int>(stage)];
}

// glslang's process-wide tables, set up once before the first compile and torn down at exit.
struct GlslangProcess {
    GlslangProcess() { glslang::InitializeProcess(); }
    ~GlslangProcess() { glslang::FinalizeProcess(); }
    GlslangProcess(const GlslangProcess&) = delete;
    GlslangProcess& operator=(const GlslangProcess&) = delete;
};

void ensureProcess() {
    static GlslangProcess process;
}

std::optional<std::string> readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Resolves "" includes against the directories of the files that include them, innermost
// first, then the include directories; <> includes against the include directories. Records
// every file it opens.
class Includer final : public glslang::TShader::Includer {
  public:
    explicit Includer(const std::vector<std::filesystem::path>& includeDirs)
        : external_(includeDirs.begin(), includeDirs.end()) {}

    IncludeResult* includeLocal(const char* header, const char* includer, size_t depth) override {
        // The stack holds the include directories, then one directory per open file.
        stack_.resize(external_.size() + depth);
        if (depth == 1) {
            stack_.back() = std::filesystem::path(includer).parent_path();
        }
        std::copy(external_.begin(), external_.end(), stack_.begin());
        for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
            if (IncludeResult* result = open(*it / header)) {
                stack_.push_back(std::filesystem::path(result->headerName).parent_path());
                return result;
            }
        }
        return nullptr;
    }

    IncludeResult* includeSystem(const char* header, const char*, size_t) override {
        for (const auto& dir : external_) {
            if (IncludeResult* result = open(dir / header)) {
                return result;
            }
        }
        return nullptr;
    }

    void releaseInclude(IncludeResult* result) override {
        if (result != nullptr) {
            delete static_cast<std::string*>(result->userData);
            delete result;
        }
    }

    const std::vector<std::filesystem::path>& opened() const { return opened_; }

  private:
    IncludeResult* open(const std::filesystem::path& candidate) {
        const std::filesystem::path path = candidate.lexically_normal();
        std::optional<std::string> text = readText(path);
        if (!text) {
            return nullptr;
        }
        if (std::find(opened_.begin(), opened_.end(), path) == opened_.end()) {
            opened_.push_back(path);
        }
        auto* data = new std::string(std::move(*text));
        return new IncludeResult(path.string(), data->data(), data->size(), data);
    }

    std::vector<std::filesystem::path> external_;
    std::vector<std::filesystem::path> stack_;
    std::vector<std::filesystem::path> opened_;
};

// "-DNAME=value" becomes "#define NAME value", "-DNAME" "#define NAME".
std::string preambleFor(const std::vector<std::string>& defines) {
    std::string preamble;
    for (std::string define : defines) {
        const auto equals = define.find('=');
        if (equals != std::string::npos) {
            define[equals] = ' ';
        }
        preamble += "#define " + define + "\n";
    }
    return preamble;
}

constexpr auto kMessages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules |
                                                    EShMsgReadHlsl | EShMsgHlslOffsets);

// A shader set up with every option of the compile. glslang keeps pointers to the source
// text, its length and its name rather than copies, so they live here beside it.
class PreparedShader {
  public:
    PreparedShader(const CompileRequest& request, std::string source)
        : source_(std::move(source)), name_(request.source.string()),
          preamble_(preambleFor(request.defines)), text_(source_.c_str()),
          length_(static_cast<int>(source_.size())), names_(name_.c_str()),
          shader_(infoFor(request.stage).language) {
        const StageInfo& info = infoFor(request.stage);
        shader_.setStringsWithLengthsAndNames(&text_, &length_, &names_, 1);
        shader_.setEntryPoint(request.entry.c_str());
        if (!preamble_.empty()) {
            shader_.setPreamble(preamble_.c_str());
        }
        const auto binding = [&](gpu::RegisterClass registerClass) {
            return gpu::bindingFor(info.bindingStage, registerClass, 0);
        };
        shader_.setShiftBinding(glslang::EResUbo, binding(gpu::RegisterClass::ConstantBuffer));
        shader_.setShiftBinding(glslang::EResTexture, binding(gpu::RegisterClass::ShaderResource));
        shader_.setShiftBinding(glslang::EResSampler, binding(gpu::RegisterClass::Sampler));
        shader_.setEnvInput(glslang::EShSourceHlsl, info.language, glslang::EShClientVulkan, 100);
        shader_.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
        shader_.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
        shader_.setEnvTargetHlslFunctionality1();
    }
    PreparedShader(const PreparedShader&) = delete;
    PreparedShader& operator=(const PreparedShader&) = delete;

    glslang::TShader& shader() { return shader_; }
    const std::string& name() const { return name_; }

  private:
    std::string source_;
    std::string name_;
    std::string preamble_;
    const char* text_;
    int length_;
    const char* names_;
    glslang::TShader shader_;
};

void failWith(CompileResult& result, const std::string& file, std::string message) {
    result.ok = false;
    result.errors.push_back({file, 0, std::move(message)});
}

void appendLog(CompileResult& result, const char* log) {
    if (log != nullptr) {
        result.log += log;
    }
}

} // namespace

CompileResult compile(const CompileRequest& request) {
    ensureProcess();
    CompileResult result;
    const std::string name = request.source.string();
    const std::optional<std::string> source = readText(request.source);
    if (!source) {
        failWith(result, name, "cannot read the file");
        return result;
    }
    PreparedShader prepared(request, *source);
    glslang::TShader& shader = prepared.shader();
    Includer includer(request.includeDirs);
    const bool parsed = shader.parse(GetDefaultResources(), 100, false, kMessages, includer);
    result.includes = includer.opened();
    appendLog(result, shader.getInfoLog());
    if (!parsed) {
        result.errors = parseLog(result.log, name);
        return result;
    }
    glslang::TProgram program;
    program.addShader(&shader);
    const bool linked = program.link(kMessages) && program.mapIO();
    appendLog(result, program.getInfoLog());
    if (!linked) {
        result.errors = parseLog(result.log, name);
        return result;
    }
    glslang::SpvOptions options;
    options.disableOptimizer = false; // the HLSL legalisation passes, as the command line runs
    spv::SpvBuildLogger logger;
    std::vector<unsigned int> words;
    glslang::GlslangToSpv(*program.getIntermediate(infoFor(request.stage).language), words, &logger,
                          &options);
    result.log += logger.getAllMessages();
    result.spirv.assign(words.begin(), words.end());
    result.ok = !result.spirv.empty();
    if (!result.ok) {
        failWith(result, name, "no code generated");
    }
    return result;
}

std::vector<std::filesystem::path> findIncludes(const CompileRequest& request) {
    ensureProcess();
    const std::optional<std::string> source = readText(request.source);
    if (!source) {
        return {};
    }
    PreparedShader prepared(request, *source);
    Includer includer(request.includeDirs);
    std::string output;
    prepared.shader().preprocess(GetDefaultResources(), 100, ENoProfile, false, false, kMessages,
                                 &output, includer);
    return includer.opened();
}

} // namespace shaderc
