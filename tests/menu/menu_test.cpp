/*
 * Tests the application menu in two halves. The first builds a menu model from plain inputs and
 * compares item ids, labels, check marks and the grouping of examples, without a shell. The second
 * installs the menu in a fake shell, chooses items by id and follows the effects: an event to the
 * page, a changed shared state, and a rebuilt menu or window title. Commands that set the same
 * states directly are checked to send no event.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app_setup/app_state.h"
#include "i18n/translate.h"
#include "menu/menu.h"
#include "project/shared_project.h"
#include "shell/fake_shell.h"
#include "shell/native_texts.h"

namespace ferrovanta::menu_test {
namespace {

// Turns one menu level into a list that can be compared at a glance: "-" for a separator, the
// label in brackets for a submenu, the id for other items. Nested children are not followed.
std::vector<std::string> ids(const MenuItem& submenu) {
    std::vector<std::string> out;
    for (const auto& c : submenu.children)
        out.push_back(c.kind == MenuItem::Kind::Separator ? "-" : c.kind == MenuItem::Kind::Submenu ? "[" + c.label + "]" : c.id);
    return out;
}

TEST(AppMenuModelTest, FileMenuWithAndWithoutRecents) {
    MenuBuildInputs in;
    auto menu = app_menu_model(in);
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_EQ(ids(menu[0]), (std::vector<std::string>{"new", "open", "save", "save_as", "-", "bill_of_materials",
                                                      "print_layout", "-", "quit"}));
    // With recent files a block of paths and clear_recents appears before quit, set off by
    // separators; without them the whole block is missing. A label is normally the file name, but
    // "/x/.." ends in no usable name, so it shows the full path.
    in.recent_paths = {"/home/u/Layouts/Harbour.fvx", "/x/.."};
    menu = app_menu_model(in);
    EXPECT_EQ(ids(menu[0]),
              (std::vector<std::string>{"new", "open", "save", "save_as", "-", "bill_of_materials", "print_layout", "-",
                                        "recent:/home/u/Layouts/Harbour.fvx", "recent:/x/..", "-", "clear_recents", "-",
                                        "quit"}));
    EXPECT_EQ(find_menu_item(menu, "recent:/home/u/Layouts/Harbour.fvx")->label, "Harbour.fvx");
    EXPECT_EQ(find_menu_item(menu, "recent:/x/..")->label, "/x/..");
    EXPECT_EQ(find_menu_item(menu, "quit")->accelerator, "Alt+F4");
    EXPECT_EQ(find_menu_item(menu, "save_as")->accelerator, "Ctrl+Shift+S");
}

TEST(AppMenuModelTest, EditViewHelpAndLanguageInEitherLanguage) {
    for (std::uint8_t lang : {kEnglish, kFrench}) {
        MenuBuildInputs in;
        in.language = lang;
        // The label is a translation key, which the menu translates and puts after the word for
        // redo. No undo label is given, so undo shows its bare word and is disabled.
        in.redo_label = "history.add_track";
        in.settings.show_console = false;
        auto menu = app_menu_model(in);
        EXPECT_EQ(menu[0].label, translate(lang, "menu.file"));
        EXPECT_EQ(menu[1].id, "edit_menu");
        const MenuItem* undo = find_menu_item(menu, "undo");
        EXPECT_EQ(undo->label, translate(lang, "menu.undo"));
        EXPECT_FALSE(undo->enabled);
        const MenuItem* redo = find_menu_item(menu, "redo");
        EXPECT_EQ(redo->label, translate(lang, "menu.redo") + " " + translate(lang, "history.add_track"));
        EXPECT_TRUE(redo->enabled);
        EXPECT_EQ(ids(menu[2]), (std::vector<std::string>{"toggle_console", "toggle_level_picker", "toggle_scenery",
                                                          "-", "[" + translate(lang, "menu.language") + "]"}));
        EXPECT_FALSE(find_menu_item(menu, "toggle_console")->checked);
        // The level picker is off and the scenery on without being set here, so these two lines
        // pin the defaults.
        EXPECT_FALSE(find_menu_item(menu, "toggle_level_picker")->checked);
        EXPECT_TRUE(find_menu_item(menu, "toggle_scenery")->checked);
        // Each language is named in itself, so both names stay the same whichever language is
        // active.
        EXPECT_EQ(find_menu_item(menu, "lang_en")->label, "English");
        EXPECT_EQ(find_menu_item(menu, "lang_fr")->label, "Français");
        EXPECT_EQ(find_menu_item(menu, "lang_fr")->checked, lang == kFrench);
        EXPECT_EQ(find_menu_item(menu, "lang_en")->checked, lang == kEnglish);
        EXPECT_EQ(ids(menu[3]), (std::vector<std::string>{"feedback", "check_update", "-", "about"}));
    }
    // Without this the label checks above would also pass if translate ignored the language.
    EXPECT_NE(translate(kFrench, "menu.file"), translate(kEnglish, "menu.file"));
}

TEST(AppMenuModelTest, ExamplesSplitIntoRunsOfEqualLayoutKeys) {
    MenuBuildInputs in;
    // Grouping joins neighbours and does not sort: the keys HO, HO, N, HO give three submenus,
    // with HO appearing twice. That keeps the examples in their given order.
    in.examples = {{"1. Loops", {{"1-loops/HO-a", "HO", "A"}, {"1-loops/HO-b", "HO", "B"},
                                 {"1-loops/N-c", "N", "C"}, {"1-loops/HO-d", "HO", "D"}}}};
    auto menu = app_menu_model(in);
    EXPECT_EQ(ids(menu[0])[2], "[" + translate(kEnglish, "menu.examples") + "]");
    // The examples submenu comes third in the file menu, after new and open.
    const MenuItem& group = menu[0].children[2].children.at(0);
    EXPECT_EQ(group.label, "1. Loops");
    EXPECT_EQ(ids(group), (std::vector<std::string>{"[HO]", "[N]", "[HO]"}));
    EXPECT_EQ(ids(group.children[0]), (std::vector<std::string>{"example:1-loops/HO-a", "example:1-loops/HO-b"}));
    EXPECT_EQ(group.children[0].children[1].label, "B");
}

TEST(LocaleTest, OnlyFrAndFrFrInAnyCaseAreFrench) {
    for (auto code : {"fr", "FR", "fr-FR", "FR-fr"}) EXPECT_EQ(locale_language(code), kFrench) << code;
    // The whole code has to match: another region, an underscore or a trailing space all fall back
    // to English.
    for (auto code : {"fr-CA", "fr_FR", "french", "", "en", "fr "}) EXPECT_EQ(locale_language(code), kEnglish) << code;
}

// A shell with the states start-up registers and a managed project.
struct MenuFixture : ::testing::Test {
    FakeShell shell;
    // The test keeps its own pointer to the project the shell manages, so it can edit that project
    // directly.
    std::shared_ptr<SharedProject> project = std::make_shared<SharedProject>();

    // The states come first, because the rebuild is handed only the shell and takes language and
    // check marks from what is registered there.
    void SetUp() override {
        shell.states().manage(std::make_shared<SharedLocale>());
        shell.states().manage(std::make_shared<SharedAppSettings>());
        shell.states().manage(project);
        install_menu_event_handler(shell, {});
        rebuild_app_menu(shell, {});
    }
    // Looks in a fresh copy of the installed menu, kept in menu_ because the returned pointer
    // points into it. The next call replaces that copy, so use a result before asking for another
    // item. Gives null when no menu is installed.
    const MenuItem* item(std::string_view id) {
        menu_ = shell.menu();
        return menu_ ? find_menu_item(*menu_, id) : nullptr;
    }
    // Marks the installed menu so that a test can see whether it was rebuilt.
    void set_menu_probe() {
        // Changes a copy and installs it again. A rebuild writes the real label back, so "probe"
        // survives only if none took place.
        auto m = *shell.menu();
        m[0].label = "probe";
        shell.set_menu(m);
    }
    std::optional<MenuModel> menu_;
};

TEST_F(MenuFixture, ItemsThatOnlyTellThePage) {
    struct Case {
        std::string id;
        std::string event;
        std::string payload;
    };
    // Fixed items send null as payload. For recent: and example: ids the part after the prefix is
    // sent as a JSON string, so D:\x\y.fvx arrives with its backslashes doubled.
    const std::vector<Case> cases = {
        {"new", "menu-new", "null"},
        {"open", "menu-open", "null"},
        {"save", "menu-save", "null"},
        {"save_as", "menu-save-as", "null"},
        {"bill_of_materials", "menu-bill-of-materials", "null"},
        {"print_layout", "menu-print-layout", "null"},
        {"clear_recents", "menu-clear-recents", "null"},
        {"undo", "menu-undo", "null"},
        {"redo", "menu-redo", "null"},
        {"fix_connectivity", "request-fix-connectivity", "null"},
        {"feedback", "menu-feedback", "null"},
        {"check_update", "menu-check-update", "null"},
        {"about", "menu-about", "null"},
        {"recent:D:\\x\\y.fvx", "menu-open-path", R"("D:\\x\\y.fvx")"},
        {"example:2-stations/HO-maerklin-c", "menu-open-example", R"("2-stations/HO-maerklin-c")"},
    };
    for (const auto& c : cases) {
        // Cleared each round, so the count below covers just this item.
        shell.clear_events();
        shell.choose_menu_item(c.id);
        auto events = shell.events();
        ASSERT_EQ(events.size(), 1u) << c.id;
        EXPECT_EQ(events[0].name, c.event);
        EXPECT_EQ(events[0].payload, c.payload);
    }
    shell.clear_events();
    // Near misses do nothing: ids are matched exactly, including case and spaces, a prefix needs
    // its colon, and an event name such as toggle-console is not an item id.
    for (auto id : {"New", "new ", "example", "toggle-console", ""}) shell.choose_menu_item(id);
    EXPECT_TRUE(shell.events().empty());
}

TEST_F(MenuFixture, ViewTogglesFlipSendAndRecheck) {
    shell.choose_menu_item("toggle_console");
    ASSERT_EQ(shell.events_named("toggle-console").size(), 1u);
    // The payload is the new value, not the old one: the console starts shown, so the first choice
    // sends false.
    EXPECT_EQ(shell.events_named("toggle-console")[0].payload, "false");
    EXPECT_FALSE(item("toggle_console")->checked);
    shell.choose_menu_item("toggle_level_picker");
    EXPECT_EQ(shell.events_named("toggle-level-picker")[0].payload, "true");
    EXPECT_TRUE(item("toggle_level_picker")->checked);
    shell.choose_menu_item("toggle_scenery");
    EXPECT_EQ(shell.events_named("toggle-scenery")[0].payload, "false");
    // All three flags have flipped from true, false, true, so the choices are stored in the shared
    // settings as well as shown in the menu.
    EXPECT_EQ(shell.states().state<SharedAppSettings>().get(), (AppSettings{false, true, false}));
}

TEST_F(MenuFixture, LanguageItemsRebuildRetitleAndTellThePage) {
    // The path and the dirty flag feed the title, which shows the file name and a star. The
    // history entry's label feeds the undo item.
    project->with([](Project& p) {
        p.file_path = "/layouts/b.fvx";
        p.dirty = true;
        p.undo_stack.push_back(HistoryEntry{"{}", "history.add_track"});
    });
    shell.choose_menu_item("lang_fr");
    EXPECT_EQ(shell.events_named("language-changed").at(0).payload, "\"fr\"");
    EXPECT_EQ(shell.title(), translate(kFrench, "window.title") + " - b.fvx*");
    EXPECT_EQ(item("undo")->label, translate(kFrench, "menu.undo") + " " + translate(kFrench, "history.add_track"));
    EXPECT_TRUE(item("lang_fr")->checked);
    shell.choose_menu_item("lang_en");
    // Events were not cleared in between, so the second language change is at index 1.
    EXPECT_EQ(shell.events_named("language-changed").at(1).payload, "\"en\"");
    EXPECT_EQ(shell.menu()->at(0).label, translate(kEnglish, "menu.file"));
}

TEST_F(MenuFixture, SetLocaleAndSyncCommandsSendNothing) {
    set_locale(shell, {}, "FR-fr");
    EXPECT_EQ(shell.states().state<SharedLocale>().get(), kFrench);
    EXPECT_EQ(shell.menu()->at(0).label, translate(kFrench, "menu.file"));
    // A project without a path gets the translated word for untitled in place of a file name.
    EXPECT_EQ(shell.title(), translate(kFrench, "window.title") + " - " + translate(kFrench, "window.untitled"));
    // An unsupported code is not ignored: it switches the language back from French to English.
    set_locale(shell, {}, "fr-CA");
    EXPECT_EQ(shell.states().state<SharedLocale>().get(), kEnglish);

    set_menu_probe();
    sync_view_flag(shell, {}, ViewFlag::Console, true);  // already true: no rebuild
    EXPECT_EQ(shell.menu()->at(0).label, "probe");
    // A changed value does rebuild the menu, which replaces the probe label and clears the check
    // mark.
    sync_view_flag(shell, {}, ViewFlag::Console, false);
    EXPECT_NE(shell.menu()->at(0).label, "probe");
    EXPECT_FALSE(item("toggle_console")->checked);
    // Choosing lang_fr or toggle_console in the menu would send an event for the same changes;
    // these direct calls do not.
    EXPECT_TRUE(shell.events().empty());
}

}  // namespace
}  // namespace ferrovanta::menu_test
