#pragma once
// The program's back end and the headless host in the test's own process,
// over a fresh data folder: start() runs the shared set-up on the host's main
// thread and returns once it has run, so the test can reach the managed state
// and talk to the host over loopback. Only test folders that link the
// headless host include this.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app_setup/app_setup.h"
#include "app_setup/main_thread_bridge.h"
#include "app_setup/startup.h"
#include "hosts/headless/headless_host.h"
#include "logger/logger.h"
#include "support/temp_dir.h"

namespace ferrovanta::testing {

class InProcessHostTest : public ::testing::Test {
protected:
    // An empty `token`: the host makes up its own.
    void start(const std::string& token = {}, HttpLimits limits = {}) {
        ::setenv("FERROVANTA_DATA_DIR", data_.path().c_str(), 1);
        // Any free port for the sensor nodes: tests run side by side.
        auto backend = Backend::start(BackendOptions{0});
        ASSERT_TRUE(backend) << backend.error();
        backend_ = std::move(*backend);
        HeadlessOptions options;
        options.data_dir = data_.path();
        options.token = token;
        options.limits = limits;
        host_ = std::make_unique<HeadlessHost>(options, &backend_->router());
        ASSERT_TRUE(backend_->attach(host_->shell()));
        auto port = host_->start();
        ASSERT_TRUE(port);
        port_ = *port;
        Shell& shell = host_->shell();
        Backend& back_end = *backend_;
        (void)shell.run_on_main([&shell, &back_end] { back_end.setup(shell, {}); });
        main_ = std::thread([this] { exit_code_ = host_->run(); });
        // Queued after the hook, so it has run once this returns.
        ASSERT_TRUE(call_on_main_thread(shell, []() -> Result<void> { return {}; }));
    }

    void TearDown() override {
        if (host_) host_->shell().request_exit(0);
        if (main_.joinable()) main_.join();
        if (backend_) backend_->log().attach_shell(nullptr);
        backend_.reset();
        host_.reset();
    }

    // The host's exit code once its main loop has ended.
    int wait_for_exit() {
        main_.join();
        return exit_code_;
    }

    Shell& shell() { return host_->shell(); }
    std::filesystem::path autosave(const char* name) const { return data_.path() / "autosave" / name; }

    TempDir data_;
    std::unique_ptr<Backend> backend_;
    std::unique_ptr<HeadlessHost> host_;
    std::thread main_;
    std::uint16_t port_ = 0;
    int exit_code_ = -1;
};

}  // namespace ferrovanta::testing
