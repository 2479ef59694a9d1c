#pragma once
// Recompiles a run directory's programs when their HLSL sources change, off the caller's
// thread, and hands the results to a poll made at a frame boundary.
//
// A worker thread waits on the source files and the files they include (FileWatch), compiles
// every program that depends on a changed file (IncludeGraph, CompileSchedule: bursts of saves
// coalesce) with the build's own compile (Compiler.h), and queues the results. The caller's
// thread only takes a mutex briefly in poll, accept, reject, states and takeNotes.
//
// Every compile, and the learning of the includes at start, runs isolated (IsolatedCompile.h):
// within a time and a memory limit, and abandoned at once when the watcher goes, so that the
// caller's exit never waits on a compile. Accepted programs are written through the file seam;
// a write that fails leaves the program running, says so once, and shows in its state.
//
// Where the sources are: the run directory's manifest (Manifest.h) names them;
// ISLES_SHADER_SOURCE=<dir> takes them from another folder instead, ISLES_SHADER_SOURCE=off
// turns watching off. Without sources nothing is watched.

#include "platform/shaderc/Compiler.h"
#include "platform/shaderc/FileWatch.h"
#include "platform/shaderc/Manifest.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace shaderc {

// The ISLES_SHADER_SOURCE setting.
struct SourceSetting {
    enum class Kind { Recorded, Off, Folder };
    Kind kind = Kind::Recorded;
    std::filesystem::path folder;
};
// Unset or empty: the manifest's sources; "off": none; anything else: that folder.
SourceSetting sourceSetting(const char* value);
SourceSetting sourceSettingFromEnvironment();

// A finished compile of one program.
struct ShaderUpdate {
    std::string file; // the compiled file's name in the run directory, e.g. "text_ps.cso"
    bool ok = false;
    std::vector<std::uint32_t> spirv; // when ok
    std::vector<Diagnostic> errors;   // when not
    std::string errorText;            // the first few error lines, "file:line: message"
};

enum class ProgramStatus {
    Ok,         // the last compile succeeded (or none ran since start)
    Compiling,  // a change is waiting for its compile, or the compile runs
    Error,      // the last compile failed, or its result was rejected
    NotWatched, // a folder of its files is not watched: a save there is not seen
    NotSaved,   // the newest program runs, but its .cso could not be written
};

struct ProgramState {
    std::string file;
    ProgramStatus status = ProgramStatus::Ok;
    // Unless Ok or Compiling, what to show: the error; "not watched: the system's file-watch
    // limit is reached"; "running, not saved: cannot be written: Read-only file system".
    std::string error;
    unsigned compiles = 0; // compiles finished since start
    unsigned started = 0;  // compiles started since start (one more while one runs)
};

struct WatchOptions {
    // No program compiles again sooner than this after its previous compile started: ten saves
    // within it compile at most twice.
    std::chrono::milliseconds minInterval{1000};
    // How long after a change its compile waits, gathering the other files of the same save.
    std::chrono::milliseconds settle{20};
    // Error lines kept in ShaderUpdate::errorText and ProgramState::error.
    std::size_t errorLines = 5;
    // What one compile may take; past it, it is stopped and fails saying so. The largest source
    // allowed (Compiler.h) takes under 3 s and 120 MB; the demo with a compile at its limit
    // stays under 1 GB.
    std::chrono::milliseconds compileTime{60000};
    std::uint64_t compileMemory = std::uint64_t{512} << 20;
    // Whether the program loads a compiled file of this name: a record's line naming another
    // is refused. None: every plain .cso name is taken.
    std::function<bool(const std::string& file)> loads;
};

class ShaderWatcher {
  public:
    // Watches the programs recorded in runDir under the given setting; null when there is
    // nothing to watch. What a user should hear of goes to `said`, one line each: lines of the
    // record refused, a record refused whole, a chosen folder without the sources, a system
    // that refuses a watch. The quiet reasons for nothing to watch (off, no record, a system
    // without a watch) say nothing.
    static std::unique_ptr<ShaderWatcher> start(const std::filesystem::path& runDir,
                                                const SourceSetting& setting,
                                                const WatchOptions& options = {},
                                                std::vector<std::string>* said = nullptr);
    // The same under ISLES_SHADER_SOURCE.
    static std::unique_ptr<ShaderWatcher> start(const std::filesystem::path& runDir,
                                                const WatchOptions& options = {},
                                                std::vector<std::string>* said = nullptr);

    ShaderWatcher(std::filesystem::path runDir, std::vector<ProgramSource> programs,
                  std::unique_ptr<FileWatch> watch, const WatchOptions& options);
    // Stops the worker: a compile in flight is abandoned at once, pending ones are dropped,
    // accepted programs are written.
    ~ShaderWatcher();
    ShaderWatcher(const ShaderWatcher&) = delete;
    ShaderWatcher& operator=(const ShaderWatcher&) = delete;

    // The compiles finished since the last poll, oldest first; never waits for a compile. All
    // programs one change recompiles come in the same poll (swap them in together: a changed
    // include may change the records passed between their stages). A program may appear more
    // than once; its last update is its newest.
    std::vector<ShaderUpdate> poll();
    // The caller has put a successful update into use: its bytes replace the run directory's
    // .cso (written by the worker, through a temporary file), so the next start loads it.
    void accept(const ShaderUpdate& update);
    // The caller could not use a successful update (e.g. its interface no longer fits): the
    // program shows as failed with why until it compiles again.
    void reject(const std::string& file, const std::string& why);

    // Every watched program's state, in the manifest's order.
    std::vector<ProgramState> states() const;
    // What happened since the last call that a user should hear of once, one line each: a
    // program that could not be written, a folder lost or back, the system's watch limit.
    std::vector<std::string> takeNotes();
    // The files watched now (sources and includes).
    std::vector<std::filesystem::path> watchedFiles() const;
    // True while a change waits for its compile or a compile or write runs.
    bool busy() const;

  private:
    struct Shared;
    void run();

    std::unique_ptr<Shared> shared_;
};

} // namespace shaderc
