#pragma once
// A small reader of SPIR-V modules for the shader contract tests: entry points, execution modes,
// names, decorations, variables and the types needed to work out constant-buffer layouts.
// It reads only what those tests ask about and rejects malformed word streams.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace spirv {

// Numbers from the SPIR-V enumerations.
enum class ExecutionModel : std::uint32_t {
    Vertex = 0,
    TessellationControl = 1,
    TessellationEvaluation = 2,
    Geometry = 3,
    Fragment = 4,
    GLCompute = 5,
};

enum class StorageClass : std::uint32_t {
    UniformConstant = 0,
    Input = 1,
    Uniform = 2,
    Output = 3,
};

namespace mode {
inline constexpr std::uint32_t VertexOrderCw = 4;
inline constexpr std::uint32_t VertexOrderCcw = 5;
inline constexpr std::uint32_t Triangles = 22;
inline constexpr std::uint32_t OutputVertices = 26;
} // namespace mode

struct Variable {
    std::uint32_t id = 0;
    std::uint32_t pointerType = 0;
    StorageClass storage = StorageClass::UniformConstant;
};

struct Type {
    std::uint32_t opcode = 0;
    std::vector<std::uint32_t> operands; // the instruction's words after the result id
};

class Module {
  public:
    // Parses a whole module; nullopt (with a reason) when the words are not a well-formed one.
    static std::optional<Module> parse(const std::vector<std::uint32_t>& words, std::string& error);

    struct EntryPoint {
        ExecutionModel model;
        std::uint32_t id;
        std::string name;
    };
    const std::vector<EntryPoint>& entryPoints() const { return entryPoints_; }
    // Execution modes of one entry point: mode -> its literal operands.
    std::multimap<std::uint32_t, std::vector<std::uint32_t>> executionModes(std::uint32_t id) const;

    const std::vector<Variable>& variables() const { return variables_; }
    std::optional<std::uint32_t> decoration(std::uint32_t id, std::uint32_t decoration) const;
    bool hasDecoration(std::uint32_t id, std::uint32_t decoration) const;
    std::optional<std::string> semantic(std::uint32_t id) const;
    std::string name(std::uint32_t id) const;

    // The type a pointer type points to; 0 when `pointer` is not a pointer type.
    std::uint32_t pointee(std::uint32_t pointer) const;
    const Type* type(std::uint32_t id) const;
    // Struct types carrying this debug name.
    std::vector<std::uint32_t> structsNamed(const std::string& name) const;

    struct Member {
        std::string name;
        std::uint32_t type;
        std::uint32_t offset;
    };
    // Members of a struct type with their Offset decorations, in declaration order.
    std::vector<Member> members(std::uint32_t structType) const;
    // Bytes a value of this type occupies in a buffer under its layout decorations;
    // nullopt for types the reader does not size.
    std::optional<std::uint32_t> byteSize(std::uint32_t type) const;

  private:
    std::optional<std::uint32_t> memberSize(std::uint32_t structType, std::uint32_t index) const;

    std::vector<EntryPoint> entryPoints_;
    std::vector<std::pair<std::uint32_t, std::pair<std::uint32_t, std::vector<std::uint32_t>>>>
        modes_;
    std::map<std::uint32_t, std::string> names_;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> memberNames_;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::uint32_t>> decorations_;
    std::map<std::uint32_t, std::string> semantics_;
    // (struct, member, decoration) -> literal operands.
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, std::vector<std::uint32_t>>
        memberDecorations_;
    std::map<std::uint32_t, Type> types_;
    std::map<std::uint32_t, std::uint32_t> constants_;
    std::vector<Variable> variables_;
};

} // namespace spirv
