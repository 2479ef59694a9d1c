#include "platform/shaderc/ShaderWatcher.h"

#include "platform/file/File.h"
#include "platform/shaderc/CompileSchedule.h"
#include "platform/shaderc/IncludeGraph.h"
#include "platform/shaderc/IsolatedCompile.h"
#include "platform/shaderc/Output.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace shaderc {

namespace {

using Clock = CompileSchedule::Clock;

struct PendingWrite {
    std::string file; // in the run directory
    std::vector<std::uint32_t> spirv;
};

} // namespace

SourceSetting sourceSetting(const char* value) {
    if (value == nullptr || *value == '\0') {
        return {};
    }
    if (std::string_view(value) == "off") {
        return {SourceSetting::Kind::Off, {}};
    }
    return {SourceSetting::Kind::Folder, value};
}

SourceSetting sourceSettingFromEnvironment() {
    return sourceSetting(std::getenv("ISLES_SHADER_SOURCE"));
}

struct ShaderWatcher::Shared {
    Shared(std::filesystem::path dir, std::vector<ProgramSource> sources,
           std::unique_ptr<FileWatch> fileWatch, const WatchOptions& watchOptions)
        : runDir(std::move(dir)), programs(std::move(sources)), watch(std::move(fileWatch)),
          options(watchOptions), limits{.time = options.compileTime,
                                        .memory = options.compileMemory} {}

    std::filesystem::path runDir;
    std::vector<ProgramSource> programs;
    std::unique_ptr<FileWatch> watch;
    WatchOptions options;
    IsolationLimits limits;
    Abandon abandon; // raised when the watcher goes: ends a compile in flight at once

    // The worker's own.
    IncludeGraph graph;
    CompileSchedule schedule{options.minInterval, options.settle};

    // Shared with the caller's thread.
    mutable std::mutex mutex;
    bool stopping = false;
    bool working = false;               // a change pending or a compile running
    bool writing = false;               // accepted programs being written
    std::vector<ShaderUpdate> staged;   // finished while others of the same change are pending
    std::vector<ShaderUpdate> finished; // handed to the next poll
    std::vector<PendingWrite> writes;
    std::vector<ProgramState> states;
    std::vector<std::filesystem::path> watched;
    std::map<std::string, std::string> unsaved;    // program -> why its newest is not written
    std::map<std::string, std::string> notWatched; // program -> why a folder of it is not
    std::vector<std::string> notes;                // to be said once

    std::thread worker; // last: started once everything above exists

    ProgramState& stateOf(const std::string& file) {
        return *std::find_if(states.begin(), states.end(),
                             [&](const ProgramState& state) { return state.file == file; });
    }
    const ProgramSource& programOf(const std::string& file) const {
        return *std::find_if(programs.begin(), programs.end(),
                             [&](const ProgramSource& program) { return program.file == file; });
    }
    bool stopRequested() const {
        std::lock_guard lock(mutex);
        return stopping;
    }

    void learnIncludes();
    void updateWatch();
    void takeWatchState();
    void noteChanges(const std::vector<std::filesystem::path>& files);
    void compileDue();
    void compileOne(const std::string& file);
    void finishCompile(const std::string& file, CompileResult result);
    void writeAccepted();
};

// In one isolated run for all programs: a source that never finishes preprocessing costs the
// time limit, not the watcher.
void ShaderWatcher::Shared::learnIncludes() {
    std::vector<CompileRequest> requests;
    for (const ProgramSource& program : programs) {
        requests.push_back(program.request);
    }
    const auto found = findIncludesIsolated(requests, limits, abandon);
    if (!found) {
        return; // abandoned: the watcher is going
    }
    for (std::size_t i = 0; i < programs.size(); ++i) {
        graph.set(programs[i].file, programs[i].request.source, (*found)[i]);
    }
    updateWatch();
}

void ShaderWatcher::Shared::updateWatch() {
    std::vector<std::filesystem::path> files = graph.files();
    watch->setFiles(files);
    takeWatchState();
    std::lock_guard lock(mutex);
    watched = std::move(files);
}

// What the watch says of itself: its notes, and the programs it cannot see change.
void ShaderWatcher::Shared::takeWatchState() {
    std::map<std::string, std::string> blind;
    for (const UnwatchedFolder& folder : watch->unwatched()) {
        for (const std::string& program : graph.dependantsIn(folder.folder)) {
            blind.emplace(program, folder.why);
        }
    }
    std::vector<std::string> said = watch->takeNotes();
    std::lock_guard lock(mutex);
    notWatched = std::move(blind);
    notes.insert(notes.end(), said.begin(), said.end());
}

void ShaderWatcher::Shared::noteChanges(const std::vector<std::filesystem::path>& files) {
    takeWatchState();
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(mutex);
    for (const std::filesystem::path& file : files) {
        for (const std::string& program : graph.dependants(file)) {
            schedule.changed(program, now);
            stateOf(program).status = ProgramStatus::Compiling;
        }
    }
    working = !schedule.empty();
}

void ShaderWatcher::Shared::compileDue() {
    while (!stopRequested()) {
        // Changes that arrived meanwhile join the pending set before anything is taken, so a
        // compile never starts while an event for its own files is still unread.
        noteChanges(watch->wait(std::chrono::milliseconds(0)));
        const std::optional<std::string> file = schedule.take(Clock::now());
        if (!file) {
            return;
        }
        compileOne(*file);
    }
}

void ShaderWatcher::Shared::compileOne(const std::string& file) {
    {
        std::lock_guard lock(mutex);
        working = true;
        ++stateOf(file).started;
    }
    const CompileRequest& request = programOf(file).request;
    std::optional<CompileResult> result = compileIsolated(request, limits, abandon);
    if (!result) {
        return; // abandoned: the watcher is going, the result is not wanted
    }
    if (result->ok) {
        graph.set(file, request.source, result->includes);
    } else {
        graph.add(file, result->includes); // keeps what it included before the error too
    }
    updateWatch();
    finishCompile(file, std::move(*result));
}

void ShaderWatcher::Shared::finishCompile(const std::string& file, CompileResult result) {
    ShaderUpdate update{file, result.ok, std::move(result.spirv), std::move(result.errors), {}};
    update.errorText = formatErrors(update.errors, options.errorLines);
    std::lock_guard lock(mutex);
    ProgramState& state = stateOf(file);
    ++state.compiles;
    state.status = !update.ok                 ? ProgramStatus::Error
                   : schedule.isPending(file) ? ProgramStatus::Compiling
                                              : ProgramStatus::Ok;
    state.error = update.errorText;
    staged.push_back(std::move(update));
    // The programs of one change are handed over together, so that a caller never puts one
    // stage of a changed interface into use without the others.
    if (schedule.empty()) {
        std::move(staged.begin(), staged.end(), std::back_inserter(finished));
        staged.clear();
    }
    working = !schedule.empty();
}

// A write that fails is said once (until a write of that program succeeds again); the program
// keeps running, and its state says it is not saved.
void ShaderWatcher::Shared::writeAccepted() {
    std::vector<PendingWrite> taken;
    {
        std::lock_guard lock(mutex);
        taken.swap(writes);
        writing = !taken.empty();
    }
    for (const PendingWrite& write : taken) {
        const std::string path = (runDir / write.file).string();
        const file::Outcome written = writeProgram(path, write.spirv);
        std::lock_guard lock(mutex);
        if (written.ok()) {
            unsaved.erase(write.file);
        } else if (unsaved.count(write.file) == 0) {
            unsaved[write.file] = written.describe();
            notes.push_back(file::explain(path, written) +
                            "; the reloaded program runs, but is not saved");
        } else {
            unsaved[write.file] = written.describe();
        }
    }
    std::lock_guard lock(mutex);
    writing = false;
}

ShaderWatcher::ShaderWatcher(std::filesystem::path runDir, std::vector<ProgramSource> programs,
                             std::unique_ptr<FileWatch> watch, const WatchOptions& options)
    : shared_(std::make_unique<Shared>(std::move(runDir), std::move(programs), std::move(watch),
                                       options)) {
    Shared& s = *shared_;
    for (const ProgramSource& program : s.programs) {
        s.states.push_back({program.file, ProgramStatus::Ok, {}, 0, 0});
        s.graph.set(program.file, program.request.source, {});
    }
    // The sources are watched before this returns, so that a save from now on is seen; the
    // worker learns their includes.
    s.updateWatch();
    s.worker = std::thread([this] { run(); });
}

ShaderWatcher::~ShaderWatcher() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->abandon.raise();
    shared_->watch->wake();
    shared_->worker.join();
}

void ShaderWatcher::run() {
    Shared& s = *shared_;
    s.learnIncludes();
    while (!s.stopRequested()) {
        s.writeAccepted();
        std::optional<std::chrono::milliseconds> timeout;
        if (const std::optional<Clock::time_point> due = s.schedule.nextDue()) {
            timeout = std::chrono::ceil<std::chrono::milliseconds>(
                std::max(Clock::duration::zero(), *due - Clock::now()));
        }
        s.noteChanges(s.watch->wait(timeout));
        s.compileDue();
    }
    s.writeAccepted();
}

std::vector<ShaderUpdate> ShaderWatcher::poll() {
    std::vector<ShaderUpdate> taken;
    std::lock_guard lock(shared_->mutex);
    taken.swap(shared_->finished);
    return taken;
}

void ShaderWatcher::accept(const ShaderUpdate& update) {
    if (!update.ok) {
        return;
    }
    {
        std::lock_guard lock(shared_->mutex);
        shared_->writes.push_back({update.file, update.spirv});
    }
    shared_->watch->wake();
}

void ShaderWatcher::reject(const std::string& file, const std::string& why) {
    std::lock_guard lock(shared_->mutex);
    for (ProgramState& state : shared_->states) {
        if (state.file == file) {
            state.status = ProgramStatus::Error;
            state.error = why;
        }
    }
}

// A failed compile is what to fix first; then a program whose saves are not seen; then one
// that runs but was not written.
std::vector<ProgramState> ShaderWatcher::states() const {
    std::lock_guard lock(shared_->mutex);
    std::vector<ProgramState> shown = shared_->states;
    for (ProgramState& state : shown) {
        if (state.status != ProgramStatus::Ok) {
            continue;
        }
        if (const auto blind = shared_->notWatched.find(state.file);
            blind != shared_->notWatched.end()) {
            state.status = ProgramStatus::NotWatched;
            state.error = "not watched: " + blind->second;
        } else if (const auto unsaved = shared_->unsaved.find(state.file);
                   unsaved != shared_->unsaved.end()) {
            state.status = ProgramStatus::NotSaved;
            state.error = "running, not saved: " + unsaved->second;
        }
    }
    return shown;
}

std::vector<std::string> ShaderWatcher::takeNotes() {
    std::vector<std::string> taken;
    std::lock_guard lock(shared_->mutex);
    taken.swap(shared_->notes);
    return taken;
}

std::vector<std::filesystem::path> ShaderWatcher::watchedFiles() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->watched;
}

bool ShaderWatcher::busy() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->working || shared_->writing || !shared_->writes.empty();
}

std::unique_ptr<ShaderWatcher> ShaderWatcher::start(const std::filesystem::path& runDir,
                                                    const WatchOptions& options,
                                                    std::vector<std::string>* said) {
    return start(runDir, sourceSettingFromEnvironment(), options, said);
}

namespace {

// At most this many refused lines of the record are said one by one; the rest are counted.
constexpr std::size_t kProblemLines = 5;

void say(std::vector<std::string>* said, std::vector<std::string> lines,
         const std::string& record) {
    if (said == nullptr) {
        return;
    }
    if (lines.size() > kProblemLines + 1) {
        const std::size_t more = lines.size() - kProblemLines;
        lines.resize(kProblemLines);
        lines.push_back(record + ": " + std::to_string(more) + " more lines are refused");
    }
    said->insert(said->end(), lines.begin(), lines.end());
}

// The record's programs that can be watched, and what is wrong with the others.
std::vector<ProgramSource> recordedPrograms(const std::filesystem::path& runDir,
                                            const WatchOptions& options,
                                            std::vector<std::string>& problems) {
    const std::string record = (runDir / kManifestName).string();
    Manifest manifest = readManifest(runDir);
    problems = std::move(manifest.problems);
    for (std::string& problem : problems) {
        const bool aLine = problem.rfind(record + ": line ", 0) == 0;
        problem += aLine ? "; the line is skipped" : "; shader sources are not watched";
    }
    std::erase_if(manifest.programs, [&](const ProgramSource& program) {
        if (!options.loads || options.loads(program.file)) {
            return false;
        }
        problems.push_back(record + ": line " + std::to_string(program.line) + ": '" +
                           program.file +
                           "' is not a program file this program loads; the line "
                           "is skipped");
        return true;
    });
    return std::move(manifest.programs);
}

} // namespace

std::unique_ptr<ShaderWatcher> ShaderWatcher::start(const std::filesystem::path& runDir,
                                                    const SourceSetting& setting,
                                                    const WatchOptions& options,
                                                    std::vector<std::string>* said) {
    if (setting.kind == SourceSetting::Kind::Off) {
        return nullptr;
    }
    const std::string record = (runDir / kManifestName).string();
    std::vector<std::string> problems;
    std::vector<ProgramSource> programs = recordedPrograms(runDir, options, problems);
    const bool refusedLines = std::any_of(problems.begin(), problems.end(), [&](const auto& line) {
        return line.rfind(record + ": line ", 0) == 0;
    });
    say(said, std::move(problems), record);
    if (setting.kind == SourceSetting::Kind::Folder) {
        programs = relocate(std::move(programs), setting.folder);
    }
    std::erase_if(programs, [](const ProgramSource& program) {
        return file::kindOf(program.request.source.string()) != file::Status::Ok;
    });
    if (programs.empty()) {
        if (refusedLines) {
            say(said,
                {record + ": no line names a program to watch; shader sources are not watched"},
                record);
        } else if (setting.kind == SourceSetting::Kind::Folder) {
            say(said,
                {"shader sources not watched: none of the recorded sources is in " +
                 setting.folder.string()},
                record);
        }
        return nullptr;
    }
    std::string why;
    std::unique_ptr<FileWatch> watch = createFileWatch(&why);
    if (!watch) {
        if (!why.empty()) {
            say(said, {"shader sources not watched: " + why}, record);
        }
        return nullptr;
    }
    return std::make_unique<ShaderWatcher>(runDir, std::move(programs), std::move(watch), options);
}

} // namespace shaderc
