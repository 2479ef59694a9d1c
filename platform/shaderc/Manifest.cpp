/*
 * Turns the text of the record into programs and back. readManifest reads the file within its size
 * limit and hands the text to parseManifest, which gives each line that is neither empty nor a
 * comment to parseLine and collects either a program or a problem. formatManifest writes the same
 * columns that parseLine reads, so the two must change together. relocate works on programs
 * already parsed and touches no file.
 */
#include "platform/shaderc/Manifest.h"

#include "platform/file/File.h"

#include <algorithm>
#include <optional>
#include <sstream>

namespace shaderc {

namespace {

// Keeps empty fields, because columns are known by position: "a", two tabs and "b" give "a", ""
// and "b".
std::vector<std::string> splitTabs(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        // Without a further tab the length is far too large, and substr cuts it to the rest of the
        // line.
        fields.emplace_back(line.substr(start, tab - start));
        if (tab == std::string_view::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

std::optional<ProgramSource> parseLine(std::string_view line, std::string& why) {
    const std::vector<std::string> fields = splitTabs(line);
    // This makes the fixed indexes below valid. An empty include dir still needs its tab, or the
    // line has only four fields.
    if (fields.size() < 5) {
        why = "expected at least 5 tab-separated fields";
        return std::nullopt;
    }
    const std::optional<Stage> stage = stageFromSuffix(fields[1]);
    if (!stage) {
        why = "unknown stage '" + fields[1] + "'";
        return std::nullopt;
    }
    if (fields[0].empty() || fields[2].empty() || fields[3].empty()) {
        why = "empty file, entry or source";
        return std::nullopt;
    }
    if (!isProgramFileName(fields[0])) {
        why = "'" + fields[0] + "' is not a plain .cso file name in the run directory";
        return std::nullopt;
    }
    ProgramSource program;
    program.file = fields[0];
    program.request.stage = *stage;
    program.request.entry = fields[2];
    program.request.source = fields[3];
    if (!fields[4].empty()) {
        program.request.includeDirs.push_back(fields[4]);
    }
    // With exactly five fields begin() + 5 is end(), which leaves no defines.
    program.request.defines.assign(fields.begin() + 5, fields.end());
    return program;
}

} // namespace

bool isProgramFileName(std::string_view name) {
    constexpr std::string_view extension = ".cso";
    // The size test comes first, so the subtraction cannot wrap, and it refuses a bare ".cso". The
    // extension is compared exactly, so "a.CSO" is refused.
    return name.size() > extension.size() &&
           name.substr(name.size() - extension.size()) == extension &&
           name.find_first_of("/\\:") == std::string_view::npos && name != "." && name != "..";
}

Manifest parseManifest(std::string_view text) {
    Manifest manifest;
    std::istringstream lines{std::string(text)};
    std::string line;
    // Comments and empty lines are counted too, so the number matches what an editor shows.
    for (int number = 1; std::getline(lines, line); ++number) {
        // getline leaves the '\r' of a CRLF ending, which would otherwise become part of the last
        // field.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        std::string why;
        std::optional<ProgramSource> program = parseLine(line, why);
        // Reads *program, so it may only run once program is known to hold a value; the && below
        // sees to that.
        const auto named = [&](const ProgramSource& other) { return other.file == program->file; };
        if (program && std::any_of(manifest.programs.begin(), manifest.programs.end(), named)) {
            // The first line to name a file keeps it, and the later one becomes a problem.
            why = "'" + program->file + "' is named by an earlier line too";
            program.reset();
        }
        if (!program) {
            manifest.problems.push_back("line " + std::to_string(number) + ": " + why);
            continue;
        }
        program->line = number;
        manifest.programs.push_back(std::move(*program));
    }
    return manifest;
}

// The heading starts with '#', so parseManifest skips it. The include dir column is written even
// when empty, which keeps the defines from the sixth field on. Only the first include dir is
// recorded.
std::string formatManifest(const std::vector<ProgramSource>& programs) {
    std::string text = "# file\tstage\tentry\tsource\tinclude dir\tdefines...\n";
    for (const ProgramSource& program : programs) {
        const CompileRequest& request = program.request;
        text += program.file + "\t" + std::string(stageSuffix(request.stage)) + "\t" +
                request.entry + "\t" + request.source.string() + "\t" +
                (request.includeDirs.empty() ? std::string() : request.includeDirs[0].string());
        for (const std::string& define : request.defines) {
            text += "\t" + define;
        }
        text += "\n";
    }
    return text;
}

Manifest readManifest(const std::filesystem::path& runDir) {
    const std::string path = (runDir / kManifestName).string();
    const file::ReadResult read = file::readWhole(path, kMaxManifestBytes);
    // A folder without a record is a normal case, so it is told apart from a record that cannot be
    // read.
    if (read.outcome.status == file::Status::Missing) {
        return {};
    }
    if (!read.outcome.ok()) {
        return {{}, {file::explain(path, read.outcome)}};
    }
    Manifest manifest = parseManifest(
        std::string_view(reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size()));
    for (std::string& problem : manifest.problems) {
        // ShaderWatcher.cpp recognises a refused line by the prefix "<path>: line ", so this
        // format and the one in parseManifest must stay in step with it.
        problem = path + ": " + problem;
    }
    return manifest;
}

std::vector<ProgramSource> relocate(std::vector<ProgramSource> programs,
                                    const std::filesystem::path& dir) {
    for (ProgramSource& program : programs) {
        CompileRequest& request = program.request;
        // Taken before source is overwritten, since the include folders are compared with the old
        // directory.
        const std::filesystem::path oldDir = request.source.parent_path();
        request.source = dir / request.source.filename();
        for (std::filesystem::path& include : request.includeDirs) {
            // Compares the paths as text, without the disk, so "/src/./shaders" equals
            // "/src/shaders". Other include folders stay as they are.
            if (include.lexically_normal() == oldDir.lexically_normal()) {
                include = dir;
            }
        }
    }
    return programs;
}

} // namespace shaderc
