// The ECoS text protocol: numbers, splitting, options, commands and the line
// reader with every error text it produces.
#include <gtest/gtest.h>

#include "stations/ecos/ecos_protocol.h"

namespace ferrovanta::ecos::ecos_protocol_test {
namespace {

using Args = std::vector<std::string>;

TEST(EcosNumber, ReadsDecimalAndHexadecimalAndRefusesTheRest) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> expected;
    };
    // Surrounding blanks are trimmed, Unicode ones included, and one plus sign is accepted, even
    // behind 0x: 0x+10 is 16. A value has to fit in 32 bits: 4294967295 passes, while 4294967296
    // gives nothing instead of wrapping to 0. One wrong character refuses the whole text, so 12a
    // is not read as 12. The em space literal is split before 12 because a hexadecimal escape
    // would swallow the digits.
    const Case cases[] = {
        {" 42 ", 42},
        {"+7", 7},
        {"0x1F", 31},
        {"0X1f", 31},
        {"0x0001", 1},
        {"0x+10", 16},
        {"4294967295", 4294967295u},
        {"0xFFFFFFFF", 4294967295u},
        {"\xE2\x80\x83" "12\xC2\xA0", 12},  // em space and no-break space around it
        {"0x", std::nullopt},
        {"+", std::nullopt},
        {"-1", std::nullopt},
        {"1 2", std::nullopt},
        {"++1", std::nullopt},
        {"4294967296", std::nullopt},
        {"0x100000000", std::nullopt},
        {"", std::nullopt},
        {"0x1g", std::nullopt},
        {"12a", std::nullopt},
    };
    // The printed quotes make leading and trailing blanks visible in a failure message.
    for (const Case& c : cases) EXPECT_EQ(parse_ecos_number(c.text), c.expected) << "'" << c.text << "'";
}

TEST(EcosSplit, KeepsBracketsAndQuotesWholeAndNamesItsErrors) {
    struct Case {
        const char* text;
        EcosSeparator separator;
        Result<Args> expected;
    };
    // A separator counts only outside brackets and quotes, so [1,2],3 has two parts. Parts are
    // trimmed and empty ones dropped: "a,,b," gives a and b, and an empty text gives no parts at
    // all. Quotes stay in the parts, doubled ones too; removing them is left to the option parser.
    // In ["a both a bracket and a string are open, and the string is the one reported.
    const Case cases[] = {
        {"a, b ,c", EcosSeparator::Comma, Args{"a", "b", "c"}},
        {"a,,b,", EcosSeparator::Comma, Args{"a", "b"}},
        {"[1,2],3", EcosSeparator::Comma, Args{"[1,2]", "3"}},
        {R"("x, [y" , z)", EcosSeparator::Comma, Args{R"("x, [y")", "z"}},
        {R"("a""b",c)", EcosSeparator::Comma, Args{R"("a""b")", "c"}},
        {"1000  name[\"a b\"]\taddr[3]", EcosSeparator::WhiteSpace, Args{"1000", "name[\"a b\"]", "addr[3]"}},
        {"x[a b] y", EcosSeparator::WhiteSpace, Args{"x[a b]", "y"}},
        {"", EcosSeparator::Comma, Args{}},
        {"a]", EcosSeparator::Comma, Err("unbalanced ']' in 'a]'")},
        {"[a", EcosSeparator::Comma, Err("unbalanced '[' in '[a'")},
        {"\"a", EcosSeparator::Comma, Err("unterminated string in '\"a'")},
        {"[\"a", EcosSeparator::Comma, Err("unterminated string in '[\"a'")},
    };
    for (const Case& c : cases) {
        const auto got = split_ecos_top_level(c.text, c.separator);
        // Both sides have to agree before either is read: *got needs a value, and error() needs an
        // error.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(*got, *c.expected) << c.text;
        } else {
            EXPECT_EQ(got.error(), c.expected.error()) << c.text;
        }
    }
}

TEST(EcosOption, ReadsNamesArgumentsAndQuotedTexts) {
    struct Case {
        const char* token;
        Result<EcosOption> expected;
    };
    // The name ends at the first [ and the token has to end with ]; what lies between is split at
    // commas. So x[3]] passes that first test and fails on the inner text 3], which is what the
    // error quotes, while x[3 is refused as a whole. An argument in quotes loses the outer pair,
    // and a doubled quote inside becomes one. "" is a real, empty argument, whereas the gap in
    // a,,b is dropped.
    const Case cases[] = {
        {"addr[3]", EcosOption{"addr", {"3"}}},
        {"protocol", EcosOption{"protocol", {}}},
        {" name[] ", EcosOption{"name", {}}},
        {"func[0, 1]", EcosOption{"func", {"0", "1"}}},
        {"x[a,,b]", EcosOption{"x", {"a", "b"}}},
        {"x[[1,2],3]", EcosOption{"x", {"[1,2]", "3"}}},
        // A comma, a bracket and a doubled quote inside the quotes.
        {R"(name["Big, [red] ""Bertha"""])", EcosOption{"name", {R"(Big, [red] "Bertha")"}}},
        {R"(x["", "a"])", EcosOption{"x", {"", "a"}}},
        {R"(x["])", Err(std::string(R"(unterminated string in '"')"))},
        {"[3]", Err("invalid option '[3]'")},
        {"x[3", Err("invalid option 'x[3'")},
        {"x[", Err("invalid option 'x['")},
        {"x]", Err("invalid option 'x]'")},
        {"", Err("invalid option ''")},
        {"  ", Err("invalid option ''")},
        {"x[3]]", Err("unbalanced ']' in '3]'")},
        {"x[[3]", Err("unbalanced '[' in '[3'")},
    };
    for (const Case& c : cases) {
        const auto got = parse_ecos_option(c.token);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.token;
        if (got) {
            EXPECT_EQ(*got, *c.expected) << c.token;
        } else {
            EXPECT_EQ(got.error(), c.expected.error()) << c.token;
        }
    }

    // The first bad option ends the list: y[ is wrong too but is not reported, and the good
    // addr[3] before them is not returned.
    const auto options = parse_ecos_options({"addr[3]", "x]", "y["});
    ASSERT_FALSE(options);
    EXPECT_EQ(options.error(), "invalid option 'x]'");
}

TEST(EcosCommand, ReadsReplyHeadersAndNamesItsErrors) {
    struct Case {
        const char* text;
        Result<EcosCommand> expected;
    };
    // Inside the parentheses the first part is the object id, which may be hexadecimal (0x3E9 is
    // 1001), and the rest are options. A digit makes a command name invalid, as in get2. Most
    // errors quote the whole text, but those from the splitter and the option parser quote what
    // these were given: for get(1, x]) that is 1, x].
    const Case cases[] = {
        {"queryObjects(26, ports)", EcosCommand{"queryObjects", 26, {{"ports", {}}}}},
        {" get(1, status) ", EcosCommand{"get", 1, {{"status", {}}}}},
        {"queryObjects(10, addr, protocol)", EcosCommand{"queryObjects", 10, {{"addr", {}}, {"protocol", {}}}}},
        {"set(1001, func[0, 1])", EcosCommand{"set", 1001, {{"func", {"0", "1"}}}}},
        {"request(0x3E9, control, force)", EcosCommand{"request", 1001, {{"control", {}}, {"force", {}}}}},
        {"get 1", Err("not a command: 'get 1'")},
        {"get(1, status", Err("missing ')' in 'get(1, status'")},
        {"get(", Err("missing ')' in 'get('")},
        {"get2(1)", Err("invalid command name in 'get2(1)'")},
        {"(1)", Err("invalid command name in '(1)'")},
        {"get()", Err("missing object id in 'get()'")},
        {"get(a)", Err("invalid object id 'a' in 'get(a)'")},
        {"get(1, x])", Err("unbalanced ']' in '1, x]'")},
        {"get(1, [x])", Err("invalid option '[x]'")},
    };
    for (const Case& c : cases) {
        const auto got = parse_ecos_command(c.text);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(*got, *c.expected) << c.text;
        } else {
            EXPECT_EQ(got.error(), c.expected.error()) << c.text;
        }
    }
}

TEST(EcosCommand, WritesEveryLineOfTheProgram) {
    // The lines come without a line ending. A direction of true is written as 0, whereas a
    // function that is on is written as 1, so the two flags must not be mixed up. For
    // ecos_set_switch the 12 and the g are joined to DCC12g, and the command goes to object 11,
    // not to 12.
    const std::vector<std::pair<std::string, std::string>> lines = {
        {ecos_request_view(10), "request(10, view)"},
        {ecos_query_locomotives(), "queryObjects(10, addr, protocol)"},
        {ecos_query_s88_modules(), "queryObjects(26, ports)"},
        {ecos_get_status(), "get(1, status)"},
        {ecos_get_state(100), "get(100, state)"},
        {ecos_request_control(1001), "request(1001, control, force)"},
        {ecos_release_control(1001), "release(1001, control)"},
        {ecos_set_direction(1001, true), "set(1001, dir[0])"},
        {ecos_set_direction(1001, false), "set(1001, dir[1])"},
        {ecos_set_speed_step(1001, 10), "set(1001, speedstep[10])"},
        {ecos_set_stop(1), "set(1, stop)"},
        {ecos_set_go(), "set(1, go)"},
        {ecos_set_function(1001, 12, true), "set(1001, func[12, 1])"},
        {ecos_set_switch(12, 'g'), "set(11, switch[DCC12g])"},
    };
    for (const auto& [got, expected] : lines) EXPECT_EQ(got, expected);
}

// ---------------------------------------------------------------- reader

// A result as text, to compare whole feeds at once.
std::string describe(const EcosReadResult& r) {
    // A result is either a message or an error text; the prefix keeps the two apart in the
    // expected lists.
    if (!r) return "error: " + r.error();
    const EcosMessage& m = *r;
    std::string out;
    // The header holds one of two types, so what is not a reply is read as an event.
    if (const auto* reply = std::get_if<EcosReply>(&m.header)) {
        out = "reply " + reply->command;
    } else {
        out = "event " + std::to_string(std::get<EcosEvent>(m.header).object_id);
    }
    for (const EcosRow& row : m.rows) {
        out += " | " + std::to_string(row.object_id);
        for (const EcosOption& o : row.options) {
            out += " " + o.name;
            // An option without arguments prints as its bare name, so name and name[] look the
            // same in these texts.
            if (!o.args.empty()) {
                out += "[";
                // Arguments are written without quotes because the parser has removed them:
                // name["My loco, the big one"] appears as name[My loco, the big one].
                for (std::size_t i = 0; i < o.args.size(); ++i) out += (i ? "," : "") + o.args[i];
                out += "]";
            }
        }
    }
    return out + " | end " + std::to_string(m.code) + " '" + m.text + "'";
}

// The reader keeps its half-read line and open message between calls, so feeding the same reader
// again carries on where the last piece stopped. One call may complete no result, one or several.
std::vector<std::string> feed_all(EcosLineReader& reader, std::string_view bytes) {
    std::vector<std::string> out;
    for (const auto& r : reader.feed(bytes)) out.push_back(describe(r));
    return out;
}

using Results = std::vector<std::string>;

// A header opens a message, rows gather in it, and the end line turns it into one result. An error
// is given as soon as its line is read, so it comes before the message it interrupts. A bad row or
// a bad event header leaves the open message as it was. A bad end code drops it, so a row behind
// it lies outside. A good header also drops an unfinished message, reports that, and starts its
// own.
TEST(EcosLineReader, FramesMessagesAndNamesEveryBadLine) {
    struct Case {
        const char* name;
        std::string bytes;
        Results expected;
    };
    // The last two cases hold broken UTF-8. C3 is not continued by 28, which is "(" and is kept,
    // so one replacement stands before it. The cut-off starts E2 82 and F0 9F 98 become one
    // replacement each. In ED A0 80 and C0 AF the second byte cannot belong to the first, so each
    // byte gets its own: three and two.
    const Case cases[] = {
        {"reply with rows", "<REPLY queryObjects(10, addr, protocol)>\n1000 addr[3] protocol[DCC28]\n<END 0 (OK)>\n",
         {"reply queryObjects(10, addr, protocol) | 1000 addr[3] protocol[DCC28] | end 0 'OK'"}},
        {"event, carriage returns, blank lines", "\r\n<EVENT 100>\r\n\r\n100 state[0x0003]\r\n  \n<END 0 (OK)>\r\n",
         {"event 100 | 100 state[0x0003] | end 0 'OK'"}},
        {"quoted argument with spaces and a comma",
         "<REPLY x(1)>\n1000 name[\"My loco, the big one\"] addr[3] protocol[DCC28]\n<END 0 (OK)>\n",
         {"reply x(1) | 1000 name[My loco, the big one] addr[3] protocol[DCC28] | end 0 'OK'"}},
        {"end without text", "<EVENT 1>\n<END 0>\n", {"event 1 | end 0 ''"}},
        {"end text in double parentheses", "<EVENT 1>\n<END 5 ((busy))>\n", {"event 1 | end 5 'busy'"}},
        {"end code in hexadecimal", "<EVENT 1>\n<END 0x19 (no control)>\n", {"event 1 | end 25 'no control'"}},
        {"bad end code drops the message",
         "<EVENT 1>\n<END x (OK)>\n1 x\n",
         {"error: invalid end '<END x (OK)>'", "error: line outside a message: '1 x'"}},
        {"header while open", "<EVENT 1>\n1 a\n<REPLY get(1, status)>\n1 status[GO]\n<END 0 (OK)>\n",
         {"error: message without an end before '<REPLY get(1, status)>'",
          "reply get(1, status) | 1 status[GO] | end 0 'OK'"}},
        {"not framing lines", "<REPLY>\n<reply get(1, status)>\n<END>\n",
         {"error: line outside a message: '<REPLY>'", "error: line outside a message: '<reply get(1, status)>'",
          "error: line outside a message: '<END>'"}},
        {"end outside", " <END 0 (OK)> \n", {"error: end outside a message: ' <END 0 (OK)> '"}},
        {"bad event header keeps the open message", "<EVENT 2>\n<EVENT x>\n2 a\n<END 0 (OK)>\n",
         {"error: invalid event header '<EVENT x>'", "event 2 | 2 a | end 0 'OK'"}},
        {"bad rows are left out, the message stays open",
         "<EVENT 3>\nx a\n3 a]\n3 [b]\n3 \"q\n<x>\n3 ok\n<END 0 (OK)>\n",
         {"error: invalid object id 'x' in 'x a': 'x a'", "error: unbalanced ']' in '3 a]': '3 a]'",
          "error: invalid option '[b]': '3 [b]'", "error: unterminated string in '3 \"q': '3 \"q'",
          "error: invalid object id '<x>' in '<x>': '<x>'", "event 3 | 3 ok | end 0 'OK'"}},
        {"the quoted line keeps its blanks, the row quotes the trimmed one", "<EVENT 3>\n  y  \n<END 0>\n",
         {"error: invalid object id 'y' in 'y': '  y  '", "event 3 | end 0 ''"}},
        {"invalid UTF-8 becomes one replacement per sequence", "\xC3\x28 \xE2\x82 \xF0\x9F\x98 \xFF\n",
         {"error: line outside a message: '\xEF\xBF\xBD( \xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD'"}},
        {"surrogates and overlongs", "\xED\xA0\x80 \xC0\xAF\n",
         {"error: line outside a message: '\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD'"}},
    };
    for (const Case& c : cases) {
        // A new reader for each case, since some feeds would otherwise leave a message open for
        // the next one.
        EcosLineReader reader;
        EXPECT_EQ(feed_all(reader, c.bytes), c.expected) << c.name;
    }
}

TEST(EcosLineReader, GivesTheSameMessagesHoweverTheBytesAreCut) {
    // A multi-byte character in a quoted name, two messages and a bad line.
    const std::string bytes =
        "<REPLY queryObjects(10, name, addr)>\n1000 name[\"Lok \xC3\xA9\xE2\x82\xAC\xF0\x9F\x9A\x82\"] addr[3]\n"
        "<END 0 (OK)>\n<EVENT 100>\n100 state[0x5]\n<END 0 (OK)>\nnot in a message\n";
    const Results expected = {
        "reply queryObjects(10, name, addr) | 1000 name[Lok \xC3\xA9\xE2\x82\xAC\xF0\x9F\x9A\x82] addr[3] | end 0 'OK'",
        "event 100 | 100 state[0x5] | end 0 'OK'",
        "error: line outside a message: 'not in a message'",
    };
    EcosLineReader whole;
    ASSERT_EQ(feed_all(whole, bytes), expected);

    // Every single cut, and byte by byte.
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        EcosLineReader reader;
        Results got = feed_all(reader, std::string_view(bytes).substr(0, cut));
        for (auto& r : feed_all(reader, std::string_view(bytes).substr(cut))) got.push_back(std::move(r));
        // Stops at the first cut that differs, as the following ones would mostly repeat the same
        // failure.
        ASSERT_EQ(got, expected) << "cut at " << cut;
    }
    EcosLineReader bytewise;
    Results got;
    for (char b : bytes) {
        // The view points at the loop variable, which changes with the next byte, so the reader
        // has to keep its own copy of an unfinished line.
        for (auto& r : feed_all(bytewise, std::string_view(&b, 1))) got.push_back(std::move(r));
    }
    EXPECT_EQ(got, expected);

    // A message whose end has not come yet gives nothing, and a reset drops it.
    EcosLineReader reader;
    EXPECT_TRUE(feed_all(reader, "<EVENT 1>\n1 a\n<END 0").empty());
    reader.reset();
    // The reset forgot both the open message and the half line <END 0, so the remainder is read as
    // a line of its own outside any message.
    EXPECT_EQ(feed_all(reader, " (OK)>\n"), (Results{"error: line outside a message: ' (OK)>'"}));
}

TEST(EcosLineReader, DropsAnEndlessLineOnceAndOverflowsOnAnEndlessMessage) {
    // One byte over the cap. The line feed does not count, as the line of exactly
    // kMaxEcosLineBytes below shows.
    const std::string long_line(kMaxEcosLineBytes + 1, 'a');
    const Results dropped = {"error: line longer than 65536 bytes"};
    // In one piece with its end, or in pieces without it: dropped once, up to
    // its line feed; the next line reads normally.
    {
        EcosLineReader reader;
        // The event header behind the long line has been read and its message is open, but it
        // gives no result until its end arrives in the next feed.
        EXPECT_EQ(feed_all(reader, long_line + "\n<EVENT 1>\n"), dropped);
        EXPECT_EQ(feed_all(reader, "<END 0>\n"), (Results{"event 1 | end 0 ''"}));
    }
    {
        EcosLineReader reader;
        Results got;
        // Forty pieces of 4096 bytes make 163840. Sixteen of them reach the cap of 65536 exactly,
        // and the seventeenth passes it. The error comes once, and the pieces after it are
        // swallowed.
        for (std::size_t i = 0; i < 40; ++i) {
            for (auto& r : feed_all(reader, std::string(4096, 'b'))) got.push_back(std::move(r));
        }
        EXPECT_EQ(got, dropped);
        // The first words still belong to the dropped line. Its line feed ends the dropping, and
        // the event behind it is read as usual.
        EXPECT_EQ(feed_all(reader, "still the same line\n<EVENT 1>\n<END 0>\n"), (Results{"event 1 | end 0 ''"}));
    }
    // Exactly at the cap is still a line; its error quotes only its start.
    {
        EcosLineReader reader;
        // The error quotes the first kEcosQuotedBytes bytes, then an ellipsis and the full length,
        // so a huge line does not make a huge error text.
        EXPECT_EQ(feed_all(reader, std::string(kMaxEcosLineBytes, 'c') + "\n"),
                  (Results{"error: line outside a message: '" + std::string(kEcosQuotedBytes, 'c') + "\u2026' (" +
                           std::to_string(kMaxEcosLineBytes) + " bytes)"}));
    }
    // A quote is cut at a character's start, and one within the limit is whole.
    {
        EcosLineReader reader;
        // The first é begins on the last byte the quote may hold and needs two, so the cut moves
        // back to the end of the d's. The second line has exactly kEcosQuotedBytes bytes and is
        // quoted whole, with no ellipsis and no length.
        const std::string accents = std::string(kEcosQuotedBytes - 1, 'd') + "\u00E9\u00E9";
        EXPECT_EQ(feed_all(reader, accents + "\n" + std::string(kEcosQuotedBytes, 'e') + "\n"),
                  (Results{"error: line outside a message: '" + std::string(kEcosQuotedBytes - 1, 'd') + "\u2026' (" +
                               std::to_string(accents.size()) + " bytes)",
                           "error: line outside a message: '" + std::string(kEcosQuotedBytes, 'e') + "'"}));
    }

    EcosLineReader reader;
    std::string rows = "<EVENT 100>\n";
    // Fills the message to its cap exactly, which is still allowed: no result and no overflow yet.
    for (std::size_t i = 0; i < kMaxEcosMessageRows; ++i) rows += "100 a\n";
    EXPECT_TRUE(feed_all(reader, rows).empty());
    EXPECT_FALSE(reader.overflowed());
    // The row past the cap gives the error once. The row and the end behind it give nothing,
    // because an overflowed reader stays silent until it is reset.
    EXPECT_EQ(feed_all(reader, "100 one too many\n100 b\n<END 0>\n"),
              (Results{"error: message longer than 65536 rows"}));
    EXPECT_TRUE(reader.overflowed());
    // Clears the flag and the oversized message together, so the next event starts from nothing.
    reader.reset();
    EXPECT_FALSE(reader.overflowed());
    EXPECT_EQ(feed_all(reader, "<EVENT 1>\n<END 0>\n"), (Results{"event 1 | end 0 ''"}));
}

TEST(EcosLineReader, BeginningAMessageReportsTheOneItDrops) {
    EcosLineReader reader;
    // With no message open there is nothing to report. The second call drops event 1 and returns
    // an error that quotes the new header line, its third argument. The end fed afterwards closes
    // the reply, so the new message has really taken the old one's place.
    EXPECT_EQ(begin_ecos_message(reader, EcosEvent{1}, "<EVENT 1>"), std::nullopt);
    EXPECT_EQ(begin_ecos_message(reader, EcosReply{"get(1, status)"}, "<REPLY get(1, status)>"),
              "message without an end before '<REPLY get(1, status)>'");
    EXPECT_EQ(feed_all(reader, "<END 0 (OK)>\n"), (Results{"reply get(1, status) | end 0 'OK'"}));
}

}  // namespace
}  // namespace ferrovanta::ecos::ecos_protocol_test
