// The console thread with plain reading on pipes: prompts, answers, the end
// of its input, "exit", a closed output and a stop request.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "app_setup/main_thread_bridge.h"
#include "command_line/console.h"
#include "command_line/interpreter.h"
#include "command_line/words.h"
#include "project/shared_project.h"

namespace ferrovanta::console_loop_test {
namespace {

class Pipe {
public:
    Pipe() { EXPECT_EQ(::pipe(fds_), 0); }
    ~Pipe() {
        close_read();
        close_write();
    }
    int read_end() const { return fds_[0]; }
    int write_end() const { return fds_[1]; }
    void close_read() {
        if (fds_[0] >= 0) ::close(fds_[0]);
        fds_[0] = -1;
    }
    void close_write() {
        if (fds_[1] >= 0) ::close(fds_[1]);
        fds_[1] = -1;
    }
    void write(std::string_view text) { ASSERT_EQ(::write(fds_[1], text.data(), text.size()), ssize_t(text.size())); }
    // Everything until the writer has gone.
    std::string read_all() {
        std::string out;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fds_[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
        return out;
    }

private:
    int fds_[2] = {-1, -1};
};

class ConsoleLoopTest : public ::testing::Test {
protected:
    ConsoleLoopTest() {
        // A closed output must end the console, not the test.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, nullptr);
    }

    // Runs the loop on its own thread; its output is read once the loop ends.
    void start() {
        thread_ = std::jthread([this](std::stop_token stop) {
            console_loop(project_, published_, stop, ConsoleTerminal{input_.read_end(), output_.write_end()});
            output_.close_write();
            ended_ = true;
        });
    }
    std::string finish() {
        std::string out = output_.read_all();
        thread_.join();
        return out;
    }

    std::shared_ptr<SharedProject> project_ = std::make_shared<SharedProject>();
    PublishedBridge published_;
    Pipe input_, output_;
    std::jthread thread_;
    std::atomic<bool> ended_{false};
};

TEST_F(ConsoleLoopTest, AnswersEachLineAfterItsPromptAndEndsQuietlyAtTheEndOfInput) {
    start();
    input_.write("get mode\nbogus\n\n   \nhistory\npower on\nopen x.fvx\n");
    // A line may arrive in pieces, and the last one needs no line end.
    input_.write("get mo");
    input_.write("de");
    input_.close_write();
    EXPECT_EQ(finish(),
              "> simulation edit\n"
              "> unknown command 'bogus' (type help)\n"
              "> > > Command history:\n"
              "> track power on\n"
              "> the app is not started yet\n"
              "> simulation edit\n"
              "> ");
}

TEST_F(ConsoleLoopTest, ExitEndsTheConsoleWithoutReadingFurther) {
    start();
    input_.write("exit\nget mode\n");
    EXPECT_EQ(finish(), "> ");
    EXPECT_TRUE(ended_);
}

TEST_F(ConsoleLoopTest, LinesLongerThanTheReadBufferArriveWhole) {
    start();
    const std::string name(20000, 'x');
    input_.write("get block " + name + "\n");
    input_.close_write();
    EXPECT_EQ(finish(), "> no block '" + name + "' (blocks: )\n> ");
}

// Beyond the cap a line is dropped and answered with its command's usage; an
// endless one is read through without being kept.
TEST_F(ConsoleLoopTest, LinesOverTheCapAreDroppedWithTheirCommandsUsage) {
    start();
    const std::string over(kConsoleMaxLineBytes + 1, 'x');
    input_.write("open " + over + "\n");
    input_.write("exit " + over + "\n");
    input_.write("get mode\n");
    std::thread endless([&] {
        for (int i = 0; i < 512; ++i) input_.write("speed " + std::string(64 * 1024, '1'));
        input_.close_write();
    });
    std::string out = finish();
    input_.close_read();  // a console that ended early must not leave the writer blocked
    endless.join();
    const std::string help(trim_white_space_end(kHelpText));
    EXPECT_EQ(out, "> usage: open <file.fvx>\n> " + help + "\n> simulation edit\n> usage: speed <loco> <mm/s>\n> ");
}

TEST(ConsoleLineReader, CutsLinesAcrossReadsAndDropsOverlongOnes) {
    ConsoleLineReader reader;
    std::vector<ConsoleLine> lines;
    auto feed = [&](std::string_view bytes) {
        reader.feed(bytes);
        while (auto line = reader.next()) lines.push_back(*line);
    };
    const std::string cap(kConsoleMaxLineBytes, 'c');
    feed("ab");
    feed("c\nd");
    feed(cap.substr(1) + "\n");
    feed(cap + "e");
    feed("e\n" + cap + "\nlast");
    EXPECT_EQ(reader.next(), std::nullopt);
    // An endless line keeps no more than the cap and a read.
    for (int i = 0; i < 64; ++i) {
        feed(std::string(8192, 'f'));
        EXPECT_LE(reader.buffered(), kConsoleMaxLineBytes + 8192);
    }
    feed("\nend");
    reader.end();
    while (auto line = reader.next()) lines.push_back(*line);
    const std::vector<ConsoleLine> expected{
        {"abc\n", false},       {"d" + cap.substr(1) + "\n", false},
        {cap, true},            {cap + "\n", false},
        {"last" + std::string(kConsoleMaxLineBytes - 4, 'f'), true}, {"end", false},
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(ConsoleLoopTest, AClosedOutputEndsTheConsole) {
    output_.close_read();
    start();
    input_.write("get mode\n");
    thread_.join();  // would hang if the console kept reading
    EXPECT_TRUE(ended_);
}

TEST_F(ConsoleLoopTest, AStopRequestEndsABlockedRead) {
    start();
    input_.write("get mode\n");
    std::string seen;
    char buffer[256];
    while (seen.find("simulation edit\n> ") == std::string::npos) {
        const ssize_t n = ::read(output_.read_end(), buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    thread_.request_stop();
    thread_.join();
    EXPECT_TRUE(ended_);
}

}  // namespace
}  // namespace ferrovanta::console_loop_test
