/*
 * Covers the files and folders the shell depends on: the data folder, the saved window state, and
 * the downloads folder named in the user-dirs file, plus the close handling of the fake shell. The
 * folder tests work by changing environment variables of the running process, then asking the code
 * under test what it finds. Tests that touch the disk create their own temporary folder and delete
 * it at the end.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "shell/app_data.h"
#include "shell/fake_shell.h"
#include "shell/user_dirs.h"
#include "shell/window_state.h"

namespace ferrovanta::app_files_test {
namespace {

namespace fs = std::filesystem;

// The process id keeps test programs that run at the same time apart. Leftovers under the same
// name are deleted first, so the folder starts out empty; each test needs its own name, or it
// would wipe another's folder.
fs::path temp_dir(const char* name) {
    fs::path dir = fs::temp_directory_path() / fmt::format("ferrovanta-{}-{}", name, ::getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

TEST(AppData, EnvironmentDecidesTheFolder) {
    struct Case {
        const char* data_dir;
        const char* xdg;
        const char* home;
        std::optional<std::string> expected;
    };
    // The app's own variable wins and is used as it stands, while the other two get a subfolder
    // added. An empty value counts as unset, as the third case shows, and with nothing set there
    // is no folder at all.
    const Case cases[] = {
        {"/tmp/fv-data", "/x", "/h", "/tmp/fv-data"},
        {nullptr, "/x/share", "/h", "/x/share/Ferrovanta"},
        {"", "relative/xdg", "/h", "/h/.local/share/Ferrovanta"},  // a relative XDG path is ignored
        {nullptr, nullptr, "/h", "/h/.local/share/Ferrovanta"},
        {nullptr, nullptr, nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        // Unsets the variable for a null value, because a setting from the case before would
        // otherwise carry over.
        auto set = [](const char* name, const char* value) {
            if (value) {
                setenv(name, value, 1);
            } else {
                unsetenv(name);
            }
        };
        set("FERROVANTA_DATA_DIR", c.data_dir);
        set("XDG_DATA_HOME", c.xdg);
        set("HOME", c.home);
        auto dir = application_data_dir();
        ASSERT_EQ(dir.has_value(), c.expected.has_value());
        if (dir) {
            EXPECT_EQ(dir->string(), *c.expected);
        }
    }
    fs::path base = temp_dir("appdata");
    // Neither "a" nor "b" exists yet, so both levels have to be created.
    setenv("FERROVANTA_DATA_DIR", (base / "a" / "b").c_str(), 1);
    auto made = ensure_application_data_dir();
    ASSERT_TRUE(made.has_value());
    EXPECT_TRUE(fs::is_directory(base / "a" / "b"));
    fs::remove_all(base);
}

TEST(WindowStateFile, RoundTripsInTheFileOrder) {
    fs::path dir = temp_dir("winstate");
    fs::path file = dir / kWindowStateFileName;
    // A file that does not exist yet, as on a first start, is an empty set of windows and not an
    // error.
    auto none = read_window_state_file(file);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());

    WindowState s;
    s.width = 1280;
    s.height = 800;
    s.x = -20;
    s.y = 35;
    s.maximized = true;
    ASSERT_TRUE(write_window_state_file(file, {{"main", s}}).has_value());
    std::ifstream in(file);
    // The extra parentheses keep the compiler from taking this line for a function declaration.
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text,
              "{\n  \"main\": {\n    \"width\": 1280,\n    \"height\": 800,\n    \"x\": -20,\n    \"y\": 35,\n"
              "    \"prev_x\": 0,\n    \"prev_y\": 0,\n    \"maximized\": true,\n    \"visible\": true,\n"
              "    \"decorated\": true,\n    \"fullscreen\": false\n  }\n}");
    auto back = read_window_state_file(file);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->at("main"), s);
    fs::remove_all(dir);
}

TEST(WindowStateFile, BadInputIsRefusedWithoutHarm) {
    // Text that is not JSON, or whose top level is not an object, is refused as a whole, unlike a
    // fault within a single window.
    EXPECT_FALSE(parse_window_states("[1,2]").has_value());
    EXPECT_FALSE(parse_window_states("{oops").has_value());
    // A negative width or a missing flag drops that window only.
    auto states = parse_window_states(R"({"main":{"width":-5,"height":1,"x":0,"y":0,"prev_x":0,"prev_y":0,
        "maximized":false,"visible":true,"decorated":true,"fullscreen":false},
        "other":{"width":5,"height":1,"x":0,"y":0,"prev_x":0,"prev_y":0,"maximized":false,"visible":true,
        "decorated":true,"fullscreen":false}, "third":{"width":5}})");
    ASSERT_TRUE(states.has_value());
    EXPECT_EQ(states->size(), 1u);
    EXPECT_EQ(states->count("other"), 1u);

    fs::path dir = temp_dir("winstate-fail");
    fs::path file = dir / kWindowStateFileName;
    ASSERT_TRUE(write_window_state_file(file, {{"main", WindowState{}}}).has_value());
    // Takes away the right to create entries in the folder, while the file itself stays writable.
    // The write is expected to fail and leave the old content whole, which rules out overwriting
    // the file in place.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    WindowState changed;
    changed.width = 10;
    auto failed = write_window_state_file(file, {{"main", changed}});
    // Restored before any check, since the cleanup could not delete the file otherwise.
    fs::permissions(dir, fs::perms::owner_all);
    if (::geteuid() != 0) {  // root writes anyway
        EXPECT_FALSE(failed.has_value());
        EXPECT_EQ(read_window_state_file(file)->at("main"), WindowState{});
    }
    fs::remove_all(dir);
}

TEST(FakeShell, CloseRequestsGoThroughTheWindowHandler) {
    FakeShell shell;
    int seen = 0;
    shell.set_window_event_handler([&](WindowEvent& e) {
        ++seen;
        // Refuses the first request and lets the second through, so one handler shows both
        // outcomes: the window stays with no exit code, then it goes and the code is 0.
        e.prevent_close = seen == 1;
    });
    shell.request_close();
    EXPECT_TRUE(shell.main_window_exists());
    EXPECT_FALSE(shell.exit_code());
    shell.request_close();
    EXPECT_FALSE(shell.main_window_exists());
    EXPECT_EQ(shell.exit_code(), 0);
    // Once the shell has exited, work for the main thread is refused with an error instead of
    // being silently dropped.
    EXPECT_FALSE(shell.run_on_main([] {}).has_value());

    std::string chosen;
    shell.set_menu_event_handler([&](const std::string& id) { chosen = id; });
    shell.choose_menu_item("save_as");
    EXPECT_EQ(chosen, "save_as");
}

TEST(UserDirs, TheDownloadsFolderOfTheUserDirsFile) {
    struct Case {
        const char* name;
        const char* text;
        const char* home;
        std::optional<std::string> expected;
    };
    // The value must be quoted and either absolute or start with $HOME as a whole word, so
    // $HOMEWARD does not count. An empty home stands for an unset one: it matters only to entries
    // that use $HOME, and "/b" is still found without it. Spaces and a carriage return around the
    // entry are ignored, but spaces inside the quotes belong to the path.
    const Case cases[] = {
        {"under home", "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/T\u00e9l\u00e9chargements\"\n",
         "/home/ada", "/home/ada/T\u00e9l\u00e9chargements"},
        {"absolute, spaces around", "  XDG_DOWNLOAD_DIR=\"/data/in coming\"  \r\n", "/home/ada", "/data/in coming"},
        {"the last entry counts", "XDG_DOWNLOAD_DIR=\"/a\"\nXDG_DOWNLOAD_DIR=\"/b\"", "", "/b"},
        {"no entry", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", "/home/ada", std::nullopt},
        {"home needed but unset", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"", "", std::nullopt},
        {"unquoted", "XDG_DOWNLOAD_DIR=$HOME/Downloads", "/home/ada", std::nullopt},
        {"relative", "XDG_DOWNLOAD_DIR=\"Downloads\"", "/home/ada", std::nullopt},
        {"another variable after $HOME", "XDG_DOWNLOAD_DIR=\"$HOMEWARD/x\"", "/home/ada", std::nullopt},
        {"commented out", "# XDG_DOWNLOAD_DIR=\"/x\"", "/home/ada", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(download_dir_from_user_dirs(c.text, c.home), c.expected) << c.name;
}

TEST(UserDirs, TheShellAsksTheFileOfTheConfigFolder) {
    const fs::path dir = temp_dir("user-dirs");
    const char* before = std::getenv("XDG_CONFIG_HOME");
    // Copied now, because the pointer from getenv may no longer be valid after setenv changes the
    // variable. Later on, the pointer is only compared with null.
    const std::string saved = before ? before : "";
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    // The folder is still empty here, so a missing user-dirs file must give no value.
    EXPECT_EQ(user_download_dir(), std::nullopt);
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // next line reads it.
    std::ofstream(dir / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << (dir / "in").string() << "\"\n";
    EXPECT_EQ(user_download_dir(), (dir / "in").string());
    // Puts the old value back, and removes the variable if there was none, since an empty one is
    // not the same as an unset one.
    if (before) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace ferrovanta::app_files_test
