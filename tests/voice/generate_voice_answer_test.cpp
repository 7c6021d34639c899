// Greedy generation on a model whose continuations are scripted: where it
// stops, what it puts back in front of the answer, and the empty slots.

#include <gtest/gtest.h>

#include "support/voice/scripted_voice_model.h"
#include "support/temp_dir.h"
#include "voice/generate_voice_answer.h"
#include "voice/load_voice_model.h"
#include "voice/voice_prompt.h"

namespace ferrovanta::generate_voice_answer_test {
namespace {

using testing::TempDir;

// Runs greedy generation against a scripted model whose folder is written once for the suite and
// loaded afresh into each test's own VoiceState. The tests compare the answer text, then work out
// the number of generation steps from the positions left in the model's cache. That count
// therefore has to be taken after the answer and before anything else touches the cache. The last
// test works without the fixture: it loads two states, empties one slot in each, and checks which
// slot the error names.
class ScriptedGeneration : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        testing::write_scripted_voice_model(dir_->path());
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        auto loaded = load_voice_model(state_, dir_->path());
        ASSERT_TRUE(loaded) << loaded.error();
    }

    // Positions the model ran: the prompt plus every generated token but the last.
    std::size_t steps_after(std::string_view prompt) {
        const auto ids = state_.tokenizer.lock()->encode(prompt);
        // A prompt of 10 tokens answered in 4 steps leaves 13 cached positions, and 13 - 10 + 1
        // gives 4 back. A single step leaves just the prompt, which gives 1.
        return state_.model.lock()->cached_positions() - ids->size() + 1;
    }

    static TempDir* dir_;
    VoiceState state_;
};
TempDir* ScriptedGeneration::dir_ = nullptr;

TEST_F(ScriptedGeneration, FollowsTheDesignedContinuations) {
    struct Case {
        const char* name;
        std::string prompt;
        std::string answer;
        std::size_t steps;
    };
    const std::string voice_prompt = build_voice_prompt({}, {}, "arrête la X1234");
    const std::vector<Case> cases = {
        {"stops at the closing brace, prefix put back", voice_prompt,
         R"({"action": "STOP", "locomotive": "X 1234"})", 4},
        {"a special end-of-turn token never shows: runs on to 64", "q", std::string(VOICE_ANSWER_PREFIX) + "START",
         64},
        {"a whole object is kept without a second prefix", "w", R"({"action": "TOGGLE", "turnout": "3"})", 2},
        {"the marker spelled by ordinary tokens stops it; nothing left", "y", std::string(VOICE_ANSWER_PREFIX), 5},
        {"a name ending in a brace ends it early", "k", std::string(VOICE_ANSWER_PREFIX) + "START\", \"locomotive\": \"Z}",
         1},
    };
    // The cases share one state, so positions left over from the previous case would inflate the
    // step count if an answer did not start from an empty cache.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = generate_voice_answer(state_, c.prompt);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(*answer, c.answer);
        EXPECT_EQ(steps_after(c.prompt), c.steps);
    }
}

TEST_F(ScriptedGeneration, RepeatsItsAnswerWithTheCacheCleared) {
    const std::vector<std::string> locomotives{"X1234"}, blocks{"Gare"};
    const std::string prompt = build_voice_prompt(locomotives, blocks, "stop");
    auto first = generate_voice_answer(state_, prompt);
    auto second = generate_voice_answer(state_, prompt);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    // Four steps after the second run too: a cache carried over from the first would have added
    // that run's positions.
    EXPECT_EQ(steps_after(prompt), 4u);
}

TEST_F(ScriptedGeneration, PassesOnTheModelsError) {
    // Beyond the model's 4096 positions.
    auto answer = generate_voice_answer(state_, std::string(5000, 'a') + "\"");
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().find("4096"), std::string::npos) << answer.error();
    // The slots were released and the next answer starts afresh.
    EXPECT_TRUE(generate_voice_answer(state_, "w"));
}

TEST(VoiceGeneration, NamesTheEmptySlot) {
    TempDir dir;
    testing::write_scripted_voice_model(dir.path());
    VoiceState empty, tokenizer_only, model_only;
    ASSERT_TRUE(load_voice_model(tokenizer_only, dir.path()));
    ASSERT_TRUE(load_voice_model(model_only, dir.path()));
    tokenizer_only.model.lock().reset(nullptr);
    model_only.tokenizer.lock().reset(nullptr);

    // With both slots empty the error names the model, which fixes the order of the two checks.
    EXPECT_EQ(generate_voice_answer(empty, "q").error(), "Model not loaded");
    EXPECT_EQ(generate_voice_answer(tokenizer_only, "q").error(), "Model not loaded");
    EXPECT_EQ(generate_voice_answer(model_only, "q").error(), "Tokenizer not loaded");
    // Both slots were let go on the way out.
    EXPECT_TRUE(model_only.model.lock());
}

}  // namespace
}  // namespace ferrovanta::generate_voice_answer_test
