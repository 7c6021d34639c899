// The desktop program itself under a display: its native menu, switched to
// French from its own View menu, and the quit item ending it with code 0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <sstream>
#include <optional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "support/paths.h"
#include "support/temp_dir.h"
#include "support/terminal_child.h"

namespace ferrovanta::desktop_program_test {
namespace {

namespace fs = std::filesystem;

bool have(const char* program) { return std::system(fmt::format("command -v {} >/dev/null 2>&1", program).c_str()) == 0; }

// The names of the windows whose title begins "Ferrovanta - ", one a line.
std::string program_window_titles() {
    std::string out;
    if (FILE* p = ::popen("xdotool search --name '^Ferrovanta - ' getwindowname %@ 2>/dev/null", "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        ::pclose(p);
    }
    return out;
}

bool wait_for_any_title(std::initializer_list<std::string> titles, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        const std::string shown = program_window_titles();
        for (const auto& title : titles)
            if (shown.find(title + "\n") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

bool wait_for_title(const std::string& title, int timeout_ms) { return wait_for_any_title({title}, timeout_ms); }

void keys(const char* sequence) {
    (void)std::system(fmt::format("xdotool key --delay 80 {}", sequence).c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// Without a window manager the window sits at the top left: the first label
// of the menu bar is a few pixels in.
void open_first_menu() {
    (void)std::system("xdotool mousemove 12 12 click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
}

TEST(DesktopProgram, ShowsItsNativeMenuInFrenchAndQuitsFromIt) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: run this under xvfb-run";
    if (!have("xdotool") || !have("import")) GTEST_SKIP() << "xdotool and ImageMagick drive and shoot the window";
    ASSERT_TRUE(program_window_titles().empty()) << "another program window is open";

    testing::TempDir data;
    const std::string exe = std::string(FERROVANTA_BINARY_DIR) + "/ferrovanta";
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Its console reads nothing: a test run from a terminal keeps it.
        ::dup2(::open("/dev/null", O_RDONLY), 0);
        ::setenv("FERROVANTA_DATA_DIR", data.path().c_str(), 1);
        ::setenv("GSETTINGS_BACKEND", "memory", 1);
        // The page takes its language from the system and tells the back end.
        ::setenv("LANGUAGE", "fr", 1);
        ::execl(exe.c_str(), exe.c_str(), nullptr);
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    auto exited = [pid](int timeout_ms) -> std::optional<int> {
        int status = 0;
        for (int waited = 0; waited <= timeout_ms; waited += 10) {
            if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    };
    auto stop = [pid] {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    };

    // The set-up hook titles the window in English; the page, once loaded,
    // asks for French.
    // Ceilings only: a sanitizer build on a busy machine is slow to show a page.
    if (!wait_for_any_title({"Ferrovanta - Untitled", "Ferrovanta - Sans titre"}, 90000)) {
        stop();
        FAIL() << "the window did not get its title: " << program_window_titles();
    }
    // Without a page (a build without the web bundle) nobody asks: French is
    // chosen from the View menu instead. File, Edit, View; the last item of
    // View is the Language submenu, whose second item is French.
    if (!wait_for_title("Ferrovanta - Sans titre", 60000)) {
        open_first_menu();
        keys("Right Right Up Right Down Return");
    }
    if (!wait_for_title("Ferrovanta - Sans titre", 30000)) {
        stop();
        FAIL() << "the language did not switch: " << program_window_titles();
    }

    open_first_menu();
    const fs::path shot = fs::path(FERROVANTA_BINARY_DIR) / "artifacts" / "desktop-menu-fr.png";
    fs::create_directories(shot.parent_path());
    EXPECT_EQ(std::system(fmt::format("import -window root '{}'", shot.string()).c_str()), 0);
    EXPECT_GT(fs::file_size(shot), 1000u);

    // The last item of File is "Quitter": a clean project ends at once. A
    // click that landed while the page was taking the focus is tried again.
    keys("Up Return");
    std::optional<int> code = exited(20000);
    for (int attempt = 0; attempt < 2 && !code; ++attempt) {
        keys("Escape Escape");
        open_first_menu();
        keys("Up Return");
        code = exited(20000);
    }
    if (!code) {
        stop();
        FAIL() << "the program did not end from its quit item";
    }
    EXPECT_EQ(*code, 0);
}


// The names of the processes in the program's session (it leads the session
// of its terminal): its own and the web view's helpers.
std::vector<std::string> session_names(pid_t pid) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        if (!std::getline(stat, text)) continue;
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        const auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 1));
        std::string state;
        pid_t parent = 0, group = 0, session = 0;
        if (rest >> state >> parent >> group >> session && session == pid)
            names.push_back(text.substr(open + 1, close - open - 1));
    }
    return names;
}

bool has_web_process(pid_t pid) {
    for (const auto& name : session_names(pid))
        if (name.starts_with("WebKitWebProc")) return true;
    return false;
}

template <class F>
bool wait_until(F condition, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

// Shoots the screen to `shot`; the number of colours below the menu bar,
// which is one while the page is still blank.
int shoot_page(const fs::path& shot) {
    if (std::system(fmt::format("import -window root '{}'", shot.string()).c_str()) != 0) return 0;
    FILE* count = ::popen(fmt::format("convert '{}' -crop +0+40 +repage -format %k info:", shot.string()).c_str(), "r");
    if (!count) return 0;
    int colours = 0;
    if (std::fscanf(count, "%d", &colours) != 1) colours = 0;
    ::pclose(count);
    return colours;
}

// Started from a shell on a terminal: its console edits lines there; Ctrl-C
// at the prompt ends the console, and a later Ctrl-C (the terminal's SIGINT to
// the whole group, the web view's helpers included) ends nothing.
TEST(DesktopProgram, CtrlCEndsOnlyTheConsoleAndThePageGoesOn) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: run this under xvfb-run";
    if (!have("xdotool") || !have("import")) GTEST_SKIP() << "xdotool and ImageMagick drive and shoot the window";
    ASSERT_TRUE(program_window_titles().empty()) << "another program window is open";

    if (const locale_t french = ::newlocale(LC_ALL_MASK, "fr_FR.UTF-8", locale_t{})) ::freelocale(french);
    else GTEST_SKIP() << "the page is told French through the fr_FR.UTF-8 locale, which is not installed";

    testing::TempDir data;
    // The page asks for French once it runs: a command from the page. The web
    // view takes its language from the locale, not from LANGUAGE.
    testing::TerminalChild child(std::string(FERROVANTA_BINARY_DIR) + "/ferrovanta", {},
                                 {{"FERROVANTA_DATA_DIR", data.path().string()},
                                  {"GSETTINGS_BACKEND", "memory"},
                                  {"TERM", "xterm"},
                                  {"LANGUAGE", "fr"},
                                  {"LC_ALL", "fr_FR.UTF-8"}});
    const pid_t pid = child.pid();
    const int master = child.master();
    ASSERT_NE(pid, -1);

    std::string seen;
    EXPECT_NE(testing::read_until(master, "> ", seen, 90000).find("> "), std::string::npos) << seen;
    const char line[] = "get mode\r";
    ASSERT_EQ(::write(master, line, sizeof line - 1), ssize_t(sizeof line - 1));
    seen.clear();
    EXPECT_NE(testing::read_until(master, "simulation edit", seen, 60000).find("simulation edit"), std::string::npos)
        << seen;

    // Once the page's process runs: Ctrl-C at the prompt, then again.
    ASSERT_TRUE(wait_until([&] { return has_web_process(pid); }, 90000)) << "no web process";
    EXPECT_TRUE(testing::terminal_signal_keys(master, false));
    ASSERT_EQ(::write(master, "\x03", 1), 1);
    EXPECT_TRUE(wait_until([&] { return !testing::has_thread(pid, "console"); }, 60000));
    // The signal keys stay off: the second Ctrl-C is no signal to the group.
    termios after{};
    ASSERT_EQ(::tcgetattr(master, &after), 0);
    EXPECT_EQ(after.c_lflag & ISIG, 0u);
    ASSERT_EQ(::write(master, "\x03", 1), 1);

    // The page goes on: it loads, asks for its language and is answered.
    EXPECT_TRUE(wait_for_title("Ferrovanta - Sans titre", 120000)) << program_window_titles();
    EXPECT_TRUE(has_web_process(pid));
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0);
    const fs::path shot = fs::path(FERROVANTA_BINARY_DIR) / "artifacts" / "desktop-console-after-ctrl-c.png";
    fs::create_directories(shot.parent_path());
    EXPECT_TRUE(wait_until([&] { return shoot_page(shot) > 16; }, 120000)) << "the page stays blank";
    EXPECT_TRUE(has_web_process(pid));

    ::kill(pid, SIGTERM);
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    child.reaped();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    // Ended by SIGTERM, the program has given the terminal its keys back.
    EXPECT_TRUE(testing::terminal_signal_keys(master, true));
}

}  // namespace
}  // namespace ferrovanta::desktop_program_test
