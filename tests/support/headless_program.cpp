#include "support/headless_program.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "support/headless_child.h"

namespace ferrovanta::testing {

using nlohmann::json;

HeadlessProgram::HeadlessProgram(const std::filesystem::path& data_dir, const WebServiceAddresses& web,
                                 const std::filesystem::path& working_dir, ConsolePipes* console) {
    auto child = spawn_headless_program(data_dir, web, working_dir, console);
    pid_ = child.pid;
    auto address = parse_ready_line(child.ready_line);
    if (!address) return;
    port_ = address->port;
    token_ = address->token;
    client_ = std::make_unique<LoopbackClient>(port_);
    events_ = std::make_unique<EventStreamClient>(port_, token_);
}

HeadlessProgram::~HeadlessProgram() {
    if (pid_ > 0 && !exited_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool HeadlessProgram::ready() const { return events_ && events_->status() == 200; }

HttpReply HeadlessProgram::call(const std::string& method, const std::string& target, const std::string& body) {
    return client_->request(method, target, body, {{"X-Ferrovanta-Token", token_}});
}

HttpReply HeadlessProgram::invoke(const std::string& command, const std::string& args) {
    return call("POST", "/invoke/" + command, args);
}

json HeadlessProgram::shell_get(const std::string& what) {
    return json::parse(call("GET", "/shell/" + what).body, nullptr, false);
}

json HeadlessProgram::read(const std::string& command, const std::string& args) {
    return json::parse(invoke(command, args).body, nullptr, false);
}

bool HeadlessProgram::await(const std::string& command, const json& expected) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        if (read(command) == expected) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void HeadlessProgram::terminate() {
    if (pid_ > 0 && !exited_) ::kill(pid_, SIGTERM);
}

int HeadlessProgram::wait_exit(int timeout_ms) {
    int status = 0;
    for (int waited = 0; waited <= timeout_ms; waited += 10) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

std::vector<ProgramEvent> HeadlessProgram::events(const EventSummary& summary) {
    std::vector<ProgramEvent> out;
    if (call("POST", "/shell/menu/about").status != 200) {
        ADD_FAILURE() << "the menu did not answer";
        return out;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        auto e = events_->next(1000);
        if (!e) continue;
        if (e->name == "menu-about") return out;
        if (e->name == "log-message") continue;
        const json data = json::parse(e->data, nullptr, false);
        if (e->name == "project-update") {
            const std::string path = data["path"];
            out.emplace_back(path, summary ? summary(path, data["value"]) : data["value"]);
        } else {
            out.emplace_back(e->name, data);
        }
    }
    ADD_FAILURE() << "the menu's event never came";
    return out;
}

std::string HeadlessProgram::edit_item(const std::string& id) {
    for (const json& top : shell_get("menu"))
        for (const json& item : top["children"])
            if (item["id"] == id) return item["enabled"] ? item["label"].get<std::string>() : "";
    return "no " + id + " item";
}

std::string HeadlessProgram::undo_item() { return edit_item("undo"); }
std::string HeadlessProgram::redo_item() { return edit_item("redo"); }

std::string HeadlessProgram::title() {
    const json t = shell_get("title");
    return t.is_string() ? t.get<std::string>() : t.dump();
}

}  // namespace ferrovanta::testing
