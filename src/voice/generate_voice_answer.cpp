/*
 * Encodes the prompt, feeds it to the model whole, then feeds back one chosen token at a time
 * until the decoded text looks finished. One vector holds prompt and answer tokens together, so
 * its length also gives the next position. The text is then stripped of markers and trimmed.
 */
#include "voice/generate_voice_answer.h"

#include <cstdint>
#include <vector>

#include "user_feedback/unicode_text.h"
#include "voice/voice_prompt.h"

namespace ferrovanta {

namespace {

constexpr std::string_view kEndOfTurn = "<|im_end|>";
constexpr std::string_view kEndOfText = "<|endoftext|>";

void remove_all(std::string& text, std::string_view marker) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(marker, from)) != std::string::npos; from = at + marker.size())
        out.append(text, from, at - from);
    // Only a text without the marker leaves from at 0, since each hit moves it past the marker.
    if (from == 0) return;
    out.append(text, from);
    text = std::move(out);
}

}  // namespace

Result<std::string> generate_voice_answer(VoiceState& state, std::string_view prompt) {
    auto model = state.model.lock();
    if (!model) return Err("Model not loaded");
    auto tokenizer = state.tokenizer.lock();
    if (!tokenizer) return Err("Tokenizer not loaded");

    auto encoded = tokenizer->encode(prompt);
    if (!encoded) return Err(std::move(encoded).error());
    std::vector<std::uint32_t> tokens = std::move(*encoded);
    const std::size_t prompt_length = tokens.size();

    // Cleared before, not after: nothing of an earlier answer is reused.
    model->clear_cache();
    std::string generated;
    for (std::size_t count = 0; count < VOICE_MAX_NEW_TOKENS;) {
        const bool first = count == 0;
        const std::span<const std::uint32_t> input =
            first ? std::span<const std::uint32_t>(tokens) : std::span<const std::uint32_t>(&tokens.back(), 1);
        // The first call passes the whole prompt at position 0, each later one only the newest
        // token at its own index: after a 10-token prompt the second call starts at 10, as
        // tokens.size() is then 11.
        auto scores = model->forward(input, first ? 0 : tokens.size() - 1);
        if (!scores) return Err(std::move(scores).error());
        auto next = voice::argmax_token(*scores);
        if (!next) return Err(std::move(next).error());
        tokens.push_back(*next);
        ++count;

        auto text = tokenizer->decode(std::span<const std::uint32_t>(tokens).subspan(prompt_length));
        if (!text) return Err(std::move(text).error());
        generated = std::move(*text);
        if (generated.find(kEndOfTurn) != std::string::npos) break;
        const std::string_view trimmed = trim_white_space(generated);
        if (!trimmed.empty() && trimmed.back() == '}') break;
    }

    remove_all(generated, kEndOfTurn);
    remove_all(generated, kEndOfText);
    const std::string_view cleaned = trim_white_space(generated);
    // A text that does not open with a brace, an empty one included, is taken as the continuation
    // of VOICE_ANSWER_PREFIX.
    if (!cleaned.empty() && cleaned.front() == '{') return std::string(cleaned);
    std::string answer(VOICE_ANSWER_PREFIX);
    answer += cleaned;
    return answer;
}

}  // namespace ferrovanta
