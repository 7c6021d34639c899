/*
 * Writes a tiny one-layer model folder whose next token follows a fixed table of chains. Each
 * chain token gets an embedding column of its own, and its successor's head row gets a 10 in that
 * column. The tokenizer text is parsed first, because the ids it assigns decide which rows are
 * set, and the same text is then written out. A failed assertion only leaves the writer, so the
 * folder may then be incomplete.
 */
#include "support/voice/scripted_voice_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/voice_model_writer.h"
#include "voice/tokenizer.h"

namespace ferrovanta::testing {

namespace {

using voice_fixture::AddedTokenSpec;
using voice_fixture::byte_char;

const std::vector<AddedTokenSpec>& scripted_added_tokens() {
    static const std::vector<AddedTokenSpec> added = {
        {"<|endoftext|>", true},
        {"<|im_start|>", true},
        {"<|im_end|>", true},
        {"STOP", false},
        {"\", \"locomotive\": \"", false},
        {"X 1234", false},
        {"\"}", false},
        {"START", false},
        {"{\"action\": \"TOGGLE\", \"turnout\": \"3\"}", false},
        {"m_end|>", false},
        {"START\", \"locomotive\": \"Z}", false},
    };
    return added;
}

// Each chain: token texts in order; a single character stands for its byte.
const std::vector<std::vector<std::string>>& scripted_chains() {
    // A token may have only one successor over all chains, since two successors would score the
    // same. The end marker is its own successor in the second chain, so that continuation never
    // ends by itself.
    static const std::vector<std::vector<std::string>> chains = {
        {"\"", "STOP", "\", \"locomotive\": \"", "X 1234", "\"}"},
        {"q", "START", "<|im_end|>", "<|im_end|>"},
        {"w", " ", "{\"action\": \"TOGGLE\", \"turnout\": \"3\"}"},
        {"y", "\t", "<", "|", "i", "m_end|>"},
        {"k", "START\", \"locomotive\": \"Z}"},
    };
    return chains;
}

}  // namespace

void write_scripted_voice_model(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const std::string tokenizer_text = voice_fixture::tokenizer_json({}, scripted_added_tokens());
    auto tokenizer = voice::Tokenizer::from_json(tokenizer_text);
    ASSERT_TRUE(tokenizer) << tokenizer.error();
    // The return value rules out ASSERT here, so an unknown text is recorded as a failure and goes
    // on as id 0.
    auto id_of = [&](const std::string& text) -> std::uint32_t {
        if (text.size() == 1) return static_cast<unsigned char>(text[0]);
        auto id = (*tokenizer)->token_to_id(text);
        EXPECT_TRUE(id) << text;
        return id ? *id : 0;
    };

    VoiceModelConfig config;
    // Must cover the 256 byte tokens and the 11 added ones, 267 in all.
    config.vocab_size = 272;
    config.hidden_size = 32;
    config.intermediate_size = 8;
    config.num_hidden_layers = 1;
    config.num_attention_heads = 4;
    config.num_key_value_heads = 2;
    config.max_position_embeddings = 4096;
    config.sliding_window = 0;
    config.max_window_layers = 1;
    // A tied head would reuse the one-hot embeddings, and each scripted token would then predict
    // itself.
    config.tie_word_embeddings = false;
    config.rope_theta = 10000.0;
    config.rms_norm_eps = 1e-6;
    config.use_sliding_window = false;
    config.hidden_act = "silu";

    // Each scripted token's basis direction, and each successor's row in the head.
    std::map<std::uint32_t, std::uint64_t> direction;
    std::map<std::uint32_t, std::vector<std::uint64_t>> head_row;
    for (const auto& chain : scripted_chains()) {
        for (std::size_t i = 0; i < chain.size(); ++i) {
            const std::uint32_t t = id_of(chain[i]);
            // The size is taken before the insertion, so columns count up from 0 in order of first
            // appearance; the chains need 19 of the 32.
            if (!direction.contains(t)) direction.emplace(t, direction.size());
            if (i + 1 < chain.size()) {
                const std::uint32_t next = id_of(chain[i + 1]);
                auto& row = head_row[next];
                // The end marker follows both START (column 6) and itself (column 7), so its row
                // holds two columns.
                if (std::find(row.begin(), row.end(), direction.at(t)) == row.end()) row.push_back(direction.at(t));
            }
        }
    }
    ASSERT_LE(direction.size(), config.hidden_size);

    const std::uint64_t hidden = config.hidden_size;
    auto value = [&](const voice_fixture::TensorShape& t, std::uint64_t index) -> float {
        // With unit weights, RMS norm turns a one-hot vector of 32 entries into one of about 5.66,
        // so the successor scores about 56.6 against 0.
        if (t.name.ends_with("norm.weight")) return 1.0f;
        const std::uint32_t row = static_cast<std::uint32_t>(index / hidden);
        const std::uint64_t col = index % hidden;
        if (t.name == "model.embed_tokens.weight") {
            auto it = direction.find(row);
            return it != direction.end() && it->second == col ? 1.0f : 0.0f;
        }
        if (t.name == "lm_head.weight") {
            auto it = head_row.find(row);
            if (it == head_row.end()) return 0.0f;
            return std::find(it->second.begin(), it->second.end(), col) != it->second.end() ? 10.0f : 0.0f;
        }
        return 0.0f;
    };
    write_file(folder / "tokenizer.json", tokenizer_text);
    write_file(folder / "config.json", voice_fixture::config_json(config));
    ASSERT_TRUE(voice_fixture::write_weights(folder / "model.safetensors", voice_fixture::qwen2_tensors(config),
                                             voice::DType::F32, value));
}

}  // namespace ferrovanta::testing
