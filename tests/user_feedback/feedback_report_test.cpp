// Building a feedback report: its JSON form key by key, the id and creation
// time under different local offsets, the attachments decoded back to their
// texts, the log lines, and the readers of a queued report and of the page's
// form.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <string>
#include <vector>

#include "common/base64.h"
#include "json/reader.h"
#include "project/project.h"
#include "project/shared_project.h"
#include "support/manual_clock.h"
#include "user_feedback/feedback_report.h"
#include "user_feedback/gzip.h"

namespace ferrovanta::feedback_report_test {
namespace {

using namespace std::chrono;

// 2026-03-14 08:26:53 UTC.
constexpr std::int64_t kInstantSeconds = 1773476813;

// Sets the process-wide time zone for one scope and puts the old one back at the end. Objects may
// nest, as the fixture's UTC and a test's own zone do, because each one restores what it found.
// The C library has to be told through tzset after every change.
class TimeZone {
public:
    explicit TimeZone(const char* tz) {
        // The value is copied because the pointer from getenv may stop being valid once setenv
        // changes the variable.
        if (const char* old = ::getenv("TZ")) old_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~TimeZone() {
        // An empty text stands for a variable that was not set before, so it is removed again.
        if (old_.empty()) ::unsetenv("TZ");
        else ::setenv("TZ", old_.c_str(), 1);
        ::tzset();
    }

private:
    std::string old_;
};

// The marker keeps a failed decode apart from a successful decode of nothing; without it, the
// empty log test would pass on broken data.
std::string text_of(const std::optional<std::vector<std::uint8_t>>& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<no bytes>");
}

LogEntry entry(std::string timestamp, Severity severity, std::string key, LogParams params,
               std::optional<std::string> message, std::string source) {
    LogEntry e;
    e.timestamp = std::move(timestamp);
    e.severity = severity;
    e.key = std::move(key);
    e.params = std::move(params);
    e.message = std::move(message);
    e.source = std::move(source);
    return e;
}

// Fixes all that would vary between runs: the time, the random part of the id, the log lines and
// the time zone. Tests fill log_, the project or the input and then call build(), which makes
// whole reports comparable with literal texts.
class ReportBuild : public ::testing::Test {
protected:
    ReportBuild() : clock_(system_clock::time_point(seconds(kInstantSeconds))) {
        sources_.clock = &clock_;
        // Eight bytes become sixteen lower-case hex digits in the id. The first byte and those
        // like 0x0b and 0x02 show that leading zeros are kept: 001fa00bff1002c3.
        sources_.random_bytes = [] { return std::array<std::uint8_t, 8>{0x00, 0x1f, 0xa0, 0x0b, 0xff, 0x10, 0x02, 0xc3}; };
        // The log is read when a report is built, not here, so a test can fill log_ after the
        // fixture is set up.
        sources_.log_entries = [this] { return log_; };
    }

    FeedbackReport build(const FeedbackInput& input) {
        auto report = build_feedback_report(shared_, input, sources_);
        // A fatal assertion cannot be used in a function that returns a value, so a failed build
        // is recorded here and a blank report goes back to the caller.
        EXPECT_TRUE(report) << report.error();
        return report ? *report : FeedbackReport{};
    }

    void set_project_name(const std::string& name) {
        shared_.with([&](Project& p) { p.metadata.name = name; });
    }

    // Declared first, so the zone is set before the other members exist and is restored after they
    // are gone.
    TimeZone utc_{"UTC"};
    testing::ManualClock clock_;
    ReportSources sources_;
    std::vector<LogEntry> log_;
    SharedProject shared_;
};

TEST_F(ReportBuild, PlainFormGivesTheFourteenKeysInOrderWithoutWhiteSpace) {
    // The names, the email and the message are padded with ordinary, no-break and ideographic
    // spaces, tabs and newlines. All of these are trimmed at the ends, while the newline inside
    // the message stays.
    set_project_name("  Gare du Nord \u3000");
    FeedbackInput input;
    input.kind = FeedbackKind::Suggestion;
    input.name = "\u00a0 Anna \t";
    input.email = " anna@example.org\n";
    input.message = "\n Two \"lines\"\nhere  ";
    const FeedbackReport report = build(input);
    // Attachments that were not asked for are written as null instead of being left out, so the
    // key count does not depend on the input. The language was not given and becomes "en", and UTC
    // is written as +00:00 and not as Z.
    EXPECT_EQ(write_feedback_report_json(report),
              R"({"id":"20260314-082653-001fa00bff1002c3","created_at":"2026-03-14T08:26:53+00:00",)"
              R"("kind":"suggestion","name":"Anna","email":"anna@example.org","message":"Two \"lines\"\nhere",)"
              R"("lang":"en","app_version":"2.6.1","os":"linux","arch":"x86_64","project_name":"Gare du Nord",)"
              R"("project_gz":null,"logs_gz":null,"screenshot_png":null})");
}

// The id uses local time in whole seconds and has no offset, whereas the creation time carries
// both the offset and any fraction of a second.
TEST_F(ReportBuild, IdAndCreationTimeFollowTheLocalOffset) {
    struct Case {
        // POSIX zone texts count westwards, so their sign is the reverse of the written offset:
        // EST5 gives -05:00, and IST-5:30 gives +05:30, which turns 08:26:53 into 13:56:53.
        const char* tz;
        nanoseconds sub_second;
        const char* id_time;
        const char* created_at;
    };
    // The fraction takes no digits, three, six or nine, whichever is the shortest group that loses
    // nothing. 120 ms gives .120, 123456 µs gives .123456, and 123456700 ns needs all nine digits
    // although its last two are zeros.
    const Case cases[] = {
        {"UTC", nanoseconds(0), "20260314-082653", "2026-03-14T08:26:53+00:00"},
        {"Europe/Paris", nanoseconds(0), "20260314-092653", "2026-03-14T09:26:53+01:00"},
        {"Europe/Paris", milliseconds(120), "20260314-092653", "2026-03-14T09:26:53.120+01:00"},
        {"Europe/Paris", nanoseconds(123456700), "20260314-092653", "2026-03-14T09:26:53.123456700+01:00"},
        {"EST5", microseconds(123456), "20260314-032653", "2026-03-14T03:26:53.123456-05:00"},
        {"IST-5:30", nanoseconds(7), "20260314-135653", "2026-03-14T13:56:53.000000007+05:30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz);
        // The zone must be in place before build() because the offset is worked out there. At the
        // end of each round the fixture's UTC comes back.
        TimeZone zone(c.tz);
        // The standard leaves the tick of system_clock open, so the sum needs an explicit cast
        // from nanoseconds.
        testing::ManualClock clock(system_clock::time_point(seconds(kInstantSeconds)) +
                                   duration_cast<system_clock::duration>(c.sub_second));
        // build() reads the time through this pointer, so each round has to aim it at its own
        // clock first.
        sources_.clock = &clock;
        const FeedbackReport report = build(FeedbackInput{});
        EXPECT_EQ(report.id, std::string(c.id_time) + "-001fa00bff1002c3");
        EXPECT_EQ(report.created_at, c.created_at);
    }
}

TEST_F(ReportBuild, AttachedProjectIsThePrettyProjectFileText) {
    // A name made only of white space is trimmed to nothing and then counts as no name at all, not
    // as an empty one.
    set_project_name("   ");
    FeedbackInput input;
    input.include_project = true;
    const FeedbackReport report = build(input);
    EXPECT_EQ(report.project_name, std::nullopt);
    ASSERT_TRUE(report.project_gz);
    std::string expected;
    // The expected text comes from the same document and the same writer, so the test holds the
    // attachment to the project file format without spelling that format out.
    ASSERT_TRUE(shared_.with([&](Project& p) { return write_project_json_pretty(p.document(), expected); }));
    EXPECT_EQ(text_of(decode_gzip_base64(*report.project_gz)), expected);
    EXPECT_EQ(report.logs_gz, std::nullopt);
}

// A message, when present, replaces the key and its parameters, as the second row shows. Otherwise
// the key is written, followed by the parameters in brackets if there are any.
TEST_F(ReportBuild, LogLinesTakeTheMessageTheKeyOrTheKeyWithSortedParameters) {
    // Parameters come out in key order however they were entered. In the last row the keys "a",
    // "a=" and "b" give "a=1, a==0, b=2": an equals sign within a key is not escaped. An empty
    // source still prints its pair of brackets.
    log_ = {
        entry("14:03:07.412", Severity::Warning, "log.feedback.rejected", {{"message", "HTTP 400"}, {"id", "x-1"}},
              std::nullopt, "Feedback"),
        entry("14:03:08.000", Severity::Info, "log.any", {{"b", "2"}, {"a", "1"}}, "Ready message", "System"),
        entry("14:03:09.001", Severity::Error, "log.bare", {}, std::nullopt, "Main"),
        entry("14:03:09.002", Severity::Debug, "k", {{"b", "2"}, {"a", "1"}, {"a=", "0"}}, std::nullopt, ""),
    };
    FeedbackInput input;
    input.include_logs = true;
    const FeedbackReport report = build(input);
    ASSERT_TRUE(report.logs_gz);
    EXPECT_EQ(text_of(decode_gzip_base64(*report.logs_gz)),
              "14:03:07.412 [Warning] [Feedback] log.feedback.rejected (id=x-1, message=HTTP 400)\n"
              "14:03:08.000 [Info] [System] Ready message\n"
              "14:03:09.001 [Error] [Main] log.bare\n"
              "14:03:09.002 [Debug] [] k (a=1, a==0, b=2)\n");
}

// Asking for logs when there are none must differ from not asking: the field is set and decodes to
// an empty text, where it would otherwise be null.
TEST_F(ReportBuild, EmptyLogRingStillGivesAnAttachment) {
    FeedbackInput input;
    input.include_logs = true;
    const FeedbackReport report = build(input);
    ASSERT_TRUE(report.logs_gz);
    EXPECT_EQ(text_of(decode_gzip_base64(*report.logs_gz)), "");
}

TEST_F(ReportBuild, ScreenshotAndLanguageRules) {
    struct Case {
        std::optional<std::string> screenshot;
        std::optional<std::string> expected;
    };
    // The text is trimmed, then the data URL prefix is removed as often as it is repeated, and an
    // empty rest means no screenshot. The content is not checked at this point, so the last row
    // passes through unchanged; the archive export is where undecodable data gets dropped.
    const Case screenshots[] = {
        {std::nullopt, std::nullopt},
        {"  data:image/png;base64,iVBORw0KGgo= \n", "iVBORw0KGgo="},
        {"data:image/png;base64,data:image/png;base64,QUJD", "QUJD"},
        {"data:image/png;base64,", std::nullopt},
        {" \u2003 ", std::nullopt},
        {"iVBORw0KGgo=", "iVBORw0KGgo="},
        {"not base64 at all!", "not base64 at all!"},
    };
    for (const Case& c : screenshots) {
        FeedbackInput input;
        input.screenshot_png = c.screenshot;
        EXPECT_EQ(build(input).screenshot_png, c.expected) << c.screenshot.value_or("<none>");
    }
    // Only an empty language falls back to "en". Other values are kept as they are, even with
    // spaces around them.
    for (const auto& [lang, expected] : std::vector<std::pair<std::string, std::string>>{
             {"", "en"}, {"fr", "fr"}, {"en", "en"}, {"de-CH", "de-CH"}, {" fr ", " fr "}}) {
        FeedbackInput input;
        input.lang = lang;
        EXPECT_EQ(build(input).lang, expected) << lang;
    }
}

TEST(Gzip, EmptyInputIsACompleteMemberWithTheFixedHeader) {
    const auto bytes = gzip_bytes({});
    // Ten header bytes and eight trailer bytes are the least a member can have, and the iterator
    // arithmetic below relies on that length.
    ASSERT_GE(bytes.size(), 18u);
    const std::vector<std::uint8_t> header(bytes.begin(), bytes.begin() + 10);
    // The modification time is zero and the system byte says "unknown", so the header depends on
    // neither the moment nor the machine.
    EXPECT_EQ(header, (std::vector<std::uint8_t>{0x1f, 0x8b, 0x08, 0, 0, 0, 0, 0, 0, 0xff}));
    // CRC-32 and length of nothing.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.end() - 8, bytes.end()), std::vector<std::uint8_t>(8, 0));
    // Decoding must give a present but empty vector, because no value at all is how a failed
    // decode is reported.
    const auto decoded = decode_gzip_base64(gzip_base64(std::string_view{}));
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->empty());
}

TEST(Gzip, LargeInputRoundTripsAndBrokenTextsDecodeToNothing) {
    std::string big;
    // The products stay within a 32-bit int: the largest is 199999 * 7919 = 1583792081. The
    // scattered numbers keep the packed form large too, so both directions have to work through
    // plenty of data.
    for (int i = 0; i < 200000; ++i) big += std::to_string(i * 7919 % 1000003) + ",";
    const std::string packed = gzip_base64(big);
    EXPECT_EQ(text_of(decode_gzip_base64(packed)), big);

    const auto whole = gzip_bytes(std::span(reinterpret_cast<const std::uint8_t*>(big.data()), big.size()));
    const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + whole.size() / 2);
    // In order: text outside the base64 alphabet, sound base64 that is not gzip, a member cut in
    // half, one that lacks only its end, and nothing at all. Base64 comes in groups of four
    // characters, so dropping the last four leaves well-formed base64 and only the gzip trailer is
    // incomplete.
    for (const std::string& text : {std::string("not base64"), std::string("QUJD"), base64_encode(cut),
                                    packed.substr(0, packed.size() - 4), std::string("")}) {
        EXPECT_FALSE(decode_gzip_base64(text)) << text.substr(0, 40);
    }
}

TEST(QueuedReportReader, ReadsWhatTheWriterWritesAndRefusesWhatIsNoReport) {
    FeedbackReport report;
    report.id = "20260314-092653-0011223344556677";
    report.created_at = "2026-03-14T09:26:53+01:00";
    report.name = "Zoë";
    report.message = "a\nb";
    report.lang = "fr";
    report.app_version = "2.6.1";
    report.os = "linux";
    report.arch = "x86_64";
    // The reader hands attachments over as plain strings without decoding them, so this fragment
    // has to come back as it is.
    report.logs_gz = "H4sI";
    const std::string text = write_feedback_report_json(report);
    auto back = read_feedback_report_json(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, report);

    // These are the nine required keys besides the id, which each case puts in front in its own
    // way. The project name and the three attachments are absent here, and the first case shows
    // that a report reads without them.
    const std::string fixed_keys =
        R"("created_at":"c","kind":"bug","name":"","email":"","message":"m","lang":"en","app_version":"2.6.1","os":"linux","arch":"x86_64")";
    struct Case {
        std::string text;
        bool reads;
    };
    // White space may follow the value but nothing else may, and unknown keys are skipped whatever
    // they hold. A missing, null or repeated id is refused, as are a kind in the wrong case and
    // bytes that are not UTF-8. The array form has no names to go by, so it needs exactly fourteen
    // elements; thirteen or fifteen are refused.
    const Case cases[] = {
        {"{\"id\":\"i\"," + fixed_keys + "} \r\n\t", true},
        {"{\"id\":\"i\"," + fixed_keys + ",\"channel\":{\"beta\":[1,2]},\"screenshot_png\":null}", true},
        {"{\"id\":\"i\"," + fixed_keys + "}x", false},
        {"{\"id\":null," + fixed_keys + "}", false},
        {"{\"id\":\"i\",\"id\":\"j\"," + fixed_keys + "}", false},
        {"{" + fixed_keys + "}", false},
        {text.substr(0, text.find("\"kind\":\"bug\"")) + "\"kind\":\"Bug\"" +
             text.substr(text.find("\"kind\":\"bug\"") + 12),
         false},
        {R"(["i","c","bug","","","m","en","2.6.1","linux","x86_64",null,null,null,null])", true},
        {R"(["i","c","bug","","","m","en","2.6.1","linux","x86_64",null,null,null])", false},
        {R"(["i","c","bug","","","m","en","2.6.1","linux","x86_64",null,null,null,null,null])", false},
        {R"("a report")", false},
        {"42", false},
        {"", false},
        {"{\"id\":\"\xff\"," + fixed_keys + "}", false},
    };
    for (const Case& c : cases) EXPECT_EQ(bool(read_feedback_report_json(c.text)), c.reads) << c.text;
}

TEST(FeedbackInputReader, ObjectAndArrayForms) {
    struct Case {
        std::string json;
        std::optional<std::string> error;  // none: reads
    };
    // The six required values by position. The array rows add the optional screenshot and
    // language, so six to eight elements read, while five or nine give a length error.
    const std::string six = R"("bug","n","e","m",true,false)";
    // The screenshot may be null but the language may not, in the object and the array form alike;
    // leaving the language out is fine. The kind is either a text or a map with a single key, such
    // as {"suggestion":null}. Error texts are compared whole, so a change of wording in the reader
    // shows up here.
    const Case cases[] = {
        {R"({"kind":"bug","name":"","email":"","message":"m","include_project":false,"include_logs":true,"x":1})",
         std::nullopt},
        {R"({"kind":{"suggestion":null},"name":"","email":"","message":"m","include_project":false,"include_logs":true,"screenshot_png":null,"lang":"fr"})",
         std::nullopt},
        {R"({"kind":"Bug","name":"","email":"","message":"m","include_project":false,"include_logs":true})",
         "unknown variant `Bug`, expected `bug` or `suggestion`"},
        {R"({"kind":{"bug":null,"suggestion":null},"name":"","email":"","message":"m","include_project":false,"include_logs":true})",
         "invalid value: map, expected map with a single key"},
        {R"({"kind":"bug","name":null,"email":"","message":"m","include_project":false,"include_logs":true})",
         "invalid type: null, expected a string"},
        {R"({"kind":"bug","name":"","email":"","message":"m","include_project":false,"include_logs":true,"lang":null})",
         "invalid type: null, expected a string"},
        {R"({"kind":"bug","name":"","email":"","message":"m","include_project":0,"include_logs":true})",
         "invalid type: integer `0`, expected a boolean"},
        {R"({"kind":"bug","name":"","email":"","message":"m","include_project":false})",
         "missing field `include_logs`"},
        {"[" + six + "]", std::nullopt},
        {"[" + six + ",null]", std::nullopt},
        {"[" + six + ",\"QUJD\",\"en\"]", std::nullopt},
        {"[" + six + ",null,null]", "invalid type: null, expected a string"},
        {R"(["bug","n","e","m",true])", "invalid length 5, expected struct FeedbackInput with 8 elements"},
        {"[" + six + ",null,\"en\",1]", "invalid length 9, expected fewer elements in array"},
        {R"("bug")", "invalid type: string \"bug\", expected struct FeedbackInput"},
    };
    for (const Case& c : cases) {
        // Every row is valid JSON, so the errors checked below come from the conversion and not
        // from the parser.
        auto value = parse_json(c.json);
        ASSERT_TRUE(value) << c.json;
        auto input = from_json_value<FeedbackInput>(*value);
        if (c.error) {
            ASSERT_FALSE(input) << c.json;
            EXPECT_EQ(input.error(), *c.error) << c.json;
        } else {
            // The streamed part is evaluated only when the expectation fails, so error() is not
            // called on an input that was read.
            EXPECT_TRUE(input) << c.json << ": " << input.error();
        }
    }
}

}  // namespace
}  // namespace ferrovanta::feedback_report_test
