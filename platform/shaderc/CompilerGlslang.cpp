// compile() and findIncludes() on glslang's library.
#include "platform/shaderc/Compiler.h"
#include "platform/shaderc/SpirvFixups.h"

#include "platform/file/File.h"
#include "platform/gpu/ShaderBindings.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <algorithm>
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

// A file as a compile reads it: through the file seam, a regular file within kMaxSourceBytes.
struct SourceText {
    file::Outcome outcome;
    std::string text;
};

SourceText readSource(const std::filesystem::path& path) {
    file::ReadResult read = file::readWhole(path.string(), kMaxSourceBytes);
    return {read.outcome, std::string(read.bytes.begin(), read.bytes.end())};
}

std::filesystem::path absoluteNormal(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::absolute(path, ignored).lexically_normal();
}

// "a.hlsl -> b.hlsli -> c.hlsli", by file name; a long chain keeps its ends.
std::string chainText(const std::vector<std::filesystem::path>& chain) {
    std::string text;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        if (chain.size() > 8 && i == 3) {
            text += " -> ...";
            i = chain.size() - 4;
            continue;
        }
        text += (i == 0 ? "" : " -> ") + chain[i].filename().string();
    }
    return text;
}

// Resolves "" includes against the directories of the files that include them, innermost
// first, then the include directories; <> includes against the include directories. Every file
// goes through the file seam; a file that cannot be used, an include nested too deep or into
// itself, or includes past kMaxIncludedBytes are refused: glslang reports the refusal's text at
// the #include, and the file is recorded all the same (its change can change the result).
class Includer final : public glslang::TShader::Includer {
  public:
    Includer(const std::filesystem::path& source,
             const std::vector<std::filesystem::path>& includeDirs)
        : chain_{absoluteNormal(source)} {
        for (const std::filesystem::path& dir : includeDirs) {
            external_.push_back(absoluteNormal(dir));
        }
    }

    IncludeResult* includeLocal(const char* header, const char* /*includer*/,
                                size_t depth) override {
        openAt(depth);
        std::vector<std::filesystem::path> dirs;
        for (auto file = chain_.rbegin(); file != chain_.rend(); ++file) {
            dirs.push_back(file->parent_path());
        }
        dirs.insert(dirs.end(), external_.rbegin(), external_.rend());
        return include(header, depth, dirs);
    }

    IncludeResult* includeSystem(const char* header, const char* /*includer*/,
                                 size_t depth) override {
        // glslang asks here again after a local include it was refused: the same refusal.
        if (refusedHeader_ && *refusedHeader_ == header) {
            refusedHeader_.reset();
            return refusal(refusals_.back());
        }
        openAt(depth);
        return include(header, depth, external_);
    }

    void releaseInclude(IncludeResult* result) override {
        if (result != nullptr) {
            delete static_cast<std::string*>(result->userData);
            delete result;
        }
    }

    const std::vector<std::filesystem::path>& opened() const { return opened_; }
    // The text of every refusal, in order.
    const std::vector<std::string>& refusals() const { return refusals_; }

  private:
    // The files open when an include at `depth` is asked for: the source and depth - 1
    // includes. (A file glslang did not keep open, an empty one, falls off here.)
    void openAt(size_t depth) {
        if (depth < chain_.size()) {
            chain_.resize(std::max<size_t>(depth, 1));
        }
        refusedHeader_.reset();
    }

    IncludeResult* include(const char* header, size_t depth,
                           const std::vector<std::filesystem::path>& dirs) {
        for (const std::filesystem::path& dir : dirs) {
            const std::filesystem::path path = (dir / header).lexically_normal();
            if (file::kindOf(path.string()) == file::Status::Missing) {
                continue;
            }
            if (std::find(opened_.begin(), opened_.end(), path) == opened_.end()) {
                opened_.push_back(path);
            }
            if (const std::optional<std::string> why = refuse(path, depth)) {
                refusedHeader_ = header;
                refusals_.push_back(*why);
                return refusal(*why);
            }
            SourceText read = readSource(path);
            if (!read.outcome.ok()) {
                refusedHeader_ = header;
                refusals_.push_back(file::explain(path.string(), read.outcome));
                return refusal(refusals_.back());
            }
            includedBytes_ += read.text.size();
            if (includedBytes_ > kMaxIncludedBytes) {
                refusedHeader_ = header;
                refusals_.push_back("the includes of " + chain_.front().filename().string() +
                                    " add up to more than " +
                                    std::to_string(kMaxIncludedBytes >> 20) + " MiB");
                return refusal(refusals_.back());
            }
            chain_.push_back(path);
            auto* data = new std::string(std::move(read.text));
            return new IncludeResult(path.string(), data->data(), data->size(), data);
        }
        return nullptr;
    }

    // Why an include of `path` at `depth` may not be opened, if it may not. A file may be open
    // twice (an include guard stops the second), not a third time: that is a cycle.
    std::optional<std::string> refuse(const std::filesystem::path& path, size_t depth) const {
        if (depth > kMaxIncludeDepth) {
            std::vector<std::filesystem::path> chain = chain_;
            chain.push_back(path);
            return "includes nest deeper than " + std::to_string(kMaxIncludeDepth) +
                   " files: " + chainText(chain);
        }
        if (std::count(chain_.begin(), chain_.end(), path) >= 2) {
            const auto last = std::find(chain_.rbegin(), chain_.rend(), path);
            std::vector<std::filesystem::path> cycle(last.base() - 1, chain_.end());
            cycle.push_back(path);
            return "include cycle: " + chainText(cycle);
        }
        return std::nullopt;
    }

    // An answer without a name: glslang reports its text as the #include's error.
    static IncludeResult* refusal(const std::string& why) {
        auto* data = new std::string(why);
        return new IncludeResult("", data->data(), data->size(), data);
    }

    std::vector<std::filesystem::path> external_;
    std::vector<std::filesystem::path> chain_; // the source, then each include open in it
    std::vector<std::filesystem::path> opened_;
    std::vector<std::string> refusals_;
    std::optional<std::string> refusedHeader_; // the local include just refused
    std::uint64_t includedBytes_ = 0;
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
        // Register classes as HLSL has them: read-only buffers are t registers, read-write
        // buffers and textures u registers.
        shader_.setHlslIoMapping(true);
        shader_.setShiftBinding(glslang::EResUav, binding(gpu::RegisterClass::UnorderedAccess));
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

// glslang reports a refused include as "'#include' : <refusal> for header name: <name>": the
// refusal alone says it better.
std::vector<Diagnostic> withRefusals(std::vector<Diagnostic> errors,
                                     const std::vector<std::string>& refusals) {
    for (Diagnostic& error : errors) {
        for (const std::string& refusal : refusals) {
            if (error.message.find(refusal) != std::string::npos) {
                error.message = refusal;
            }
        }
    }
    return errors;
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
    SourceText source = readSource(request.source);
    if (!source.outcome.ok()) {
        failWith(result, name, source.outcome.describe());
        return result;
    }
    PreparedShader prepared(request, std::move(source.text));
    glslang::TShader& shader = prepared.shader();
    Includer includer(request.source, request.includeDirs);
    const bool parsed = shader.parse(GetDefaultResources(), 100, false, kMessages, includer);
    result.includes = includer.opened();
    appendLog(result, shader.getInfoLog());
    if (!parsed) {
        result.errors = withRefusals(parseLog(result.log, name), includer.refusals());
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
        return result;
    }
    std::string refusal;
    if (!applyUavFixups(result.spirv, refusal)) {
        failWith(result, name, refusal);
    }
    return result;
}

std::vector<std::filesystem::path> findIncludes(const CompileRequest& request,
                                                std::vector<Diagnostic>* refused) {
    ensureProcess();
    const std::string name = request.source.string();
    SourceText source = readSource(request.source);
    if (!source.outcome.ok()) {
        if (refused != nullptr) {
            refused->push_back({name, 0, source.outcome.describe()});
        }
        return {};
    }
    PreparedShader prepared(request, std::move(source.text));
    Includer includer(request.source, request.includeDirs);
    std::string output;
    prepared.shader().preprocess(GetDefaultResources(), 100, ENoProfile, false, false, kMessages,
                                 &output, includer);
    if (refused != nullptr && !includer.refusals().empty()) {
        const char* log = prepared.shader().getInfoLog();
        for (const Diagnostic& error :
             withRefusals(parseLog(log != nullptr ? log : "", name), includer.refusals())) {
            const bool isRefusal = std::find(includer.refusals().begin(), includer.refusals().end(),
                                             error.message) != includer.refusals().end();
            if (isRefusal) {
                refused->push_back(error);
            }
        }
    }
    return includer.opened();
}

} // namespace shaderc
