/*
 * Builds the application menu as plain data from a snapshot of language, settings, recent paths
 * and undo history, and carries out the clicks that come back. A change to the language or a view
 * flag is stored first, then the whole menu is built again and set on the main thread. Clicks
 * arrive as item ids, which are either forwarded to the page as events or handled here. The ids
 * given in app_menu_model and the ones matched in handle_menu_event therefore have to stay in
 * step.
 */
#include "menu/menu.h"

#include <filesystem>
#include <functional>
#include <utility>

#include "i18n/translate.h"
#include "json/writer.h"
#include "recent_projects/recent_projects.h"
#include "project/shared_project.h"
#include "shell/command_router.h"
#include "shell/native_texts.h"

namespace ferrovanta {

namespace {

MenuItem item(std::string id, std::string label, std::string accelerator = {}) {
    MenuItem m;
    m.id = std::move(id);
    m.label = std::move(label);
    m.accelerator = std::move(accelerator);
    return m;
}

MenuItem check(std::string id, std::string label, bool checked, std::string accelerator = {}) {
    MenuItem m = item(std::move(id), std::move(label), std::move(accelerator));
    m.kind = MenuItem::Kind::Check;
    m.checked = checked;
    return m;
}

MenuItem separator() {
    MenuItem m;
    m.kind = MenuItem::Kind::Separator;
    return m;
}

MenuItem submenu(std::string label, std::vector<MenuItem> children, std::string id = {}) {
    MenuItem m;
    m.kind = MenuItem::Kind::Submenu;
    m.id = std::move(id);
    m.label = std::move(label);
    m.children = std::move(children);
    return m;
}

// Makes one submenu per group and, inside it, one per run of neighbouring entries with the same
// layout_key. The entries are not sorted here: keys A, A, B give two submenus, but A, B, A give
// three.
MenuItem examples_submenu(std::uint8_t lang, const std::vector<ExampleMenuGroup>& groups) {
    std::vector<MenuItem> group_menus;
    for (const auto& group : groups) {
        std::vector<MenuItem> runs;
        // Points into group.entries, which outlives the loop, and starts as null for each group so
        // that the first entry opens a run.
        const std::string* run_key = nullptr;
        for (const auto& entry : group.entries) {
            if (!run_key || *run_key != entry.layout_key) {
                runs.push_back(submenu(utf8_lossy(entry.layout_key), {}));
                run_key = &entry.layout_key;
            }
            // The id keeps the name's exact bytes, since handle_menu_event cuts it out again; only
            // the label is made valid UTF-8.
            runs.back().children.push_back(item("example:" + entry.name, utf8_lossy(entry.label)));
        }
        group_menus.push_back(submenu(utf8_lossy(group.label), std::move(runs)));
    }
    return submenu(translate(lang, "menu.examples"), std::move(group_menus));
}

// Runs the change at once when already on the main thread and otherwise hands it over, so whatever
// the change captures must not depend on the caller's locals.
void change_on_main(Shell& shell, std::function<void()> change) {
    if (shell.on_main_thread()) {
        change();
    } else {
        (void)shell.run_on_main(std::move(change));
    }
}

AppSettings current_settings(const Shell& shell) {
    auto settings = shell.states().try_state<SharedAppSettings>();
    // Without registered settings the menu is built from the default values.
    return settings ? settings->get() : AppSettings{};
}

// The payload is JSON text, so the bare words true and false arrive as booleans.
void emit_flag(Shell& shell, std::string_view event, bool value) {
    (void)shell.emit(event, value ? "true" : "false");
}

}  // namespace

// The history entry holds a translation key, not finished text, so its label follows a language
// change at the next rebuild. With verb "Undo" and history text "Move" the result is "Undo Move";
// without history it is the verb alone.
std::string undo_menu_label(std::uint8_t language, std::string_view verb_key,
                            const std::optional<std::string>& history_key) {
    std::string text = translate(language, verb_key);
    if (history_key) {
        text += ' ';
        text += translate(language, *history_key);
    }
    return text;
}

std::string path_display_name(const std::string& path) {
    std::filesystem::path last;
    for (const auto& part : std::filesystem::path(path)) last = part;
    const std::string name = last.string();
    if (name.empty() || name == "." || name == ".." || name == "/") return utf8_lossy(path);
    return utf8_lossy(name);
}

// Depends only on its inputs and on translate, and touches no shell, so it needs no particular
// thread.
MenuModel app_menu_model(const MenuBuildInputs& in) {
    const auto lang = in.language;
    auto t = [lang](std::string_view key) { return translate(lang, key); };

    std::vector<MenuItem> file;
    file.push_back(item("new", t("menu.new"), "Ctrl+N"));
    file.push_back(item("open", t("menu.open"), "Ctrl+O"));
    if (!in.examples.empty()) file.push_back(examples_submenu(lang, in.examples));
    file.push_back(item("save", t("menu.save"), "Ctrl+S"));
    file.push_back(item("save_as", t("menu.save_as"), "Ctrl+Shift+S"));
    file.push_back(separator());
    file.push_back(item("bill_of_materials", t("menu.bill_of_materials")));
    file.push_back(item("print_layout", t("menu.print_layout"), "Ctrl+P"));
    // The recent block brings its own leading separator and clear item; with no recent paths both
    // are left out and a single separator stands before quit.
    if (!in.recent_paths.empty()) {
        file.push_back(separator());
        // The id carries the full path, so two files with the same display name still open
        // separately.
        for (const auto& path : in.recent_paths) file.push_back(item("recent:" + path, path_display_name(path)));
        file.push_back(separator());
        file.push_back(item("clear_recents", t("menu.clear_recents")));
    }
    file.push_back(separator());
    file.push_back(item("quit", t("menu.exit"), "Alt+F4"));

    MenuItem undo = item("undo", undo_menu_label(lang, "menu.undo", in.undo_label), "Ctrl+Z");
    // An empty history leaves the item visible but disabled, labelled with the verb alone.
    undo.enabled = in.undo_label.has_value();
    MenuItem redo = item("redo", undo_menu_label(lang, "menu.redo", in.redo_label), "Ctrl+Shift+Z");
    redo.enabled = in.redo_label.has_value();
    std::vector<MenuItem> edit = {std::move(undo), std::move(redo), separator(),
                                  item("fix_connectivity", t("menu.fix_connectivity"))};

    // The two names are not translated. Exactly one is checked: 0 selects English, any other value
    // French.
    std::vector<MenuItem> language = {check("lang_en", "English", lang == 0),
                                      check("lang_fr", "Français", lang != 0)};
    std::vector<MenuItem> view = {
        check("toggle_console", t("menu.console"), in.settings.show_console, "Ctrl+J"),
        check("toggle_level_picker", t("menu.level_picker"), in.settings.show_level_picker),
        check("toggle_scenery", t("menu.scenery"), in.settings.show_scenery),
        separator(),
        submenu(t("menu.language"), std::move(language)),
    };

    std::vector<MenuItem> help = {item("feedback", t("menu.feedback")), item("check_update", t("menu.check_update")),
                                  separator(), item("about", t("menu.about"))};

    return {submenu(t("menu.file"), std::move(file)), submenu(t("menu.edit"), std::move(edit), "edit_menu"),
            submenu(t("menu.view"), std::move(view)), submenu(t("menu.help"), std::move(help))};
}

void build_app_menu(Shell& shell, const ExampleListing& examples, const std::vector<std::string>& recent_paths,
                    const std::optional<std::string>& undo_label, const std::optional<std::string>& redo_label) {
    MenuBuildInputs in;
    in.language = current_language(shell);
    in.recent_paths = recent_paths;
    in.undo_label = undo_label;
    in.redo_label = redo_label;
    // The listing may be unset; in.examples then stays empty and app_menu_model omits the submenu.
    if (examples) in.examples = examples(in.language);
    in.settings = current_settings(shell);
    MenuModel menu = app_menu_model(in);
    // The model is complete before the hand-over, so only set_menu runs on the main thread. The
    // shell is captured by reference and must still exist when the change runs; the menu is owned
    // by the lambda.
    change_on_main(shell, [&shell, menu = std::move(menu)]() mutable { shell.set_menu(std::move(menu)); });
}

// Copies everything the menu and the title need, so no lock taken here is held while they are
// built. Missing states leave their fields at the defaults.
ProjectView read_project_view(const Shell& shell) {
    ProjectView view;
    if (auto shared = shell.states().try_state<SharedProject>()) {
        // The guard lives to the end of this block, which keeps file path, dirty flag and labels
        // from the same moment.
        auto project = shared->lock();
        view.file_path = project->file_path;
        view.dirty = project->dirty;
        // back() on an empty stack is undefined, hence the test; the last element supplies the
        // label.
        if (!project->undo_stack.empty()) view.undo_label = project->undo_stack.back().label;
        if (!project->redo_stack.empty()) view.redo_label = project->redo_stack.back().label;
        // Lock order: the project, then the recent list.
        if (auto recent = shell.states().try_state<RecentProjects>()) view.recent_paths = recent->copy().paths;
    } else if (auto recent = shell.states().try_state<RecentProjects>()) {
        view.recent_paths = recent->copy().paths;
    }
    return view;
}

void rebuild_app_menu(Shell& shell, const ExampleListing& examples) {
    ProjectView view = read_project_view(shell);
    build_app_menu(shell, examples, view.recent_paths, view.undo_label, view.redo_label);
}

// The language is stored first because build_app_menu asks current_language for it instead of
// receiving it as an argument. One view then serves both menu and title, so they describe the same
// project state.
void apply_language(Shell& shell, const ExampleListing& examples, std::uint8_t language) {
    if (auto locale = shell.states().try_state<SharedLocale>()) locale->set(language);
    ProjectView view = read_project_view(shell);
    build_app_menu(shell, examples, view.recent_paths, view.undo_label, view.redo_label);
    update_window_title(shell, view.file_path, view.dirty);
}

std::uint8_t locale_language(std::string_view lang) {
    // Lower-casing beyond ASCII cannot produce the letters of "fr", so ASCII
    // folding decides exactly as full Unicode lower-casing would.
    std::string lower(lang);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Only these two forms select French: "FR-fr" does, while "fr-CA", an empty text and anything
    // else give English.
    return lower == "fr" || lower == "fr-fr" ? kFrench : kEnglish;
}

void set_locale(Shell& shell, const ExampleListing& examples, std::string_view lang) {
    apply_language(shell, examples, locale_language(lang));
}

// Sets a flag to a given value, where the menu toggles invert it, and emits no event. Repeating
// the current value changes nothing and skips the rebuild.
void sync_view_flag(Shell& shell, const ExampleListing& examples, ViewFlag flag, bool visible) {
    auto settings = shell.states().try_state<SharedAppSettings>();
    if (!settings) return;
    auto [before, after] = settings->update([&](AppSettings& s) {
        switch (flag) {
            case ViewFlag::Console: s.show_console = visible; break;
            case ViewFlag::LevelPicker: s.show_level_picker = visible; break;
            case ViewFlag::Scenery: s.show_scenery = visible; break;
        }
    });
    if (before != after) rebuild_app_menu(shell, examples);
}

// Tries exact forwarded ids first, then the two prefixes, then the ids handled here. An id that
// matches nothing is ignored.
void handle_menu_event(Shell& shell, const ExampleListing& examples, const std::string& id) {
    struct Forwarded {
        std::string_view id;
        std::string_view event;
    };
    static constexpr Forwarded kForwarded[] = {
        {"new", "menu-new"},
        {"open", "menu-open"},
        {"save", "menu-save"},
        {"save_as", "menu-save-as"},
        {"bill_of_materials", "menu-bill-of-materials"},
        {"print_layout", "menu-print-layout"},
        {"clear_recents", "menu-clear-recents"},
        {"undo", "menu-undo"},
        {"redo", "menu-redo"},
        {"fix_connectivity", "request-fix-connectivity"},
        {"feedback", "menu-feedback"},
        {"check_update", "menu-check-update"},
        {"about", "menu-about"},
    };
    for (const auto& f : kForwarded) {
        if (id == f.id) {
            (void)shell.emit(f.event, "null");
            return;
        }
    }
    std::string_view sv = id;
    // Only the leading 7 characters are cut, so later colons survive: "recent:/a/b:c" sends
    // "/a/b:c" as a JSON string.
    if (sv.starts_with("recent:")) {
        (void)shell.emit("menu-open-path", json_string(sv.substr(7)));
        return;
    }
    if (sv.starts_with("example:")) {
        (void)shell.emit("menu-open-example", json_string(sv.substr(8)));
        return;
    }
    if (id == "quit") {
        if (shell.main_window_exists()) shell.request_close();
        return;
    }
    if (id == "lang_en" || id == "lang_fr") {
        const bool french = id == "lang_fr";
        // Menu and title are updated before the page hears of the change.
        apply_language(shell, examples, french ? kFrench : kEnglish);
        (void)shell.emit("language-changed", french ? "\"fr\"" : "\"en\"");
        return;
    }
    struct Toggle {
        std::string_view id;
        std::string_view event;
        bool AppSettings::*flag;
    };
    static constexpr Toggle kToggles[] = {
        {"toggle_console", "toggle-console", &AppSettings::show_console},
        {"toggle_level_picker", "toggle-level-picker", &AppSettings::show_level_picker},
        {"toggle_scenery", "toggle-scenery", &AppSettings::show_scenery},
    };
    for (const auto& t : kToggles) {
        if (id != t.id) continue;
        auto settings = shell.states().try_state<SharedAppSettings>();
        if (!settings) return;
        // The inversion happens inside update, and the event takes its value from the returned
        // after, not from a second read that might see a later change. A shown console thus emits
        // false. The rebuild follows so that the check mark matches the stored flag.
        auto [before, after] = settings->update([&](AppSettings& s) { s.*(t.flag) = !(s.*(t.flag)); });
        emit_flag(shell, t.event, after.*(t.flag));
        rebuild_app_menu(shell, examples);
        return;
    }
}

// The handler owns the listing but only refers to the shell, so the shell must outlive every call
// to it.
void install_menu_event_handler(Shell& shell, ExampleListing examples) {
    shell.set_menu_event_handler(
        [&shell, examples = std::move(examples)](const std::string& id) { handle_menu_event(shell, examples, id); });
}

}  // namespace ferrovanta
