// The autosave rounds on the real shared project: what is copied under its
// lock, and a save that lands between the copy and the write.

#include "autosave/autosave_project.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "project/shared_project.h"
#include "project/project_test_support.h"
#include "support/temp_dir.h"
#include "support/manual_clock.h"

namespace ferrovanta::autosave_project_test {
namespace {

namespace fs = std::filesystem;
using testing::ManualClock;
using testing::pretty_text;
using testing::read_text;
using testing::TempDir;

// Runs the rounds on a SharedProject with files in a temporary folder. The order of the members
// matters: `source` is built from `shared` and `clock`, and `state` from the path of `dir`, so
// each of these has to be declared first.
class AutosaveProject : public ::testing::Test {
protected:
    bool exists(const char* base, const char* ext) const { return fs::exists(state.file(base, ext)); }
    std::string text(const char* base, const char* ext) const { return read_text(state.file(base, ext).string()); }

    // What save_project does to the copy, under the project lock.
    void save() {
        // The lock is held across both steps, so a round cannot copy the project between clearing
        // the flag and removing the files.
        auto project = shared.lock();
        project->dirty = false;
        remove_current_autosave(state);
    }

    TempDir dir;
    // The subfolder is not created here, which lets a test check that a clean round does not
    // create it either.
    AutosaveState state{fs::path(dir.path()) / "autosave"};
    SharedProject shared;
    // The odd 456 ms show up in "savedAt", which proves that the time is recorded to the
    // millisecond.
    ManualClock clock{std::chrono::system_clock::time_point{std::chrono::milliseconds(1'700'000'000'456)}};
    AutosaveSource source = project_autosave_source(shared, clock);
};

TEST_F(AutosaveProject, CopiesTheProjectFileTextOnlyWhileDirtyAndChanged) {
    EXPECT_EQ(autosave_round(state, source), AutosaveOutcome::Clean);
    EXPECT_FALSE(fs::exists(state.folder()));

    // The lock is a temporary that ends with this statement; the round needs it free to take its
    // copy.
    shared.lock()->dirty = true;
    EXPECT_EQ(autosave_round(state, source), AutosaveOutcome::Written);
    EXPECT_EQ(text("current", ".fvx"), pretty_text(shared.lock().get()));
    EXPECT_EQ(text("current", ".json"), "{\n  \"path\": null,\n  \"name\": \"\",\n  \"savedAt\": 1700000000456\n}");

    // Only the time moves, and the round still reports Unchanged, so the save time is not part of
    // what is compared. The next record shows the step: 1700000000456 + 30000 = 1700000030456.
    clock.advance(std::chrono::seconds(30));
    EXPECT_EQ(autosave_round(state, source), AutosaveOutcome::Unchanged);

    {
        // The inner block gives the lock back before the next round asks for it.
        auto project = shared.lock();
        project->metadata.name = "Harbour";
        project->file_path = "/layouts/harbour.fvx";
    }
    EXPECT_EQ(autosave_round(state, source), AutosaveOutcome::Written);
    EXPECT_EQ(text("current", ".json"),
              "{\n  \"path\": \"/layouts/harbour.fvx\",\n  \"name\": \"Harbour\",\n  \"savedAt\": 1700000030456\n}");

    save();
    EXPECT_FALSE(exists("current", ".fvx"));
    EXPECT_EQ(autosave_round(state, source), AutosaveOutcome::Clean);
}

TEST_F(AutosaveProject, ASaveBetweenCopyAndWriteLeavesNoStaleCopy) {
    shared.lock()->dirty = true;
    AutosaveSource saved_meanwhile = [&](const AutosaveState& s) {
        // The copy is taken before the save and handed over after it. The round therefore holds a
        // dirty project's text although the files were removed in the meantime, and writing it
        // would bring back a copy of work already saved.
        auto copy = source(s);
        save();  // the round works outside the project lock from here on
        return copy;
    };
    EXPECT_EQ(autosave_round(state, saved_meanwhile), AutosaveOutcome::Superseded);
    EXPECT_FALSE(exists("current", ".fvx"));
    EXPECT_FALSE(exists("current", ".json"));

    // The next edit is copied as usual.
    shared.lock()->dirty = true;
    EXPECT_EQ(autosave_round(state, source), AutosaveOutcome::Written);
    EXPECT_TRUE(exists("current", ".fvx"));
}

}  // namespace
}  // namespace ferrovanta::autosave_project_test
