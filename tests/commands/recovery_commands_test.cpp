/*
 * Runs the recovery commands on real files in a temporary autosave folder. The files named
 * "previous" are the copy and the record on offer: get_recovery describes them, discard_recovery
 * deletes them, and restore_recovery loads the copy into the shared project and turns the files
 * into the "current" ones. The tests write these files, send a command, then compare the reply
 * with the files left behind and with the project, title, menu and log. Two reads that hand out
 * their content once, the reopen error and the skipped tracks, are covered as well.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "project_harness.h"

namespace ferrovanta::recovery_commands_test {
namespace {

using testing::error;
using testing::ok;
using testing::read_file;
using testing::title_of;
using testing::write_file;

using RecoveryCommands = testing::ProjectCommandHarness;

// What the log called the project it loaded last.
std::string loaded_as(const Services& services) {
    // The history is oldest first, so walking it backwards meets the latest load first. The local
    // list keeps both iterators on the same sequence.
    const auto log = services.log().history();
    for (auto entry = log.rbegin(); entry != log.rend(); ++entry) {
        if (entry->key == "log.project.loaded") return entry->params.at("path");
    }
    return "(nothing loaded)";
}

// Reading the error also clears it: null before it is set, then the path and the reason as a pair,
// then null again.
TEST_F(RecoveryCommands, FailedReopenIsHandedOutOnce) {
    EXPECT_EQ(call("get_auto_reopen_error"), ok("null"));
    reopen_error_->set("/home/u/a.fvx", "No such file or directory");
    EXPECT_EQ(call("get_auto_reopen_error"), ok(R"(["/home/u/a.fvx","No such file or directory"])"));
    EXPECT_EQ(call("get_auto_reopen_error"), ok("null"));
}

// Goes through the states of the two files in turn: none, record only, both, and a copy with a
// broken record. The copy decides whether there is an offer; the record only describes it.
TEST_F(RecoveryCommands, RecoveryRecordOrItsFallback) {
    EXPECT_EQ(call("get_recovery"), ok("null"));
    // A record without its copy offers nothing.
    write_file(autosave_->file("previous", ".json"), R"({"path":"/p/a.fvx","name":"A","savedAt":5})");
    EXPECT_EQ(call("get_recovery"), ok("null"));

    write_file(autosave_->file("previous", ".fvx"), testing::named_project_text("A"));
    EXPECT_EQ(call("get_recovery"), ok(R"({"path":"/p/a.fvx","name":"A","savedAt":5})"));

    write_file(autosave_->file("previous", ".json"), "not json");
    const auto copy = autosave_->file("previous", ".fvx");
    // With an unreadable record the time comes from the copy's modification time, so that is fixed
    // here. 1,700,000,000 seconds and 250,000,000 nanoseconds make the 1700000000250 milliseconds
    // expected below.
    struct timespec times[2] = {{1'700'000'000, 250'000'000}, {1'700'000'000, 250'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
    EXPECT_EQ(call("get_recovery"), ok(R"({"path":null,"name":"","savedAt":1700000000250})"));

    EXPECT_EQ(call("discard_recovery"), ok("null"));
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_FALSE(std::filesystem::exists(autosave_->file("previous", ".json")));
    EXPECT_EQ(call("get_recovery"), ok("null"));
    // Discarding again with nothing left is no error, so the command can be repeated.
    EXPECT_EQ(call("discard_recovery"), ok("null"));
}

TEST_F(RecoveryCommands, RestoreWithAPathRemembersItAndKeepsTheCopyAsCurrent) {
    const std::string text = testing::named_project_text("Harbour");
    write_file(autosave_->file("previous", ".fvx"), text);
    const std::string record = R"({"path":"/layouts/Harbour.fvx","name":"Harbour","savedAt":42})";
    write_file(autosave_->file("previous", ".json"), record);
    // A current copy is already there, so the test also shows that the restore replaces it instead
    // of failing on the existing name.
    write_file(autosave_->file("current", ".fvx"), "this run's copy");
    *recents_->lock() = RecentProjectList{{"b.fvx"}};

    EXPECT_EQ(call("restore_recovery"), ok("[]"));
    // The user's file, not the copy it was read from.
    EXPECT_EQ(loaded_as(services_), "/layouts/Harbour.fvx");
    {
        // The inner block ends the lock before the test goes on, so the project is not held while
        // the next command runs.
        auto project = shared_->lock();
        EXPECT_EQ(project->metadata.name, "Harbour");
        EXPECT_EQ(project->file_path, "/layouts/Harbour.fvx");
        // The restored content is not yet in the user's file, so the project counts as unsaved
        // although it has a path; the title shows this with its star.
        EXPECT_TRUE(project->dirty);
    }
    EXPECT_EQ(shell_.title(), title_of("Harbour.fvx", true));
    // The restored path goes to the front and the older entry moves down; the menu must follow the
    // same order.
    EXPECT_EQ(recents_->copy().paths, (std::vector<std::string>{"/layouts/Harbour.fvx", "b.fvx"}));
    EXPECT_EQ(menu_recent_ids(), (std::vector<std::string>{"recent:/layouts/Harbour.fvx", "recent:b.fvx"}));
    EXPECT_EQ(shell_.events_named("project-loaded").size(), 1u);
    // The recovered work stays protected until it is saved: the copy is now
    // the current one, and nothing is offered a second time.
    EXPECT_FALSE(std::filesystem::exists(autosave_->file("previous", ".fvx")));
    EXPECT_FALSE(std::filesystem::exists(autosave_->file("previous", ".json")));
    EXPECT_EQ(read_file(autosave_->file("current", ".fvx")), text);
    EXPECT_EQ(read_file(autosave_->file("current", ".json")), record);
    EXPECT_EQ(call("restore_recovery"), error(R"("no project to restore")"));
}

// Only the copy exists, without a record, so no path is known. The path of the project open before
// has to go, or the draft would pass for open.fvx, and the recent list stays as it was.
TEST_F(RecoveryCommands, RestoreWithoutAPathStaysUntitled) {
    write_file(autosave_->file("previous", ".fvx"), testing::named_project_text("Draft"));
    *recents_->lock() = RecentProjectList{{"b.fvx"}};
    shared_->lock()->file_path = "open.fvx";

    EXPECT_EQ(call("restore_recovery"), ok("[]"));
    // Neither a file nor a record to go by: the project's own name.
    EXPECT_EQ(loaded_as(services_), "Draft");
    EXPECT_EQ(shared_->lock()->file_path, std::nullopt);
    EXPECT_TRUE(shared_->lock()->dirty);
    EXPECT_EQ(shell_.title(), title_of(translate(kEnglish, "window.untitled"), true));
    EXPECT_EQ(recents_->copy().paths, std::vector<std::string>{"b.fvx"});
    EXPECT_EQ(menu_recent_ids(), std::vector<std::string>{"recent:b.fvx"});
    EXPECT_EQ(call("get_recovery"), ok("null"));
    EXPECT_TRUE(std::filesystem::exists(autosave_->file("current", ".fvx")));
}

// A record with a null path is still usable: the restore succeeds, and the log shows the name
// where a path would otherwise stand.
TEST_F(RecoveryCommands, RestoreOfAProjectWithoutAFileLogsTheRecordedName) {
    write_file(autosave_->file("previous", ".fvx"), testing::named_project_text("Shunting yard"));
    write_file(autosave_->file("previous", ".json"), R"({"path":null,"name":"Shunting yard","savedAt":42})");
    EXPECT_EQ(call("restore_recovery"), ok("[]"));
    EXPECT_EQ(loaded_as(services_), "Shunting yard");
}

// A failed restore must change nothing. The copy is cut off in the middle of its JSON, so reading
// it fails, and the open project, both files and the page are checked to be untouched.
TEST_F(RecoveryCommands, UnreadableCopyKeepsEverything) {
    EXPECT_EQ(call("restore_recovery"), error(R"("no project to restore")"));
    write_file(autosave_->file("previous", ".fvx"), "{\"metadata\": 1");
    write_file(autosave_->file("current", ".fvx"), "this run's copy");
    // Gives the open project a recognisable name, so that a replacement would show.
    shared_->lock()->metadata.name = "Open";

    const auto r = call("restore_recovery");
    EXPECT_FALSE(r.ok);
    // Looks only for the word "line", which ties the test to an error that tells the position and
    // not to its full wording.
    EXPECT_NE(r.value.find("line"), std::string::npos) << r.value;
    EXPECT_EQ(shared_->lock()->metadata.name, "Open");
    EXPECT_TRUE(std::filesystem::exists(autosave_->file("previous", ".fvx")));
    EXPECT_EQ(read_file(autosave_->file("current", ".fvx")), "this run's copy");
    EXPECT_TRUE(shell_.events_named("project-loaded").empty());
}

// The tracks come back in the order they were stored, 9 before 4, and not sorted by id. The first
// read empties the list, so the second gives none.
TEST_F(RecoveryCommands, SkippedTracksAreTakenOnce) {
    EXPECT_EQ(call("get_skipped_tracks"), ok("[]"));
    shared_->lock()->infra.skipped_tracks = {SkippedTrack{TrackID(9), Vendor::Peco, "NINE"},
                                             SkippedTrack{TrackID(4), Vendor::Maerklin, "FOUR"}};
    EXPECT_EQ(call("get_skipped_tracks"),
              ok(R"([{"id":9,"vendor":"Peco","reference":"NINE"},{"id":4,"vendor":"Maerklin","reference":"FOUR"}])"));
    EXPECT_EQ(call("get_skipped_tracks"), ok("[]"));
}

// Uses a shell of its own, because the fixture has already filed the states in the other one.
// restore_recovery works on several states; with none filed, the project state is the one it
// names.
TEST_F(RecoveryCommands, StatesMustBeRegistered) {
    FakeShell bare;
    TaskRuntime runtime{1, 1};
    CommandDispatcher dispatcher{bare, runtime};
    register_recovery_commands(dispatcher);
    for (auto [command, key] : {std::pair{"get_recovery", "autosaveState"}, std::pair{"get_auto_reopen_error", "autoReopenErrorState"},
                                std::pair{"restore_recovery", "projectState"}}) {
        // An unanswered command leaves the default reply, an error with empty text, which does not
        // match the expected message. Pending tasks are not run here, so the answer has to come
        // without them.
        testing::Reply reply;
        dispatcher.invoke(command, "{}", [&](bool ok, std::string v) { reply = {ok, std::move(v)}; });
        EXPECT_EQ(reply, error(to_json(state_not_managed_text(key, command)))) << command;
    }
}

}  // namespace
}  // namespace ferrovanta::recovery_commands_test
