/*
 * Builds the small voice model that the tokenizer tests check by hand-worked ids and that other
 * tests can write to disk. The merge and added-token lists are the source of everything else:
 * tokenizer_json turns them into tokenizer.json, and their order fixes each id. The configuration
 * in turn decides both config.json and the shapes of the generated weights, so the files in one
 * folder agree with each other.
 */
#include "voice/voice_fixture.h"

#include "support/files.h"

namespace ferrovanta::testing {

using voice_fixture::byte_char;

// A merge's position is both its rank and, plus 256, its id, so inserting or moving a line shifts
// every id after it, the added tokens included, and the ids expected by the tokenizer tests with
// them. Each half must be a single byte or the result of an earlier line: " the" needs " t" (256)
// and "he" (257).
const std::vector<std::pair<std::string, std::string>>& tiny_merges() {
    // Tokens are spelled in byte characters, so é needs two of them, one for each of its UTF-8
    // bytes.
    static const std::string G = byte_char(' '), C = byte_char('\n'), E1 = byte_char(0xC3), E2 = byte_char(0xA9);
    // Ids 256 on, in this order; the comment shows what each id stands for.
    static const std::vector<std::pair<std::string, std::string>> merges = {
        {G, "t"},           // 256 " t"
        {"h", "e"},         // 257 "he"
        {G + "t", "he"},    // 258 " the"
        {"i", "n"},         // 259 "in"
        {G, "a"},           // 260 " a"
        {"e", "r"},         // 261 "er"
        {"o", "n"},         // 262 "on"
        {G, "s"},           // 263 " s"
        {"r", "e"},         // 264 "re"
        {G, "d"},           // 265 " d"
        {G, "l"},           // 266 " l"
        {"a", "n"},         // 267 "an"
        {G, "c"},           // 268 " c"
        {"e", "s"},         // 269 "es"
        {E1, E2},           // 270 "é"
        {G, G},             // 271 "  "
        {G + G, G + G},     // 272 "    "
        {C, C},             // 273 "\n\n"
        {"1", "2"},         // 274 "12"
        {"a", "t"},         // 275 "at"
        {G, "m"},           // 276 " m"
        {"o", "u"},         // 277 "ou"
        {"d", E1 + E2},     // 278 "dé"
        {"a", "r"},         // 279 "ar"
        {"m", "ar"},        // 280 "mar"
        {"mar", "re"},      // 281 "marre"
        {G + "t", "r"},     // 282 " tr"
        {G + "tr", "a"},    // 283 " tra"
        {G + "tra", "in"},  // 284 " train"
        {"s", "t"},         // 285 "st"
        {G + "s", "t"},     // 286 " st"
        {"o", "p"},         // 287 "op"
        {G + "st", "op"},   // 288 " stop"
    };
    return merges;
}

// Numbering goes on from the 33 merges: 256 + 33 = 289. The flag marks a special token, which
// decoding leaves out; plain ones come back as text.
const std::vector<voice_fixture::AddedTokenSpec>& tiny_added_tokens() {
    static const std::vector<voice_fixture::AddedTokenSpec> added = {
        {"<|endoftext|>", true},  // 289
        {"<|im_start|>", true},   // 290
        {"<|im_end|>", true},     // 291
        {"<tool>", false},        // 292
        {"<tool_call>", false},   // 293
    };
    return added;
}

std::string tiny_tokenizer_json() { return voice_fixture::tokenizer_json(tiny_merges(), tiny_added_tokens()); }

VoiceModelConfig tiny_config(bool tied) {
    VoiceModelConfig c;
    c.vocab_size = 320;  // 294 ids rounded up: the rows above are padding
    // With 4 attention heads this gives 32 / 4 = 8 values per head. The hidden size must stay a
    // multiple of the head count, and the head count a multiple of the 2 key/value heads, each of
    // which serves two attention heads.
    c.hidden_size = 32;
    c.intermediate_size = 48;
    c.num_hidden_layers = 2;
    c.num_attention_heads = 4;
    c.num_key_value_heads = 2;
    c.max_position_embeddings = 64;
    c.sliding_window = 0;
    c.max_window_layers = 2;
    c.tie_word_embeddings = tied;
    c.rope_theta = 10000.0;
    c.rms_norm_eps = 1e-6;
    c.use_sliding_window = false;
    c.hidden_act = "silu";
    return c;
}

// The tensor list comes from the same configuration as config.json, and the seed is fixed, so two
// calls that differ only in dtype differ only in how the weights are stored.
void write_tiny_model(const std::filesystem::path& folder, const VoiceModelConfig& config, voice::DType dtype) {
    write_file(folder / "tokenizer.json", tiny_tokenizer_json());
    write_file(folder / "config.json", voice_fixture::config_json(config));
    voice_fixture::write_weights(folder / "model.safetensors", voice_fixture::qwen2_tensors(config), dtype, kTinySeed);
}

}  // namespace ferrovanta::testing
