// Checks every compiled shader program against what the C++ side relies on: a valid module for
// the right stage, resources only at registers its shader class binds (read from the class's
// interface; all of them for the demo's own programs), vertex inputs that the mesh input
// layout can feed by semantic, the hull's patch shape and winding, and constant-buffer records
// laid out byte for byte like the C++ records.

#include "app/BloomShader.h"
#include "app/EdgeDetectionShader.h"
#include "app/LightDetectionShader.h"
#include "app/ManipulationShader.h"
#include "app/ShaderBuffers.h"
#include "app/TextureShader.h"
#include "framework/ShaderInterface.h"
#include "platform/gpu/ShaderBindings.h"
#include "shaders/SpirvModule.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using spirv::ExecutionModel;
using spirv::Module;
using spirv::StorageClass;

// SPIR-V decoration numbers, as passed to Module::decoration and hasDecoration. A BuiltIn variable
// is one the pipeline defines itself, which is why the vertex input check passes over it.
constexpr std::uint32_t kDescriptorSet = 34;
constexpr std::uint32_t kBinding = 33;
constexpr std::uint32_t kBuiltIn = 11;

// How a program's registers relate to its class's: the demo's own programs use all the class
// binds (a register bound for nothing would be a class out of step with its programs); the
// variants may use less, as any program for the class may.
enum class Fit { Exactly, Within };

// One row of kPrograms and the parameter of one run of the ShaderContract tests. `bound` covers
// all stages of the class; `stage` selects the part this program is held to.
struct Program {
    std::string file;      // path relative to its directory
    std::string directory; // run directory or variant directory
    gpu::ShaderStage stage;
    ShaderInterface bound; // the interface of the class that loads it
    Fit fit;
    std::map<std::string, std::string> records; // constant-buffer register -> record name
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Program's namespace.
// Failures then show the file name instead of the object's bytes.
void PrintTo(const Program& program, std::ostream* out) {
    *out << program.file;
}

// Must stay above kPrograms. Globals of one source file are initialised in the order they are
// defined, and the table copies both strings while it is being built.
const std::string kRunDir = ISLES_RUN_DIR;
const std::string kVariantDir = ISLES_SHADER_VARIANT_DIR;

// The nine files the demo loads, the hull variants (constant factors for benchmarks, scrambled
// factors for the crack test), which must fit the same slot as the adaptive one, and the
// bench's plain set, which must fit the demo's shader classes. Registers come from the
// classes; what each constant buffer holds from the records the classes write.
const std::vector<Program> kPrograms = [] {
    using gpu::ShaderStage;
    // These calls run during static initialisation, before main, so classInterface must not depend
    // on globals of other source files being constructed already.
    const ShaderInterface texture = TextureShader::classInterface();
    const ShaderInterface bright = LightDetectionShader::classInterface();
    const ShaderInterface edges = EdgeDetectionShader::classInterface();
    const ShaderInterface bloom = BloomShader::classInterface();
    const ShaderInterface terrain = ManipulationShader::classInterface();
    // Register to record name. The name has to match the struct's name in the shader, and the
    // layout is compared only if kRecords has an entry under the same name.
    const std::map<std::string, std::string> matrices = {{"b0", "MatrixBufferData"}};
    const std::map<std::string, std::string> screen = {{"b0", "ScreenBufferData"}};
    const std::map<std::string, std::string> domain = {{"b0", "MatrixBufferData"},
                                                       {"b1", "TimerBufferData"}};
    const std::map<std::string, std::string> light = {{"b0", "LightBufferData"}};
    // An empty record map skips only the check of what the buffers hold; the program's registers
    // are still compared with its class.
    return std::vector<Program>{
        // Every image shader loads the same vertex program.
        {"text_vs.cso", kRunDir, ShaderStage::Vertex, texture, Fit::Exactly, matrices},
        {"text_ps.cso", kRunDir, ShaderStage::Pixel, texture, Fit::Exactly, {}},
        {"lightDetection_ps.cso", kRunDir, ShaderStage::Pixel, bright, Fit::Exactly, {}},
        {"edgeDetection_ps.cso", kRunDir, ShaderStage::Pixel, edges, Fit::Exactly, screen},
        {"bloomShader_ps.cso", kRunDir, ShaderStage::Pixel, bloom, Fit::Exactly, screen},
        {"manipulation_vs.cso", kRunDir, ShaderStage::Vertex, terrain, Fit::Exactly, matrices},
        {"manipulation_hs.cso", kRunDir, ShaderStage::Hull, terrain, Fit::Exactly, {}},
        {"manipulation_ds.cso", kRunDir, ShaderStage::Domain, terrain, Fit::Exactly, domain},
        {"manipulation_ps.cso", kRunDir, ShaderStage::Pixel, terrain, Fit::Exactly, light},
        {"manipulation_const1_hs.cso", kVariantDir, ShaderStage::Hull, terrain, Fit::Exactly, {}},
        {"manipulation_const4_hs.cso", kVariantDir, ShaderStage::Hull, terrain, Fit::Exactly, {}},
        {"manipulation_scrambled_hs.cso",
         kVariantDir,
         ShaderStage::Hull,
         terrain,
         Fit::Exactly,
         {}},
        {"manipulation_const2_hs.cso", kVariantDir, ShaderStage::Hull, terrain, Fit::Exactly, {}},
        {"manipulation_const8_hs.cso", kVariantDir, ShaderStage::Hull, terrain, Fit::Exactly, {}},
        // The bench's plain set: bound by the same classes, so a subset of the same registers.
        {"plainTerrain_vs.cso", kVariantDir, ShaderStage::Vertex, terrain, Fit::Within, {}},
        {"plainTerrain_hs.cso", kVariantDir, ShaderStage::Hull, terrain, Fit::Within, {}},
        {"plainTerrain_ds.cso", kVariantDir, ShaderStage::Domain, terrain, Fit::Within, domain},
        {"plainTerrain_ps.cso", kVariantDir, ShaderStage::Pixel, terrain, Fit::Within, light},
        {"plainEdges_ps.cso", kVariantDir, ShaderStage::Pixel, edges, Fit::Within, screen},
        {"plainBright_ps.cso", kVariantDir, ShaderStage::Pixel, bright, Fit::Within, {}},
        {"plainBloom_ps.cso", kVariantDir, ShaderStage::Pixel, bloom, Fit::Within, {}},
    };
}();

// The C++ records the shader classes fill (app/ShaderBuffers.h): member offsets and sizes.
struct Record {
    // In declaration order, because RecordsMatchTheCppLayouts compares member by member at the
    // same index.
    std::vector<std::pair<std::string, std::uint32_t>> members;
    // The sizeof of the C++ type, so padding at the end counts; the member offsets alone would not
    // show a difference there.
    std::uint32_t size;
};
// Name and offset come from the same token, so they cannot drift apart:
// ISLES_MEMBER(TimerBufferData, time) gives {"time", offsetof(TimerBufferData, time)}. A member
// renamed in C++ alone stops compiling here or fails the name comparison.
#define ISLES_MEMBER(Type, member)                                                                 \
    { #member, std::uint32_t(offsetof(Type, member)) }
// The two light records appear in no program's register map. They are still checked, since the
// layout test looks up every name in this table in each module.
const std::map<std::string, Record> kRecords = {
    {"MatrixBufferData",
     {{ISLES_MEMBER(MatrixBufferData, world), ISLES_MEMBER(MatrixBufferData, view),
       ISLES_MEMBER(MatrixBufferData, projection)},
      sizeof(MatrixBufferData)}},
    {"TimerBufferData",
     {{ISLES_MEMBER(TimerBufferData, time), ISLES_MEMBER(TimerBufferData, drawFactor),
       ISLES_MEMBER(TimerBufferData, padding)},
      sizeof(TimerBufferData)}},
    {"ScreenBufferData",
     {{ISLES_MEMBER(ScreenBufferData, screenWidth), ISLES_MEMBER(ScreenBufferData, screenHeight),
       ISLES_MEMBER(ScreenBufferData, padding)},
      sizeof(ScreenBufferData)}},
    {"LightBufferData",
     {{ISLES_MEMBER(LightBufferData, ambient), ISLES_MEMBER(LightBufferData, pointLightCount),
       ISLES_MEMBER(LightBufferData, directionalLights),
       ISLES_MEMBER(LightBufferData, pointLights)},
      sizeof(LightBufferData)}},
    {"DirectionalLightData",
     {{ISLES_MEMBER(DirectionalLightData, diffuse), ISLES_MEMBER(DirectionalLightData, direction),
       ISLES_MEMBER(DirectionalLightData, padding)},
      sizeof(DirectionalLightData)}},
    {"PointLightData",
     {{ISLES_MEMBER(PointLightData, diffuse), ISLES_MEMBER(PointLightData, position),
       ISLES_MEMBER(PointLightData, specularExponent)},
      sizeof(PointLightData)}},
};
#undef ISLES_MEMBER

// Translates the stage names to SPIR-V's: hull is tessellation control, domain is tessellation
// evaluation, pixel is fragment.
ExecutionModel modelFor(gpu::ShaderStage stage) {
    switch (stage) {
    case gpu::ShaderStage::Vertex:
        return ExecutionModel::Vertex;
    case gpu::ShaderStage::Hull:
        return ExecutionModel::TessellationControl;
    case gpu::ShaderStage::Domain:
        return ExecutionModel::TessellationEvaluation;
    case gpu::ShaderStage::Geometry:
        return ExecutionModel::Geometry;
    case gpu::ShaderStage::Pixel:
        return ExecutionModel::Fragment;
    case gpu::ShaderStage::Compute:
        return ExecutionModel::GLCompute;
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new stage is not handled.
    return ExecutionModel::Vertex;
}

// Splits a register name into letter and number: "b1" is constant buffer slot 1, "t0" is texture
// slot 0, and any other letter counts as a sampler. std::stoul throws if no digits follow the
// letter.
std::uint32_t bindingOf(gpu::ShaderStage stage, const std::string& reg) {
    const auto slot = static_cast<std::uint32_t>(std::stoul(reg.substr(1)));
    const auto registerClass = reg[0] == 'b'   ? gpu::RegisterClass::ConstantBuffer
                               : reg[0] == 't' ? gpu::RegisterClass::ShaderResource
                                               : gpu::RegisterClass::Sampler;
    return gpu::bindingFor(stage, registerClass, slot);
}

// The bindings of the registers a class binds in `stage`.
std::set<std::uint32_t> bindingsOf(const StageRegisters& registers, gpu::ShaderStage stage) {
    std::set<std::uint32_t> bindings;
    // Each mask has one bit per register: a constantBuffers value of binary 11 means b0 and b1 are
    // bound.
    const std::pair<std::uint16_t, gpu::RegisterClass> classes[] = {
        {registers.constantBuffers, gpu::RegisterClass::ConstantBuffer},
        {registers.textures, gpu::RegisterClass::ShaderResource},
        {registers.samplers, gpu::RegisterClass::Sampler},
    };
    for (const auto& [bits, registerClass] : classes) {
        // Sixteen slots, one for each bit of the std::uint16_t masks.
        for (std::uint32_t slot = 0; slot < 16; ++slot) {
            if ((bits >> slot) & 1u) {
                bindings.insert(gpu::bindingFor(stage, registerClass, slot));
            }
        }
    }
    return bindings;
}

// Puts the words together from little-endian bytes whatever the host's byte order: 03 02 23 07
// becomes 0x07230203. A file that cannot be opened, or whose length is not a multiple of 4, gives
// an empty vector, which Module::parse must refuse.
std::vector<std::uint32_t> readWords(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::uint32_t> words(bytes.size() / 4);
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Goes through unsigned char because plain char may be signed: a byte 0x83 would otherwise
        // widen to 0xFFFFFF83 and spoil the three higher bytes of the word.
        words[i] = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[4 * i])) |
                   static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[4 * i + 1])) << 8 |
                   static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[4 * i + 2])) << 16 |
                   static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[4 * i + 3])) << 24;
    }
    return bytes.size() % 4 == 0 ? words : std::vector<std::uint32_t>{};
}

// Semantic name without its index: "TEXCOORD0" -> "TEXCOORD".
std::string semanticName(std::string semantic) {
    // Removes all trailing digits, so "TEXCOORD12" also becomes "TEXCOORD". The cast is needed
    // because std::isdigit is undefined for negative values.
    while (!semantic.empty() && std::isdigit(static_cast<unsigned char>(semantic.back()))) {
        semantic.pop_back();
    }
    return semantic;
}

// Parses the program's file afresh for each test. If a check in SetUp fails, GoogleTest does not
// run the test body, so the bodies can rely on a parsed module with one entry point.
class ShaderContract : public testing::TestWithParam<Program> {
  protected:
    void SetUp() override {
        path_ = GetParam().directory + "/" + GetParam().file;
        std::string error;
        auto parsed = Module::parse(readWords(path_), error);
        ASSERT_TRUE(parsed) << path_ << ": " << error;
        module_ = std::move(*parsed);
        // entry() takes element 0 without looking, so this count has to be settled first.
        ASSERT_EQ(module_.entryPoints().size(), 1u) << path_;
    }

    const Module::EntryPoint& entry() const { return module_.entryPoints()[0]; }

    // The resource variables (buffers, textures, samplers) by binding.
    std::map<std::uint32_t, spirv::Variable> resources() const {
        std::map<std::uint32_t, spirv::Variable> result;
        for (const auto& variable : module_.variables()) {
            // Constant buffers are in Uniform storage, textures and samplers in UniformConstant.
            // Stage inputs and outputs are in other classes and drop out here.
            if (variable.storage == StorageClass::Uniform ||
                variable.storage == StorageClass::UniformConstant) {
                auto binding = module_.decoration(variable.id, kBinding);
                EXPECT_TRUE(binding) << path_ << ": " << module_.name(variable.id);
                // A variable without a binding has already been reported above; it is left out
                // because the map has no key for it.
                if (binding) {
                    result[*binding] = variable;
                }
            }
        }
        return result;
    }

    std::string path_;
    Module module_;
};

TEST_P(ShaderContract, IsValidForVulkan) {
    // The inner quotes keep paths with spaces in one piece when the shell splits the command.
    const std::string command =
        std::string("\"") + ISLES_SPIRV_VAL + "\" --target-env vulkan1.1 \"" + path_ + "\"";
    // Only exit status 0 passes, so a validator that the shell cannot start fails the test instead
    // of letting it through.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

TEST_P(ShaderContract, IsOneMainEntryPointOfItsStage) {
    EXPECT_EQ(entry().name, "main");
    EXPECT_EQ(entry().model, modelFor(GetParam().stage));
}

TEST_P(ShaderContract, BindsTheRegistersItsClassFills) {
    const Program& program = GetParam();
    const std::optional<StageRegisters>& registers = program.bound.registersOf(program.stage);
    // Has to be fatal, because the optional is dereferenced on the next line.
    ASSERT_TRUE(registers.has_value()) << "its class does not use the stage";
    const std::set<std::uint32_t> bound = bindingsOf(*registers, program.stage);
    std::set<std::uint32_t> declared;
    for (const auto& [binding, variable] : resources()) {
        declared.insert(binding);
        // The decoration is optional, and an empty optional never equals 0u, so a resource without
        // a descriptor set fails here as well.
        EXPECT_EQ(module_.decoration(variable.id, kDescriptorSet), 0u) << module_.name(variable.id);
        gpu::BindingSlot slot{};
        // Decodes the binding number back to stage and slot, the reverse of gpu::bindingFor, to
        // show that the resource was numbered for this stage and not for another.
        EXPECT_TRUE(gpu::slotForBinding(binding, slot));
        EXPECT_EQ(slot.stage, program.stage) << "binding " << binding;
        EXPECT_EQ(bound.count(binding), 1u)
            << "binding " << binding << " (slot " << slot.slot << "): its class never binds it";
    }
    // The loop has shown that the program declares nothing its class leaves unbound; this adds the
    // other direction. With b0 and b1 bound and only b0 declared, a Within program passes and an
    // Exactly program fails.
    if (program.fit == Fit::Exactly) {
        EXPECT_EQ(declared, bound) << "the class binds registers its program does not use";
    }
}

TEST_P(ShaderContract, ConstantBuffersHoldTheirRecordsAtOffsetZero) {
    const auto bound = resources();
    for (const auto& [reg, recordName] : GetParam().records) {
        SCOPED_TRACE(reg + " " + recordName);
        // The register name is turned into a binding for this stage: for the domain program, "b1"
        // finds the buffer that has to hold TimerBufferData.
        auto variable = bound.find(bindingOf(GetParam().stage, reg));
        ASSERT_NE(variable, bound.end());
        // The variable is a pointer to a block, and the block must have the record as its single
        // member. At offset 0, the bytes the class writes line up with the record directly.
        const auto block = module_.members(module_.pointee(variable->second.pointerType));
        ASSERT_EQ(block.size(), 1u);
        EXPECT_EQ(module_.name(block[0].type), recordName);
        EXPECT_EQ(block[0].offset, 0u);
    }
}

TEST_P(ShaderContract, RecordsMatchTheCppLayouts) {
    for (const auto& [recordName, record] : kRecords) {
        // Several types in a module may share a name, and each is checked. A name the module lacks
        // gives an empty list and no comparison, which is why the loop at the end insists that the
        // program's own records were found.
        for (std::uint32_t id : module_.structsNamed(recordName)) {
            SCOPED_TRACE(recordName);
            const auto members = module_.members(id);
            // Fatal, because the loop below indexes both lists with the same i.
            ASSERT_EQ(members.size(), record.members.size());
            for (std::size_t i = 0; i < members.size(); ++i) {
                EXPECT_EQ(members[i].name, record.members[i].first);
                EXPECT_EQ(members[i].offset, record.members[i].second) << members[i].name;
            }
            // Catches what equal offsets miss, such as a last member or an array of a different
            // length.
            EXPECT_EQ(module_.byteSize(id), record.size);
        }
    }
    // Every record a buffer of this program holds is among those checked.
    for (const auto& [reg, recordName] : GetParam().records) {
        EXPECT_FALSE(module_.structsNamed(recordName).empty()) << recordName;
    }
}

TEST_P(ShaderContract, VertexInputsAreMeshVertexElements) {
    if (GetParam().stage != gpu::ShaderStage::Vertex) {
        GTEST_SKIP() << "not a vertex program";
    }
    // Semantic -> components of its float vector in the mesh vertex record.
    const std::map<std::string, std::uint32_t> meshVertex = {
        {"POSITION", 3}, {"TEXCOORD", 2}, {"NORMAL", 3}};
    std::set<std::string> seen;
    // System values such as the vertex index are skipped: the pipeline supplies them, not the
    // mesh's input layout.
    for (const auto& variable : module_.variables()) {
        if (variable.storage != StorageClass::Input ||
            module_.hasDecoration(variable.id, kBuiltIn)) {
            continue;
        }
        auto semantic = module_.semantic(variable.id);
        ASSERT_TRUE(semantic) << module_.name(variable.id);
        const std::string name = semanticName(*semantic);
        ASSERT_EQ(meshVertex.count(name), 1u) << *semantic;
        // "POSITION" and "POSITION0" are the same semantic in HLSL. "TEXCOORD1" passes the name
        // lookup above, because its digit was stripped, and is refused here.
        EXPECT_TRUE(*semantic == name || *semantic == name + "0") << "index 0 only: " << *semantic;
        const auto byteSize = module_.byteSize(module_.pointee(variable.pointerType));
        // Four bytes per float: POSITION has to be 3 * 4 = 12 bytes and TEXCOORD 2 * 4 = 8.
        EXPECT_EQ(byteSize, meshVertex.at(name) * 4) << *semantic;
        seen.insert(name);
    }
    // The set must match exactly: a vertex program that leaves out one of the two fails, and so
    // does one that also reads NORMAL.
    EXPECT_EQ(seen, (std::set<std::string>{"POSITION", "TEXCOORD"}));
}

TEST_P(ShaderContract, HullMakesTrianglesOfThreePointsKeepingTheirWinding) {
    if (GetParam().stage != gpu::ShaderStage::Hull) {
        GTEST_SKIP() << "not a hull program";
    }
    const auto modes = module_.executionModes(entry().id);
    // Fatal, because the next line dereferences the result of find.
    ASSERT_EQ(modes.count(spirv::mode::OutputVertices), 1u);
    EXPECT_EQ(modes.find(spirv::mode::OutputVertices)->second, std::vector<std::uint32_t>{3});
    EXPECT_EQ(modes.count(spirv::mode::Triangles), 1u);
    // The order decides which side of the generated triangles is the front, so a hull program with
    // the other order would turn the surface over for face culling.
    EXPECT_EQ(modes.count(spirv::mode::VertexOrderCw), 1u);
    EXPECT_EQ(modes.count(spirv::mode::VertexOrderCcw), 0u);
}

// Each program's file name up to the dot becomes its test name, "text_vs.cso" giving "text_vs",
// since GoogleTest does not accept a dot. The names must also be unique, so two rows cannot share
// a stem even if their directories differ.
INSTANTIATE_TEST_SUITE_P(Programs, ShaderContract, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<Program>& info) {
                             std::string name =
                                 info.param.file.substr(0, info.param.file.find('.'));
                             return name;
                         });

// Stage-to-stage interfaces: every value a program reads at a location is written by the stage
// before it at that location, with the same shape and semantic. Hull inputs and outputs and
// domain inputs are per-control-point arrays; their element is compared.
struct Interface {
    std::string producer;
    std::string consumer;
};

class StageInterface : public testing::TestWithParam<Interface> {};

// A function that returns a value cannot use the ASSERT macros. On failure it records the error
// and returns an empty Module, and the caller has to check entryPoints before going on.
Module loadRunFile(const std::string& file) {
    std::string error;
    auto parsed = Module::parse(readWords(kRunDir + "/" + file), error);
    EXPECT_TRUE(parsed) << file << ": " << error;
    return parsed ? std::move(*parsed) : Module{};
}

// A readable shape of a type: "f32x3", "f32x4x4"; arrays stripped when `perControlPoint`.
std::string shape(const Module& module, std::uint32_t typeId, bool perControlPoint) {
    // SPIR-V opcodes of the type instructions, compared with Type::opcode below.
    constexpr std::uint32_t kTypeFloat = 22, kTypeInt = 21, kTypeVector = 23, kTypeMatrix = 24,
                            kTypeArray = 28;
    const spirv::Type* type = module.type(typeId);
    if (type == nullptr) {
        return "?";
    }
    switch (type->opcode) {
    case kTypeFloat:
        // Operand 0 is the width in bits, so a 32-bit float reads "f32". Integers show only their
        // width: signed and unsigned ones look alike.
        return "f" + std::to_string(type->operands.at(0));
    case kTypeInt:
        return "i" + std::to_string(type->operands.at(0));
    case kTypeVector:
    case kTypeMatrix:
        // Operand 0 is the element type and operand 1 the count. A vector of three floats gives
        // "f32" + "x3"; a matrix of four such four-part columns gives "f32x4" + "x4".
        return shape(module, type->operands.at(0), false) + "x" +
               std::to_string(type->operands.at(1));
    case kTypeArray:
        // Only the outermost array, the one over the control points, is stripped: the recursion
        // passes false. Any other array reads just "array", without its element type or length.
        return perControlPoint ? shape(module, type->operands.at(0), false) : "array";
    default:
        return "op" + std::to_string(type->opcode);
    }
}

struct Slot {
    std::string shape;
    std::string semantic;
};

// Collects a module's inputs or outputs by location, in a form that can be compared between two
// stages. The module must have an entry point, since at(0) throws otherwise.
std::map<std::uint32_t, Slot> locations(const Module& module, StorageClass storage) {
    constexpr std::uint32_t kLocation = 30;
    const auto model = module.entryPoints().at(0).model;
    // A hull program has arrays on both sides, a domain program only on its input side; its
    // outputs belong to a single generated vertex and are compared as they are.
    const bool perControlPoint =
        model == ExecutionModel::TessellationControl ||
        (model == ExecutionModel::TessellationEvaluation && storage == StorageClass::Input);
    std::map<std::uint32_t, Slot> result;
    for (const auto& variable : module.variables()) {
        auto location = module.decoration(variable.id, kLocation);
        // Built-in variables such as the position carry no location, so they are left out along
        // with the other storage classes.
        if (variable.storage != storage || !location) {
            continue;
        }
        // A missing semantic becomes an empty string, so it equals only another missing one.
        result[*location] = {shape(module, module.pointee(variable.pointerType), perControlPoint),
                             module.semantic(variable.id).value_or("")};
    }
    return result;
}

TEST_P(StageInterface, ConsumerReadsOnlyWhatProducerWrites) {
    const Module producer = loadRunFile(GetParam().producer);
    const Module consumer = loadRunFile(GetParam().consumer);
    ASSERT_FALSE(producer.entryPoints().empty());
    ASSERT_FALSE(consumer.entryPoints().empty());
    const auto written = locations(producer, StorageClass::Output);
    const auto read = locations(consumer, StorageClass::Input);
    // Without this, a consumer with no inputs found would skip the loop and pass with nothing
    // compared.
    EXPECT_FALSE(read.empty());
    // Runs over the consumer's side only: the producer may write locations that nobody reads, as a
    // vertex program shared by several pixel programs may need to.
    for (const auto& [location, slot] : read) {
        SCOPED_TRACE("location " + std::to_string(location) + " " + slot.semantic);
        auto found = written.find(location);
        ASSERT_NE(found, written.end());
        EXPECT_EQ(found->second.shape, slot.shape);
        EXPECT_EQ(found->second.semantic, slot.semantic);
    }
}

// Neighbouring stages of each pipeline: the terrain's four programs make three pairs, and the
// shared image vertex program is paired with each pixel program it feeds.
INSTANTIATE_TEST_SUITE_P(Pipelines, StageInterface,
                         testing::Values(Interface{"manipulation_vs.cso", "manipulation_hs.cso"},
                                         Interface{"manipulation_hs.cso", "manipulation_ds.cso"},
                                         Interface{"manipulation_ds.cso", "manipulation_ps.cso"},
                                         Interface{"text_vs.cso", "text_ps.cso"},
                                         Interface{"text_vs.cso", "lightDetection_ps.cso"},
                                         Interface{"text_vs.cso", "edgeDetection_ps.cso"},
                                         Interface{"text_vs.cso", "bloomShader_ps.cso"}),
                         [](const testing::TestParamInfo<Interface>& info) {
                             auto stem = [](const std::string& file) {
                                 return file.substr(0, file.find('.'));
                             };
                             // Joins both stems into a valid and unique test name, such as
                             // "text_vs_to_text_ps".
                             return stem(info.param.producer) + "_to_" + stem(info.param.consumer);
                         });

// The reader itself must refuse malformed modules rather than read past their end.
TEST(SpirvModule, RejectsMalformedWordStreams) {
    // The five words of a SPIR-V header: magic number, version 1.0, generator, id bound and a
    // reserved zero. Every id in the module has to be below the bound, here 100.
    const std::vector<std::uint32_t> header = {0x07230203, 0x00010000, 0, 100, 0};
    struct Case {
        const char* what;
        std::vector<std::uint32_t> words;
    };
    // An instruction's first word has its length in words in the upper half and the opcode in the
    // lower. (9u << 16) | 5u announces nine words where two exist. The name case fills its last
    // word with four letters and no closing zero byte, and the decoration case ends after its
    // target id.
    const std::vector<Case> cases = {
        {"empty", {}},
        {"wrong magic", {0x03022307, 0x00010000, 0, 100, 0}},
        {"zero-length instruction", {0x07230203, 0x00010000, 0, 100, 0, 0}},
        {"instruction past the end", {0x07230203, 0x00010000, 0, 100, 0, (9u << 16) | 5u, 1}},
        {"unterminated name", {0x07230203, 0x00010000, 0, 100, 0, (3u << 16) | 5u, 1, 0x41414141}},
        {"short decoration", {0x07230203, 0x00010000, 0, 100, 0, (2u << 16) | 71u, 1}},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(Module::parse(c.words, error)) << c.what;
        // A refusal must come with a message, because the tests above print it as the only
        // explanation of a failed load.
        EXPECT_FALSE(error.empty()) << c.what;
    }
    std::string error;
    // The bare header has to be accepted. That shows the cases built on it are refused for their
    // instructions and not for the header they share.
    EXPECT_TRUE(Module::parse(header, error)) << error;
}

} // namespace
