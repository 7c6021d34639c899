/*
 * Drives the project commands by name with JSON arguments and compares the exact replies, then
 * looks at what each command left behind: the file on disk, the project, the recent list, the
 * window title, the menu and the events sent to the page. Tests prepare the fixture's shared state
 * under its lock and let go of the lock before they run a command. Where a test needs failing
 * system calls or a folder of its own, it calls the command function directly instead of going
 * through the dispatcher.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <functional>

#include "logger/logger.h"
#include "project/history.h"
#include "project_harness.h"

namespace ferrovanta::project_commands_test {
namespace {

using testing::error;
using testing::ok;
using testing::read_file;
using testing::Reply;
using testing::title_of;
using testing::write_file;

using ProjectCommands = testing::ProjectCommandHarness;

// Gives the path as a JSON string with its quotes, so it can be pasted into an arguments object
// and also compared with a reply value.
std::string quoted(const std::filesystem::path& p) { return to_json(p.string()); }

// Brings the result of a directly called command into the shape call() returns. The error text is
// passed on as it is because it is already JSON, quotes included.
Reply reply_of(const Result<std::string>& r) { return r ? ok(*r) : error(r.error()); }

TEST_F(ProjectCommands, FirstSaveNeedsAPathAndLaterSavesReuseIt) {
    // An explicit null and a missing path get the same answer, and neither may touch the recent
    // list.
    EXPECT_EQ(call("save_project", R"({"path":null})"), error(R"("PATH_REQUIRED")"));
    EXPECT_EQ(call("save_project"), error(R"("PATH_REQUIRED")"));
    EXPECT_EQ(call("get_current_project_path"), ok("null"));
    EXPECT_TRUE(recents_->copy().paths.empty());

    // Planted so that the successful save below can be seen to remove the autosave copy.
    write_file(autosave_->file("current", ".fvx"), "copy");
    // Changing the camera marks the project as changed, which the title then shows.
    ASSERT_EQ(call("set_camera_state", R"({"cameraState":{"is_3d":true,"position":[1,2,3],"target":[0,0,0],"zoom":2}})"),
              ok("null"));
    EXPECT_EQ(shell_.title(), title_of(translate(kEnglish, "window.untitled"), true));

    const auto path = file("layout.fvx");
    EXPECT_EQ(call("save_project", R"({"path":)" + quoted(path) + "}"), ok("null"));
    EXPECT_EQ(read_file(path), testing::project_text(*shared_->lock()));
    EXPECT_EQ(call("get_current_project_path"), ok(quoted(path)));
    EXPECT_FALSE(shared_->lock()->dirty);
    EXPECT_EQ(shell_.title(), title_of("layout.fvx", false));
    EXPECT_FALSE(std::filesystem::exists(autosave_->file("current", ".fvx")));
    EXPECT_EQ(recents_->copy().paths, std::vector<std::string>{path.string()});
    EXPECT_EQ(read_file(recent_projects_path()), recent_projects_json(recents_->copy()));
    EXPECT_EQ(menu_recent_ids(), std::vector<std::string>{"recent:" + path.string()});

    // An empty arguments object saves to the current path; the recent list
    // keeps one entry for it, at the front.
    *recents_->lock() = RecentProjectList{{"other.fvx", path.string()}};
    // Gives the second save something new to write: finding zoom 5.0 in the file proves that it
    // was written again.
    ASSERT_EQ(call("set_camera_state", R"({"cameraState":{"is_3d":false,"position":[9,9,9],"target":[0,0,0],"zoom":5}})"),
              ok("null"));
    EXPECT_EQ(call("save_project"), ok("null"));
    EXPECT_NE(read_file(path).find("\"zoom\": 5.0"), std::string::npos);
    // The saved path stood second in the list and moves to the front without leaving a duplicate
    // behind; other.fvx stays.
    EXPECT_EQ(recents_->copy().paths, (std::vector<std::string>{path.string(), "other.fvx"}));
}

TEST_F(ProjectCommands, SaveKeepsTheFileModeAndFollowsALink) {
    const auto real = file("real.fvx");
    write_file(real, "old");
    ::chmod(real.c_str(), 0640);
    const auto link = file("link.fvx");
    // The link's target is relative, so it has to be resolved against the link's folder and not
    // the working directory.
    std::filesystem::create_symlink("real.fvx", link);

    EXPECT_EQ(call("save_project", R"({"path":)" + quoted(link) + "}"), ok("null"));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(read_file(real), testing::project_text(*shared_->lock()));
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permission bits together with setuid, setgid
    // and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The project remembers the path it was given, the link, and not the file the link leads to.
    EXPECT_EQ(call("get_current_project_path"), ok(quoted(link)));
    // Nothing but the two files is left in the folder.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.path())) ++entries;
    EXPECT_EQ(entries, 3u);  // real.fvx, link.fvx, data/
}

// Fails one kind of system call with an errno, optionally after letting part
// of a write through.
class FaultyCalls : public FileSystemCalls {
public:
    // Decides for each open whether it fails with open_errno. When unset or returning false, the
    // real call is made.
    std::function<bool(const char* path, int flags)> fail_open;
    int open_errno = EACCES;
    bool fail_write = false, fail_fsync = false, fail_rename = false;

    int open(const char* path, int flags, mode_t mode) override {
        if (fail_open && fail_open(path, flags)) {
            errno = open_errno;
            return -1;
        }
        return FileSystemCalls::open(path, flags, mode);
    }
    ssize_t write(int fd, const void* data, std::size_t size) override {
        if (!fail_write) return FileSystemCalls::write(fd, data, size);
        // The first write passes on half of its bytes, say 50 of 100, and reports that short
        // count; each later one fails with ENOSPC. A caller that goes on with the remainder
        // therefore meets the error with a partly written file.
        if (!wrote_part_) {
            wrote_part_ = true;
            return FileSystemCalls::write(fd, data, size / 2);
        }
        errno = ENOSPC;
        return -1;
    }
    int fsync(int fd) override {
        if (fail_fsync) {
            errno = EIO;
            return -1;
        }
        return FileSystemCalls::fsync(fd);
    }
    int rename(const char* from, const char* to) override {
        if (fail_rename) {
            errno = EXDEV;
            return -1;
        }
        return FileSystemCalls::rename(from, to);
    }

private:
    // Stays set once the first write has gone through, so each save that is to fail half-way needs
    // a fresh object.
    bool wrote_part_ = false;
};

// Picks out the creation of a temporary file: both O_CREAT and ".tmp" in the path are required.
bool is_temp(const char* path, int flags) { return (flags & O_CREAT) && std::strstr(path, ".tmp"); }
// Picks out opening a file that must already exist, such as the old save target. An open with
// O_CREAT on that same path matches neither predicate.
bool is_probe(const char* path, int flags) { return !(flags & O_CREAT) && !std::strstr(path, ".tmp"); }

TEST_F(ProjectCommands, FailedSaveLeavesTheOldFileAndTheProjectAsTheyWere) {
    struct Case {
        const char* name;
        std::function<void(FaultyCalls&)> arm;
        std::string error;
    };
    // Each case arms a single fault and expects the system's text for its errno, so the first
    // cause has to reach the caller without being replaced by a later clean-up error.
    const Case cases[] = {
        {"write fails half-way", [](FaultyCalls& f) { f.fail_write = true; }, std::strerror(ENOSPC)},
        {"flush fails", [](FaultyCalls& f) { f.fail_fsync = true; }, std::strerror(EIO)},
        {"rename fails", [](FaultyCalls& f) { f.fail_rename = true; }, std::strerror(EXDEV)},
        {"target not writable", [](FaultyCalls& f) { f.fail_open = is_probe; }, std::strerror(EACCES)},
        {"no room for a temporary file",
         [](FaultyCalls& f) {
             // A full disk has to end the save. The same refusal with the default EACCES leads to
             // writing in place, as the next test shows.
             f.fail_open = is_temp;
             f.open_errno = ENOSPC;
         },
         std::strerror(ENOSPC)},
    };
    const auto path = file("kept.fvx");
    const std::string old_text = "{\"previous\": \"bytes\"}\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path, old_text);
        write_file(autosave_->file("current", ".fvx"), "copy");
        *recents_->lock() = RecentProjectList{{"a.fvx"}};
        {
            // The inner block releases the project's lock before the save command runs.
            auto project = shared_->lock();
            project->file_path = "before.fvx";
            project->dirty = true;
        }
        FaultyCalls faulty;
        c.arm(faulty);

        // Called directly because the system calls to use are an argument that the dispatcher's
        // JSON cannot carry.
        auto r = save_project_command(services_, *shared_, path.string(), faulty);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), to_json(c.error));
        EXPECT_EQ(read_file(path), old_text);
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path())) left.push_back(e.path().filename());
        // Directory iteration has no fixed order, so the names are sorted before comparing. A
        // temporary file left over would show up as a third name.
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"data", "kept.fvx"}));
        auto project = shared_->lock();
        // Path, changed flag, recent list and autosave copy may change only after the file is in
        // place, so a failed save leaves all four as they were set up above.
        EXPECT_EQ(project->file_path, "before.fvx");
        EXPECT_TRUE(project->dirty);
        EXPECT_EQ(recents_->copy().paths, std::vector<std::string>{"a.fvx"});
        EXPECT_TRUE(std::filesystem::exists(autosave_->file("current", ".fvx")));
    }
}

TEST_F(ProjectCommands, SaveWritesInPlaceOnlyWhenTheFolderTakesNoTemporaryFile) {
    const auto path = file("in_place.fvx");
    write_file(path, "old");
    FaultyCalls faulty;
    // open_errno keeps its default EACCES: the folder refuses new files while the existing target
    // can still be written, so the save falls back to it and succeeds.
    faulty.fail_open = is_temp;
    ASSERT_TRUE(save_project_command(services_, *shared_, path.string(), faulty));
    EXPECT_EQ(read_file(path), testing::project_text(*shared_->lock()));

    // Neither a missing folder nor a folder given as the target can be written in place, so both
    // report the system's error.
    auto missing = call("save_project", R"({"path":)" + quoted(file("no/such/folder.fvx")) + "}");
    EXPECT_EQ(missing, error(to_json(std::string(std::strerror(ENOENT)))));
    EXPECT_EQ(call("save_project", R"({"path":)" + quoted(dir_.path()) + "}"),
              error(to_json(std::string(std::strerror(EISDIR)))));
}

TEST_F(ProjectCommands, NewProjectReplacesTheOpenOneAndTellsThePage) {
    {
        auto project = shared_->lock();
        project->file_path = "old.fvx";
        project->dirty = true;
        project->mode = ExecutionMode::Normal;
        project->metadata.name = "Old";
        // An entry on the undo stack makes it visible that the stack is emptied and that the menu
        // is rebuilt with undo disabled.
        project->undo_stack.push_back(HistoryEntry{"{}", "history.add_track"});
    }
    *recents_->lock() = RecentProjectList{{"old.fvx"}};
    write_file(autosave_->file("current", ".fvx"), "copy");
    // Events from the set-up would shift the positions checked below.
    shell_.clear_events();

    EXPECT_EQ(call("new_project"), ok("[]"));
    {
        auto project = shared_->lock();
        EXPECT_FALSE(project->dirty);
        EXPECT_EQ(project->file_path, std::nullopt);
        EXPECT_EQ(project->mode, ExecutionMode::Simulation);
        EXPECT_EQ(project->interaction_mode, InteractionMode::Edit);
        EXPECT_EQ(project->metadata, default_project_metadata());
        EXPECT_TRUE(project->undo_stack.empty());
    }
    EXPECT_EQ(shell_.title(), title_of(translate(kEnglish, "window.untitled"), false));
    EXPECT_FALSE(std::filesystem::exists(autosave_->file("current", ".fvx")));
    // Starting a new project has no file to remember, so the recent list keeps the old entry and
    // gains none.
    EXPECT_EQ(menu_recent_ids(), std::vector<std::string>{"recent:old.fvx"});
    // Without a menu this falls back to an empty one, so the lookup gives null and the assertion
    // stops the test cleanly.
    const MenuModel menu = shell_.menu().value_or(MenuModel{});
    const MenuItem* undo = find_menu_item(menu, "undo");
    ASSERT_NE(undo, nullptr);
    EXPECT_FALSE(undo->enabled);

    const auto events = shell_.events();
    std::vector<std::pair<std::string, std::optional<std::string>>> seen;
    for (const auto& e : events) seen.emplace_back(e.name, e.payload);
    using Seen = std::vector<std::pair<std::string, std::optional<std::string>>>;
    // Three events are checked from the front and two from the back. Five is the least at which
    // these do not overlap, and whatever lies between is left open.
    ASSERT_GE(seen.size(), 5u);
    EXPECT_EQ(Seen(seen.begin(), seen.begin() + 3),
              (Seen{{"project-update", R"({"path":"travels.queued","value":[]})"},
                    {"project-update", R"({"path":"travels.finished","value":[]})"},
                    {"project-update", R"({"path":"travels.active.entities","value":{}})"}}));
    EXPECT_EQ(seen[seen.size() - 2], (std::pair<std::string, std::optional<std::string>>{"project-loaded", std::nullopt}));
    EXPECT_EQ(seen.back().first, "project-metadata-updated");
    EXPECT_NE(seen.back().second->find("\"name\":\"New Project\""), std::string::npos);
    EXPECT_EQ(services_.log().history().back().key, "log.project.created");
}

TEST_F(ProjectCommands, MetadataUpdateStoresOnlyPositiveSpeeds) {
    struct Case {
        const char* auto_speed;
        const char* expected_member;  // nullptr: absent
    };
    // Zero, a negative number and null all leave the member out of the stored settings; only 45 is
    // kept, written as 45.0.
    const Case cases[] = {{"0", nullptr}, {"-3", nullptr}, {"null", nullptr}, {"45", "\"auto_speed\":45.0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.auto_speed);
        // The unit is sent as an object with one null member and comes back as the plain word
        // "Inch". The diverging speed stays at 12.5 to show that dropping one speed does not
        // affect the other.
        const std::string args = std::string(R"({"name":"","scale":"N","unit":{"Inch":null},"speedUnit":"KmH",)") +
                                 R"("autoSpeed":)" + c.auto_speed + R"(,"divergingSpeed":12.5})";
        EXPECT_EQ(call("update_project_metadata", args), ok("null"));
        const Reply meta = call("get_project_metadata");
        EXPECT_NE(meta.value.find(R"("name":"","scale":"N","unit":"Inch","speed_unit":"KmH")"), std::string::npos)
            << meta.value;
        EXPECT_NE(meta.value.find("\"diverging_speed\":12.5"), std::string::npos);
        if (c.expected_member) EXPECT_NE(meta.value.find(c.expected_member), std::string::npos) << meta.value;
        else EXPECT_EQ(meta.value.find("auto_speed"), std::string::npos) << meta.value;
    }
    EXPECT_TRUE(shared_->lock()->dirty);
    EXPECT_EQ(shell_.title(), title_of(translate(kEnglish, "window.untitled"), true));
    EXPECT_EQ(shell_.events_named("project-metadata-updated").size(), 4u);

    // Each update is one step of the history, named after the settings.
    EXPECT_EQ(top_label(shared_->lock()->undo_stack), "history.update_project_settings");
    // The first three updates store the same values, yet each still adds a step, so four undos are
    // needed to get back to the defaults.
    EXPECT_EQ(shared_->lock()->undo_stack.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(undo(services_.neighbours(), *shared_));
    EXPECT_EQ(shared_->lock()->metadata, default_project_metadata());
    EXPECT_EQ(top_label(shared_->lock()->redo_stack), "history.update_project_settings");
}

TEST_F(ProjectCommands, MetadataUpdateWithABadWordChangesNothing) {
    // The scale is spelled with the digit zero, while the accepted word has the letter O. The
    // other arguments are valid, so the refusal must come before any of them is stored.
    const Reply r = call("update_project_metadata",
                         R"({"name":"X","scale":"H0","unit":"Mm","speedUnit":"Percent","autoSpeed":null,"divergingSpeed":null})");
    EXPECT_EQ(r, error(to_json(std::string(
                     "invalid args `scale` for command `update_project_metadata`: unknown variant `H0`, expected one "
                     "of `HO`, `N`, `Z`"))));
    auto project = shared_->lock();
    EXPECT_EQ(project->metadata, default_project_metadata());
    EXPECT_FALSE(project->dirty);
    EXPECT_TRUE(project->undo_stack.empty());
    EXPECT_TRUE(shell_.events().empty());
}

TEST_F(ProjectCommands, CameraIsStoredAsThirtyTwoBitValues) {
    EXPECT_EQ(call("get_camera_state"), ok("null"));
    EXPECT_EQ(call("set_camera_state",
                   R"({"cameraState":{"is_3d":true,"position":[5,-15,1.2345678901],"target":[0,0,0],"zoom":30}})"),
              ok("null"));
    // 1.2345678901 has more digits than a 32-bit float holds; the nearest one is written in its
    // shortest form, 1.2345679. Whole numbers come back with ".0".
    EXPECT_EQ(call("get_camera_state"),
              ok(R"({"is_3d":true,"position":[5.0,-15.0,1.2345679],"target":[0.0,0.0,0.0],"zoom":30.0})"));
    EXPECT_TRUE(shared_->lock()->dirty);
    // Moving the camera counts as an unsaved change but not as a step to undo.
    EXPECT_TRUE(shared_->lock()->undo_stack.empty());

    // A position needs three numbers. Only the start of the message is compared, through rfind at
    // position 0, so the detail after the colon is left open.
    const Reply bad = call("set_camera_state", R"({"cameraState":{"is_3d":true,"position":[1,2],"target":[0,0,0],"zoom":1}})");
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.value.rfind(R"("invalid args `cameraState` for command `set_camera_state`: )", 0), 0u) << bad.value;

    // A zoom no view can have is refused, and the stored camera stays.
    for (const char* zoom : {"-4294967296", "0", "1e30"}) {
        SCOPED_TRACE(zoom);
        const Reply far = call("set_camera_state", std::string(R"({"cameraState":{"is_3d":false,"position":[0,0,20],)") +
                                                       R"("target":[0,0,0],"zoom":)" + zoom + "}}");
        EXPECT_FALSE(far.ok);
        EXPECT_EQ(far.value.rfind(R"("invalid args `cameraState` for command `set_camera_state`: invalid value: )"
                                  R"(floating point `)",
                                  0),
                  0u)
            << far.value;
        EXPECT_NE(far.value.find("expected a zoom from 0.0001 to 1000000"), std::string::npos) << far.value;
    }
    EXPECT_EQ(call("get_camera_state"),
              ok(R"({"is_3d":true,"position":[5.0,-15.0,1.2345679],"target":[0.0,0.0,0.0],"zoom":30.0})"));
}

TEST_F(ProjectCommands, FloatingThrottlesAreSentAtTheirSnakeCasePath) {
    // Even an empty list sends its event and marks the project as changed.
    EXPECT_EQ(call("set_floating_locomotives", R"({"floatingLocomotives":[]})"), ok("null"));
    ASSERT_EQ(shell_.events().size(), 1u);
    EXPECT_EQ(shell_.events()[0].name, "project-update");
    EXPECT_EQ(shell_.events()[0].payload, R"({"path":"floating_locomotives","value":[]})");
    EXPECT_TRUE(shared_->lock()->dirty);

    const std::string list = R"([{"id":7,"position":{"x":10.5,"y":-2.0}},{"id":3,"position":{"x":0.0,"y":1.0}}])";
    EXPECT_EQ(call("set_floating_locomotives", R"({"floatingLocomotives":)" + list + "}"), ok("null"));
    // The list comes back in the order it was sent, 7 before 3, and is not sorted by id.
    EXPECT_EQ(call("get_floating_locomotives"), ok(list));
    EXPECT_FALSE(call("set_floating_locomotives", R"({"floatingLocomotives":[{"id":-1,"position":{"x":0,"y":0}}]})").ok);
    EXPECT_EQ(call("get_auto_speeds"), ok("{}"));
}

TEST_F(ProjectCommands, ClearingRecentProjectsEmptiesTheFileAndTheMenu) {
    *recents_->lock() = RecentProjectList{{"a.fvx", "b.fvx"}};
    // Clearing the list rebuilds the menu. With a step to undo present, the undo item has to come
    // out enabled, so the rebuild must read the project's real state.
    shared_->lock()->undo_stack.push_back(HistoryEntry{"{}", "history.add_track"});
    EXPECT_EQ(call("clear_recent_projects"), ok("null"));
    EXPECT_TRUE(recents_->copy().paths.empty());
    EXPECT_EQ(read_file(recent_projects_path()), "{\n  \"paths\": []\n}");
    EXPECT_TRUE(menu_recent_ids().empty());
    const MenuModel menu = shell_.menu().value_or(MenuModel{});
    const MenuItem* undo = find_menu_item(menu, "undo");
    ASSERT_NE(undo, nullptr);
    EXPECT_TRUE(undo->enabled);
}

TEST_F(ProjectCommands, LoadRemembersThePathAndAFailedLoadKeepsTheProject) {
    const auto path = file("club.fvx");
    write_file(path, testing::named_project_text("Club"));
    EXPECT_EQ(call("load_project", R"({"path":)" + quoted(path) + "}"), ok("[]"));
    EXPECT_EQ(shared_->lock()->metadata.name, "Club");
    EXPECT_EQ(call("get_current_project_path"), ok(quoted(path)));
    EXPECT_EQ(recents_->copy().paths, std::vector<std::string>{path.string()});
    EXPECT_EQ(shell_.title(), title_of("club.fvx", false));

    // The file does not exist, so the load fails before the open project is replaced and its name
    // stays "Club".
    EXPECT_EQ(call("load_project", R"({"path":)" + quoted(file("gone.fvx")) + "}"),
              error(to_json(std::string(std::strerror(ENOENT)))));
    EXPECT_EQ(shared_->lock()->metadata.name, "Club");
    EXPECT_FALSE(call("load_project", "{}").ok);
}

TEST_F(ProjectCommands, ExamplesOpenByNameWithoutAPath) {
    const auto folder = dir_ / "examples" / "en";
    // An example's name is its path below the folder without the .fvx ending.
    write_file(folder / "2-stations" / "HO-maerklin-c.fvx", testing::named_project_text("Station"));
    *recents_->lock() = RecentProjectList{{"mine.fvx"}};
    shared_->lock()->file_path = "mine.fvx";

    // An unknown name is refused before anything changes, so the project still has its old path.
    EXPECT_EQ(reply_of(open_example_command(services_, *shared_, folder, "2-stations/HO-maerklin-x")),
              error(R"("unknown example: 2-stations/HO-maerklin-x")"));
    EXPECT_EQ(shared_->lock()->file_path, "mine.fvx");

    auto opened = open_example_command(services_, *shared_, folder, "2-stations/HO-maerklin-c");
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(*opened, "[]");
    EXPECT_EQ(shared_->lock()->metadata.name, "Station");
    // An opened example has no path and stays out of the recent list. A save without a path is
    // therefore refused instead of overwriting the example.
    EXPECT_EQ(call("get_current_project_path"), ok("null"));
    EXPECT_EQ(recents_->copy().paths, std::vector<std::string>{"mine.fvx"});
    EXPECT_EQ(call("save_project", R"({"path":null})"), error(R"("PATH_REQUIRED")"));

    // No examples beside this program, and none without a resource folder.
    EXPECT_EQ(call("open_example", R"({"name":"2-stations/HO-maerklin-c"})"),
              error(R"("unknown example: 2-stations/HO-maerklin-c")"));
    // A missing folder gives the same answer as an unknown name.
    EXPECT_EQ(reply_of(open_example_command(services_, *shared_, std::nullopt, "x")), error(R"("unknown example: x")"));
}

TEST_F(ProjectCommands, CommandsNameTheStateThatIsNotRegisteredYet) {
    FakeShell bare;
    TaskRuntime runtime{1, 1};
    CommandDispatcher dispatcher{bare, runtime};
    register_project_commands(dispatcher);
    // Only the project is registered, so the command gets past it and has to name the recent list
    // as the state it lacks.
    bare.states().manage(std::make_shared<SharedProject>());
    Reply reply;
    // The reply is compared right after invoke returns, so this error has to be delivered during
    // the call. The parameter ok hides the helper of that name here.
    dispatcher.invoke("save_project", "{}", [&](bool ok, std::string v) { reply = {ok, std::move(v)}; });
    EXPECT_EQ(reply, error(to_json(state_not_managed_text("recentsState", "save_project"))));
}

}  // namespace
}  // namespace ferrovanta::project_commands_test
