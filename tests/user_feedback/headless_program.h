/*
 * The constructor starts the child and takes the port and token from its ready line; invoke() then
 * posts to that port with the token in a header. A test has to see ready() true before its first
 * invoke(), because the client exists only then. The destructor kills and reaps the child.
 */
#pragma once
// ferrovanta-headless as a child process for the feedback tests, with the
// web-service addresses pointed where the test says.

#include <signal.h>
#include <sys/wait.h>

#include <memory>
#include <string>

#include "support/headless_child.h"
#include "support/loopback_http.h"

namespace ferrovanta::testing {

class HeadlessProgram {
public:
    HeadlessProgram(const std::filesystem::path& data_dir, const WebServiceAddresses& web) {
        auto child = spawn_headless_program(data_dir, web);
        pid_ = child.pid;
        if (auto address = parse_ready_line(child.ready_line)) {
            token_ = address->token;
            client_ = std::make_unique<LoopbackClient>(address->port);
        }
    }
    ~HeadlessProgram() {
        // A pid of -1 passed to kill() would signal every process the user may signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    HeadlessProgram(const HeadlessProgram&) = delete;
    HeadlessProgram& operator=(const HeadlessProgram&) = delete;

    bool ready() const { return client_ != nullptr; }
    HttpReply invoke(const std::string& command, const std::string& args = "{}") {
        return client_->request("POST", "/invoke/" + command, args, {{"X-Ferrovanta-Token", token_}});
    }

private:
    pid_t pid_ = -1;
    std::string token_;
    std::unique_ptr<LoopbackClient> client_;
};

}  // namespace ferrovanta::testing
