/*
 * Checks the texts the program gives to the desktop: the window title and the labels of the Undo
 * and Redo items. Both are made in the language of the SharedLocale held in the shell's states,
 * with English when there is none. Changes asked for on another thread wait until the shell runs
 * its pending work.
 */
#include "shell/native_texts.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "i18n/translate.h"
#include "shell/fake_shell.h"

namespace ferrovanta::native_texts_test {
namespace {

TEST(WindowTitle, NamesTheFileAndMarksUnsavedChanges) {
    struct Case {
        std::uint8_t language;
        std::optional<std::string> path;
        bool dirty;
        const char* expected;
    };
    // The star marks unsaved changes. "/" and "/a/.." have no file name to show, so the whole path
    // is used. The single byte FF is not valid UTF-8 and becomes the replacement character, EF BF
    // BD.
    const Case cases[] = {
        {kEnglish, std::nullopt, false, "Ferrovanta - Untitled"},
        {kFrench, std::nullopt, true, "Ferrovanta - Sans titre*"},
        {kEnglish, "/home/u/Layouts/Harbour.fvx", true, "Ferrovanta - Harbour.fvx*"},
        {kEnglish, "Harbour.fvx", false, "Ferrovanta - Harbour.fvx"},
        {kEnglish, "/", false, "Ferrovanta - /"},
        {kEnglish, "/a/..", false, "Ferrovanta - /a/.."},
        {kEnglish, "/a/b\xff.fvx", false, "Ferrovanta - b\xEF\xBF\xBD.fvx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(window_title_text(c.language, c.path, c.dirty), c.expected);
    }
}

TEST(WindowTitle, FollowsTheSharedLanguageAndSkipsAMissingWindow) {
    FakeShell shell;
    // No SharedLocale is managed yet, so the title comes out in English.
    update_window_title(shell, std::nullopt, false);
    EXPECT_EQ(shell.title(), "Ferrovanta - Untitled");
    shell.states().manage(std::make_shared<SharedLocale>(kFrench));
    update_window_title(shell, std::nullopt, true);
    EXPECT_EQ(shell.title(), "Ferrovanta - Sans titre*");

    // Without a main window the update does nothing: the star of the earlier title is still there
    // although dirty is now false.
    shell.set_main_window_exists(false);
    update_window_title(shell, std::nullopt, false);
    EXPECT_EQ(shell.title(), "Ferrovanta - Sans titre*");
}

MenuItem item(std::string id, std::string label, bool enabled = true) {
    MenuItem i;
    i.id = std::move(id);
    i.label = std::move(label);
    i.enabled = enabled;
    return i;
}

MenuItem submenu(std::string id, std::vector<MenuItem> children) {
    MenuItem i = item(std::move(id), "");
    i.kind = MenuItem::Kind::Submenu;
    i.children = std::move(children);
    return i;
}

// Both items start disabled, so one found enabled later was enabled by the refresh.
MenuModel edit_menu() { return {submenu("edit_menu", {item("undo", "Undo", false), item("redo", "Redo", false)})}; }

TEST(UndoRedoMenu, NamesTheTopStepsAndEnablesWhatCanBeDone) {
    FakeShell shell;
    shell.set_menu(edit_menu());
    // The arguments are translation keys for the step to undo and the step to redo.
    // "history.delete_track" gives "Undo Delete Track"; nullopt gives the bare label and a
    // disabled item.
    refresh_undo_redo_menu(shell, "history.delete_track", std::nullopt);
    auto menu = *shell.menu();
    EXPECT_EQ(find_menu_item(menu, "undo")->label, "Undo Delete Track");
    EXPECT_TRUE(find_menu_item(menu, "undo")->enabled);
    EXPECT_EQ(find_menu_item(menu, "redo")->label, "Redo");
    EXPECT_FALSE(find_menu_item(menu, "redo")->enabled);

    shell.states().manage(std::make_shared<SharedLocale>(kFrench));
    refresh_undo_redo_menu(shell, std::nullopt, "history.add_track");
    // The copy taken earlier does not follow the shell, so the menu has to be fetched again.
    menu = *shell.menu();
    EXPECT_EQ(find_menu_item(menu, "undo")->label, "Annuler");
    EXPECT_FALSE(find_menu_item(menu, "undo")->enabled);
    // C3 A9 is é in UTF-8. The step's name takes its French form inside the phrase.
    EXPECT_EQ(find_menu_item(menu, "redo")->label, "R\xC3\xA9tablir l'ajout de la voie");
    EXPECT_TRUE(find_menu_item(menu, "redo")->enabled);
}

TEST(UndoRedoMenu, WithoutEditMenuNothingChanges) {
    FakeShell shell;
    refresh_undo_redo_menu(shell, "history.add_track", std::nullopt);  // no menu at all
    EXPECT_FALSE(shell.menu());

    // An "undo" item outside "edit_menu" is not the Edit menu's.
    MenuModel other = {submenu("file_menu", {item("undo", "Undo")})};
    shell.set_menu(other);
    refresh_undo_redo_menu(shell, "history.add_track", std::nullopt);
    // Comparing whole models shows that neither the label nor the enabled flag of the other item
    // was touched.
    EXPECT_EQ(*shell.menu(), other);
}

TEST(UndoRedoMenu, ChangesAskedOffTheMainThreadAreQueued) {
    FakeShell shell;
    shell.set_menu(edit_menu());
    // Both calls return on the other thread with their changes still queued. The join comes before
    // the first look at the shell, so the two threads do not use it at once.
    std::thread([&] {
        refresh_undo_redo_menu(shell, "history.add_track", std::nullopt);
        update_window_title(shell, std::nullopt, true);
    }).join();
    EXPECT_EQ(*shell.menu(), edit_menu());
    // Runs the queued changes on this thread, the label and the title alike.
    shell.run_pending();
    EXPECT_EQ(find_menu_item(*shell.menu(), "undo")->label, "Undo Add Track");
    EXPECT_EQ(shell.title(), "Ferrovanta - Untitled*");
}

}  // namespace
}  // namespace ferrovanta::native_texts_test
