#pragma once
// ferrovanta-headless run as a child process for the program tests, driven the
// way the page drives it: commands over loopback HTTP, the events it pushes,
// and the shell's title and Edit menu.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "support/loopback_http.h"

namespace ferrovanta::testing {

// The path of a "project-update" or the name of any other event, with its value.
using ProgramEvent = std::pair<std::string, nlohmann::json>;
// Shrinks a "project-update" value to what a table compares (path, value).
using EventSummary = std::function<nlohmann::json(const std::string&, const nlohmann::json&)>;

class HeadlessProgram {
public:
    explicit HeadlessProgram(const std::filesystem::path& data_dir);
    ~HeadlessProgram();
    HeadlessProgram(const HeadlessProgram&) = delete;
    HeadlessProgram& operator=(const HeadlessProgram&) = delete;

    // Started, and its event stream open.
    bool ready() const;

    HttpReply call(const std::string& method, const std::string& target, const std::string& body = "");
    HttpReply invoke(const std::string& command, const std::string& args = "{}");
    nlohmann::json shell_get(const std::string& what);

    // The events delivered since the last call, log messages left out. A menu
    // choice's event goes through the same queue as the project's reports, so
    // once it arrives everything sent before it has arrived too.
    std::vector<ProgramEvent> events(const EventSummary& summary = {});

    // The Undo item's label, or "" when it is disabled.
    std::string undo_item();

private:
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
    std::string token_;
    std::unique_ptr<LoopbackClient> client_;
    std::unique_ptr<EventStreamClient> events_;
};

}  // namespace ferrovanta::testing
