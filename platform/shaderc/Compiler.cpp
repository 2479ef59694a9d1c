// What every build has of the compile: stage names, and error lines.
#include "platform/shaderc/Compiler.h"

#include <iterator>
#include <regex>
#include <sstream>

namespace shaderc {

namespace {
// In Stage's order.
constexpr std::string_view kSuffixes[] = {"vs", "hs", "ds", "gs", "ps", "cs"};
} // namespace

// The position in kSuffixes is the Stage value, so "ds" at index 2 gives Stage::Domain. The match
// is exact, case included.
std::optional<Stage> stageFromSuffix(std::string_view suffix) {
    for (std::size_t i = 0; i < std::size(kSuffixes); ++i) {
        if (kSuffixes[i] == suffix) {
            return static_cast<Stage>(i);
        }
    }
    return std::nullopt;
}

// `stage` must be one of the enumerators, since its value is used as the index.
std::string_view stageSuffix(Stage stage) {
    return kSuffixes[static_cast<int>(stage)];
}

// Errors past maxLines are left out without a mark, and each line kept ends in a newline.
std::string formatErrors(const std::vector<Diagnostic>& errors, std::size_t maxLines) {
    std::string text;
    for (std::size_t i = 0; i < errors.size() && i < maxLines; ++i) {
        const Diagnostic& error = errors[i];
        text += error.file;
        if (error.line > 0) {
            text += ":" + std::to_string(error.line);
        }
        text += ": " + error.message + "\n";
    }
    return text;
}

// Never returns an empty list: located and plain errors come first, warnings only if there are
// none, and a generic message last.
std::vector<Diagnostic> parseLog(std::string_view log, const std::string& fallbackFile) {
    static const std::regex located("^ERROR: (.+):([0-9]+): (.*)$");
    std::vector<Diagnostic> errors;
    std::istringstream lines{std::string(log)};
    std::string line;
    std::smatch match;
    while (std::getline(lines, line)) {
        // Located lines are tried first, since they also start with "ERROR: ". The second branch
        // passes over the summary line that counts the compilation errors.
        if (std::regex_match(line, match, located)) {
            errors.push_back({match[1].str(), std::stoi(match[2].str()), match[3].str()});
        } else if (line.rfind("ERROR: ", 0) == 0 &&
                   line.find("compilation errors.") == std::string::npos) {
            errors.push_back({fallbackFile, 0, line.substr(7)});
        }
    }
    if (errors.empty()) {
        // A failure glslang logs only as warnings (e.g. a link that finds no entry point).
        lines = std::istringstream{std::string(log)};
        while (std::getline(lines, line)) {
            if (line.rfind("WARNING: ", 0) == 0) {
                // 9 is the length of "WARNING: ", as 7 above is that of "ERROR: ".
                errors.push_back({fallbackFile, 0, line.substr(9)});
            }
        }
    }
    // Reached with an empty log too, so a failed compile still has a message to show.
    if (errors.empty()) {
        errors.push_back({fallbackFile, 0, "compile failed"});
    }
    return errors;
}

} // namespace shaderc
