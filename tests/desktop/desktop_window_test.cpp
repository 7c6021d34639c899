// The desktop window under a real display (scripts run it under xvfb-run);
// without one every test here is skipped.
#include "hosts/desktop/desktop_shell.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>
#include <cstdio>

#include "app_setup/startup.h"
#include "app_setup/window_size.h"
#include "shell/command_router.h"
#include "shell/task_runtime.h"
#include "shell/window_state.h"
#include "support/paths.h"

// GTK and WebKit keep caches for the life of the process by design.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace ferrovanta::desktop_window_test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

bool have_display() {
    static const bool ok = [] {
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return false;
        int argc = 0;
        char** argv = nullptr;
        return init_desktop_toolkit(argc, argv);
    }();
    return ok;
}

// Ceilings, not delays: a sanitizer build on a busy machine takes tens of
// seconds to start a web process, and every wait below polls for its result.
constexpr int kLoadTimeoutMs = 90000;
constexpr int kReplyTimeoutMs = 30000;

// Far above the ids of the page's own start-up calls.
constexpr int kTestCallId = 900001;

bool have_program(const char* name) { return std::system(fmt::format("command -v {} >/dev/null 2>&1", name).c_str()) == 0; }

void pump_for(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool pump_until(const std::function<bool()>& done, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        pump_for(20);
    }
    return true;
}

class DesktopWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_display()) GTEST_SKIP() << "no display: run this under xvfb-run";
        data_dir_ = fs::temp_directory_path() / fmt::format("ferrovanta-desktop-{}", ::getpid());
        fs::remove_all(data_dir_);
        fs::create_directories(data_dir_);
        commands_.add("test:ping", [this](const std::string&) -> Result<std::string> {
            ++pings_;
            return std::string("\"pong\"");
        });
        commands_.add("test:refuse", [](const std::string& args) -> Result<std::string> { return Err(args); });
        // Replies from the task runtime after pushing an event from there.
        commands_.add_async("test:pushed", [this](std::string args, Responder respond) {
            runtime_.spawn_blocking([this, args, respond] {
                (void)shell_->emit("test-pushed", args);
                respond(true, "\"pushed\"");
            });
        });
        shell_ = std::make_unique<DesktopShell>(DesktopOptions{data_dir_, &commands_, nullptr, {}, {}});
        ASSERT_TRUE(shell_->open_window().has_value());
        // The first document is about:blank, complete at once: wait for ours.
        ASSERT_TRUE(pump_until([&] { return eval("location.protocol + document.readyState") == "\"app:complete\""; }, kLoadTimeoutMs))
            << "the page did not load";
    }

    void TearDown() override {
        runtime_.shutdown();
        shell_.reset();
        pump_for(100);
        fs::remove_all(data_dir_);
    }

    // The script's value as JSON text; empty on failure.
    std::string eval(const std::string& script) {
        std::optional<Result<std::string>> result;
        shell_->run_javascript(script, [&](Result<std::string> r) { result = std::move(r); });
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
        while (!result && std::chrono::steady_clock::now() < end) {
            if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return result && *result ? **result : std::string();
    }

    // Replaces the page's callbacks with recorders.
    void install_recorder() {
        eval("window.__test = {replies: [], replyRuns: [], events: [], batches: []};"
             "window.__ferrovanta = {reply: (id, ok, v) => window.__test.replies.push([id, ok, v]),"
             "                       replies: (r) => { window.__test.replyRuns.push(r.map((e) => e[0]));"
             "                                         for (const [i, o, v] of r) window.__test.replies.push([i, o, v]); },"
             "                       event: (n, p) => window.__test.events.push([n, p]),"
             "                       events: (b) => { window.__test.batches.push(b.length);"
             "                                        for (const [n, p] of b) window.__test.events.push([n, p]); }};"
             "true");
    }

    void record_and_post(const std::string& cmd, const std::string& args_json) {
        install_recorder();
        post_call(cmd, args_json);
    }

    void post_call(const std::string& cmd, const std::string& args_json) {
        eval(fmt::format("window.webkit.messageHandlers.ferrovanta.postMessage(JSON.stringify({{id: {}, cmd: '{}', args: {}}})); true",
                         kTestCallId, cmd, args_json));
    }

    // The page's own start-up calls also reply through the recorder: keep ours.
    static json replies_to_test(const json& seen) {
        json ours = json::array();
        if (seen.is_object())
            for (const auto& r : seen["replies"])
                if (r.is_array() && !r.empty() && r[0] == kTestCallId) ours.push_back(r);
        return ours;
    }

    json recorded() {
        std::string text = eval("JSON.stringify(window.__test)");
        if (text.empty()) return json();
        json outer = json::parse(text, nullptr, false);  // a JSON string holding JSON
        return outer.is_string() ? json::parse(outer.get<std::string>(), nullptr, false) : json();
    }

    fs::path data_dir_;
    TaskRuntime runtime_{1, 2};
    CommandTable commands_;
    std::atomic<int> pings_{0};
    std::unique_ptr<DesktopShell> shell_;
};

TEST_F(DesktopWindowTest, ThePageCallsACommandAndHearsAnEventFromAWorker) {
    EXPECT_TRUE(is_app_uri(shell_->current_uri())) << shell_->current_uri();
    record_and_post("test:pushed", R"({x: 1})");
    json seen;
    ASSERT_TRUE(pump_until([&] {
        seen = recorded();
        return seen.is_object() && replies_to_test(seen).size() == 1 && seen["events"].size() == 1;
    }, kReplyTimeoutMs)) << seen.dump();
    EXPECT_EQ(replies_to_test(seen)[0], json::parse(fmt::format(R"([{}, true, "pushed"])", kTestCallId)));
    EXPECT_EQ(seen["events"][0], json::parse(R"(["test-pushed", {"x": 1}])"));

    // Payloads travel as data: script-like text arrives as it was sent.
    const std::string tricky = R"({"s":"</script><b>'\"`${x}\u2028","n":[1.5,null]})";
    install_recorder();
    ASSERT_TRUE(shell_->emit("tricky", tricky).has_value());
    post_call("no_such_command", "{}");
    ASSERT_TRUE(pump_until([&] {
        seen = recorded();
        return seen.is_object() && replies_to_test(seen).size() == 1 && seen["events"].size() == 1;
    }, kReplyTimeoutMs)) << seen.dump();
    EXPECT_EQ(seen["events"][0][1], json::parse(tricky));
    EXPECT_EQ(replies_to_test(seen)[0], json::parse(fmt::format(R"([{}, false, "Command no_such_command not found"])", kTestCallId)));

    if (have_program("import")) {
        fs::path shot = fs::path(FERROVANTA_BINARY_DIR) / "artifacts" / "desktop-window.png";
        fs::create_directories(shot.parent_path());
        pump_for(300);
        EXPECT_EQ(std::system(fmt::format("import -window root '{}'", shot.string()).c_str()), 0);
        EXPECT_GT(fs::file_size(shot), 1000u);  // a window that shows nothing compresses to a few hundred bytes
    }
}

// Events queued at one moment reach the page in order: each run of compact
// "project-update" events in one call, everything else (and a run of one) as
// before, one call each.
TEST_F(DesktopWindowTest, ARunOfUpdatesReachesThePageInOneCall) {
    install_recorder();
    const auto update = [](int n) { return fmt::format(R"({{"path":"trains.entities.{}","value":{}}})", n, n); };
    json expected = json::array();
    const auto emit = [&](const std::string& name, const std::string& payload) {
        ASSERT_TRUE(shell_->emit(name, payload).has_value());
        expected.push_back(json::array({name, json::parse(payload)}));
    };
    // Emitted here on the main thread, so one drain takes them all.
    for (int i = 0; i < 3; ++i) emit("project-update", update(i));
    emit("tick", "1");
    emit("project-update", update(3));
    emit("tick", "2");
    for (int i = 4; i < 6; ++i) emit("project-update", update(i));
    json seen;
    ASSERT_TRUE(pump_until([&] {
        seen = recorded();
        return seen.is_object() && seen["events"].size() >= expected.size();
    }, kReplyTimeoutMs)) << seen.dump();
    EXPECT_EQ(seen["events"], expected);
    EXPECT_EQ(seen["batches"], json::parse("[3, 2]"));
}

// Calls the page sends together run in order, each as it would alone: a
// refused call, an unknown command and an unreadable call get their own
// error while the others succeed; the replies ready together come in one call.
TEST_F(DesktopWindowTest, CallsSentTogetherAreAnsweredOneByOneInOneReply) {
    install_recorder();
    const int id = kTestCallId;
    eval(fmt::format(
        "window.webkit.messageHandlers.ferrovanta.postMessage(["
        "  JSON.stringify({{id: {0}, cmd: 'test:ping', args: {{}}}}),"
        "  JSON.stringify({{id: {1}, cmd: 'test:refuse', args: {{why: 'no'}}}}),"
        "  JSON.stringify({{id: {2}, cmd: 'no_such_command', args: {{}}}}),"
        "  JSON.stringify({{id: {3}, args: {{}}}}),"
        "  'not a call',"
        "  7,"
        "  JSON.stringify({{id: {4}, cmd: 'test:ping'}})]); true",
        id, id + 1, id + 2, id + 3, id + 4));
    json seen;
    const auto ours = [&] {
        json out = json::array();
        if (seen.is_object())
            for (const auto& r : seen["replies"])
                if (r.is_array() && !r.empty() && r[0].is_number() && r[0].get<int>() >= id && r[0].get<int>() <= id + 4) out.push_back(r);
        return out;
    };
    ASSERT_TRUE(pump_until([&] {
        seen = recorded();
        return ours().size() == 5;
    }, kReplyTimeoutMs)) << seen.dump();
    EXPECT_EQ(ours(), json::parse(fmt::format(R"([[{0}, true, "pong"], [{1}, false, {{"why": "no"}}],
        [{2}, false, "Command no_such_command not found"], [{3}, false, "The call names no command"], [{4}, true, "pong"]])",
                                             id, id + 1, id + 2, id + 3, id + 4)));
    EXPECT_EQ(pings_, 2);
    // In one call (the page's own calls may share it).
    bool together = false;
    for (const auto& run : seen["replyRuns"]) {
        json mine = json::array();
        for (const auto& r : run)
            if (r.is_number() && r.get<int>() >= id) mine.push_back(r);
        together = together || mine == json::array({id, id + 1, id + 2, id + 3, id + 4});
    }
    EXPECT_TRUE(together) << seen.dump();
}

TEST_F(DesktopWindowTest, OtherOriginsCannotCallCommands) {
    record_and_post("test:ping", "{}");
    ASSERT_TRUE(pump_until([&] { return pings_ == 1; }, kReplyTimeoutMs));  // the page's own origin may

    eval("location.href = 'http://example.org/'; true");
    pump_for(1000);
    EXPECT_TRUE(is_app_uri(shell_->current_uri())) << shell_->current_uri();

    shell_->load_html(
        "<script>window.webkit.messageHandlers.ferrovanta.postMessage("
        "JSON.stringify({id: 1, cmd: 'test:ping', args: {}}))</script>",
        "http://example.org/");
    pump_for(1500);
    EXPECT_EQ(pings_, 1);
}

TEST_F(DesktopWindowTest, MenuChoicesAndCheckStatesFromTheModel) {
    std::vector<std::string> chosen;
    shell_->set_menu_event_handler([&](const std::string& id) { chosen.push_back(id); });
    MenuItem view;
    view.id = "view_menu";
    view.label = "View";
    view.kind = MenuItem::Kind::Submenu;
    MenuItem console;
    console.id = "toggle_console";
    console.label = "Console";
    console.kind = MenuItem::Kind::Check;
    console.checked = true;
    console.accelerator = "Ctrl+J";
    view.children.push_back(console);
    shell_->set_menu({view});
    pump_for(200);
    // Set from another thread, the state changes without a menu event.
    std::thread([&] { EXPECT_TRUE(shell_->set_menu_item_checked("toggle_console", false)); }).join();
    EXPECT_FALSE(shell_->set_menu_item_checked("missing", true));
    pump_for(200);
    EXPECT_TRUE(chosen.empty());
    EXPECT_FALSE(find_menu_item(*shell_->menu(), "toggle_console")->checked);

    if (!have_program("xdotool")) GTEST_SKIP() << "xdotool is needed to press keys";
    // A key the page leaves alone reaches the accelerator; a key the page takes
    // (Ctrl+Z in a text field) does not.
    MenuItem edit;
    edit.id = "edit_menu";
    edit.label = "Edit";
    edit.kind = MenuItem::Kind::Submenu;
    MenuItem undo;
    undo.id = "undo";
    undo.label = "Undo";
    undo.accelerator = "Ctrl+Z";
    edit.children.push_back(undo);
    shell_->set_menu({view, edit});
    pump_for(300);
    // A key goes through the web process and back before the accelerator sees
    // it: wait for its effect, then give a key that must not arrive the same
    // time again.
    auto press = [&](const char* keys) {
        std::system(fmt::format("xdotool search --sync --onlyvisible --name Ferrovanta windowactivate --sync 2>/dev/null;"
                                "xdotool key {}", keys).c_str());
    };
    auto field = [&] { return eval("document.activeElement.id + ':' + document.activeElement.value"); };
    eval("document.activeElement && document.activeElement.blur(); true");
    press("ctrl+j");
    pump_until([&] { return !chosen.empty(); }, kReplyTimeoutMs);
    EXPECT_EQ(chosen, std::vector<std::string>{"toggle_console"});
    EXPECT_FALSE(find_menu_item(*shell_->menu(), "toggle_console")->checked);  // the rebuilt item was checked

    eval("const i = document.createElement('input'); i.id = 'field'; document.body.prepend(i); i.focus(); true");
    press("a b");
    pump_until([&] { return field() == "\"field:ab\""; }, kReplyTimeoutMs);
    EXPECT_EQ(field(), "\"field:ab\"");
    press("ctrl+z");
    pump_until([&] { return field() == "\"field:\""; }, kReplyTimeoutMs);
    EXPECT_EQ(field(), "\"field:\"");
    pump_for(1000);
    EXPECT_EQ(chosen, std::vector<std::string>{"toggle_console"});
}

TEST_F(DesktopWindowTest, WindowStateIsSavedAndCloseGoesThroughTheHandler) {
    int closes = 0;
    shell_->set_window_event_handler([&](WindowEvent& e) {
        if (e.kind != WindowEvent::Kind::CloseRequested) return;
        e.prevent_close = ++closes == 1;
    });
    EXPECT_TRUE(shell_->set_inner_size(900, 600));
    ASSERT_TRUE(pump_until([&] { return shell_->window_metrics() && shell_->window_metrics()->inner_width == 900; }, kReplyTimeoutMs));
    shell_->request_close();
    ASSERT_TRUE(pump_until([&] { return closes == 1; }, kReplyTimeoutMs));
    pump_for(200);
    EXPECT_TRUE(shell_->main_window_exists());
    shell_->request_close();
    pump_until([&] { return !shell_->main_window_exists(); }, kReplyTimeoutMs);
    EXPECT_EQ(closes, 2);
    EXPECT_FALSE(shell_->main_window_exists());
    EXPECT_FALSE(shell_->run_on_main([] {}).has_value());
    auto saved = read_window_state_file(data_dir_ / kWindowStateFileName);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->at("main").width, 900u);
    EXPECT_EQ(saved->at("main").height, 600u);
}

}  // namespace
}  // namespace ferrovanta::desktop_window_test

namespace ferrovanta::desktop_window_test {
namespace {

// Whether a file below `dir` holds the key and its value as the web view's
// storage keeps them: the key in UTF-8, the value in UTF-16.
bool stored_below(const std::filesystem::path& dir, std::string_view key, std::string_view value) {
    std::string wide;
    for (char c : value) wide += {c, '\0'};
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.find(key) != std::string::npos && bytes.find(wide) != std::string::npos) return true;
    }
    return false;
}

TEST_F(DesktopWindowTest, LocalStorageSurvivesARestart) {
    EXPECT_EQ(eval("localStorage.setItem('ferrovanta.test', 'kept'); localStorage.getItem('ferrovanta.test')"), "\"kept\"");
    shell_.reset();
    // The web view's own process writes the storage a while after the window
    // went: the restart comes once the value is on disk.
    EXPECT_TRUE(pump_until([&] { return stored_below(data_dir_ / "webview", "ferrovanta.test", "kept"); }, kLoadTimeoutMs));
    shell_ = std::make_unique<DesktopShell>(DesktopOptions{data_dir_, &commands_, nullptr, {}, {}});
    ASSERT_TRUE(shell_->open_window().has_value());
    ASSERT_TRUE(pump_until([&] { return eval("location.protocol + document.readyState") == "\"app:complete\""; }, kLoadTimeoutMs));
    EXPECT_EQ(eval("localStorage.getItem('ferrovanta.test')"), "\"kept\"");
}

// A page of pdftoppm's grey output (PGM) at 254 dpi: ten pixels a millimetre.
struct GreyPage {
    int width = 0;
    int height = 0;
    std::string pixels;
    int at(int x, int y) const { return static_cast<unsigned char>(pixels[static_cast<std::size_t>(y) * width + x]); }
    bool dark(int x, int y) const { return at(x, y) < 128; }
};

GreyPage grey_page(const fs::path& pdf, int number, const fs::path& stem) {
    GreyPage page;
    if (std::system(fmt::format("pdftoppm -gray -r 254 -f {0} -l {0} -singlefile '{1}' '{2}'", number, pdf.string(), stem.string()).c_str()) != 0) return page;
    std::ifstream in(stem.string() + ".pgm", std::ios::binary);
    std::string magic;
    int max = 0;
    in >> magic >> page.width >> page.height >> max;
    in.get();
    page.pixels.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (magic != "P5" || page.pixels.size() < static_cast<std::size_t>(page.width) * page.height) page = GreyPage{};
    return page;
}

// The scale bar in rows y0..y1: the row of its longest dark run, then the
// distance between the first and the last of the long ticks 1.2 mm above it.
double scale_bar_length(const GreyPage& page, int y0, int y1) {
    int bar_row = y0;
    int longest = 0;
    for (int y = y0; y <= y1 && y < page.height; ++y) {
        for (int x = 0, run = 0; x < page.width; ++x) {
            run = page.dark(x, y) ? run + 1 : 0;
            if (run > longest) longest = run, bar_row = y;
        }
    }
    std::vector<double> ticks;
    for (int x = 0, start = -1; x <= page.width; ++x) {
        const bool on = x < page.width && page.dark(x, bar_row - 12);
        if (on && start < 0) start = x;
        if (!on && start >= 0) {
            ticks.push_back((start + x - 1) / 2.0);
            start = -1;
        }
    }
    return ticks.size() >= 2 ? ticks.back() - ticks.front() : 0;
}

// The end bars of horizontal tracks: vertical dark runs of 10 to 13 mm, one
// entry a bar (a bar is a few columns wide) at its centre column, by its top.
struct EndBar {
    double x;
    int top;
};

std::vector<EndBar> end_bars(const GreyPage& page) {
    struct Run {
        int x, top, n;
    };
    std::vector<Run> bars;
    for (int x = 0; x < page.width; ++x) {
        for (int y = 0, run = 0; y <= page.height; ++y) {
            // Lines 0.3 mm wide come out of the rasteriser in greys up to about 90.
            if (y < page.height && page.at(x, y) < 100) {
                ++run;
                continue;
            }
            if (run >= 100 && run <= 130) {
                const int top = y - run;
                auto same = std::find_if(bars.begin(), bars.end(), [&](const Run& b) { return std::abs(b.top - top) <= 3 && x - (b.x + b.n - 1) <= 1; });
                if (same != bars.end()) ++same->n;
                else bars.push_back({x, top, 1});
            }
            run = 0;
        }
    }
    std::vector<EndBar> out;
    for (const auto& b : bars) out.push_back({b.x + (b.n - 1) / 2.0, b.top});
    return out;
}

// The program's back end behind the window, as the desktop program builds it,
// with prints going to a PDF file.
class DesktopPrintTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_display()) GTEST_SKIP() << "no display: run this under xvfb-run";
        if (!have_program("pdfinfo") || !have_program("pdftoppm")) GTEST_SKIP() << "poppler-utils reads the printed file";
        data_dir_ = fs::temp_directory_path() / fmt::format("ferrovanta-desktop-print-{}", ::getpid());
        fs::remove_all(data_dir_);
        fs::create_directories(data_dir_);
        ::setenv("FERROVANTA_DATA_DIR", data_dir_.c_str(), 1);
        auto started = Backend::start(BackendOptions{0});
        ASSERT_TRUE(started.has_value()) << started.error();
        backend_ = std::move(*started);
        DesktopOptions options{data_dir_, &backend_->router(), backend_->shared_log(), data_dir_ / "plan.pdf", "?test=1"};
        shell_ = std::make_unique<DesktopShell>(options);
        ASSERT_TRUE(backend_->attach(*shell_).has_value());
        ASSERT_TRUE(shell_->open_window().has_value());
        backend_->setup(*shell_, WindowSizeArgs{});
    }

    void TearDown() override {
        if (backend_) backend_->stop_workers();
        shell_.reset();
        backend_.reset();
        pump_for(100);
        ::unsetenv("FERROVANTA_DATA_DIR");
        if (!data_dir_.empty()) fs::remove_all(data_dir_);
    }

    json eval(const std::string& script) {
        std::optional<Result<std::string>> result;
        shell_->run_javascript(script, [&](Result<std::string> r) { result = std::move(r); });
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
        while (!result && std::chrono::steady_clock::now() < end) pump_for(1);
        return result && *result ? json::parse(**result, nullptr, false) : json();
    }

    bool wait_for(const std::string& script, int timeout_ms) {
        return pump_until([&] { return eval(script) == json(true); }, timeout_ms);
    }

    Result<json> invoke(const std::string& command, const std::string& args) {
        std::optional<std::pair<bool, std::string>> reply;
        backend_->router().invoke(command, args, [&](bool ok, std::string value) { reply.emplace(ok, std::move(value)); });
        if (!pump_until([&] { return reply.has_value(); }, kReplyTimeoutMs)) return Err(std::string("no reply"));
        if (!reply->first) return Err(reply->second);
        return json::parse(reply->second, nullptr, false);
    }

    fs::path data_dir_;
    std::unique_ptr<Backend> backend_;
    std::unique_ptr<DesktopShell> shell_;
};

// The plan at actual size on A4 landscape, printed by the window's own print
// operation: one page per sheet at the paper's size, nothing scaled (the
// 100 mm scale bar is 1000 pixels at 254 dpi, and the end bars of a 104.2 mm
// straight lie 1042 pixels apart).
TEST_F(DesktopPrintTest, PrintsThePlansSheetsAtActualSize) {
    int last = 0;
    for (int i = 0; i < 4; ++i) {
        auto added = invoke("add_track_instance",
                            fmt::format(R"({{"vendor":"Fleischmann","reference":"22203","position":{{"x":{},"y":-80}},"rotation":0}})", 104.2 * i));
        ASSERT_TRUE(added.has_value()) << added.error();
        last = added->is_object() ? added->value("id", 0) : added->get<int>();
    }
    ASSERT_TRUE(wait_for(fmt::format("!!window.__ferrovantaTest && window.__ferrovantaTest.screenPoint({}, null, 0.5) !== null", last), kLoadTimeoutMs))
        << "the page did not draw the tracks";
    eval(R"(localStorage.setItem('ferrovanta-print-options', JSON.stringify({paper: 'A4', orientation: 'landscape', mode: 'actual'})); true)");
    eval("document.querySelector('[data-testid=\"project-print-layout\"]').click(); true");
    ASSERT_TRUE(wait_for("(document.querySelector('[data-testid=\"print-summary\"]')?.textContent ?? '').endsWith('1:1')", kReplyTimeoutMs));
    const int sheets = std::stoi(eval("document.querySelector('[data-testid=\"print-summary\"]').dataset.sheets").get<std::string>());
    ASSERT_GE(sheets, 1);
    eval("document.querySelector('[data-testid=\"print-print\"]').click(); true");

    const fs::path pdf = data_dir_ / "plan.pdf";
    std::string info;
    ASSERT_TRUE(pump_until([&] {
        if (!fs::exists(pdf)) return false;
        FILE* out = ::popen(fmt::format("pdfinfo '{}' 2>/dev/null", pdf.string()).c_str(), "r");
        if (!out) return false;
        info.clear();
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, out)) info += buffer;
        return ::pclose(out) == 0 && info.find("Page size:") != std::string::npos;
    }, kLoadTimeoutMs)) << "no PDF printed";
    int pages = 0;
    ASSERT_EQ(std::sscanf(info.substr(info.find("Pages:")).c_str(), "Pages: %d", &pages), 1) << info;
    EXPECT_EQ(pages, sheets);
    // 297 × 210 mm is 841.89 × 595.28 points.
    double width = 0;
    double height = 0;
    ASSERT_EQ(std::sscanf(info.substr(info.find("Page size:")).c_str(), "Page size: %lf x %lf", &width, &height), 2) << info;
    EXPECT_NEAR(width, 841.89, 1.0);
    EXPECT_NEAR(height, 595.28, 1.0);

    const GreyPage first = grey_page(pdf, 1, data_dir_ / "page");
    ASSERT_GT(first.width, 0);
    EXPECT_NEAR(scale_bar_length(first, 1900, 1960), 1000, 3);
    std::vector<double> gaps;
    for (int number = 1; number <= sheets; ++number) {
        const GreyPage page = number == 1 ? first : grey_page(pdf, number, data_dir_ / "page");
        auto bars = end_bars(page);
        std::sort(bars.begin(), bars.end(), [](const EndBar& a, const EndBar& b) { return a.top != b.top ? a.top < b.top : a.x < b.x; });
        for (std::size_t i = 1; i < bars.size(); ++i)
            if (std::abs(bars[i].top - bars[i - 1].top) <= 3) gaps.push_back(bars[i].x - bars[i - 1].x);
    }
    EXPECT_TRUE(std::any_of(gaps.begin(), gaps.end(), [](double gap) { return std::abs(gap - 1042) <= 3; })) << fmt::format("gaps between end bars: {}", fmt::join(gaps, ", "));
    if (have_program("convert")) {
        const fs::path shots = fs::path(FERROVANTA_BINARY_DIR) / "artifacts";
        fs::create_directories(shots);
        EXPECT_EQ(std::system(fmt::format("pdftoppm -png -r 40 '{}' '{}'", pdf.string(), (shots / "desktop-print").string()).c_str()), 0);
    }
}

}  // namespace
}  // namespace ferrovanta::desktop_window_test
