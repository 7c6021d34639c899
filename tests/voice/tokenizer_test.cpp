// The byte-level tokenizer against ids worked out by hand from the format's
// rules (see the merge list in voice_fixture.cpp), decoding, and the files it
// refuses.

#include <gtest/gtest.h>

#include <unicode/normalizer2.h>

#include <random>

#include "voice/tokenizer.h"
#include "voice/voice_fixture.h"

namespace ferrovanta::tokenizer_test {
namespace {

using voice::Tokenizer;
using voice_fixture::byte_char;

// Records a test failure and returns null when the file is refused, so each caller has to assert
// the pointer before using it.
std::unique_ptr<Tokenizer> tiny() {
    auto t = Tokenizer::from_json(testing::tiny_tokenizer_json());
    EXPECT_TRUE(t) << (t ? "" : t.error());
    return t ? std::move(*t) : nullptr;
}

// Computes the expected text with ICU directly, so the round trip is not judged by the tokenizer's
// own normaliser.
std::string nfc(const std::string& s) {
    UErrorCode status = U_ZERO_ERROR;
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    icu::Normalizer2::getNFCInstance(status)->normalizeUTF8(0, s, sink, nullptr, status);
    return out;
}

// Ids below 256 are the byte values themselves, so a plain "a" is 97; merged tokens follow from
// 256 in rank order, and added tokens come after the last merge. An id of 256 or more can be
// looked up in the comments of tiny_merges and tiny_added_tokens.
TEST(VoiceTokenizer, EncodesTextsToHandWorkedIds) {
    auto tok = tiny();
    ASSERT_TRUE(tok);
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::uint32_t> ids;
    };
    // "a stop" in full: the pieces are "a" and " stop". In the second, " s" merges first, then "
    // st" (rank 30), "op" (31) and " stop" (32), giving 288. In "stop the train" the first word
    // has no leading blank, so it stops at "st" and "op", 285 and 287, because the last merge
    // needs " st".
    const Case cases[] = {
        // "the" has no merge "t he"; " train" merges " t", "in", " tr", " tra", " train".
        {"words", "the train", {116, 257, 284}},
        // " s" (rank 7) is merged before "st" (rank 29), which then never forms.
        {"lowest rank first", "a stop", {97, 288}},
        {"ranks inside a word", "stop the train", {285, 287, 258, 284}},
        // e + combining acute becomes é before splitting: one letter run.
        {"decomposed accent", "de\xCC\x81marre le train", {278, 281, 266, 101, 284}},
        {"precomposed accent", "12 \xC3\xA9", {49, 50, 32, 270}},
        // Digits split one by one, so the merge "1 2" never applies.
        {"digits", "12345", {49, 50, 51, 52, 53}},
        {"line breaks", "a\n\nb", {97, 273, 98}},
        // Four blanks stand alone, the fifth goes with the word.
        {"run of blanks", "a     b", {97, 272, 32, 98}},
        {"emoji", "ok \xF0\x9F\x9A\x82", {111, 107, 32, 0xF0, 0x9F, 0x9A, 0x82}},
        {"contraction", "it's", {105, 116, 39, 115}},
        {"apostrophe", "l'aiguillage", {108, 39, 97, 105, 103, 117, 105, 108, 108, 97, 103, 101}},
        {"special token inside a word", "ab<|im_end|>cd", {97, 98, 291, 99, 100}},
        {"chat turn", "<|im_start|>user\nhi<|im_end|>", {290, 117, 115, 261, 10, 104, 105, 291}},
        {"longest added token", "x<tool_call>y<tool>", {120, 293, 121, 292}},
        {"added token content not normalised", "<|im_end|>e\xCC\x81", {291, 270}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) {
        auto ids = tok->encode(c.text);
        ASSERT_TRUE(ids) << c.name;
        EXPECT_EQ(*ids, c.ids) << c.name;
    }
}

TEST(VoiceTokenizer, DecodingGivesBackTheNormalisedText) {
    auto tok = tiny();
    ASSERT_TRUE(tok);
    // None of these texts holds a special token, since decoding drops those and the round trip
    // could not match. <tool> is an added token too, but a plain one, so it comes back.
    std::vector<std::string> texts = {"the train", "de\xCC\x81marre le train", "a     b\n\n\tc", "ok \xF0\x9F\x9A\x82 12345",
                                      "l'aiguillage <tool> x", "\xE2\x84\xAB\xC3\x85 caf\xC3\xA9 "};
    // And random texts drawn from a mix of scripts, marks, digits and blanks.
    const char* const parts[] = {"a", "Z", "9", " ", "\n", "\r\n", "e\xCC\x81", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80",
                                 "'s", "{", "\"", "\xCC\x81", "\t", "<tool"};
    // A fixed seed, and a generator whose sequence the standard defines, give the same 200 texts
    // on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i) {
        std::string t;
        // Draws 0 to 11 parts, so the empty text can occur as well.
        for (int k = 0, n = static_cast<int>(rng() % 12); k < n; ++k) t += parts[rng() % std::size(parts)];
        texts.push_back(t);
    }
    for (const auto& t : texts) {
        auto ids = tok->encode(t);
        ASSERT_TRUE(ids);
        auto back = tok->decode(*ids);
        ASSERT_TRUE(back);
        // The comparison is with the NFC form because encoding normalises before splitting: the
        // angstrom sign U+212B, for example, comes back as U+00C5.
        EXPECT_EQ(*back, nfc(t)) << t;
    }
}

TEST(VoiceTokenizer, DecodingSkipsSpecialTokensAndUnknownIds) {
    auto tok = tiny();
    ASSERT_TRUE(tok);
    struct Case {
        std::vector<std::uint32_t> ids;
        std::string text;
    };
    // Ids 289 to 291 are special and vanish, while 292 and 293 are plain added tokens and are
    // written out. The vocabulary ends at 293 (256 bytes, 33 merges, 5 added tokens), so 294 is
    // the first unknown id and is skipped like 100000. In the last row 0xE9 opens a three-byte
    // character that 0xC3 cannot continue; it becomes one replacement character, and 0xC3 0xA9
    // still decode to é. This works only if the bytes of neighbouring tokens are joined before
    // they are read as UTF-8.
    const Case cases[] = {
        {{290, 116, 257, 291, 289}, "the"},
        {{292, 32, 293}, "<tool> <tool_call>"},
        {{116, 100000, 294, 257}, "the"},
        // A cut multi-byte character becomes one replacement character.
        {{0xF0, 0x9F, 97}, "\xEF\xBF\xBD" "a"},
        {{0xE9, 0xC3, 0xA9}, "\xEF\xBF\xBD\xC3\xA9"},
    };
    for (const auto& c : cases) {
        auto text = tok->decode(c.ids);
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, c.text);
    }
    EXPECT_EQ(tok->token_to_id("<|im_end|>"), 291u);
    EXPECT_EQ(tok->token_to_id(byte_char(' ') + "train"), 284u);
    EXPECT_FALSE(tok->encode("\xC3"));  // not UTF-8
}

// Replaces the first occurrence of `from` in the tiny tokenizer file.
std::string tiny_with(const std::string& from, const std::string& to) {
    std::string s = testing::tiny_tokenizer_json();
    const auto at = s.find(from);
    // Fails the test when the text to replace is gone; otherwise a change in the file's layout
    // would leave it valid and the refusal case would be testing nothing.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

TEST(VoiceTokenizer, RefusesComponentsAndOptionsByName) {
    struct Case {
        std::string text;
        std::string error;
    };
    // Each row changes one thing in a file that otherwise loads, so the error can only come from
    // that change. In the "q z" row both single letters are in the vocabulary, but the joined
    // token "qz" is not. The malformed-merge row also pins a line and column, so it depends on the
    // exact layout of the generated file.
    const Case cases[] = {
        {tiny_with("\"NFC\"", "\"NFKC\""), "tokenizer.json: normalizer `NFKC` is not supported"},
        {tiny_with("\"dropout\": null", "\"dropout\": 0.1"), "tokenizer.json: BPE option `dropout` is not supported"},
        {tiny_with("\"byte_fallback\": false", "\"byte_fallback\": true"),
         "tokenizer.json: BPE option `byte_fallback` is not supported"},
        {tiny_with("\"continuing_subword_prefix\": \"\"", "\"continuing_subword_prefix\": \"##\""),
         "tokenizer.json: BPE option `continuing_subword_prefix` is not supported"},
        {tiny_with("\"type\": \"BPE\"", "\"type\": \"WordPiece\""),
         "tokenizer.json: model `WordPiece` is not supported (only BPE)"},
        {tiny_with("\"decoder\": {\"type\": \"ByteLevel\"", "\"decoder\": {\"type\": \"Metaspace\""),
         "tokenizer.json: decoder `Metaspace` is not supported"},
        {tiny_with("\"behavior\": \"Isolated\"", "\"behavior\": \"Removed\""),
         "tokenizer.json: Split behaviour `Removed` is not supported (only Isolated)"},
        {tiny_with("\"add_prefix_space\": false", "\"add_prefix_space\": true"),
         "tokenizer.json: ByteLevel option `add_prefix_space` is not supported"},
        {tiny_with("\"lstrip\": false", "\"lstrip\": true"), "tokenizer.json: added token option `lstrip` is not supported"},
        {tiny_with("\"truncation\": null", "\"truncation\": {\"max_length\": 8}"),
         "tokenizer.json: truncation is not supported"},
        {tiny_with("\"merges\": [", "\"merges\": [\"q z\", "),
         "tokenizer.json: merge `q z` uses a token missing from the vocabulary"},
        {tiny_with("\"merges\": [", "\"merges\": [\"a b c\", "),
         "tokenizer.json: invalid merge `a b c`: expected two tokens separated by one space at line 20 column 24"},
        {tiny_with("(?i:", "(?i:("), ""},  // the pattern's own compile error
        {tiny_with("\"vocab\": {", "\"vocab\": [{"), ""},
        {"[]", "tokenizer.json: invalid type: sequence, expected struct Tokenizer at line 1 column 0"},
    };
    for (const auto& c : cases) {
        auto t = Tokenizer::from_json(c.text);
        ASSERT_FALSE(t) << c.error;
        // An empty expected error marks the rows whose wording comes from the pattern compiler or
        // the JSON reader; only the file name prefix is checked there.
        if (c.error.empty())
            EXPECT_TRUE(t.error().starts_with("tokenizer.json: ")) << t.error();
        else
            EXPECT_EQ(t.error(), c.error);
    }
}

TEST(VoiceTokenizer, ReadsMergesWrittenAsPairs) {
    // Both spellings of the merge list give the same tokenizer.
    std::string pairs = testing::tiny_tokenizer_json();
    const auto at = pairs.find("\"merges\": [");
    std::string list = "\"merges\": [";
    bool first = true;
    for (const auto& [a, b] : testing::tiny_merges()) {
        // json_quote does the escaping, so the tokens are spelled just as in the vocabulary
        // whatever characters they contain.
        list += std::string(first ? "" : ", ") + "[" + voice_fixture::json_quote(a) + ", " + voice_fixture::json_quote(b) + "]";
        first = false;
    }
    // Replaces everything up to the first closing bracket after the key. That is the end of the
    // list only as long as no merge contains "]"; adding one to tiny_merges would cut the list
    // short.
    pairs.replace(at, pairs.find(']', at) + 1 - at, list + "]");
    auto tok = Tokenizer::from_json(pairs);
    ASSERT_TRUE(tok) << tok.error();
    // The same ids as the hand-worked cases that use the other spelling: " stop" is 288, " the" is
    // 258 and " train" is 284.
    EXPECT_EQ(*(*tok)->encode("a stop the train"), (std::vector<std::uint32_t>{97, 288, 258, 284}));
}

}  // namespace
}  // namespace ferrovanta::tokenizer_test
