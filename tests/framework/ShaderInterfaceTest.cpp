// The check of a program against what its shader class binds and feeds, on reflections made by
// hand: a table of programs that fit and of programs that do not, each with what must be said.

#include "framework/ShaderInterface.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using gpu::ShaderStage;

const gpu::InputElementDesc kMeshLayout[] = {
    {.semanticName = "POSITION", .format = gpu::Format::R32G32B32_FLOAT},
    {.semanticName = "TEXCOORD", .format = gpu::Format::R32G32_FLOAT},
    {.semanticName = "NORMAL", .format = gpu::Format::R32G32B32_FLOAT},
};

// Like the post-processing classes: matrices for the vertex stage, a screen buffer, two
// textures and a sampler for the pixel stage.
ShaderInterface postShader() {
    ShaderInterface s{
        .vertex = StageRegisters{.constantBuffers = slots({0})},
        .pixel = StageRegisters{.constantBuffers = slots({0}),
                                .textures = slots({0, 1}),
                                .samplers = slots({0})},
    };
    s.layout = kMeshLayout;
    return s;
}

// Like the terrain: all four drawing stages.
ShaderInterface terrainShader() {
    return {.vertex = StageRegisters{.constantBuffers = slots({0})},
            .hull = StageRegisters{},
            .domain = StageRegisters{.constantBuffers = slots({0, 1}),
                                     .textures = slots({0, 1}),
                                     .samplers = slots({0})},
            .pixel = StageRegisters{
                .constantBuffers = slots({0}), .textures = slots({0}), .samplers = slots({0})}};
}

gpu::ShaderVarying varying(std::uint32_t location, const char* semantic, std::uint32_t index,
                           std::uint32_t components,
                           gpu::VaryingType type = gpu::VaryingType::Float) {
    gpu::ShaderVarying v;
    v.location = location;
    v.semanticName = semantic;
    v.semanticIndex = index;
    v.components = components;
    v.type = type;
    return v;
}

// What the shared vertex program writes: uv and view depth.
gpu::ShaderReflection vertexProgram() {
    gpu::ShaderReflection r;
    r.stage = ShaderStage::Vertex;
    r.constantBuffers = slots({0});
    r.inputs = {{"POSITION", 0, 0}, {"TEXCOORD", 0, 1}};
    r.stageOutputs = {varying(0, "TEXCOORD", 0, 2), varying(1, "TEXCOORD", 1, 1)};
    return r;
}

gpu::ShaderReflection pixelProgram() {
    gpu::ShaderReflection r;
    r.stage = ShaderStage::Pixel;
    r.constantBuffers = slots({0});
    r.shaderResources = slots({0, 1});
    r.samplers = slots({0});
    r.stageInputs = {varying(0, "TEXCOORD", 0, 2)};
    r.stageOutputs = {varying(0, "SV_TARGET", 0, 4)};
    return r;
}

struct Case {
    const char* label;
    ShaderInterface shader;
    gpu::ShaderReflection program;
    bool withVertexBefore; // check against vertexProgram() as the stage before
    std::vector<std::string> misfits;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.label;
}

template <typename Change>
gpu::ShaderReflection changed(gpu::ShaderReflection r, Change change) {
    change(r);
    return r;
}

const Case kCases[] = {
    {"VertexProgramFits", postShader(), vertexProgram(), false, {}},
    {"PixelProgramFits", postShader(), pixelProgram(), true, {}},
    {"FewerRegistersAndInputsFit",
     postShader(),
     changed(pixelProgram(),
             [](auto& r) {
                 r.constantBuffers = 0;
                 r.shaderResources = slots({1});
                 r.stageInputs.clear();
             }),
     true,
     {}},
    {"ExtraTexture",
     postShader(),
     changed(pixelProgram(),
             [](auto& r) {
                 r.shaderResources = slots({0, 1, 2});
             }),
     true,
     {"the pixel program reads texture t2, which the shader never binds in the pixel stage"}},
    {"ExtraConstantBuffer",
     postShader(),
     changed(vertexProgram(),
             [](auto& r) {
                 r.constantBuffers = slots({0, 1});
             }),
     false,
     {"the vertex program reads constant buffer b1, which the shader never binds in the vertex "
      "stage"}},
    {"ExtraSampler",
     postShader(),
     changed(pixelProgram(),
             [](auto& r) {
                 r.samplers = slots({0, 3});
             }),
     true,
     {"the pixel program uses sampler s3, which the shader never binds in the pixel stage"}},
    {"VertexInputTheLayoutDoesNotFeed",
     postShader(),
     changed(vertexProgram(),
             [](auto& r) {
                 r.inputs.push_back({"COLOR", 0, 2});
             }),
     false,
     {"the vertex program reads vertex input COLOR, which the shader's input layout does not "
      "feed (it feeds POSITION, TEXCOORD, NORMAL)"}},
    {"VertexInputOfAnotherIndex",
     postShader(),
     changed(vertexProgram(),
             [](auto& r) {
                 r.inputs.push_back({"TEXCOORD", 1, 2});
             }),
     false,
     {"the vertex program reads vertex input TEXCOORD1, which the shader's input layout does "
      "not feed (it feeds POSITION, TEXCOORD, NORMAL)"}},
    {"PixelInputNotWritten",
     postShader(),
     changed(pixelProgram(), [](auto& r) { r.stageInputs.push_back(varying(2, "NORMAL", 0, 3)); }),
     true,
     {"the pixel program reads NORMAL at location 2, which the vertex program does not write"}},
    {"PixelInputWithAnotherSemantic",
     postShader(),
     changed(pixelProgram(), [](auto& r) { r.stageInputs = {varying(0, "POSITION", 0, 2)}; }),
     true,
     {"the pixel program reads POSITION at location 0, where the vertex program writes "
      "TEXCOORD"}},
    {"PixelInputWiderThanWritten",
     postShader(),
     changed(pixelProgram(), [](auto& r) { r.stageInputs = {varying(1, "TEXCOORD", 1, 4)}; }),
     true,
     {"the pixel program reads TEXCOORD1 at location 1 as float4, where the vertex program "
      "writes float"}},
    {"PixelInputOfAnotherType",
     postShader(),
     changed(
         pixelProgram(),
         [](auto& r) { r.stageInputs = {varying(1, "TEXCOORD", 1, 1, gpu::VaryingType::UInt)}; }),
     true,
     {"the pixel program reads TEXCOORD1 at location 1 as uint, where the vertex program "
      "writes float"}},
    {"NarrowerReadOfAWrittenValueFits",
     postShader(),
     changed(pixelProgram(), [](auto& r) { r.stageInputs = {varying(0, "TEXCOORD", 0, 1)}; }),
     true,
     {}},
    {"StageTheShaderDoesNotUse",
     postShader(),
     changed(gpu::ShaderReflection{}, [](auto& r) { r.stage = ShaderStage::Hull; }),
     false,
     {"the shader draws without a hull program"}},
    {"SeveralMisfitsAllSaid",
     postShader(),
     changed(pixelProgram(),
             [](auto& r) {
                 r.constantBuffers = slots({0, 2});
                 r.stageInputs.push_back(varying(5, "", 0, 4));
             }),
     true,
     {"the pixel program reads constant buffer b2, which the shader never binds in the pixel "
      "stage",
      "the pixel program reads a value without a semantic at location 5, which the vertex "
      "program does not write"}},
};

class MisfitTest : public ::testing::TestWithParam<Case> {};

TEST_P(MisfitTest, SaysEveryWayTheProgramDoesNotFit) {
    const Case& c = GetParam();
    const gpu::ShaderReflection before = vertexProgram();
    EXPECT_EQ(findMisfits(c.shader, c.program, c.withVertexBefore ? &before : nullptr), c.misfits);
}

INSTANTIATE_TEST_SUITE_P(Programs, MisfitTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ShaderInterfaceTest, TheStagesAroundAStageAreTheUsedOnesInDrawingOrder) {
    const ShaderInterface post = postShader();
    const ShaderInterface terrain = terrainShader();
    EXPECT_EQ(post.stageAfter(ShaderStage::Vertex), ShaderStage::Pixel);
    EXPECT_EQ(post.stageBefore(ShaderStage::Pixel), ShaderStage::Vertex);
    EXPECT_EQ(post.stageBefore(ShaderStage::Vertex), std::nullopt);
    EXPECT_EQ(post.stageAfter(ShaderStage::Pixel), std::nullopt);
    EXPECT_EQ(terrain.stageAfter(ShaderStage::Vertex), ShaderStage::Hull);
    EXPECT_EQ(terrain.stageBefore(ShaderStage::Domain), ShaderStage::Hull);
    EXPECT_EQ(terrain.stageAfter(ShaderStage::Domain), ShaderStage::Pixel);
    EXPECT_EQ(terrain.stageBefore(ShaderStage::Pixel), ShaderStage::Domain);
    EXPECT_EQ(terrain.stageBefore(ShaderStage::Compute), std::nullopt);
}

// The program after the one checked: what it reads must be written by the one checked, per
// patch where it reads per patch.
TEST(ShaderInterfaceTest, TheProgramAfterIsCheckedAgainstWhatTheProgramWrites) {
    gpu::ShaderReflection hull;
    hull.stage = ShaderStage::Hull;
    hull.stageOutputs = {varying(0, "POSITION", 0, 3)};
    gpu::ShaderReflection domain;
    domain.stage = ShaderStage::Domain;
    domain.stageInputs = {varying(0, "POSITION", 0, 3), varying(0, "EDGE", 0, 1)};
    domain.stageInputs[1].perPatch = true;
    EXPECT_EQ(findMisfits(terrainShader(), hull, nullptr, &domain),
              std::vector<std::string>{"the domain program reads EDGE per patch at location 0, "
                                       "which the hull program does not write"});
    hull.stageOutputs.push_back(domain.stageInputs[1]);
    EXPECT_TRUE(findMisfits(terrainShader(), hull, nullptr, &domain).empty());
}

// Vertex, geometry and pixel programs meet like any two stages: the geometry program reads
// (per vertex of its primitive) what the vertex program writes, the pixel program what the
// geometry program writes.
TEST(ShaderInterfaceTest, AGeometryProgramIsCheckedAgainstTheStagesAroundIt) {
    const ShaderInterface squares = {
        .vertex = StageRegisters{}, .geometry = StageRegisters{}, .pixel = StageRegisters{}};
    EXPECT_EQ(squares.stageAfter(ShaderStage::Vertex), ShaderStage::Geometry);
    EXPECT_EQ(squares.stageBefore(ShaderStage::Pixel), ShaderStage::Geometry);
    gpu::ShaderReflection vertex;
    vertex.stageOutputs = {varying(0, "CENTER", 0, 3), varying(1, "COLOR", 0, 4)};
    gpu::ShaderReflection geometry;
    geometry.stage = ShaderStage::Geometry;
    geometry.stageInputs = {varying(0, "CENTER", 0, 4), varying(1, "COLOR", 0, 4)};
    geometry.stageOutputs = {varying(0, "COLOR", 0, 4)};
    gpu::ShaderReflection pixel;
    pixel.stage = ShaderStage::Pixel;
    pixel.stageInputs = {varying(0, "COLOR", 0, 4)};
    EXPECT_EQ(findMisfits(squares, geometry, &vertex, &pixel),
              std::vector<std::string>{"the geometry program reads CENTER at location 0 as "
                                       "float4, where the vertex program writes float3"});
    vertex.stageOutputs[0].components = 4;
    EXPECT_TRUE(findMisfits(squares, geometry, &vertex, &pixel).empty());
    pixel.stageInputs = {varying(1, "TEXCOORD", 0, 2)};
    EXPECT_EQ(findMisfits(squares, geometry, &vertex, &pixel),
              std::vector<std::string>{"the pixel program reads TEXCOORD at location 1, which "
                                       "the geometry program does not write"});
}

} // namespace
