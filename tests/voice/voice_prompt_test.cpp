// The voice prompt byte for byte, and the mapping of the model's answer to
// the page's action with the names snapped to the project's.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "voice/voice_prompt.h"

namespace ferrovanta::voice_prompt_test {
namespace {

using Names = std::vector<std::string>;

// Turns the whole prompt into one short value to compare, so a change to any byte shows up in the
// test.
std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr), 1);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        // High half of the byte first: 0xDC becomes "dc".
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// Splits at each line feed and keeps what follows the last one, so n line feeds give n + 1 lines
// and an empty text gives one empty line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find('\n', start);
        // On the last line end is npos; the count is then larger than what remains, and substr
        // stops at the end of the text.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return lines;
        start = end + 1;
    }
}

// The digest pins every byte, but when it fails it can't say where; the line checks below narrow a
// change down to the names, the sentence or the ending.
TEST(VoicePrompt, IsExactByteForByte) {
    const Names locomotives{"BB67000", "X1234", "Autorail"};
    const Names blocks{"Gare Voyageurs Centre", "Dépôt"};
    const std::string prompt = build_voice_prompt(locomotives, blocks, "démarre la BB 67000");
    EXPECT_EQ(sha256_hex(prompt), "dc8cb42c099e20d0568a84d20554f4022e806d5d62ffd49dbd5f52cf4355a9a5");
    // Sizes are in bytes, accents counting two. The fixed parts take 1480, the joined locomotives
    // 24, the joined blocks 30 and the sentence 20: 1554 in all.
    EXPECT_EQ(prompt.size(), 1554u);

    const auto lines = lines_of(prompt);
    ASSERT_EQ(lines.size(), 38u);
    EXPECT_EQ(lines[0], "<|im_start|>system");
    EXPECT_EQ(lines[5], "Locomotives autorisées: BB67000, X1234, Autorail.");
    EXPECT_EQ(lines[6], "Cantons autorisés: Gare Voyageurs Centre, Dépôt.");
    EXPECT_EQ(lines[35], "démarre la BB 67000<|im_end|>");
    // The prompt ends with the opening of the answer and no line feed after it, so the model
    // carries on from there instead of starting an answer of its own.
    EXPECT_EQ(lines[37], VOICE_ANSWER_PREFIX);
    EXPECT_EQ(VOICE_ANSWER_PREFIX.size(), 12u);
}

// Names and sentence go in raw: no trimming, no escaping, no removal of duplicates or empty names.
// {"A", "", "A"} therefore gives "A, , A", and an empty list leaves just the full stop.
TEST(VoicePrompt, InsertsNamesAndTextAsReceived) {
    struct Case {
        const char* name;
        Names locomotives, blocks;
        std::string text;
        // 38 lines unless the sentence has line feeds of its own; each one adds a line and pushes
        // the ending down.
        std::size_t line_count;
        std::string line6, line7, text_line;
    };
    const std::vector<Case> cases = {
        {"empty lists and text", {}, {}, "", 38, "Locomotives autorisées: .", "Cantons autorisés: .", "<|im_end|>"},
        {"one name each", {"A"}, {"B"}, "x", 38, "Locomotives autorisées: A.", "Cantons autorisés: B.", "x<|im_end|>"},
        {"duplicates and empty names stay", {"A", "", "A"}, {" "}, "  y  ", 38, "Locomotives autorisées: A, , A.",
         "Cantons autorisés:  .", "  y  <|im_end|>"},
        {"quotes and backslashes unescaped", {"L\"1"}, {"B\\2"}, "dit \"stop\" \\n", 38,
         "Locomotives autorisées: L\"1.", "Cantons autorisés: B\\2.", "dit \"stop\" \\n<|im_end|>"},
        {"a line break in the sentence", {}, {}, "un\ndeux", 39, "Locomotives autorisées: .", "Cantons autorisés: .",
         "un"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string prompt = build_voice_prompt(c.locomotives, c.blocks, c.text);
        const auto lines = lines_of(prompt);
        ASSERT_EQ(lines.size(), c.line_count);
        EXPECT_EQ(lines[5], c.line6);
        EXPECT_EQ(lines[6], c.line7);
        EXPECT_EQ(lines[35], c.text_line);
        // The line check above sees only the first line of a sentence with a line break, so this
        // one looks for the whole text followed by the start of the assistant's turn.
        EXPECT_NE(prompt.find(c.text + "<|im_end|>\n<|im_start|>assistant\n"), std::string::npos);
    }
    // The fixed parts alone.
    EXPECT_EQ(build_voice_prompt({}, {}, "").size(), 1480u);
}

// An answer that parses as JSON is filtered, snapped and written back compact with sorted keys;
// anything else is returned untouched, spaces included. A known action keeps only its own keys, an
// unknown action word keeps only the action, and an answer without a string action loses nothing.
// Filtering never adds a key, so a bare TRAVEL stays bare.
TEST(VoiceAnswerMapping, KeepsTheActionsKeysAndSnapsNames) {
    const Names locomotives{"BB67000", "X1234", "Fleischmann"};
    const Names blocks{"Gare Voyageurs Centre", "Dépôt"};
    struct Case {
        const char* name;
        std::string answer;
        std::string reply;
    };
    // Snapping works on the locomotive and block values and only when they are strings. "X123" is
    // one edit from the five characters of "X1234", so 0.8 and replaced; "Depot" against "Dépôt"
    // has two edits in five, exactly 0.6, and is still replaced.
    const std::vector<Case> cases = {
        {"near-miss locomotive", R"({"action": "START", "locomotive": "BB 67000"})",
         R"({"action":"START","locomotive":"BB67000"})"},
        {"toggle drops the locomotive", R"({"action": "TOGGLE", "turnout": "3", "locomotive": "BB67000"})",
         R"({"action":"TOGGLE","turnout":"3"})"},
        {"travel snaps the block, keys sorted",
         R"({"action": "TRAVEL", "locomotive": "Fleischmann", "block": "gare voyageurs centre"})",
         R"({"action":"TRAVEL","block":"Gare Voyageurs Centre","locomotive":"Fleischmann"})"},
        {"speed keeps speed as written", R"({"action":"SPEED","locomotive":"X1234","speed":100,"block":"Dépôt"})",
         R"({"action":"SPEED","locomotive":"X1234","speed":100})"},
        {"stop keeps two keys", R"({"action":"STOP","locomotive":"X1234","speed":"0"})",
         R"({"action":"STOP","locomotive":"X1234"})"},
        {"kept keys are not required", R"({"action":"TRAVEL"})", R"({"action":"TRAVEL"})"},
        {"unknown action word keeps only the action", R"({"action": "start", "locomotive": "BB67000"})",
         R"({"action":"start"})"},
        {"no action: nothing removed, names still snapped", R"({"locomotive": "X123", "extra": [1, 2]})",
         R"({"extra":[1,2],"locomotive":"X1234"})"},
        {"an action that is not a string removes nothing", R"({"action": 1, "turnout": "3", "block": "Depot"})",
         R"({"action":1,"block":"Dépôt","turnout":"3"})"},
        {"only string names are snapped", R"({"action":"START","locomotive":12345})",
         R"({"action":"START","locomotive":12345})"},
        {"the last duplicate wins", R"({"action":"STOP","action":"START","locomotive":"X1234"})",
         R"({"action":"START","locomotive":"X1234"})"},
        {"escapes only what JSON needs", "{\"action\":\"START\",\"locomotive\":\"é\\u0001\\/\\\"\"}",
         "{\"action\":\"START\",\"locomotive\":\"é\\u0001/\\\"\"}"},
        {"white space around the value", " \n{\"action\":\"STOP\",\"locomotive\":\"X1234\"}\t ",
         R"({"action":"STOP","locomotive":"X1234"})"},
        {"an array comes back compact", R"([1, "a", {"b": null}])", R"([1,"a",{"b":null}])"},
        {"a string comes back compact", R"( "bonjour" )", R"("bonjour")"},
        {"a number and a literal", "12.50", "12.5"},
        {"text after the object is not JSON", R"({"action": "STOP"} merci)", R"({"action": "STOP"} merci)"},
        {"a sentence is not JSON", "Je ne comprends pas.", "Je ne comprends pas."},
        {"an empty answer is not JSON", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(map_voice_answer(c.answer, locomotives, blocks), c.reply);
    }
}

// Similarity is 1 minus the edit distance divided by the longer length, and a name needs at least
// 0.6. No value means "leave it alone", whether the name is already exact or nothing is close
// enough; an exact name wins even when a near one stands before it in the list.
TEST(VoiceNameSnapping, ReplacesOnlyCloseEnoughNames) {
    struct Case {
        const char* name;
        std::string value;
        Names allowed;
        std::optional<std::string> snapped;
    };
    // "BB6700" shows the choice: against "BB67" it is 2 edits in 6, about 0.67, and against
    // "BB67000" 1 in 7, about 0.86, so the second is taken. "ABCDE" scores 0.8 against both of its
    // names, and only a strictly better score may replace an earlier one.
    const std::vector<Case> cases = {
        {"exactly 0.6 is replaced", "X12", {"X1234"}, "X1234"},
        {"0.4 is not", "X1", {"X1234"}, std::nullopt},
        {"an exact name stays", "X1234", {"X1235", "X1234"}, std::nullopt},
        {"an empty list changes nothing", "BB 67000", {}, std::nullopt},
        {"the closest wins", "BB6700", {"BB67", "BB67000"}, "BB67000"},
        {"the earlier of equal ones wins", "ABCDE", {"ABCDX", "XBCDE"}, "ABCDX"},
        {"case counts", "x1234", {"X1234"}, "X1234"},
        {"characters, not bytes", "Depot", {"Dépôt"}, "Dépôt"},
        {"an empty value matches nothing", "", {"A"}, std::nullopt},
        {"an empty name is an exact match", "", {"", "A"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(snap_to_allowed_name(c.value, c.allowed), c.snapped);
    }
    // Compared for exact equality, so the result must be computed as 1 minus the quotient; another
    // order of operations could round differently and move a name lying right on the 0.6 limit.
    EXPECT_EQ(name_similarity("X12", "X1234"), 0.6);
    EXPECT_EQ(name_similarity("BB 67000", "BB67000"), 1.0 - 1.0 / 8.0);
    // Case is not folded: the three capitals count as three edits in 21 characters.
    EXPECT_EQ(name_similarity("gare voyageurs centre", "Gare Voyageurs Centre"), 1.0 - 3.0 / 21.0);
    // Two empty names have a longer length of zero, which the formula cannot divide by; they count
    // as identical.
    EXPECT_EQ(name_similarity("", ""), 1.0);
    EXPECT_EQ(name_similarity("é", "e"), 0.0);
}

}  // namespace
}  // namespace ferrovanta::voice_prompt_test
