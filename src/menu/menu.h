#pragma once
// The native menu bar (File, Edit, View, Help), built whole from the current
// language, view flags, recent projects, undo/redo labels and examples, and
// the handler of its events.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_setup/app_state.h"
#include "services/services.h"
#include "shell/shell.h"

namespace ferrovanta {

// The verb's text, then one blank and the history step's text when there is one.
std::string undo_menu_label(std::uint8_t language, std::string_view verb_key,
                            const std::optional<std::string>& history_key);

// The last component of a path (the file name), or the whole path when it has
// none (a bare root, a path ending in "..").
std::string path_display_name(const std::string& path);

struct MenuBuildInputs {
    std::uint8_t language = 0;
    AppSettings settings;
    std::vector<std::string> recent_paths;
    std::optional<std::string> undo_label;
    std::optional<std::string> redo_label;
    std::vector<ExampleMenuGroup> examples;
};

MenuModel app_menu_model(const MenuBuildInputs& in);

// Builds the menu from the registered language and settings and `examples`
// and installs it (queued to the main thread when called off it; never
// waited for).
void build_app_menu(Shell& shell, const ExampleListing& examples, const std::vector<std::string>& recent_paths,
                    const std::optional<std::string>& undo_label, const std::optional<std::string>& redo_label);

// The open project's path, dirty flag and stack labels, then the recent list,
// read from the managed states (under the project lock, then the recent
// list's); empty parts for states that are not registered.
ProjectView read_project_view(const Shell& shell);

// The same with the recent list and labels of read_project_view.
void rebuild_app_menu(Shell& shell, const ExampleListing& examples);

// Sets the language (0 English, 1 French), rebuilds the menu and retitles the
// window with the project's path and dirty flag.
void apply_language(Shell& shell, const ExampleListing& examples, std::uint8_t language);

// The menu-event handler; ids are matched exactly, "recent:" and "example:"
// by prefix.
void handle_menu_event(Shell& shell, const ExampleListing& examples, const std::string& id);
void install_menu_event_handler(Shell& shell, ExampleListing examples);

// ---- the page's commands for the language and the view flags
// French for "fr" and "fr-fr" in any case, else English.
std::uint8_t locale_language(std::string_view lang);
void set_locale(Shell& shell, const ExampleListing& examples, std::string_view lang);

enum class ViewFlag { Console, LevelPicker, Scenery };
// Sets the flag; rebuilds the menu only when it changed.
void sync_view_flag(Shell& shell, const ExampleListing& examples, ViewFlag flag, bool visible);

}  // namespace ferrovanta
