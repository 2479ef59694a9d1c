/*
 * Edits a compiled SPIR-V module in place, as a flat vector of words, so that its unordered-access
 * resources bind the way Direct3D expects. applyUavFixups drives it: it drops the counter link
 * decorations, scans the module once into a Facts record, then patches single words through the
 * indices recorded there. Those indices hold only while no word moves, so the step that removes
 * words runs before the scan and the one that inserts words runs last.
 */
#include "platform/shaderc/SpirvFixups.h"

#include <iterator>
#include <unordered_map>

#include "platform/gpu/ShaderBindings.h"

namespace shaderc {

namespace {

// The few SPIR-V numbers this needs (from the SPIR-V enumerations).
constexpr std::uint32_t kHeaderWords = 5;
constexpr std::uint32_t kOpName = 5;
constexpr std::uint32_t kOpCapability = 17;
constexpr std::uint32_t kOpTypeImage = 25;
constexpr std::uint32_t kOpVariable = 59;
constexpr std::uint32_t kOpLoad = 61;
constexpr std::uint32_t kOpImageRead = 98;
constexpr std::uint32_t kOpDecorate = 71;
constexpr std::uint32_t kOpDecorateId = 332;
constexpr std::uint32_t kDecorationCounterBuffer = 5634;
constexpr std::uint32_t kDecorationBinding = 33;
constexpr std::uint32_t kStorageImage = 2; // OpTypeImage's "sampled" operand: read-write
constexpr std::uint32_t kFormatUnknown = 0;
constexpr std::uint32_t kCapabilityWriteWithoutFormat = 56;
// Distance from a buffer's own binding to its counter's; adding it keeps the register number and
// changes only the register class.
constexpr std::uint32_t kCounterOffset =
    static_cast<std::uint32_t>(gpu::RegisterClass::UavCounter) -
    static_cast<std::uint32_t>(gpu::RegisterClass::UnorderedAccess);
const std::string kCounterSuffix = "@count";

// Decodes a SPIR-V string operand: four characters per word, lowest byte first, ended by a zero
// byte. Without a terminator it stops after count words, so it never reads past the instruction.
std::string literalString(const std::uint32_t* w, std::uint32_t count) {
    std::string text;
    for (std::uint32_t i = 0; i < count; ++i) {
        for (int b = 0; b < 4; ++b) {
            const char c = static_cast<char>((w[i] >> (8 * b)) & 0xff);
            if (c == '\0') {
                return text;
            }
            text += c;
        }
    }
    return text;
}

// What one scan learns about a module. The size_t values are indices into the word vector and go
// stale as soon as words are inserted or removed before them.
struct Facts {
    std::unordered_map<std::uint32_t, std::string> names;         // id -> OpName
    std::unordered_map<std::uint32_t, std::size_t> binding;       // id -> index of its binding word
    std::unordered_map<std::string, std::uint32_t> variables;     // name -> variable id
    std::unordered_map<std::uint32_t, std::size_t> storageImages; // type id -> its format word
    std::unordered_map<std::uint32_t, std::uint32_t> loadedType;  // loaded id -> its type
    std::vector<std::uint32_t> readImages;                        // ids read by OpImageRead
    bool hasWriteCapability = false;
};

Facts gather(const std::vector<std::uint32_t>& words) {
    Facts f;
    std::vector<std::uint32_t> variableIds;
    for (std::size_t at = kHeaderWords; at < words.size();) {
        // An instruction's first word holds its length in words above its opcode: 0x0004003D is a
        // four-word OpLoad (61). A zero length would keep the loop in place forever, and one past
        // the end would read outside the vector, so either ends the scan with the facts found so
        // far.
        const std::uint32_t count = words[at] >> 16;
        const std::uint32_t op = words[at] & 0xffff;
        if (count == 0 || at + count > words.size()) {
            break;
        }
        const std::uint32_t* w = &words[at];
        if (op == kOpName && count >= 3) {
            f.names[w[1]] = literalString(w + 2, count - 2);
        } else if (op == kOpDecorate && count >= 4 && w[2] == kDecorationBinding) {
            f.binding[w[1]] = at + 3;
        } else if (op == kOpTypeImage && count >= 9 && w[7] == kStorageImage) {
            // The format is operand word 8, hence the minimum length of nine words checked above.
            f.storageImages[w[1]] = at + 8;
        } else if (op == kOpLoad && count >= 4) {
            f.loadedType[w[2]] = w[1];
        } else if (op == kOpImageRead && count >= 5) {
            f.readImages.push_back(w[3]);
        } else if (op == kOpCapability && count >= 2) {
            // A module declares several capabilities, one per instruction, so a later one must not
            // clear the flag.
            f.hasWriteCapability = f.hasWriteCapability || w[1] == kCapabilityWriteWithoutFormat;
        } else if (op == kOpVariable && count >= 4) {
            variableIds.push_back(w[2]);
        }
        at += count;
    }
    // Names are joined to variables only after the scan, so the result doesn't depend on which
    // instruction came first. Unnamed variables are left out, and of two with the same name the
    // later one wins.
    for (std::uint32_t id : variableIds) {
        if (auto name = f.names.find(id); name != f.names.end()) {
            f.variables[name->second] = id;
        }
    }
    return f;
}

// Gives each counter variable the binding of its buffer plus kCounterOffset. It overwrites an
// existing binding word and never adds a decoration, so both variables must already have one;
// otherwise it fails with the reason in error.
bool placeCounters(std::vector<std::uint32_t>& words, const Facts& f, std::string& error) {
    for (const auto& [name, id] : f.variables) {
        // The name must be longer than the suffix, so that a buffer name remains: "items@count"
        // leads to "items", while a bare "@count" is passed over.
        if (name.size() <= kCounterSuffix.size() ||
            name.compare(name.size() - kCounterSuffix.size(), kCounterSuffix.size(),
                         kCounterSuffix) != 0) {
            continue;
        }
        const std::string bufferName = name.substr(0, name.size() - kCounterSuffix.size());
        const auto buffer = f.variables.find(bufferName);
        const auto counterBinding = f.binding.find(id);
        const auto bufferBinding =
            buffer == f.variables.end() ? f.binding.end() : f.binding.find(buffer->second);
        if (counterBinding == f.binding.end() || bufferBinding == f.binding.end()) {
            error = "the counter of '" + bufferName + "' has no buffer with a u register";
            return false;
        }
        words[counterBinding->second] = words[bufferBinding->second] + kCounterOffset;
    }
    return true;
}

} // namespace

// glslang ties a buffer to its counter with a decoration of an extension it does not declare;
// the binding says it now, so the decoration goes.
void dropCounterDecorations(std::vector<std::uint32_t>& words) {
    // Copies the instructions to keep into a new vector and swaps it in only once the whole module
    // has been walked, so a malformed one stays untouched. The header's five words must be
    // present.
    std::vector<std::uint32_t> kept(words.begin(), words.begin() + kHeaderWords);
    for (std::size_t at = kHeaderWords; at < words.size();) {
        const std::uint32_t count = words[at] >> 16;
        if (count == 0 || at + count > words.size()) {
            return; // not whole instructions: leave the module as it is
        }
        const bool counterLink = (words[at] & 0xffff) == kOpDecorateId && count >= 3 &&
                                 words[at + 2] == kDecorationCounterBuffer;
        if (!counterLink) {
            kept.insert(kept.end(), words.begin() + at, words.begin() + at + count);
        }
        at += count;
    }
    words = std::move(kept);
}

// On failure the module may already be partly changed, so the caller should not use words after a
// false result.
bool applyUavFixups(std::vector<std::uint32_t>& words, std::string& error) {
    dropCounterDecorations(words);
    Facts f = gather(words);
    if (!placeCounters(words, f, error)) {
        return false;
    }
    // Images the program reads keep the format glslang gives them (Direct3D reads typed
    // unordered-access views of single 32-bit formats only, which that format matches).
    for (std::uint32_t id : f.readImages) {
        // A read names the loaded image value, so its type is found through the load. Formats
        // belong to types, not variables: one read keeps the format for every image sharing that
        // type.
        if (auto type = f.loadedType.find(id); type != f.loadedType.end()) {
            f.storageImages.erase(type->second);
        }
    }
    if (f.storageImages.empty()) {
        return true;
    }
    for (const auto& [type, at] : f.storageImages) {
        words[at] = kFormatUnknown;
    }
    // Capabilities come first in a module: the new one goes right after the header.
    if (!f.hasWriteCapability) {
        // The instruction is two words long, itself included, so its first word is 0x00020011.
        // Inserting it shifts everything behind the header, which is why the formats are patched
        // first.
        const std::uint32_t capability[] = {(2u << 16) | kOpCapability,
                                            kCapabilityWriteWithoutFormat};
        words.insert(words.begin() + kHeaderWords, std::begin(capability), std::end(capability));
    }
    return true;
}

} // namespace shaderc
