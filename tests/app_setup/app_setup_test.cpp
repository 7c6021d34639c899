/*
 * Runs a first start of the application on a fake shell and checks what can be seen of it: log
 * entries, data folder, title, menu and initial states. The one test makes the log, services,
 * states and window event handler before it calls setup_app. It then chooses a menu item, changes
 * the language and closes the window on the same objects.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <unistd.h>

#include "app_setup/app_setup.h"
#include "app_setup/app_state.h"
#include "common/worker.h"
#include "i18n/translate.h"
#include "logger/logger.h"
#include "menu/menu.h"
#include "project/shared_project.h"
#include "services/services.h"
#include "services/shell_host.h"
#include "shell/fake_shell.h"
#include "shell/native_texts.h"

namespace ferrovanta::app_setup_test {
namespace {

namespace fs = std::filesystem;

TEST(AppSetupTest, FirstStartLogsInOrderBuildsMenuAndTitle) {
    // The process id keeps test runs that overlap apart. The extra level "deep" does not exist
    // beforehand, so the start has to create the parent folder too.
    const fs::path data = fs::temp_directory_path() / fmt::format("ferrovanta-setup-{}", ::getpid()) / "deep";
    fs::remove_all(data.parent_path());
    ::setenv("FERROVANTA_DATA_DIR", data.c_str(), 1);

    auto log = std::make_shared<Log>();
    // Logged before the services and the shell's hook exist. It is expected as entry 1 of the
    // history, but not among the page's events.
    log->message(Severity::Info, "Application starting...", "Main");
    FakeShell shell;
    Services services(nullptr, std::make_shared<ShellHost>(shell), {}, std::nullopt, nullptr, log);
    Workers workers;
    register_entry_states(shell, std::make_shared<SharedProject>());
    auto events = install_window_event_handler(shell, services.host());
    setup_app(shell, services, workers, {});

    auto history = log->history();
    ASSERT_GE(history.size(), 2u);
    EXPECT_EQ(history[0].id, 1u);
    EXPECT_EQ(history[0].key, "");
    EXPECT_EQ(history[0].message, "Application starting...");
    EXPECT_EQ(history[0].source, "Main");
    EXPECT_EQ(history[1].key, "log.system.started");
    EXPECT_EQ(history[1].source, "System");
    // From the hook on, entries reach the page too.
    EXPECT_EQ(shell.events_named("log-message").size(), 1u);

    EXPECT_TRUE(fs::is_directory(data));
    EXPECT_EQ(shell.title(), "Ferrovanta - " + translate(kEnglish, "window.untitled"));
    ASSERT_TRUE(shell.menu());
    EXPECT_EQ(shell.menu()->at(0).label, translate(kEnglish, "menu.file"));
    EXPECT_TRUE(shell.inner_size_requests().empty());
    EXPECT_EQ(shell.states().state<SharedAppSettings>().get(), AppSettings{});
    EXPECT_EQ(shell.states().state<CloseRequests>().issued.load(), 0u);
    EXPECT_FALSE(shell.states().state<AutoReopenError>().take());

    shell.choose_menu_item("about");
    EXPECT_EQ(shell.events_named("menu-about").size(), 1u);
    // The label is read again afterwards to show that the menu already on screen follows the
    // language.
    set_locale(shell, services.examples(), "fr");
    EXPECT_EQ(shell.menu()->at(0).label, translate(kFrench, "menu.file"));
    shell.request_close();  // a clean project
    EXPECT_EQ(shell.exit_code(), 0);
    // `log` is declared before `shell` and so outlives it; detaching keeps the log from holding on
    // to a destroyed shell.
    log->attach_shell(nullptr);
    fs::remove_all(data.parent_path());
}

}  // namespace
}  // namespace ferrovanta::app_setup_test
