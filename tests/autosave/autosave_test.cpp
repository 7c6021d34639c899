/*
 * Tests autosave on files in a temporary folder: single rounds, the timed thread, rotation at a
 * start, the recovery record, the instance lock and the hash. FakeProject hands a round its text
 * together with the state's generation, so that a removal between copy and write can be noticed. A
 * start moves the "current" files to "previous", and recovery reads or discards those. The thread
 * test runs on a ManualClock and does not wait for real time.
 */
#include "autosave/autosave.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "logger/logger.h"
#include "support/files.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace ferrovanta::autosave_test {
namespace {

namespace fs = std::filesystem;
using testing::ManualClock;
using testing::TempDir;
using testing::read_file;
using testing::write_file;

// What the autosave sees of a project: its dirty flag, file text, name, path.
struct FakeProject {
    // Guards the fields below; in the loop test the autosave thread reads `dirty` while the test
    // sets it.
    std::mutex mutex;
    bool dirty = false;
    std::string text = "{\"metadata\": {}}";
    std::string name = "New Project";
    std::optional<std::string> path;
    std::uint64_t saved_at = 1'700'000'000'123;
    std::function<void()> after_copy;  // runs once the copy is taken, lock released

    AutosaveSource source() {
        // The function captures `this`, so the project has to outlive every source made from it
        // and the thread that runs one. An empty optional means there is nothing to copy, which
        // differs from a copy that failed.
        return [this](const AutosaveState& state) -> std::optional<Result<AutosaveCopy>> {
            std::optional<Result<AutosaveCopy>> copy;
            {
                std::lock_guard lock(mutex);
                if (!dirty) return std::nullopt;
                // The generation is read under the same lock as the text. A save that takes the
                // lock later is therefore newer than this copy.
                copy = AutosaveCopy{text, RecoveryInfo{path, recovery_name(name), saved_at}, state.generation()};
            }
            // Called outside the block above because the hook may lock the same mutex, which
            // cannot be taken twice by one thread.
            if (after_copy) after_copy();
            return copy;
        };
    }
};

// The autosave warnings the state logged.
std::vector<LogEntry> autosave_warnings(const AutosaveState& state) {
    std::vector<LogEntry> out;
    for (auto& e : state.log().history())
        if (e.key == "log.project.autosave_failed") out.push_back(e);
    return out;
}

TEST(AutosaveRound, WritesOnlyADirtyProjectAndOnlyWhenItChanged) {
    TempDir dir;
    AutosaveState state(dir / "autosave");
    FakeProject project;

    EXPECT_EQ(autosave_round(state, project.source()), AutosaveOutcome::Clean);
    EXPECT_FALSE(fs::exists(dir / "autosave"));

    project.dirty = true;
    EXPECT_EQ(autosave_round(state, project.source()), AutosaveOutcome::Written);
    EXPECT_EQ(read_file(state.file("current", ".fvx")), project.text);
    EXPECT_EQ(read_file(state.file("current", ".json")),
              "{\n  \"path\": null,\n  \"name\": \"\",\n  \"savedAt\": 1700000000123\n}");
    // The temporary file must be gone once a round reports Written.
    EXPECT_FALSE(fs::exists(state.file("current", ".fvx.tmp")));

    // Still dirty, nothing changed: no file access at all.
    fs::remove(state.file("current", ".fvx"));
    // The file was deleted without telling the state. That it stays away shows the round compares
    // with the remembered hash and not with the disk.
    EXPECT_EQ(autosave_round(state, project.source()), AutosaveOutcome::Unchanged);
    EXPECT_FALSE(fs::exists(state.file("current", ".fvx")));

    // A path alone is a change.
    project.path = "/layouts/harbour.fvx";
    // "New Project" was recorded as an empty name above, while this lower-case spelling is kept as
    // it is.
    project.name = "new project";
    EXPECT_EQ(autosave_round(state, project.source()), AutosaveOutcome::Written);
    auto info = parse_recovery_info(read_file(state.file("current", ".json")));
    ASSERT_TRUE(info);
    EXPECT_EQ(*info, (RecoveryInfo{"/layouts/harbour.fvx", "new project", 1'700'000'000'123}));
}

TEST(AutosaveRound, RemovalForgetsTheHashSoTheSameTextIsCopiedAgain) {
    TempDir dir;
    AutosaveState state(dir / "autosave");
    FakeProject project;
    project.dirty = true;
    ASSERT_EQ(autosave_round(state, project.source()), AutosaveOutcome::Written);

    // If the hash survived the removal, the next dirty round with the same text would report
    // Unchanged and the project would be left without a copy.
    remove_current_autosave(state);  // a save
    EXPECT_FALSE(fs::exists(state.file("current", ".fvx")));
    EXPECT_FALSE(fs::exists(state.file("current", ".json")));
    EXPECT_FALSE(state.last_hash());

    // An edit undone again: the text equals the last copy, yet it is written.
    EXPECT_EQ(autosave_round(state, project.source()), AutosaveOutcome::Written);
    EXPECT_TRUE(fs::exists(state.file("current", ".fvx")));
}

TEST(AutosaveRound, ARemovalBetweenCopyAndWriteLeavesNoStaleCopy) {
    TempDir dir;
    AutosaveState state(dir / "autosave");
    FakeProject project;
    project.dirty = true;
    // Runs inside autosave_round, after the text has been copied and before anything is written.
    // The copy in hand still carries the generation read before the removal.
    project.after_copy = [&] {
        // The user saves while the round works outside the project lock.
        std::lock_guard lock(project.mutex);
        project.dirty = false;
        remove_current_autosave(state);
    };
    EXPECT_EQ(autosave_round(state, project.source()), AutosaveOutcome::Superseded);
    EXPECT_FALSE(fs::exists(state.file("current", ".fvx")));
    EXPECT_FALSE(fs::exists(state.file("current", ".json")));

    // The next round sees the project as it now is.
    project.after_copy = nullptr;
    EXPECT_EQ(autosave_round(state, project.source()), AutosaveOutcome::Clean);
}

TEST(AutosaveRound, AFailureIsLoggedAndRetriedNextRound) {
    TempDir dir;
    // A plain file occupies the folder's path, so the folder cannot be created and the write has
    // to fail.
    write_file(dir / "autosave", "a file where the folder should be");
    AutosaveState state(dir / "autosave");
    FakeProject project;
    project.dirty = true;

    EXPECT_EQ(autosave_round(state, project.source()), AutosaveOutcome::Failed);
    // A failed round must not remember its hash; otherwise this one would report Unchanged and the
    // copy would never be retried. The repeated failure is logged again, hence two warnings below.
    EXPECT_EQ(autosave_round(state, project.source()), AutosaveOutcome::Failed);
    auto warnings = autosave_warnings(state);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].severity, Severity::Warning);
    EXPECT_EQ(warnings[0].source, "Project");
    EXPECT_THAT(warnings[0].params.at("error"), ::testing::HasSubstr("autosave"));
    EXPECT_FALSE(state.last_hash());

    fs::remove(dir / "autosave");
    // With the obstacle gone the same text is written, without any new edit.
    EXPECT_EQ(autosave_round(state, project.source()), AutosaveOutcome::Written);
}

TEST(AutosaveRound, AProjectTextThatCannotBeWrittenIsLogged) {
    TempDir dir;
    AutosaveState state(dir / "autosave");
    // Here the copy itself fails, before there is anything to write. The round has to tell this
    // error from an empty optional, which would mean Clean.
    AutosaveSource failing = [](const AutosaveState&) -> std::optional<Result<AutosaveCopy>> {
        return Result<AutosaveCopy>(Err("serializer broke"));
    };
    EXPECT_EQ(autosave_round(state, failing), AutosaveOutcome::Failed);
    auto warnings = autosave_warnings(state);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].params.at("error"), "serializer broke");
}

TEST(AutosaveLoop, ChecksEveryThirtySecondsAfterTheLastRound) {
    TempDir dir;
    auto state = std::make_shared<AutosaveState>(dir / "autosave");
    FakeProject project;
    ManualClock clock;
    {
        AutosaveThread thread(state, project.source(), clock);
        // Waits until the thread has really begun its sleep. Advancing the clock earlier would
        // race with the thread's start.
        ASSERT_TRUE(clock.await_sleeps(1));

        // A project that is never changed produces no files.
        clock.advance(std::chrono::seconds(30));
        // The second sleep starts after the round is over, so the file check that follows does not
        // race with it.
        ASSERT_TRUE(clock.await_sleeps(2));
        EXPECT_FALSE(fs::exists(state->file("current", ".fvx")));

        {
            std::lock_guard lock(project.mutex);
            project.dirty = true;
        }
        // One second short of the interval: the thread must still be in its second sleep, although
        // the project is dirty by now.
        clock.advance(std::chrono::seconds(29));
        EXPECT_EQ(clock.sleeps_started(), 2u);
        EXPECT_FALSE(fs::exists(state->file("current", ".fvx")));
        clock.advance(std::chrono::seconds(1));
        // The third sleep marks the end of the round that wrote the copy, which makes it the right
        // moment to look for the file.
        ASSERT_TRUE(clock.await_sleeps(3));
        EXPECT_TRUE(fs::exists(state->file("current", ".fvx")));
    }  // the thread stops without another round
    // Leaving the block ended the thread during its third sleep; a fourth would mean that it had
    // gone round once more.
    EXPECT_EQ(clock.sleeps_started(), 3u);
}

// ---------------------------------------------------------------- recovery

struct Files {
    // An empty optional stands for a file that does not exist, which is different from an empty
    // file.
    std::optional<std::string> current_fvx, current_json, previous_fvx, previous_json;
};

Files read_files(const AutosaveState& s) {
    auto get = [&](const char* base, const char* ext) -> std::optional<std::string> {
        auto p = s.file(base, ext);
        if (!fs::exists(p)) return std::nullopt;
        return read_file(p);
    };
    return {get("current", ".fvx"), get("current", ".json"), get("previous", ".fvx"), get("previous", ".json")};
}

// Writes just the files that are given. The others are left as they are and not deleted, so a test
// can lay these over the result of a round.
void put_files(const AutosaveState& s, const Files& f) {
    if (f.current_fvx) write_file(s.file("current", ".fvx"), *f.current_fvx);
    if (f.current_json) write_file(s.file("current", ".json"), *f.current_json);
    if (f.previous_fvx) write_file(s.file("previous", ".fvx"), *f.previous_fvx);
    if (f.previous_json) write_file(s.file("previous", ".json"), *f.previous_json);
}

TEST(AutosaveRotation, MovesTheLeftOverCopyAndNeverPairsItWithAnOlderRecord) {
    struct Case {
        const char* name;
        Files before;
        Files after;
    };
    // The four values are the current copy and record, then the previous copy and record. In the
    // second case "old-rec" has to go, because it would otherwise describe "new". In the third the
    // lone record stays, since the copy decides whether anything moves.
    const Case cases[] = {
        {"copy and record replace older ones",
         {"new", "new-rec", "old", "old-rec"},
         {std::nullopt, std::nullopt, "new", "new-rec"}},
        {"copy without record drops the older record",
         {"new", std::nullopt, "old", "old-rec"},
         {std::nullopt, std::nullopt, "new", std::nullopt}},
        {"no current copy: nothing moves, a lone record stays",
         {std::nullopt, "stray", "old", "old-rec"},
         {std::nullopt, "stray", "old", "old-rec"}},
        {"first crash", {"new", "new-rec", std::nullopt, std::nullopt}, {std::nullopt, std::nullopt, "new", "new-rec"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that no file of the case before can hide a missing move.
        TempDir dir;
        AutosaveState state(dir / "autosave");
        put_files(state, c.before);
        rotate_autosave_copies(state);
        auto f = read_files(state);
        EXPECT_EQ(f.current_fvx, c.after.current_fvx);
        EXPECT_EQ(f.current_json, c.after.current_json);
        EXPECT_EQ(f.previous_fvx, c.after.previous_fvx);
        EXPECT_EQ(f.previous_json, c.after.previous_json);
    }
}

TEST(RecoveryInfo, ReadsTheRecordOrFallsBackToTheCopysFileTime) {
    TempDir dir;
    AutosaveState state(dir / "autosave");
    EXPECT_FALSE(read_recovery_info(state));

    write_file(state.file("previous", ".json"), recovery_info_json({"/a.fvx", "A", 5}));
    EXPECT_FALSE(read_recovery_info(state)) << "a record without its copy offers nothing";

    write_file(state.file("previous", ".fvx"), "{}");
    // Record and copy are both present now, so path, name and time come from the record and not
    // from the file.
    EXPECT_EQ(read_recovery_info(state), (RecoveryInfo{"/a.fvx", "A", 5}));

    // 2023-11-14 22:13:20.250 UTC
    const timespec times[2] = {{1'700'000'000, 250'000'000}, {1'700'000'000, 250'000'000}};
    // Sets access and modification time alike: 1'700'000'000 s and 250'000'000 ns are the
    // 1'700'000'000'250 ms expected below. The loop rewrites only the record, so the copy keeps
    // this time.
    ASSERT_EQ(::utimensat(AT_FDCWD, state.file("previous", ".fvx").c_str(), times, 0), 0);
    // One text that is no JSON, one without name and time, and one with a negative time. A damaged
    // record is dropped as a whole: even the readable name "A" is not used.
    for (const char* damaged : {"not json", "{\"path\": null}", "{\"name\": \"A\", \"savedAt\": -1}"}) {
        SCOPED_TRACE(damaged);
        write_file(state.file("previous", ".json"), damaged);
        EXPECT_EQ(read_recovery_info(state), (RecoveryInfo{std::nullopt, "", 1'700'000'000'250}));
    }
    fs::remove(state.file("previous", ".json"));
    EXPECT_EQ(read_recovery_info(state), (RecoveryInfo{std::nullopt, "", 1'700'000'000'250}));

    discard_recovery_files(state);
    EXPECT_FALSE(fs::exists(state.file("previous", ".fvx")));
    EXPECT_FALSE(read_recovery_info(state));
}

TEST(RecoveryInfo, ParsesItsFormsAndRefusesTrailingText) {
    struct Case {
        const char* text;
        std::optional<RecoveryInfo> expected;
    };
    // The object form takes its keys in any order, ignores unknown ones and may leave out the
    // path, but not the name. The array form goes by position: path, name, time. Spaces after the
    // value are accepted, other text is not, and the time has to be a whole number.
    const Case cases[] = {
        {R"({"savedAt": 7, "extra": [1], "name": "N", "path": "/p.fvx"})", RecoveryInfo{"/p.fvx", "N", 7}},
        {R"({"name": "N", "savedAt": 7})", RecoveryInfo{std::nullopt, "N", 7}},
        {R"(["/p.fvx", "N", 7])", RecoveryInfo{"/p.fvx", "N", 7}},
        {R"([null, "N", 7]  )", RecoveryInfo{std::nullopt, "N", 7}},
        {R"({"name": "N", "savedAt": 7} x)", std::nullopt},
        {R"({"path": null, "savedAt": 7})", std::nullopt},
        {R"({"name": "N", "savedAt": 1.5})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = parse_recovery_info(c.text);
        EXPECT_EQ(r.has_value(), c.expected.has_value());
        // The check above already reports a result that is present on one side only; this keeps
        // the comparison from reading an empty optional.
        if (r && c.expected) {
            EXPECT_EQ(*r, *c.expected);
        }
    }
}

TEST(RecoveryInfo, ARestoredCopyBecomesTheCurrentOne) {
    TempDir dir;
    AutosaveState state(dir / "autosave");
    FakeProject project;
    project.dirty = true;
    // A real round comes first, so that there is a remembered hash and a current copy for the
    // restored one to replace.
    ASSERT_EQ(autosave_round(state, project.source()), AutosaveOutcome::Written);
    put_files(state, {std::nullopt, std::nullopt, "recovered", "recovered-rec"});

    keep_recovered_copy_as_current(state);
    auto f = read_files(state);
    EXPECT_EQ(f.current_fvx, "recovered");
    EXPECT_EQ(f.current_json, "recovered-rec");
    EXPECT_FALSE(f.previous_fvx);
    EXPECT_FALSE(f.previous_json);
    // The next dirty round writes again even though the text did not change.
    EXPECT_FALSE(state.last_hash());
    // The text is the same as in the first round. With the old hash still in place this would be
    // Unchanged, and "recovered" would stay on disk instead of the project's text.
    EXPECT_EQ(autosave_round(state, project.source()), AutosaveOutcome::Written);
}

TEST(InstanceLock, ASecondInstanceLeavesTheCopiesAlone) {
    TempDir dir;
    auto log = std::make_shared<Log>();
    // The first state holds the instance lock for as long as it lives.
    auto first = prepare_autosave(dir.path(), log);
    ASSERT_TRUE(first->active());
    // Written after the start, because prepare_autosave would already have rotated files it found,
    // as the third start below does.
    put_files(*first, {"crashed", "crashed-rec", "older", "older-rec"});

    auto second = prepare_autosave(dir.path(), log);
    EXPECT_FALSE(second->active());
    auto history = log->history();
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.back().severity, Severity::Warning);
    EXPECT_EQ(history.back().source, "System");

    FakeProject project;
    project.dirty = true;
    EXPECT_EQ(autosave_round(*second, project.source()), AutosaveOutcome::Inactive);
    // An inactive state must turn both removals into no-ops, since the files belong to the first
    // instance.
    remove_current_autosave(*second);
    discard_recovery_files(*second);
    // The previous copy does exist at this point; the second instance is just not offered it.
    EXPECT_FALSE(read_recovery_info(*second));
    auto f = read_files(*first);
    EXPECT_EQ(f.current_fvx, "crashed");
    EXPECT_EQ(f.previous_fvx, "older");

    // Once the first one is gone, the next start takes over and rotates.
    first.reset();
    // The files were left in place by both instances, so the third start finds them just as after
    // a crash.
    second.reset();
    auto third = prepare_autosave(dir.path(), log);
    EXPECT_TRUE(third->active());
    f = read_files(*third);
    EXPECT_FALSE(f.current_fvx);
    // The rotation replaced "older" by the copy of the instance that ended last, together with its
    // record.
    EXPECT_EQ(f.previous_fvx, "crashed");
    EXPECT_EQ(f.previous_json, "crashed-rec");
}

TEST(AutosaveHash, CoversTextAndPath) {
    const auto base = autosave_hash("{}", std::nullopt);
    EXPECT_EQ(base, autosave_hash("{}", std::nullopt));
    EXPECT_NE(base, autosave_hash("{} ", std::nullopt));
    // A path that is empty and one that is missing must hash differently, or the change from one
    // to the other would pass as Unchanged.
    EXPECT_NE(base, autosave_hash("{}", std::string()));
    EXPECT_NE(autosave_hash("{}", std::string("a")), autosave_hash("{}", std::string("b")));
}

}  // namespace
}  // namespace ferrovanta::autosave_test
