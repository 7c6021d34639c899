/*
 * Checks the FakeShell that plays the desktop in these tests. Work from the shell's own thread
 * takes effect at once, work from another thread waits for run_pending, and after request_exit
 * both are refused. Shared state is found by its type and has to be managed before state() asks
 * for it.
 */
#include "shell/fake_shell.h"

#include <gtest/gtest.h>

#include <thread>

namespace ferrovanta::fake_shell_test {
namespace {

TEST(Shell, EventNames) {
    // Letters, digits and the signs - : / _ pass. An empty name, a space, a dot and an accented
    // letter do not.
    for (const char* ok : {"project-update", "menu:open", "a/b_c", "X9"}) EXPECT_TRUE(is_valid_event_name(ok)) << ok;
    for (const char* bad : {"", "with space", "dot.name", "é"}) EXPECT_FALSE(is_valid_event_name(bad)) << bad;
    FakeShell shell;
    EXPECT_FALSE(shell.emit("bad name", std::nullopt).has_value());
    EXPECT_TRUE(shell.events().empty());
}

TEST(Shell, MenuItemsChangeInPlaceById) {
    FakeShell shell;
    // With no menu set, the change is reported as not made.
    EXPECT_FALSE(shell.set_menu_item_label("undo", "Undo"));
    MenuItem edit;
    edit.id = "edit_menu";
    edit.kind = MenuItem::Kind::Submenu;
    MenuItem undo_item;
    undo_item.id = "undo";
    undo_item.label = "Undo";
    // The item sits one level down, so the setters and the lookup have to search inside submenus.
    edit.children.push_back(undo_item);
    shell.set_menu({edit});
    EXPECT_TRUE(shell.set_menu_item_label("undo", "Undo Add Track"));
    EXPECT_TRUE(shell.set_menu_item_enabled("undo", false));
    EXPECT_FALSE(shell.set_menu_item_checked("redo", true));
    // The copy has to outlive the pointer found next, which points into the model being searched.
    const MenuModel menu = *shell.menu();
    const MenuItem* undo = find_menu_item(menu, "undo");
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->label, "Undo Add Track");
    EXPECT_FALSE(undo->enabled);
}

TEST(Shell, RunOnMainQueuesFromOtherThreadsAndFailsAfterTheLoop) {
    FakeShell shell;
    int ran = 0;
    ASSERT_TRUE(shell.run_on_main([&] { ++ran; }).has_value());
    EXPECT_EQ(ran, 1);
    // The other thread gets a success although nothing has run yet; the count rises only in
    // run_pending.
    std::thread([&] { ASSERT_TRUE(shell.run_on_main([&] { ++ran; }).has_value()); }).join();
    EXPECT_EQ(ran, 1);
    shell.run_pending();
    EXPECT_EQ(ran, 2);
    shell.request_exit(0);
    EXPECT_FALSE(shell.run_on_main([&] { ++ran; }).has_value());
    EXPECT_EQ(shell.exit_code(), 0);
}

TEST(Shell, ManagedState) {
    struct Locale { int lang = 0; };
    FakeShell shell;
    // try_state answers a missing type with null, whereas state() ends the process, as the death
    // test shows.
    EXPECT_EQ(shell.states().try_state<Locale>(), nullptr);
    shell.states().manage(std::make_shared<Locale>(Locale{1}));
    EXPECT_EQ(shell.states().state<Locale>().lang, 1);
}

TEST(ShellDeathTest, StateNeverRegisteredEndsTheProcess) {
    struct NotRegistered {};
    FakeShell shell;
    // The expected text is a regular expression matched against the error output of a child
    // process, so the parentheses are escaped.
    EXPECT_DEATH(shell.states().state<NotRegistered>(), "state\\(\\) called before manage\\(\\) for ");
}

}  // namespace
}  // namespace ferrovanta::fake_shell_test
