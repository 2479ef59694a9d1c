/*
 * Turns a SPIR-V word stream into lookup tables in one pass, then answers questions from those
 * tables alone. Module::parse collects names, types, constants, decorations, variables and entry
 * points by id as it walks the instructions, and hands out a Module only when the whole walk
 * succeeded. The queries resolve nothing until asked, so the order in which a type, its
 * decorations and its names appear in the stream does not matter to them. Sizes are worked out
 * recursively: byteSize goes through members and memberSize for a struct, and memberSize comes
 * back to byteSize for members that are not matrices.
 */
#include "shaders/SpirvModule.h"

#include "platform/gpu/detail/SpirvWalk.h"

#include <algorithm>

namespace spirv {

namespace {

namespace op {
// The type opcodes in this list are also the limit of what can be sized: a type declared with
// another opcode never enters types_, so type() gives nullptr for it and byteSize gives nullopt.
constexpr std::uint32_t Name = 5;
constexpr std::uint32_t MemberName = 6;
constexpr std::uint32_t EntryPoint = 15;
constexpr std::uint32_t ExecutionMode = 16;
constexpr std::uint32_t TypeInt = 21;
constexpr std::uint32_t TypeFloat = 22;
constexpr std::uint32_t TypeVector = 23;
constexpr std::uint32_t TypeMatrix = 24;
constexpr std::uint32_t TypeArray = 28;
constexpr std::uint32_t TypeStruct = 30;
constexpr std::uint32_t TypePointer = 32;
constexpr std::uint32_t Constant = 43;
constexpr std::uint32_t Variable = 59;
constexpr std::uint32_t Decorate = 71;
constexpr std::uint32_t MemberDecorate = 72;
constexpr std::uint32_t DecorateString = 5632;
} // namespace op

namespace decoration {
constexpr std::uint32_t RowMajor = 4;
constexpr std::uint32_t ArrayStride = 6;
constexpr std::uint32_t MatrixStride = 7;
constexpr std::uint32_t Offset = 35;
constexpr std::uint32_t UserSemantic = 5635;
} // namespace decoration

// The literal string that starts at word `first` of the instruction, read as the GPU layer
// reads it; nullopt when no zero byte ends it inside the instruction.
std::optional<std::string> literalString(const gpu::detail::SpirvInstruction& instruction,
                                         std::size_t first) {
    std::string text = instruction.string(first);
    // A terminated string is shorter than the bytes left, since the zero byte needs one of them:
    // two remaining words hold 8 bytes, so at most 7 characters. A length of 8 means that no
    // terminator was found.
    if (first >= instruction.words.size() ||
        text.size() >= 4 * (instruction.words.size() - first)) {
        return std::nullopt;
    }
    return text;
}

} // namespace

std::optional<Module> Module::parse(const std::vector<std::uint32_t>& words, std::string& error) {
    if (words.size() < gpu::detail::kSpirvHeaderWords || words[0] != gpu::detail::kSpirvMagic) {
        error = "not a SPIR-V module (header)";
        return std::nullopt;
    }
    Module module;
    bool bad = false; // an instruction could not be read: the rest is not visited
    // The GPU layer's walker checks every instruction's word count.
    const bool whole = gpu::detail::walkSpirv(words, [&](const gpu::detail::SpirvInstruction& i) {
        // The callback has no way to stop the walk, so it turns idle after the first failure. That
        // also keeps the first message in error from being overwritten.
        if (bad) {
            return;
        }
        // Word index from the start of the module, header included. The subtraction relies on the
        // instruction's words being a view into the same vector.
        const std::size_t at = static_cast<std::size_t>(i.words.data() - words.data());
        const std::uint32_t opcode = i.opcode;
        const std::uint32_t* operands = i.words.data() + 1;
        const std::size_t operandCount = i.words.size() - 1;
        // Counts the words after the opcode word. It only fills in error; the caller must still
        // set bad and return before touching an operand.
        auto need = [&](std::size_t n) {
            if (operandCount < n) {
                error = "instruction at word " + std::to_string(at) + " is too short";
                return false;
            }
            return true;
        };
        switch (opcode) {
        case op::Name:
        case op::MemberName: {
            // Ids before the text: the target for Name, the struct type and member index for
            // MemberName. The text thus starts at word 2 or 3, counting the opcode word as 0.
            const std::size_t head = opcode == op::Name ? 1 : 2;
            if (!need(head + 1)) {
                bad = true;
                return;
            }
            auto text = literalString(i, 1 + head);
            if (!text) {
                error = "unterminated name";
                bad = true;
                return;
            }
            if (opcode == op::Name) {
                module.names_[operands[0]] = *text;
            } else {
                module.memberNames_[{operands[0], operands[1]}] = *text;
            }
            break;
        }
        case op::EntryPoint: {
            // Execution model, function id and at least one word of name. The interface ids that
            // may follow the name are not kept.
            if (!need(3)) {
                bad = true;
                return;
            }
            auto text = literalString(i, 3);
            if (!text) {
                error = "unterminated entry point name";
                bad = true;
                return;
            }
            module.entryPoints_.push_back(
                {static_cast<ExecutionModel>(operands[0]), operands[1], *text});
            break;
        }
        case op::ExecutionMode:
            if (!need(2)) {
                bad = true;
                return;
            }
            module.modes_.push_back(
                {operands[0],
                 {operands[1], std::vector<std::uint32_t>(operands + 2, operands + operandCount)}});
            break;
        case op::TypeInt:
        case op::TypeFloat:
        case op::TypeVector:
        case op::TypeMatrix:
        case op::TypeArray:
        case op::TypeStruct:
        case op::TypePointer:
            if (!need(1)) {
                bad = true;
                return;
            }
            // The result id becomes the key and is dropped from the operands, so operand 0 of a
            // stored vector type is its component type and operand 1 its component count.
            module.types_[operands[0]] = {
                opcode, std::vector<std::uint32_t>(operands + 1, operands + operandCount)};
            break;
        case op::Constant:
            if (!need(3)) {
                bad = true;
                return;
            }
            // The result type comes first and the id second. Only the first value word is kept,
            // which is the whole value for constants of up to 32 bits; array lengths are read from
            // here.
            module.constants_[operands[1]] = operands[2];
            break;
        case op::Variable:
            if (!need(3)) {
                bad = true;
                return;
            }
            module.variables_.push_back(
                {operands[1], operands[0], static_cast<StorageClass>(operands[2])});
            break;
        case op::Decorate:
            if (!need(2)) {
                bad = true;
                return;
            }
            // A decoration without literals is stored with an empty vector, so hasDecoration finds
            // it while decoration() gives nullopt. A repeated decoration on the same id replaces
            // the earlier one.
            module.decorations_[{operands[0], operands[1]}] =
                std::vector<std::uint32_t>(operands + 2, operands + operandCount);
            break;
        case op::MemberDecorate:
            if (!need(3)) {
                bad = true;
                return;
            }
            module.memberDecorations_[{operands[0], operands[1], operands[2]}] =
                std::vector<std::uint32_t>(operands + 3, operands + operandCount);
            break;
        case op::DecorateString: {
            if (!need(3)) {
                bad = true;
                return;
            }
            // The text is checked before the decoration is looked at, so an unterminated string
            // rejects the module even when it is not a semantic.
            auto text = literalString(i, 3);
            if (!text) {
                error = "unterminated decoration string";
                bad = true;
                return;
            }
            if (operands[1] == decoration::UserSemantic) {
                module.semantics_[operands[0]] = *text;
            }
            break;
        }
        default:
            break;
        }
    });
    // When bad is set, error already holds the more precise reason and must not be replaced.
    if (!whole && !bad) {
        error = "an instruction has a bad length";
    }
    if (!whole || bad) {
        return std::nullopt;
    }
    return module;
}

std::multimap<std::uint32_t, std::vector<std::uint32_t>>
Module::executionModes(std::uint32_t id) const {
    std::multimap<std::uint32_t, std::vector<std::uint32_t>> result;
    for (const auto& [entry, mode] : modes_) {
        if (entry == id) {
            // A multimap, so a mode declared twice for one entry point shows up twice. An id
            // without modes gives an empty result.
            result.insert(mode);
        }
    }
    return result;
}

std::optional<std::uint32_t> Module::decoration(std::uint32_t id, std::uint32_t which) const {
    auto found = decorations_.find({id, which});
    if (found == decorations_.end() || found->second.empty()) {
        return std::nullopt;
    }
    return found->second[0];
}

bool Module::hasDecoration(std::uint32_t id, std::uint32_t which) const {
    return decorations_.count({id, which}) != 0;
}

std::optional<std::string> Module::semantic(std::uint32_t id) const {
    auto found = semantics_.find(id);
    if (found == semantics_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::string Module::name(std::uint32_t id) const {
    auto found = names_.find(id);
    return found == names_.end() ? std::string() : found->second;
}

std::uint32_t Module::pointee(std::uint32_t pointer) const {
    const Type* t = type(pointer);
    if (t == nullptr || t->opcode != op::TypePointer || t->operands.size() < 2) {
        return 0;
    }
    // Operand 0 is the storage class, operand 1 the type pointed to. Zero can mark failure because
    // SPIR-V has no id 0.
    return t->operands[1];
}

const Type* Module::type(std::uint32_t id) const {
    auto found = types_.find(id);
    // The pointer leads into types_, so it must not be used after the module is gone.
    return found == types_.end() ? nullptr : &found->second;
}

std::vector<std::uint32_t> Module::structsNamed(const std::string& wanted) const {
    std::vector<std::uint32_t> result;
    for (const auto& [id, t] : types_) {
        // Several structs can share a name, hence the list, which comes in ascending id order. An
        // empty wanted name matches the structs that have no name.
        if (t.opcode == op::TypeStruct && name(id) == wanted) {
            result.push_back(id);
        }
    }
    return result;
}

std::vector<Module::Member> Module::members(std::uint32_t structType) const {
    std::vector<Member> result;
    const Type* t = type(structType);
    if (t == nullptr || t->opcode != op::TypeStruct) {
        return result;
    }
    for (std::uint32_t i = 0; i < t->operands.size(); ++i) {
        auto offset = memberDecorations_.find({structType, i, decoration::Offset});
        auto memberName = memberNames_.find({structType, i});
        // A member without an Offset gets ~0u, which byteSize takes as "no layout". A missing name
        // becomes an empty string.
        result.push_back(
            {memberName == memberNames_.end() ? std::string() : memberName->second, t->operands[i],
             offset == memberDecorations_.end() || offset->second.empty() ? ~0u
                                                                          : offset->second[0]});
    }
    return result;
}

std::optional<std::uint32_t> Module::memberSize(std::uint32_t structType,
                                                std::uint32_t index) const {
    // Neither the struct type nor the index is checked here: the caller must pass a known struct
    // and an index within its members, as byteSize does by looping over members().
    const Type* s = type(structType);
    const Type* member = type(s->operands[index]);
    if (member != nullptr && member->opcode == op::TypeMatrix && member->operands.size() >= 2) {
        // A matrix member is laid out as rows (row-major) or columns, each MatrixStride apart.
        auto stride = memberDecorations_.find({structType, index, decoration::MatrixStride});
        if (stride == memberDecorations_.end() || stride->second.empty()) {
            return std::nullopt;
        }
        const Type* column = type(member->operands[0]);
        if (column == nullptr || column->operands.size() < 2) {
            return std::nullopt;
        }
        const bool rowMajor =
            memberDecorations_.count({structType, index, decoration::RowMajor}) != 0;
        // The stride separates rows in a row-major matrix and columns otherwise. For 4 columns of
        // 3 components with a stride of 16, that is 3 * 16 = 48 bytes row-major and 4 * 16 = 64
        // column-major.
        const std::uint32_t lines = rowMajor ? column->operands[1] : member->operands[1];
        return lines * stride->second[0];
    }
    return byteSize(s->operands[index]);
}

std::optional<std::uint32_t> Module::byteSize(std::uint32_t id) const {
    const Type* t = type(id);
    if (t == nullptr) {
        return std::nullopt;
    }
    switch (t->opcode) {
    case op::TypeInt:
    case op::TypeFloat:
        if (t->operands.empty()) {
            return std::nullopt;
        }
        // The width is in bits: 32 gives 4 bytes, and a vector of three such components gives 12.
        return t->operands[0] / 8;
    case op::TypeVector: {
        if (t->operands.size() < 2) {
            return std::nullopt;
        }
        auto component = byteSize(t->operands[0]);
        if (!component) {
            return std::nullopt;
        }
        return *component * t->operands[1];
    }
    case op::TypeArray: {
        auto stride = decoration(id, decoration::ArrayStride);
        // The length operand is the id of a constant, not the number itself. A length that is not
        // a plain Constant leaves the array without a size.
        if (t->operands.size() < 2 || !stride || constants_.count(t->operands[1]) == 0) {
            return std::nullopt;
        }
        // The stride counts for the last element too: 8 floats with a stride of 16 take 128 bytes,
        // padding included.
        return *stride * constants_.at(t->operands[1]);
    }
    case op::TypeStruct: {
        std::uint32_t end = 0;
        const auto list = members(id);
        for (std::uint32_t i = 0; i < list.size(); ++i) {
            auto size = memberSize(id, i);
            if (!size || list[i].offset == ~0u) {
                return std::nullopt;
            }
            // The furthest end wins, so members need not be declared in offset order. A 64-byte
            // matrix at 0 and a 12-byte vector at 64 give 76; no padding is added after the last
            // member, and an empty struct gives 0.
            end = std::max(end, list[i].offset + *size);
        }
        return end;
    }
    // A matrix on its own lands here, because its stride is a decoration of the struct member that
    // holds it; memberSize handles that case.
    default:
        return std::nullopt;
    }
}

} // namespace spirv
