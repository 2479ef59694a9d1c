#include "platform/shaderc/ShaderWatcher.h"

#include "platform/shaderc/CompileSchedule.h"
#include "platform/shaderc/IncludeGraph.h"
#include "platform/shaderc/Output.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>

namespace shaderc {

namespace {

using Clock = CompileSchedule::Clock;

struct PendingWrite {
    std::filesystem::path path;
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
          options(watchOptions) {}

    std::filesystem::path runDir;
    std::vector<ProgramSource> programs;
    std::unique_ptr<FileWatch> watch;
    WatchOptions options;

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
    void noteChanges(const std::vector<std::filesystem::path>& files);
    void compileDue();
    void compileOne(const std::string& file);
    void writeAccepted();
};

void ShaderWatcher::Shared::learnIncludes() {
    for (const ProgramSource& program : programs) {
        graph.set(program.file, program.request.source, findIncludes(program.request));
    }
    updateWatch();
}

void ShaderWatcher::Shared::updateWatch() {
    std::vector<std::filesystem::path> files = graph.files();
    watch->setFiles(files);
    std::lock_guard lock(mutex);
    watched = std::move(files);
}

void ShaderWatcher::Shared::noteChanges(const std::vector<std::filesystem::path>& files) {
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
    }
    const CompileRequest& request = programOf(file).request;
    CompileResult result = compile(request);
    if (result.ok) {
        graph.set(file, request.source, result.includes);
    } else {
        graph.add(file, result.includes); // keeps what it included before the error too
    }
    updateWatch();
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

void ShaderWatcher::Shared::writeAccepted() {
    std::vector<PendingWrite> taken;
    {
        std::lock_guard lock(mutex);
        taken.swap(writes);
        writing = !taken.empty();
    }
    for (const PendingWrite& write : taken) {
        writeProgram(write.path, write.spirv);
    }
    std::lock_guard lock(mutex);
    writing = false;
}

ShaderWatcher::ShaderWatcher(std::filesystem::path runDir, std::vector<ProgramSource> programs,
                             std::unique_ptr<FileWatch> watch, const WatchOptions& options)
    : shared_(std::make_unique<Shared>(std::move(runDir), std::move(programs), std::move(watch),
                                       options)) {
    for (const ProgramSource& program : shared_->programs) {
        shared_->states.push_back({program.file, ProgramStatus::Ok, {}, 0});
    }
    shared_->worker = std::thread([this] { run(); });
}

ShaderWatcher::~ShaderWatcher() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
    }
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
        shared_->writes.push_back({shared_->runDir / update.file, update.spirv});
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

std::vector<ProgramState> ShaderWatcher::states() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->states;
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
                                                    std::string* note) {
    return start(runDir, sourceSettingFromEnvironment(), {}, note);
}

namespace {

void say(std::string* note, std::string text) {
    if (note != nullptr) {
        *note = std::move(text);
    }
}

} // namespace

std::unique_ptr<ShaderWatcher> ShaderWatcher::start(const std::filesystem::path& runDir,
                                                    const SourceSetting& setting,
                                                    const WatchOptions& options,
                                                    std::string* note) {
    if (setting.kind == SourceSetting::Kind::Off) {
        say(note, "shader sources not watched: ISLES_SHADER_SOURCE=off");
        return nullptr;
    }
    std::string error;
    std::optional<std::vector<ProgramSource>> programs = readManifest(runDir, &error);
    if (!programs) {
        say(note,
            "shader sources not watched: " + (runDir / kManifestName).string() + ": " + error);
        return nullptr;
    }
    if (setting.kind == SourceSetting::Kind::Folder) {
        programs = relocate(std::move(*programs), setting.folder);
    }
    std::erase_if(*programs, [](const ProgramSource& program) {
        std::error_code ignored;
        return !std::filesystem::is_regular_file(program.request.source, ignored);
    });
    if (programs->empty()) {
        say(note, "shader sources not watched: none found");
        return nullptr;
    }
    std::unique_ptr<FileWatch> watch = createFileWatch();
    if (!watch) {
        say(note, "shader sources not watched: no file watch on this system");
        return nullptr;
    }
    say(note, "watching the sources of " + std::to_string(programs->size()) + " shader programs");
    return std::make_unique<ShaderWatcher>(runDir, std::move(*programs), std::move(watch), options);
}

} // namespace shaderc
