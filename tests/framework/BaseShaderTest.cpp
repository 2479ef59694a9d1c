// The shader base on the real GPU layer: each loader's name tests, read failures and messages
// (in a child process, since a failing loader ends the program), the input layouts of the three
// vertex loaders, and which stages bindAndDraw binds for each combination of loaded programs.

#include "framework/BaseShader.h"
#include "app/ManipulationShader.h"
#include "framework/PlaneMesh.h"
#include "support/GpuTest.h"
#include "support/MeshBuffers.h"
#include "support/System.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Two folders of compiled programs, both fixed when the test is built: programs from the run
// folder, and programs kept for the tests alone.
const fs::path kRunDir = ISLES_RUN_DIR;
const fs::path kTestPrograms = ISLES_TEST_PROGRAM_DIR;

// Every register of every stage: a shader any program fits, but for what its neighbours write.
const StageRegisters kAllRegisters = {0xFFFF, 0xFFFF, 0xFFFF};
// The default for ProbeShader, so that tests about names, files and layouts cannot fail over a
// register. Inputs and outputs between neighbouring stages are still checked, which is why the
// tests pair their programs with care.
const ShaderInterface kBindsEverything = {.vertex = kAllRegisters,
                                          .hull = kAllRegisters,
                                          .domain = kAllRegisters,
                                          .geometry = kAllRegisters,
                                          .pixel = kAllRegisters,
                                          .compute = kAllRegisters};

// Exposes the loaders; loads nothing by itself.
class ProbeShader final : public BaseShader {
  public:
    // The null second argument goes to the base. probeBindings is set after the base's constructor
    // has run, so the base can ask for the bindings only later, when a loader is called.
    explicit ProbeShader(gpu::Device* device, const ShaderInterface& bindings = kBindsEverything)
        : BaseShader(device, nullptr), probeBindings(bindings) {}
    using BaseShader::loadComputeProgram;
    using BaseShader::loadDomainProgram;
    using BaseShader::loadGeometryProgram;
    using BaseShader::loadHullProgram;
    using BaseShader::loadMeshVertexProgram;
    using BaseShader::loadPixelProgram;
    using BaseShader::loadPositionColorVertexProgram;
    using BaseShader::loadPositionUvVertexProgram;
    using BaseShader::loadVertexProgram;
    using BaseShader::replaceProgram;

    // These accessors make the base's getters public, so a test can compare the loaded objects
    // with what the context has bound. They hand out plain pointers and keep nothing alive.
    gpu::VertexShader* vertex() const { return vertexShader(); }
    gpu::PixelShader* pixel() const { return pixelShader(); }
    gpu::HullShader* hull() const { return hullShader(); }
    gpu::DomainShader* domain() const { return domainShader(); }
    gpu::GeometryShader* geometry() const { return geometryShader(); }
    gpu::ComputeShader* compute() const { return computeShader(); }
    gpu::InputLayout* layout() const { return inputLayout.get(); }
    int bindingsAsked() const { return asked; }

  protected:
    // The base calls this to learn what the shader binds. The call is const, hence the mutable
    // counter, which lets a test prove when and how often it is asked.
    ShaderInterface bindings() const override {
        ++asked;
        return probeBindings;
    }
    void loadPrograms(const wchar_t* vertexFile, const wchar_t* pixelFile) override {
        loadMeshVertexProgram(vertexFile);
        loadPixelProgram(pixelFile);
    }

  private:
    ShaderInterface probeBindings;
    mutable int asked = 0; // how often the base asked for the bindings
};

// A class that does not say what it binds cannot be made.
class ForgetfulShader : public BaseShader {
    using BaseShader::BaseShader;
    // Overridden so that bindings() is the one thing left undefined. Without this line the
    // assertion below could hold because of a missing loadPrograms and would prove nothing about
    // bindings().
    void loadPrograms(const wchar_t*, const wchar_t*) override {}
};
// Checked while compiling: if the base ever gave bindings() a default, the build would stop here.
static_assert(std::is_abstract_v<ForgetfulShader>);

// Names a loader as plain data, so the case tables can hold it. A new value needs a case in both
// load() and programFor(), since neither switch has a default.
enum class Loader {
    MeshVertex,
    PositionUvVertex,
    PositionColorVertex,
    Pixel,
    Hull,
    Domain,
    Geometry,
    Compute
};

// Calls the member function that the enum value stands for. The loaders take a wide C string, and
// the pointer passed is valid only while `name` lives, which covers the call.
void load(ProbeShader& shader, Loader loader, const std::wstring& name) {
    switch (loader) {
    case Loader::MeshVertex:
        return shader.loadMeshVertexProgram(name.c_str());
    case Loader::PositionUvVertex:
        return shader.loadPositionUvVertexProgram(name.c_str());
    case Loader::PositionColorVertex:
        return shader.loadPositionColorVertexProgram(name.c_str());
    case Loader::Pixel:
        return shader.loadPixelProgram(name.c_str());
    case Loader::Hull:
        return shader.loadHullProgram(name.c_str());
    case Loader::Domain:
        return shader.loadDomainProgram(name.c_str());
    case Loader::Geometry:
        return shader.loadGeometryProgram(name.c_str());
    case Loader::Compute:
        return shader.loadComputeProgram(name.c_str());
    }
}

// A valid program for each loader's stage.
fs::path programFor(Loader loader) {
    switch (loader) {
    case Loader::MeshVertex:
        return kRunDir / "text_vs.cso";
    case Loader::PositionUvVertex:
        return kTestPrograms / "position_uv_vs.cso";
    case Loader::PositionColorVertex:
        return kTestPrograms / "position_color_vs.cso";
    case Loader::Pixel:
        return kRunDir / "text_ps.cso";
    case Loader::Hull:
        return kRunDir / "manipulation_hs.cso";
    case Loader::Domain:
        return kRunDir / "manipulation_ds.cso";
    case Loader::Geometry:
        return kTestPrograms / "passthrough_gs.cso";
    case Loader::Compute:
        return kTestPrograms / "idle_cs.cso";
    }
    // Reached only by a value outside the enum; the empty path gives the function a defined result
    // there.
    return {};
}

// Reads the whole file unchanged, with no newline translation. A file that cannot be opened gives
// an empty vector and no error, so a wrong path shows up only later, when the bytes are used.
std::vector<char> fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates the file or replaces its content; with no bytes it leaves an empty file. The folder has
// to exist already, and a failed write is not reported.
void writeFile(const fs::path& path, const std::vector<char>& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// A pattern that matches exactly `text`.
std::string literal(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // Puts a backslash before each character with a meaning in a regular expression: "a.cso"
        // becomes "a\.cso". Unescaped, the dot would match any character, and "[ERROR]" would
        // match a single letter of the set.
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

// Exactly `text` in what a message box wrote to stderr: "[caption] text".
std::string boxPattern(const std::string& caption, const std::string& text) {
    // GoogleTest looks for the pattern anywhere in the child's stderr, so other lines may stand
    // before and after the box's text.
    return literal("[" + caption + "] " + text);
}

class BaseShaderTest : public testsupport::GpuTest {
  protected:
    // In this style GoogleTest starts the test program anew for the child instead of only forking,
    // which matters where a graphics driver may run threads of its own. The test's body up to the
    // EXPECT_EXIT therefore runs again in the child, with a device made there.
    static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// ---- Loader failures ------------------------------------------------------------------------

struct LoaderFailure {
    // Also used as the end of the test's name, so it has to be unique in the table and consist of
    // letters, digits and underscores.
    const char* label;
    Loader loader;
    std::wstring name;   // as given to the loader, relative to a scratch directory
    std::string caption; // of the box
    std::string text;    // of the box
    // What the scratch directory holds under `name`: a valid program for the stage, so a loader
    // that looked at the file would succeed instead of failing its name test; or bytes that are
    // not a program for the stage.
    enum class File { ValidProgram, None, Empty, Truncated, OtherStage, Directory } file;
};

void PrintTo(const LoaderFailure& failure, std::ostream* out) {
    *out << failure.label;
}

using File = LoaderFailure::File;
// Has to stand above kFailures: objects at namespace scope are initialised in the order of their
// definitions, and the table copies this string.
const std::string kError = "ERROR";

// The caption tells how far a loader got. "ERROR" means that the name was rejected before the file
// mattered. After that, the three vertex loaders say "File ERROR" and the others "File not found",
// whether the file is missing or just unusable. In "old.shaders\text_ps" the last dot is in the
// folder part, so the extension is "shaders\text_ps" and the name fails as a wrong type, not as a
// missing dot.
const LoaderFailure kFailures[] = {
    // Missing '.' and wrong extension, for every loader.
    {"MeshVertexNoDot", Loader::MeshVertex, L"text_vs", kError, "Error finding vertex shader file",
     File::ValidProgram},
    {"MeshVertexUpperCase", Loader::MeshVertex, L"text_vs.CSO", kError,
     "Incorrect vertex shader file type", File::ValidProgram},
    {"PositionUvNoDot", Loader::PositionUvVertex, L"position_uv_vs", kError,
     "Error finding vertex shader file", File::ValidProgram},
    {"PositionUvWrongExtension", Loader::PositionUvVertex, L"position_uv_vs.spv", kError,
     "Incorrect vertex shader file type", File::ValidProgram},
    {"PositionColorNoDot", Loader::PositionColorVertex, L"position_color_vs", kError,
     "Error finding vertex shader file", File::ValidProgram},
    {"PositionColorWrongExtension", Loader::PositionColorVertex, L"position_color_vs.cs", kError,
     "Incorrect vertex shader file type", File::ValidProgram},
    {"PixelNoDot", Loader::Pixel, L"text_ps", kError, "Error finding pixel shader file",
     File::ValidProgram},
    {"PixelWrongExtension", Loader::Pixel, L"text_ps.csoo", kError,
     "Incorrect pixel shader file type", File::ValidProgram},
    {"HullNoDot", Loader::Hull, L"manipulation_hs", kError, "Error finding hull shader file",
     File::ValidProgram},
    {"HullWrongExtension", Loader::Hull, L"manipulation_hs.txt", kError,
     "Incorrect hull shader file type", File::ValidProgram},
    {"DomainNoDot", Loader::Domain, L"manipulation_ds", kError, "Error finding domain shader file",
     File::ValidProgram},
    {"DomainWrongExtension", Loader::Domain, L"manipulation_ds.Cso", kError,
     "Incorrect vertex domain file type", File::ValidProgram},
    {"GeometryNoDot", Loader::Geometry, L"passthrough_gs", kError,
     "Error finding geometry shader file", File::ValidProgram},
    {"GeometryWrongExtension", Loader::Geometry, L"passthrough_gs.bin", kError,
     "Incorrect geometry shader file type", File::ValidProgram},
    {"ComputeNoDot", Loader::Compute, L"idle_cs", kError, "Error finding compute shader file",
     File::ValidProgram},
    {"ComputeWrongExtension", Loader::Compute, L"idle_cs.hlsl", kError,
     "Incorrect compute shader file type", File::ValidProgram},
    // The extension is everything after the last '.', compared whole and case-sensitively.
    {"TrailingDot", Loader::MeshVertex, L"text_vs.", kError, "Incorrect vertex shader file type",
     File::ValidProgram},
    {"DotOnlyInDirectoryPart", Loader::Pixel, L"old.shaders\\text_ps", kError,
     "Incorrect pixel shader file type", File::ValidProgram},
    // Well-formed names of files that are missing: the box's text is the name.
    {"MissingMeshVertexFile", Loader::MeshVertex, L"missing_vs.cso", "File ERROR", "missing_vs.cso",
     File::None},
    {"MissingPositionUvFile", Loader::PositionUvVertex, L"missing_vs.cso", "File ERROR",
     "missing_vs.cso", File::None},
    {"MissingPositionColorFile", Loader::PositionColorVertex, L"missing_vs.cso", "File ERROR",
     "missing_vs.cso", File::None},
    {"MissingPixelFile", Loader::Pixel, L"missing_ps.cso", "File not found", "missing_ps.cso",
     File::None},
    {"MissingHullFile", Loader::Hull, L"missing_hs.cso", "File not found", "missing_hs.cso",
     File::None},
    {"MissingDomainFile", Loader::Domain, L"missing_ds.cso", "File not found", "missing_ds.cso",
     File::None},
    {"MissingGeometryFile", Loader::Geometry, L"missing_gs.cso", "File not found", "missing_gs.cso",
     File::None},
    {"MissingComputeFile", Loader::Compute, L"missing_cs.cso", "File not found", "missing_cs.cso",
     File::None},
    {"BareExtensionIsAFileName", Loader::Pixel, L".cso", "File not found", ".cso", File::None},
    // Files that are there but hold no program for the stage read as failures too.
    {"EmptyVertexFile", Loader::MeshVertex, L"empty_vs.cso", "File ERROR", "empty_vs.cso",
     File::Empty},
    {"TruncatedVertexFile", Loader::MeshVertex, L"half_vs.cso", "File ERROR", "half_vs.cso",
     File::Truncated},
    {"PixelProgramGivenToVertexLoader", Loader::MeshVertex, L"text_ps.cso", "File ERROR",
     "text_ps.cso", File::OtherStage},
    {"TruncatedHullFile", Loader::Hull, L"half_hs.cso", "File not found", "half_hs.cso",
     File::Truncated},
    {"VertexProgramGivenToDomainLoader", Loader::Domain, L"text_vs.cso", "File not found",
     "text_vs.cso", File::OtherStage},
    {"DirectoryNamedLikeAProgram", Loader::Pixel, L"folder.cso", "File not found", "folder.cso",
     File::Directory},
    {"EmptyComputeFile", Loader::Compute, L"empty_cs.cso", "File not found", "empty_cs.cso",
     File::Empty},
};

// Joins the GPU fixture with the case table, so each row runs as a test of its own with the
// fixture's device.
class LoaderFailureTest : public BaseShaderTest,
                          public ::testing::WithParamInterface<LoaderFailure> {
  protected:
    // A scratch directory holding the case's file under its exact name.
    fs::path prepareScratch(const LoaderFailure& c) {
        const fs::path dir = testsupport::makeScratchFolder("isles-shader-");
        // Uses the name exactly as the loader will get it, even a malformed one. Where the
        // backslash is no path separator, "old.shaders\text_ps" is simply the name of one file in
        // the scratch folder.
        const fs::path file = dir / fs::path(c.name);
        const std::vector<char> valid = fileBytes(programFor(c.loader));
        switch (c.file) {
        case File::ValidProgram:
            writeFile(file, valid);
            break;
        case File::None:
            break;
        case File::Empty:
            writeFile(file, {});
            break;
        case File::Truncated:
            // The first half of a valid program: 1001 bytes would leave 500. The file starts as a
            // real one does, so it takes more than a look at its beginning to refuse it.
            writeFile(file, std::vector<char>(valid.begin(), valid.begin() + valid.size() / 2));
            break;
        case File::Directory:
            // Something exists under the name, yet it has no bytes to read, so testing for
            // existence alone would not catch it.
            fs::create_directory(file);
            break;
        case File::OtherStage:
            // The vertex loader gets a pixel program and the other loaders a vertex program. This
            // fits the rows in the table; a row with OtherStage for one of the other two vertex
            // loaders would get a program of its own stage here.
            writeFile(file, fileBytes(c.loader == Loader::MeshVertex ? kRunDir / "text_ps.cso"
                                                                     : kRunDir / "text_vs.cso"));
            break;
        }
        return dir;
    }
};

TEST_P(LoaderFailureTest, ShowsItsBoxAndEndsTheProgramWithStatusOne) {
    const LoaderFailure& c = GetParam();
    const fs::path scratch = prepareScratch(c);
    ProbeShader shader(device.get());
    // The child alone changes its working folder and calls the loader, so this process keeps its
    // folder and goes on. A loader that returned instead of ending the program would fail the
    // test, as would another exit status or another text.
    EXPECT_EXIT(
        {
            fs::current_path(scratch);
            load(shader, c.loader, c.name);
        },
        ::testing::ExitedWithCode(1), boxPattern(c.caption, c.text));
    // Works from here because this process never made the scratch folder its working folder.
    fs::remove_all(scratch);
}

// Names each test after its label instead of a running number, so a failure can be read without
// counting rows.
INSTANTIATE_TEST_SUITE_P(Loaders, LoaderFailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.label); });

// The counterpart of BareExtensionIsAFileName: there ".cso" passes the name test and the file is
// missing, here the file exists and has to load.
TEST_F(BaseShaderTest, TheBareExtensionNameLoadsTheFileOfThatName) {
    const fs::path scratch = testsupport::makeScratchFolder("isles-shader-");
    writeFile(scratch / ".cso", fileBytes(kRunDir / "text_ps.cso"));
    const fs::path previous = fs::current_path();
    // Unlike in the failure cases, the working folder changes in this process, so it has to be put
    // back before the scratch folder is removed and before other tests run. It is set after the
    // program's bytes were read.
    fs::current_path(scratch);
    {
        // Loads in this process, not in a child: a loader that failed here would end the whole
        // test program with status 1.
        ProbeShader shader(device.get());
        shader.loadPixelProgram(L".cso");
        EXPECT_NE(shader.pixel(), nullptr);
    }
    fs::current_path(previous);
    fs::remove_all(scratch);
}

// Asked where loading starts, not by the base's constructor: a class's own members are set by
// then, and a later load does not ask again.
TEST_F(BaseShaderTest, TheBindingsAreAskedForOnceByTheFirstLoader) {
    ProbeShader shader(device.get());
    // Still zero after construction. The first loader raises the count to one, and the second,
    // though for another stage, works with the answer the base already has.
    EXPECT_EQ(shader.bindingsAsked(), 0);
    shader.loadPixelProgram((kRunDir / "text_ps.cso").wstring().c_str());
    EXPECT_EQ(shader.bindingsAsked(), 1);
    shader.loadMeshVertexProgram((kRunDir / "text_vs.cso").wstring().c_str());
    EXPECT_EQ(shader.bindingsAsked(), 1);
}

// ---- Programs for another shader ------------------------------------------------------------

// Like the edge pass: matrices for the vertex stage; a screen buffer, the image and its sampler
// for the pixel stage.
const ShaderInterface kPostBindings = {
    .vertex = StageRegisters{.constantBuffers = slots({0})},
    .pixel = StageRegisters{.constantBuffers = slots({0}),
                            .textures = slots({0}),
                            .samplers = slots({0})},
};
// The terrain's: all four drawing stages.
const ShaderInterface kTerrainBindings = ManipulationShader::classInterface();

// A series of loads that ends in a refusal. The loads before the last one have to succeed, since
// the first refusal ends the child and the message is expected to name the last file.
struct Misfit {
    const char* label;
    ShaderInterface bindings;
    std::vector<std::pair<Loader, fs::path>> loads; // in order; the last one is refused
    std::string misfit;                             // its line on stderr
};

void PrintTo(const Misfit& c, std::ostream* out) {
    *out << c.label;
}

// Each row breaks one rule. kPostBindings gives the pixel stage texture slot 0 alone, so a program
// that reads t1 is refused. The two rows with manipulation_vs.cso and text_ps.cso load the same
// pair in both orders and expect the same sentence: whichever program comes second triggers the
// check of the pair. A stage left out of the bindings, such as the hull stage in the last row,
// accepts no program at all.
const Misfit kMisfits[] = {
    {"TextureTheShaderNeverBinds",
     kPostBindings,
     {{Loader::MeshVertex, kRunDir / "text_vs.cso"},
      {Loader::Pixel, kRunDir / "bloomShader_ps.cso"}},
     "the pixel program reads texture t1, which the shader never binds in the pixel stage"},
    {"VertexInputTheLayoutDoesNotFeed",
     kPostBindings,
     {{Loader::MeshVertex, kTestPrograms / "position_color_vs.cso"}},
     "the vertex program reads vertex input COLOR, which the shader's input layout does not "
     "feed (it feeds POSITION, TEXCOORD, NORMAL)"},
    {"PixelInputTheVertexProgramWritesAsAnotherValue",
     kPostBindings,
     {{Loader::MeshVertex, kRunDir / "manipulation_vs.cso"},
      {Loader::Pixel, kRunDir / "text_ps.cso"}},
     "the pixel program reads TEXCOORD at location 0, where the vertex program writes POSITION"},
    {"VertexProgramLoadedAfterThePixelProgram",
     kPostBindings,
     {{Loader::Pixel, kRunDir / "text_ps.cso"},
      {Loader::MeshVertex, kRunDir / "manipulation_vs.cso"}},
     "the pixel program reads TEXCOORD at location 0, where the vertex program writes POSITION"},
    {"HullInputTheVertexProgramDoesNotWrite",
     kTerrainBindings,
     {{Loader::MeshVertex, kRunDir / "text_vs.cso"},
      {Loader::Pixel, kRunDir / "manipulation_ps.cso"},
      {Loader::Hull, kRunDir / "manipulation_hs.cso"}},
     "the hull program reads TEXCOORD1 at location 2, which the vertex program does not write"},
    {"StageTheShaderDoesNotUse",
     kPostBindings,
     {{Loader::Hull, kRunDir / "manipulation_hs.cso"}},
     "the shader draws without a hull program"},
};

class MisfitTest : public BaseShaderTest, public ::testing::WithParamInterface<Misfit> {};

TEST_P(MisfitTest, NamesTheFileAndWhatDoesNotFitAndEndsWithStatusOne) {
    const Misfit& c = GetParam();
    // Runs in the child only. The shader in this process never loads anything, so both checks
    // below start from one without programs.
    const auto loadAll = [&c](ProbeShader& shader) {
        for (const auto& [loader, file] : c.loads) {
            load(shader, loader, file.wstring());
        }
    };
    // The refused program is the last in the list, and the message is expected to start with its
    // path as it was given to the loader.
    const std::string file = c.loads.back().second.string();
    ProbeShader shader(device.get(), c.bindings);
    // Two children, since each check takes one pattern: the first looks for the line that names
    // the file, the second for the indented line with the misfit. The first pattern stops at "is
    // a", as the words after it are not part of the table.
    EXPECT_EXIT(loadAll(shader), ::testing::ExitedWithCode(1), literal(file + ": is a"));
    // The line end belongs to the pattern, so the sentence must end there; the two spaces in front
    // are the message's indent.
    EXPECT_EXIT(loadAll(shader), ::testing::ExitedWithCode(1), literal("  " + c.misfit + "\n"));
}

INSTANTIATE_TEST_SUITE_P(Loaders, MisfitTest, ::testing::ValuesIn(kMisfits),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- An input layout the device refuses ----------------------------------------------------

// The mesh record with its position in a block-compressed format, which no vertex can hold: the
// program's inputs are all fed by name, so only the device's own check of the layout refuses it.
const gpu::InputElementDesc kUnreadablePositionLayout[] = {
    {.semanticName = "POSITION", .format = gpu::Format::BC1_UNORM, .alignedByteOffset = 0},
    {.semanticName = "TEXCOORD",
     .format = gpu::Format::R32G32_FLOAT,
     .alignedByteOffset = gpu::kAppendAlignedElement},
    {.semanticName = "NORMAL",
     .format = gpu::Format::R32G32B32_FLOAT,
     .alignedByteOffset = gpu::kAppendAlignedElement},
};

// Here the program itself is good and its input names match, so the refusal comes later than in
// the misfit cases, when the device is asked to make the layout.
TEST_F(BaseShaderTest, ARefusedInputLayoutEndsTheProgramAsAnUnusableFileDoes) {
    const fs::path file = kRunDir / "text_vs.cso";
    ProbeShader shader(device.get());
    // Inside this test the lambda hides the function load() declared above. It calls
    // loadVertexProgram, which takes the input elements as an argument, where the three other
    // vertex loaders bring their own.
    const auto load = [&] {
        shader.loadVertexProgram(file.wstring().c_str(), kUnreadablePositionLayout,
                                 std::size(kUnreadablePositionLayout));
    };
    // The message has to list the semantics in the order of the layout, and it points to the line
    // before it for the device's own reason.
    EXPECT_EXIT(load(), ::testing::ExitedWithCode(1),
                literal(file.string() + ": the device refused the input layout made for it "
                                        "(POSITION, TEXCOORD, NORMAL; its reason is on the line "
                                        "before)"));
    // A second child checks the box: the same caption as for a vertex file that cannot be used,
    // with the full path as its text, because that is the name the loader was given.
    EXPECT_EXIT(load(), ::testing::ExitedWithCode(1), boxPattern("File ERROR", file.string()));
}

// Direct3D lets a pixel program read fewer components than the vertex program writes; so does
// the check, and the draw goes through without a validation message.
TEST_F(BaseShaderTest, APixelProgramMayReadFewerComponentsThanAreWritten) {
    // Describes just what this pair of programs may use: one constant buffer in the vertex stage,
    // one texture and one sampler in the pixel stage.
    const ShaderInterface textured = {
        .vertex = StageRegisters{.constantBuffers = slots({0})},
        .pixel = StageRegisters{.textures = slots({0}), .samplers = slots({0})},
    };
    ProbeShader shader(device.get(), textured);
    shader.loadMeshVertexProgram((kTestPrograms / "wide_uv_vs.cso").wstring().c_str());
    shader.loadPixelProgram((kRunDir / "text_ps.cso").wstring().c_str());
    ASSERT_NE(shader.pixel(), nullptr);
    const testsupport::RenderTarget target = createTarget(16, 16);
    const float clear[4] = {0, 0, 0, 1};
    bindAndClear(target, clear);
    // Kept in a variable because it owns the buffers that the context draws from, and because its
    // index count is needed for the draw.
    const testsupport::MeshBuffers plane =
        testsupport::createMesh(device.get(), PlaneMesh::generate(3).data);
    testsupport::bindMesh(context.get(), plane);
    // `white` owns the view while the array holds a plain pointer to it, so it has to live until
    // the draw is recorded.
    const gpu::Ref<gpu::ShaderResourceView> white = solidTexture(255, 255, 255);
    gpu::ShaderResourceView* const textures[] = {white.get()};
    context->psSetShaderResources(0, 1, textures);
    shader.bindAndDraw(context.get(), plane.indexCount);
    // Exactly one, as this test draws once. A draw that was dropped because of the narrower input
    // would leave the count at zero.
    EXPECT_EQ(context->frameCounters().draws, 1u);
}

// ---- Replacing a program --------------------------------------------------------------------

// A program that does not fit is refused and the old one keeps drawing; one that fits draws
// from the next draw on, with a new pipeline. Validation stays silent (TearDown).
TEST_F(BaseShaderTest, AReplacedProgramDrawsFromTheNextDrawAndAMisfitKeepsTheOldOne) {
    // An empty StageRegisters says that the stage is used but binds nothing. Leaving the stage out
    // would say that the shader draws without it, and its program would be refused.
    const ShaderInterface bindsNothing = {.vertex = StageRegisters{}, .pixel = StageRegisters{}};
    ProbeShader shader(device.get(), bindsNothing);
    const fs::path red = kTestPrograms / "flat_red_ps.cso";
    shader.loadMeshVertexProgram((kTestPrograms / "cover_vs.cso").wstring().c_str());
    shader.loadPixelProgram(red.wstring().c_str());
    const testsupport::RenderTarget target = createTarget(8, 8);
    const testsupport::MeshBuffers plane =
        testsupport::createMesh(device.get(), PlaneMesh::generate(2).data);
    // Without culling the plane is drawn whichever way its triangles wind, so the colour read back
    // depends on the programs alone.
    gpu::Ref<gpu::RasterizerState> noCulling;
    ASSERT_EQ(device->createRasterizerState({.cullMode = gpu::CullMode::None}, &noCulling),
              gpu::Result::Ok);
    // Draws a whole frame and reads one pixel. The target is cleared to black each time, so a
    // colour left over from an earlier draw cannot pass for a new one.
    const auto drawnColour = [&] {
        const float clear[4] = {0, 0, 0, 1};
        bindAndClear(target, clear);
        testsupport::bindMesh(context.get(), plane);
        context->rsSetState(noCulling.get());
        shader.bindAndDraw(context.get(), plane.indexCount);
        // The target is 8 by 8 and its top left quarter spans pixels 0 to 3 in both directions, so
        // pixel (1, 1) lies inside the plane and away from its edges.
        const auto p = read(target.color).rgba8(1, 1); // the plane covers the top left quarter
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    const std::array<int, 3> kRed{255, 0, 0};
    const std::array<int, 3> kGreen{0, 255, 0};
    // The starting point has to hold: if red were not drawn here, the later checks that the old
    // program is still in use would prove nothing.
    ASSERT_EQ(drawnColour(), kRed);

    std::string why;
    // Reads a texture the shader never binds.
    EXPECT_FALSE(shader.replaceProgram(
        L"flat_red_ps.cso", testsupport::readBinary((kRunDir / "text_ps.cso").string()), &why));
    // Checks that the refusal gives its reason: the pixel stage was declared without any register,
    // so even texture t0 is too much.
    EXPECT_NE(why.find("texture t0"), std::string::npos) << why;
    EXPECT_EQ(drawnColour(), kRed);
    // Another stage's program.
    EXPECT_FALSE(shader.replaceProgram(
        L"flat_red_ps.cso", testsupport::readBinary((kTestPrograms / "cover_vs.cso").string()),
        &why));
    EXPECT_EQ(drawnColour(), kRed);

    const std::vector<std::uint8_t> green =
        testsupport::readBinary((kTestPrograms / "flat_green_ps.cso").string());
    // Only asked whether it would be taken.
    EXPECT_TRUE(shader.replaceProgram(L"flat_red_ps.cso", green, &why, true));
    // The last argument, true, asks for the verdict alone: the answer is yes, but the red program
    // stays in place.
    EXPECT_EQ(drawnColour(), kRed);
    // A file no stage was loaded from changes nothing.
    EXPECT_FALSE(shader.usesProgram(L"flat_green_ps.cso"));
    // The result is true although nothing was replaced, so it does not tell whether the shader
    // uses the file; usesProgram does.
    EXPECT_TRUE(shader.replaceProgram(L"flat_green_ps.cso", green, &why));
    EXPECT_EQ(drawnColour(), kRed);
    // Found by the file's name, whatever folder it is given with.
    EXPECT_TRUE(shader.usesProgram(L"flat_red_ps.cso"));
    // The program was loaded with its full path and is found here under another folder, so only
    // the last part of the name is compared. The bytes are those of the green program: the name
    // selects the stage, and the content may be anything that fits it.
    EXPECT_TRUE(shader.replaceProgram(L"elsewhere/flat_red_ps.cso", green, &why));
    EXPECT_EQ(drawnColour(), kGreen);
    // The vertex program too, with its input layout made again.
    const gpu::Ref<gpu::InputLayout> layoutBefore(shader.layout()); // held: a new address
    EXPECT_TRUE(shader.replaceProgram(
        L"cover_vs.cso", testsupport::readBinary((kTestPrograms / "cover_vs.cso").string()), &why));
    EXPECT_NE(shader.layout(), layoutBefore.get());
    // The new vertex program has the same content as the old one, so the picture must not change.
    // It also shows that replacing one stage leaves the replacement made before in the other.
    EXPECT_EQ(drawnColour(), kGreen);
}

// ---- Input layouts --------------------------------------------------------------------------

struct LayoutCase {
    const char* label;
    Loader loader;
    // The expected elements in order. Name, format and offset are given per row; the test compares
    // the remaining fields with fixed values, as all three layouts describe one buffer of
    // per-vertex data.
    std::vector<gpu::InputLayoutElement> elements;
};

void PrintTo(const LayoutCase& c, std::ostream* out) {
    *out << c.label;
}

// Fills in the three fields that differ between rows. The test does not read the others from here,
// so their defaults do not matter.
gpu::InputLayoutElement element(const char* name, gpu::Format format, std::uint32_t offset) {
    gpu::InputLayoutElement e;
    e.semanticName = name;
    e.format = format;
    e.offset = offset;
    return e;
}

class InputLayoutTest : public BaseShaderTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(InputLayoutTest, VertexLoadersBuildTheirLayoutFromTheSameProgram) {
    const LayoutCase& c = GetParam();
    ProbeShader shader(device.get());
    // Loads the valid program for the stage through the loader under test, in this process. A
    // misfit between the program's inputs and the loader's layout would end the test program here.
    load(shader, c.loader, programFor(c.loader).wstring());
    ASSERT_NE(shader.vertex(), nullptr);
    const gpu::InputLayout* layout = shader.layout();
    ASSERT_NE(layout, nullptr);
    // Has to stop the test when it fails, because the loop below indexes both lists by the
    // expected count.
    ASSERT_EQ(layout->elements().size(), c.elements.size());
    for (std::size_t i = 0; i < c.elements.size(); ++i) {
        const gpu::InputLayoutElement& got = layout->elements()[i];
        const gpu::InputLayoutElement& want = c.elements[i];
        EXPECT_EQ(got.semanticName, want.semanticName) << i;
        EXPECT_EQ(got.semanticIndex, 0u) << i;
        EXPECT_EQ(got.format, want.format) << i;
        EXPECT_EQ(got.inputSlot, 0u) << i;
        // The offset must be a resolved number of bytes by now. An element that was described as
        // following the one before it is expected with its real position.
        EXPECT_EQ(got.offset, want.offset) << i;
        EXPECT_EQ(got.inputSlotClass, gpu::InputClassification::PerVertexData) << i;
        EXPECT_EQ(got.instanceDataStepRate, 0u) << i;
    }
}

// Each offset is the sum of the sizes before it. In the mesh layout the position takes three
// floats, 12 bytes, and the texture coordinate two, 8 bytes, so the normal starts at 12 + 8 = 20.
INSTANTIATE_TEST_SUITE_P(
    Loaders, InputLayoutTest,
    ::testing::Values(LayoutCase{"Mesh",
                                 Loader::MeshVertex,
                                 {element("POSITION", gpu::Format::R32G32B32_FLOAT, 0),
                                  element("TEXCOORD", gpu::Format::R32G32_FLOAT, 12),
                                  element("NORMAL", gpu::Format::R32G32B32_FLOAT, 20)}},
                      LayoutCase{"PositionUv",
                                 Loader::PositionUvVertex,
                                 {element("POSITION", gpu::Format::R32G32B32_FLOAT, 0),
                                  element("TEXCOORD", gpu::Format::R32G32_FLOAT, 12)}},
                      LayoutCase{"PositionColor",
                                 Loader::PositionColorVertex,
                                 {element("POSITION", gpu::Format::R32G32B32_FLOAT, 0),
                                  element("COLOR", gpu::Format::R32G32B32A32_FLOAT, 12)}}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- bindAndDraw ----------------------------------------------------------------------------

struct StageSet {
    // The label is followed by two groups of three flags in the same order, hull, domain and
    // geometry: first what is loaded into the shader, then what has to be bound after the draw.
    // They differ where a loaded program must stay unused.
    const char* label;
    bool hull;
    bool domain;
    bool geometry;
    // What bindAndDraw must leave bound.
    bool hullBound;
    bool domainBound;
    bool geometryBound;
};

void PrintTo(const StageSet& s, std::ostream* out) {
    *out << s.label;
}

class BindAndDrawTest : public BaseShaderTest, public ::testing::WithParamInterface<StageSet> {};

// Fills the optional stages with other shaders' programs, draws once and asks the context what is
// bound. Each stage must then hold the shader's own program or nothing, whatever was there before.
TEST_P(BindAndDrawTest, BindsTheLoadedProgramsAndUnbindsTheRest) {
    const StageSet& s = GetParam();
    ProbeShader shader(device.get());
    // The terrain's vertex and pixel programs where a hull program joins them.
    const char* const vertexProgram = s.hull ? "manipulation_vs.cso" : "text_vs.cso";
    const char* const pixelProgram = s.hull ? "manipulation_ps.cso" : "text_ps.cso";
    shader.loadMeshVertexProgram((kRunDir / vertexProgram).wstring().c_str());
    shader.loadPixelProgram((kRunDir / pixelProgram).wstring().c_str());
    // The optional programs are loaded after the vertex and pixel programs, so each one is checked
    // against neighbours that are already present.
    if (s.hull) {
        shader.loadHullProgram((kRunDir / "manipulation_hs.cso").wstring().c_str());
    }
    if (s.domain) {
        shader.loadDomainProgram((kRunDir / "manipulation_ds.cso").wstring().c_str());
    }
    if (s.geometry) {
        shader.loadGeometryProgram((kTestPrograms / "passthrough_gs.cso").wstring().c_str());
    }

    // Other shaders' programs in every stage beforehand, the compute stage included (the
    // geometry program does not follow the terrain's domain program, so it has its own).
    ProbeShader other(device.get());
    // This shader and the next never draw; they supply the programs to bind beforehand, and they
    // live to the end of the test so that the plain pointers given to the context stay valid.
    other.loadHullProgram((kRunDir / "manipulation_hs.cso").wstring().c_str());
    other.loadDomainProgram((kRunDir / "manipulation_ds.cso").wstring().c_str());
    other.loadComputeProgram((kTestPrograms / "idle_cs.cso").wstring().c_str());
    ProbeShader otherGeometry(device.get());
    otherGeometry.loadGeometryProgram((kTestPrograms / "passthrough_gs.cso").wstring().c_str());
    // Without these calls the stages would be empty from the start, and the checks for null below
    // would pass even if bindAndDraw unbound nothing.
    context->hsSetShader(other.hull());
    context->dsSetShader(other.domain());
    context->gsSetShader(otherGeometry.geometry());
    context->csSetShader(other.compute());

    const testsupport::RenderTarget target = createTarget(16, 16);
    const float clear[4] = {0, 0, 0, 1};
    bindAndClear(target, clear);
    const testsupport::MeshBuffers plane =
        testsupport::createMesh(device.get(), PlaneMesh::generate(3).data);
    testsupport::bindMesh(context.get(), plane);
    // A hull program takes patches, so drawing with a triangle topology would be invalid. It is
    // set after bindMesh, so a topology chosen there cannot replace it, and it depends on
    // hullBound because a domain program alone still draws plain triangles.
    if (s.hullBound) {
        // The terrain programs read constant buffers and textures that stay unbound here; they
        // read zeros, as in Direct3D, and the draw must go through.
        context->iaSetPrimitiveTopology(gpu::Topology::PatchList3);
    }
    // Compared as a difference, so the check does not depend on what the context has counted
    // before.
    const std::uint64_t drawsBefore = context->frameCounters().draws;
    shader.bindAndDraw(context.get(), plane.indexCount);
    EXPECT_EQ(context->frameCounters().draws, drawsBefore + 1);

    gpu::Ref<gpu::VertexShader> vs;
    gpu::Ref<gpu::PixelShader> ps;
    gpu::Ref<gpu::HullShader> hs;
    gpu::Ref<gpu::DomainShader> ds;
    gpu::Ref<gpu::GeometryShader> gs;
    gpu::Ref<gpu::ComputeShader> cs;
    context->vsGetShader(&vs);
    context->psGetShader(&ps);
    context->hsGetShader(&hs);
    context->dsGetShader(&ds);
    context->gsGetShader(&gs);
    context->csGetShader(&cs);
    EXPECT_EQ(vs.get(), shader.vertex());
    EXPECT_EQ(ps.get(), shader.pixel());
    EXPECT_EQ(cs.get(), nullptr) << "the compute stage is unbound before every draw";
    // In "DomainWithoutHull" a domain program is loaded, yet both stages must be empty:
    // tessellation needs the pair, and the domain program is left out without its hull program.
    // The terrain programs bound above have to be gone as well.
    EXPECT_EQ(hs.get(), s.hullBound ? shader.hull() : nullptr);
    EXPECT_EQ(ds.get(), s.domainBound ? shader.domain() : nullptr);
    EXPECT_EQ(gs.get(), s.geometryBound ? shader.geometry() : nullptr);
    gpu::Ref<gpu::InputLayout> layout;
    context->iaGetInputLayout(&layout);
    EXPECT_EQ(layout.get(), shader.layout());
    // Guards the line before it, which would also hold if both the context and the shader had no
    // layout.
    EXPECT_NE(layout.get(), nullptr);
}

// Three of the rows load what they expect to find bound. "DomainWithoutHull" is the exception,
// with the domain flag set in the first group and cleared in the second.
INSTANTIATE_TEST_SUITE_P(
    Stages, BindAndDrawTest,
    ::testing::Values(StageSet{"VertexPixel", false, false, false, false, false, false},
                      StageSet{"Tessellated", true, true, false, true, true, false},
                      StageSet{"DomainWithoutHull", false, true, false, false, false, false},
                      StageSet{"Geometry", false, false, true, false, false, true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(BaseShaderTest, DispatchBindsTheComputeProgramAndRunsIt) {
    ProbeShader shader(device.get());
    shader.loadComputeProgram((kTestPrograms / "idle_cs.cso").wstring().c_str());
    // Starts two groups along x and one along y and z. The counter below expects 1, because it
    // counts calls and not groups.
    shader.dispatch(context.get(), 2, 1, 1);
    gpu::Ref<gpu::ComputeShader> cs;
    context->csGetShader(&cs);
    EXPECT_EQ(cs.get(), shader.compute());
    // Needed next to the comparison above, which two null pointers would satisfy too.
    EXPECT_NE(cs.get(), nullptr);
    EXPECT_EQ(context->frameCounters().dispatches, 1u);
}

TEST_F(BaseShaderTest, ShadersLiveOnSixteenByteAlignedStorageAndMayOutliveTheDevice) {
    // Made with new and deleted by hand, because the shader has to be destroyed after the fixture
    // has given up its device; a local object could not show that order as plainly.
    auto* shader = new ProbeShader(device.get());
    shader->loadMeshVertexProgram((kRunDir / "manipulation_vs.cso").wstring().c_str());
    shader->loadHullProgram((kRunDir / "manipulation_hs.cso").wstring().c_str());
    // An address that is a multiple of 16 leaves no remainder; 0x1008, for example, would leave 8
    // and fail.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(shader) % 16, 0u);
    releaseDeviceFirst();
    // The shader still holds a vertex program, a hull program and an input layout. Releasing them
    // has to work although the fixture's device reference is gone.
    delete shader;
}

} // namespace
