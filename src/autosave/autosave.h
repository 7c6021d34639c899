#pragma once
// Autosave and crash recovery. While the open project has unsaved changes, a
// background thread copies it every 30 s to "current.fvx" in the autosave
// folder, with "current.json" saying which file it belongs to. Save, load, new
// project and a clean close delete the copy; a copy found at the next start
// becomes "previous.*", which the page offers to restore or discard.
//
// Only the instance that holds the data folder's instance lock touches these
// files: a second running program neither rotates, nor copies, nor deletes.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "common/clock.h"
#include "common/result.h"
#include "autosave/instance_lock.h"
#include "logger/logger.h"

namespace ferrovanta {

class JsonWriter;

inline constexpr std::chrono::milliseconds kAutosavePeriod{30'000};

// The record beside an autosave copy ("current.json", "previous.json").
struct RecoveryInfo {
    std::optional<std::string> path;  // the project's file; none when it has none
    std::string name;                 // "" for a project still named "New Project"
    std::uint64_t saved_at = 0;       // ms since 1970-01-01 UTC

    bool operator==(const RecoveryInfo&) const = default;
};

// {"path", "name", "savedAt"}, in that order.
void json_write(JsonWriter& w, const RecoveryInfo& info);
// The file form (two-space indent).
std::string recovery_info_json(const RecoveryInfo& info);
// Keys in any order, others ignored, "path" may be missing; [path, name,
// savedAt] is accepted too.
Result<RecoveryInfo> parse_recovery_info(std::string_view text);

// The name a copy records for a project: "" when it is exactly "New Project".
std::string recovery_name(std::string_view project_name);

// The managed state. Lock order: the project lock before this one; the
// autosave thread never holds both.
class AutosaveState {
public:
    // `lock`: this process's claim on the data folder; without it the state is
    // inactive and every operation below leaves the files alone. `log` null: a
    // log of the state's own.
    AutosaveState(std::filesystem::path folder, std::optional<InstanceLock> lock, std::shared_ptr<Log> log = nullptr);
    // An active state for a folder (tests).
    explicit AutosaveState(std::filesystem::path folder, std::shared_ptr<Log> log = nullptr);

    const std::filesystem::path& folder() const { return folder_; }
    bool active() const { return active_; }
    // Where failed rounds are logged.
    Log& log() const { return *log_; }

    std::filesystem::path file(std::string_view base, std::string_view extension) const;

    // Raised by every removal of the current copy. A round that copied the
    // project before a removal drops its write, so a copy made before a save
    // never outlives the save.
    std::uint64_t generation() const { return generation_.load(); }

    std::optional<std::uint64_t> last_hash() const;

private:
    friend void remove_current_autosave(AutosaveState& state);
    friend void keep_recovered_copy_as_current(AutosaveState& state);
    friend struct AutosaveWriter;

    std::filesystem::path folder_;
    std::optional<InstanceLock> lock_;
    bool active_;
    mutable std::mutex mutex_;
    std::optional<std::uint64_t> last_hash_;
    std::atomic<std::uint64_t> generation_{0};
    std::shared_ptr<Log> log_;
};

// The start-up preparation of the autosave folder (data folder/"autosave"):
// takes the instance lock (a Warning from "System" when another program holds
// it), rotates a left-over current copy to previous and reads the record.
std::shared_ptr<AutosaveState> prepare_autosave(const std::filesystem::path& data_dir, std::shared_ptr<Log> log);

// When current.fvx exists: renames it over previous.fvx; then current.json
// over previous.json when it exists, else deletes previous.json, so a new copy
// is never paired with an older record. A failed first rename touches nothing
// else. Nothing happens without current.fvx.
void rotate_autosave_copies(const AutosaveState& state);

// Deletes current.fvx and current.json (errors ignored), forgets the last hash
// and raises the generation. Callers hold the project lock.
void remove_current_autosave(AutosaveState& state);

// Deletes previous.fvx and previous.json, errors ignored.
void discard_recovery_files(const AutosaveState& state);

// After a restore has loaded previous.fvx: the previous copy becomes the
// current one (same renames as the rotation, the other way), so the recovered
// work stays protected until it is saved. The last hash stays empty, so the
// next dirty round writes the copy again.
void keep_recovered_copy_as_current(AutosaveState& state);

// The record of the previous copy; none without previous.fvx (or in an
// inactive state). A missing or invalid previous.json gives a null path, an
// empty name and the modification time of previous.fvx.
std::optional<RecoveryInfo> read_recovery_info(const AutosaveState& state);

// ---------------------------------------------------------------- rounds

// What a round copies of the project, taken under the project lock.
struct AutosaveCopy {
    std::string text;  // the project file's text
    RecoveryInfo info;
    std::uint64_t generation = 0;  // AutosaveState::generation() read under the project lock
};

// Called by a round under the project lock: none when the project is clean,
// else the copy or the error of writing its text.
using AutosaveSource = std::function<std::optional<Result<AutosaveCopy>>(const AutosaveState&)>;

enum class AutosaveOutcome { Inactive, Clean, Unchanged, Written, Superseded, Failed };

// The change-detection hash of a copy: SipHash-1-3 (keys 0) of the text, 0xFF,
// the 8-byte flag of a path and the path's bytes with 0xFF.
std::uint64_t autosave_hash(std::string_view text, const std::optional<std::string>& path);

// One round: copy, hash, compare, write both files, remember the hash. A
// failure is logged as Warning "log.project.autosave_failed" {error}.
AutosaveOutcome autosave_round(AutosaveState& state, const AutosaveSource& source);

// Rounds every kAutosavePeriod (counted from the end of the previous one)
// until `stop` is requested.
void autosave_loop(AutosaveState& state, const AutosaveSource& source, Clock& clock, std::stop_token stop);

// The autosave thread; stopped and joined when destroyed.
class AutosaveThread {
public:
    AutosaveThread(std::shared_ptr<AutosaveState> state, AutosaveSource source, Clock& clock = system_clock());
    ~AutosaveThread();
    AutosaveThread(const AutosaveThread&) = delete;
    AutosaveThread& operator=(const AutosaveThread&) = delete;

private:
    std::shared_ptr<AutosaveState> state_;
    AutosaveSource source_;
    std::jthread thread_;
};

}  // namespace ferrovanta
