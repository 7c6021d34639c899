// The web service over HTTPS with a certificate nobody vouches for: a
// throw-away self-signed certificate served on loopback by Debian's
// `openssl s_server`. The update check fails with the TLS layer's own text
// and a report stays queued: the peer is verified, never trusted blindly.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/headless_program.h"

namespace ferrovanta::tls_peer_program_test {
namespace {

namespace fs = std::filesystem;

// Runs a program to its end; true when it exited with 0.
bool run(std::vector<std::string> args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::freopen("/dev/null", "w", stdout);
        ::freopen("/dev/null", "w", stderr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class TlsPeer {
public:
    explicit TlsPeer(const fs::path& dir) {
        const std::string key = (dir / "key.pem").string();
        const std::string cert = (dir / "cert.pem").string();
        if (!run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                  "-keyout", key, "-out", cert, "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                  "-days", "1"}))
            return;
        // Its line "ACCEPT 127.0.0.1:<port>" lands in a file: a pipe
        // left unread would stop the server at its next line.
        const std::string log = (dir / "s_server.log").string();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::freopen(log.c_str(), "w", stdout);
            ::freopen("/dev/null", "w", stderr);
            ::execlp("openssl", "openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", cert.c_str(), "-key",
                     key.c_str(), "-www", nullptr);
            ::_exit(127);
        }
        const std::string prefix = "ACCEPT 127.0.0.1:";
        for (int waited_ms = 0; waited_ms < 30000 && port_ == 0; waited_ms += 20) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::ifstream in(log);
            const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            const auto at = text.find(prefix);
            if (at != std::string::npos && text.find('\n', at) != std::string::npos)
                port_ = static_cast<std::uint16_t>(std::stoi(text.substr(at + prefix.size())));
        }
    }
    ~TlsPeer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::uint16_t port() const { return port_; }
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }

private:
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

TEST(TlsPeerProgram, ASelfSignedPeerIsRefused) {
    testing::TempDir data;
    testing::TempDir keys;
    TlsPeer peer(keys.path());
    ASSERT_NE(peer.port(), 0) << "openssl s_server did not start";
    testing::HeadlessProgram program(
        data.path(), {.feedback_endpoint = peer.url("/api/feedback.php"), .update_url = peer.url("/latest.json")});
    ASSERT_TRUE(program.ready());

    const auto check = program.invoke("check_for_update");
    EXPECT_EQ(check.status, 400);
    EXPECT_EQ(check.body, R"("SSL certificate problem: self-signed certificate")");

    const auto submitted = program.invoke(
        "submit_feedback",
        std::string(
            R"({"input":{"kind":"bug","name":"","email":"","message":"m","include_project":false,"include_logs":false}})"));
    EXPECT_EQ(submitted.body, R"({"status":"queued"})");
    std::size_t queued = 0;
    for (const auto& e : fs::directory_iterator(data.path() / "pending_feedback"))
        queued += e.path().extension() == ".json" ? 1 : 0;
    EXPECT_EQ(queued, 1u);
}

}  // namespace
}  // namespace ferrovanta::tls_peer_program_test
