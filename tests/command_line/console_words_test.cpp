// The console's words: white space, numbers, value words, the two number
// formats and the debug texts.
#include <gtest/gtest.h>

#include <clocale>
#include <limits>

#include "command_line/words.h"

namespace ferrovanta::console_words_test {
namespace {

// Words are cut at white space beyond ASCII, here the no-break space, the em space and the
// ideographic space, and a run of separators yields no empty words. The results are views into the
// input, so that text has to outlive them.
TEST(ConsoleWords, SplitAtUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(split_words(" open\tmy \u00a0file\u2003x\u3000y\r\n"),
              (std::vector<std::string_view>{"open", "my", "file", "x", "y"}));
    // Only the ends are trimmed, here of a line separator and a next-line character; the space
    // between a and b stays.
    EXPECT_EQ(trim_white_space("\u2028 a b \u0085"), "a b");
    // Bytes that are no UTF-8, and look-alikes that are not white space.
    EXPECT_EQ(split_words("a\xC2 b\xE2\x80\x8B" "c\xFF"), (std::vector<std::string_view>{"a\xC2", "b\xE2\x80\x8B" "c\xFF"}));
    EXPECT_TRUE(split_words(" \t ").empty());
}

TEST(ConsoleWords, UnsignedNumbersTakeAPlusButNoMinusAndStayInRange) {
    struct Case {
        // Each word is tried at four widths, and an empty optional means refused. So "256" is
        // refused for u8 but gives 256 for the other three, and 18446744073709551616, one past the
        // largest u64, is refused by all.
        std::string_view word;
        std::optional<std::uint64_t> u8, u16, u32, u64;
    };
    const std::optional<std::uint64_t> none;
    const Case cases[] = {
        {"0", 0, 0, 0, 0},
        {"+255", 255, 255, 255, 255},
        {"256", none, 256, 256, 256},
        {"007", 7, 7, 7, 7},
        {"65536", none, none, 65536, 65536},
        {"4294967296", none, none, none, 4294967296u},
        {"18446744073709551615", none, none, none, 18446744073709551615u},
        {"18446744073709551616", none, none, none, none},
        {"-0", none, none, none, none},
        {"+", none, none, none, none},
        {"", none, none, none, none},
        {"1.0", none, none, none, none},
        {"1e3", none, none, none, none},
        {"++1", none, none, none, none},
        {" 1", none, none, none, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        // The four readers return optionals of different types; widening them lets one expected
        // type serve all, with a refusal staying empty.
        const auto widen = [](auto v) { return v ? std::optional<std::uint64_t>(*v) : std::nullopt; };
        EXPECT_EQ(widen(parse_u8(c.word)), c.u8);
        EXPECT_EQ(widen(parse_u16(c.word)), c.u16);
        EXPECT_EQ(widen(parse_u32(c.word)), c.u32);
        EXPECT_EQ(widen(parse_u64(c.word)), c.u64);
    }
}

TEST(ConsoleWords, DecimalsAreFiniteAndNeverFollowTheLocale) {
    // A comma-decimal locale must change nothing.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // The name is copied because the storage setlocale returns may be overwritten by the next
    // call.
    const std::string saved = previous ? previous : "C";
    // If this locale is not installed, the call changes nothing and the cases below must hold just
    // the same.
    std::setlocale(LC_ALL, "fr_FR.UTF-8");
    struct Case {
        std::string_view word;
        std::optional<double> value;
    };
    // The two ends of the range differ: 1e-400 is too small for a double and becomes 0, while
    // 1e309 is too large and is refused along with the words for infinity and nan.
    const Case cases[] = {
        {"12.5", 12.5}, {"-40", -40.0}, {"+3", 3.0},   {".5", 0.5},      {"5.", 5.0},     {"1e2", 100.0},
        {"-2.5E-1", -0.25}, {"1e-400", 0.0}, {"12,5", std::nullopt}, {"inf", std::nullopt}, {"-infinity", std::nullopt},
        {"nan", std::nullopt}, {"1e309", std::nullopt}, {"0x1p3", std::nullopt}, {".", std::nullopt},
        {"e5", std::nullopt}, {"1e", std::nullopt}, {"--1", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(parse_decimal(c.word), c.value);
    }
    // Minus zero compares equal to zero, so only the sign bit shows that the minus was kept.
    EXPECT_TRUE(std::signbit(*parse_decimal("-0")));
    EXPECT_EQ(format_fixed(1234.5, 2), "1234.50");
    // The locale belongs to the whole process, so it is put back for the tests that run after this
    // one.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(ConsoleWords, FixedFormatsRoundTheExactValueTiesToEven) {
    struct Case {
        double value;
        int decimals;
        std::string_view text;
    };
    // Ties exist only where the double is exactly halfway: 2.5 gives 2 and 0.375 gives 0.38, both
    // even. 1.005 is stored slightly below its written value, so it is no tie and gives 1.00.
    const Case cases[] = {
        {87.6, 0, "88"},      {0.5, 0, "0"},           {1.5, 0, "2"},          {2.5, 0, "2"},
        {-0.4, 0, "-0"},      {0.125, 2, "0.12"},      {0.375, 2, "0.38"},     {1.005, 2, "1.00"},
        {89.996, 2, "90.00"}, {-12.345678, 2, "-12.35"}, {1e21, 2, "1000000000000000000000.00"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_fixed(c.value, c.decimals), c.text) << c.value;
    EXPECT_EQ(format_shortest(50.0), "50");
    EXPECT_EQ(format_shortest(12.5), "12.5");
    EXPECT_EQ(format_shortest(-40.0), "-40");
    EXPECT_EQ(format_shortest(0.1), "0.1");
    // Very large and very small values are written out in full, without an exponent.
    EXPECT_EQ(format_shortest(1e22), "10000000000000000000000");
    EXPECT_EQ(format_shortest(1.5e-7), "0.00000015");
}

TEST(ConsoleWords, ValueWordsAreExact) {
    EXPECT_EQ(parse_side_word("start")->side, BlockSide::Start);
    EXPECT_EQ(parse_side_word("end")->side, BlockSide::End);
    // There are two levels of optional here. "any" is a valid word whose side is empty, whereas
    // "Start" below gives no result at all.
    EXPECT_EQ(parse_side_word("any")->side, std::nullopt);
    EXPECT_FALSE(parse_side_word("Start"));
    EXPECT_EQ(parse_on_off_word("on"), true);
    EXPECT_EQ(parse_on_off_word("off"), false);
    EXPECT_FALSE(parse_on_off_word("On"));
    struct Case {
        std::string_view word;
        std::optional<std::uint8_t> number;
    };
    // The prefix may be missing or repeated, in either case, and the rest is read as a u8 with an
    // optional plus. So "fF+7" is 7, "f255" is the last function accepted and "f256" is refused.
    const Case functions[] = {{"f0", 0},  {"F12", 12},         {"3", 3},          {"ff2", 2},       {"fF+7", 7},
                              {"f255", 255}, {"f256", std::nullopt}, {"f", std::nullopt}, {"g1", std::nullopt},
                              {"f-1", std::nullopt}, {"f1x", std::nullopt}};
    for (const auto& c : functions) EXPECT_EQ(parse_function_word(c.word), c.number) << c.word;
    EXPECT_EQ(mode_words(ExecutionMode::Normal, InteractionMode::Manual), "real manual");
    EXPECT_EQ(mode_words(ExecutionMode::Simulation, InteractionMode::Auto), "simulation auto");
    EXPECT_TRUE(equals_ignoring_ascii_case("Yard ENTRY", "yard entry"));
    // The comparison folds ASCII letters alone, so these two differ, although lower_case below
    // does turn the same capital into its small letter.
    EXPECT_FALSE(equals_ignoring_ascii_case("\xC3\x89tape", "\xC3\xA9tape"));  // É and é
    EXPECT_FALSE(equals_ignoring_ascii_case("Yard", "Yard "));
    EXPECT_EQ(lower_case("\xC3\x89tat Straight"), "\xC3\xA9tat straight");
}

TEST(ConsoleWords, DebugTexts) {
    EXPECT_EQ(debug_text(BlockID(7)), "BlockID(7)");
    EXPECT_EQ(debug_text(std::optional<BlockSide>(BlockSide::Start)), "Some(Start)");
    EXPECT_EQ(debug_text(std::optional<BlockSide>()), "None");
    EXPECT_EQ(debug_text(TrainStatus::off_network()), "OffNetwork");
    EXPECT_EQ(debug_text(TrainStatus::derailed("too fast")), R"(Derailed("too fast"))");
    EXPECT_EQ(debug_quoted(std::string_view("a\"b\\c\td\x01\x7f\0e\u00e9", 13)), R"("a\"b\\c\td\u{1}\u{7f}\0eé")");
    EXPECT_EQ(debug_text(I18nMessage("k")), R"(I18nMessage { key: "k", params: {} })");
}

}  // namespace
}  // namespace ferrovanta::console_words_test
