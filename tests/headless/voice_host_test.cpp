// The voice commands in the test's own process, where the managed VoiceState
// can be reached: two first commands at once load the model once, and the
// status answers while a generation (here: the test) holds the model slot.
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "support/in_process_host.h"
#include "support/loopback_http.h"
#include "support/voice/scripted_voice_model.h"
#include "voice/voice_model_files.h"
#include "voice/voice_state.h"

namespace ferrovanta::voice_host_test {
namespace {

using testing::Headers;
using testing::LoopbackClient;

constexpr const char* kToken = "voice-token";

class VoiceHostTest : public testing::InProcessHostTest {
protected:
    testing::HttpReply post(const std::string& name, const std::string& body = "{}") {
        LoopbackClient client(port_);
        return client.request("POST", "/invoke/" + name, body, Headers{{"X-Ferrovanta-Token", kToken}});
    }
    VoiceState& voice_state() { return *shell().states().try_state<VoiceState>(); }
};

TEST_F(VoiceHostTest, TwoFirstCommandsLoadOnceAndBothAnswer) {
    start(kToken);
    testing::write_scripted_voice_model(voice_model_folder(data_.path()));
    std::promise<void> go;
    std::shared_future<void> ready = go.get_future().share();
    auto command = [&] {
        ready.wait();
        return post("parse_voice_command", R"({"text":"stop"})");
    };
    auto first = std::async(std::launch::async, command);
    auto second = std::async(std::launch::async, command);
    go.set_value();
    const std::string action = nlohmann::json(R"({"action":"STOP","locomotive":"X 1234"})").dump();
    for (auto* call : {&first, &second}) {
        const auto reply = call->get();
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, action);
    }
    EXPECT_EQ(voice_state().loads.load(), 1u);
}

TEST_F(VoiceHostTest, StatusAnswersWhileTheModelSlotIsHeld) {
    start(kToken);
    {
        auto held = voice_state().model.lock();
        EXPECT_EQ(post("check_voice_model_status").body, "false");
    }
    testing::write_scripted_voice_model(voice_model_folder(data_.path()));
    ASSERT_EQ(post("parse_voice_command", R"({"text":"stop"})").status, 200);
    std::filesystem::remove_all(data_.path() / "voice-command");
    auto held = voice_state().model.lock();
    // Loaded: true without the files and without the slot.
    EXPECT_EQ(post("check_voice_model_status").body, "true");
}

}  // namespace
}  // namespace ferrovanta::voice_host_test
