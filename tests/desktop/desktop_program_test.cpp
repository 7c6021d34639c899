// The desktop program itself under a display: its native menu, switched to
// French from its own View menu, and the quit item ending it with code 0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <optional>
#include <initializer_list>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace ferrovanta {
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

}  // namespace
}  // namespace ferrovanta
