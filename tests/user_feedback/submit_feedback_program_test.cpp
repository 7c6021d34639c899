// submit_feedback through the headless program, against a scripted endpoint:
// the reply for each class of answer and for transport failures, the queue
// folder left behind, and what the request carried, attachments decoded.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "json/reader.h"
#include "project/project.h"
#include "support/files.h"
#include "support/scripted_http_server.h"
#include "support/temp_dir.h"
#include "user_feedback/feedback_report.h"
#include "user_feedback/gzip.h"
#include "support/headless_program.h"

namespace ferrovanta::submit_feedback_program_test {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedReply;

constexpr const char* kPath = "/api/feedback.php";
// The smallest full form: empty name and email and no attachments, so the answer and the queue are
// all that varies between the tests that send it.
const std::string kPlainInput =
    R"({"input":{"kind":"bug","name":"","email":"","message":"Points stick","include_project":false,"include_logs":false}})";

// The error_code overload turns a missing folder into an empty set instead of an exception, so "no
// folder" and "nothing in it" compare equal here.
std::set<std::string> folder(const fs::path& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
    return names;
}

// The marker strings make a missing or damaged attachment show up as text in the failed
// comparison, instead of reading an empty optional.
std::string decoded(const std::optional<std::string>& packed) {
    if (!packed) return "<none>";
    auto bytes = decode_gzip_base64(*packed);
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<undecodable>";
}

TEST(SubmitFeedbackProgram, EveryAnswerGivesItsReplyAndQueueContent) {
    testing::TempDir data;
    testing::ScriptedHttpServer endpoint;
    struct Case {
        ScriptedReply answer;
        std::string reply;
        bool stays_queued;
    };
    // 408, 429 and the 5xx answers leave the report queued for later; 302 and the other 4xx
    // answers are final and drop it. The message is the body's "error" when that is a JSON string,
    // otherwise "HTTP" and the status: {"error":42} is valid JSON but still reads "HTTP 400".
    const std::vector<Case> cases = {
        {{.status = 201}, R"({"status":"sent"})", false},
        {{.status = 400, .body = R"({"error":"Message too short"})"}, R"({"status":"rejected","message":"Message too short"})", false},
        {{.status = 400, .body = "<html>no</html>"}, R"({"status":"rejected","message":"HTTP 400"})", false},
        {{.status = 400, .body = R"({"error":42})"}, R"({"status":"rejected","message":"HTTP 400"})", false},
        {{.status = 404}, R"({"status":"rejected","message":"HTTP 404"})", false},
        {{.status = 302, .redirect_to = "/moved"}, R"({"status":"rejected","message":"HTTP 302"})", false},
        {{.status = 408}, R"({"status":"queued"})", true},
        {{.status = 429}, R"({"status":"queued"})", true},
        {{.status = 500}, R"({"status":"queued"})", true},
        {{.status = 503}, R"({"status":"queued"})", true},
    };
    // One answer for each submission, in the order of the cases, so request i has to meet answer
    // i. An extra request would shift all later cases.
    std::vector<ScriptedReply> script;
    for (const Case& c : cases) script.push_back(c.answer);
    endpoint.script(kPath, script);
    testing::HeadlessProgram program(data.path(), {.feedback_endpoint = endpoint.url(kPath)});
    ASSERT_TRUE(program.ready());

    const fs::path queue = data.path() / "pending_feedback";
    // Grows over the loop and is not reset: reports queued by earlier cases must still lie there
    // after later ones. After the last case it holds four names, for 408, 429, 500 and 503.
    std::set<std::string> expected_files;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const auto reply = program.invoke("submit_feedback", kPlainInput);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, cases[i].reply);
        const auto requests = endpoint.requests();
        // Exactly one new request for each submission. This also shows that a queued report is not
        // sent again along with the next one, and that a 503 is not retried on the spot.
        ASSERT_EQ(requests.size(), i + 1);
        auto sent = read_feedback_report_json(requests.back().body);
        ASSERT_TRUE(sent) << sent.error();
        // The id is made by the program, so the file name can only be learned from the request.
        // For the other cases nothing is added, and the folder comparison below then proves that
        // the sent or rejected report left no file.
        if (cases[i].stays_queued) {
            expected_files.insert(sent->id + ".json");
            // The queued file is the very text that was posted.
            EXPECT_EQ(testing::read_file(queue / (sent->id + ".json")), requests.back().body);
        }
        EXPECT_EQ(folder(queue), expected_files);
    }
    // The redirect was never followed.
    for (const auto& r : endpoint.requests()) EXPECT_EQ(r.path, kPath);
}

TEST(SubmitFeedbackProgram, RequestCarriesTheFormAndItsAttachments) {
    testing::TempDir data;
    testing::ScriptedHttpServer endpoint;
    // A plain 200 counts as sent just like the 201 of the table above.
    endpoint.script(kPath, {ScriptedReply{.status = 200}});
    testing::HeadlessProgram program(data.path(), {.feedback_endpoint = endpoint.url(kPath)});
    ASSERT_TRUE(program.ready());
    // The input is deliberately untidy: the kind is an object with a null value instead of a plain
    // string, the name and the screenshot have blanks around them, and the message holds escaped
    // quotes and a line break. The expectations below give the tidied form of each.
    const auto reply = program.invoke(
        "submit_feedback",
        std::string(R"({"input":{"kind":{"suggestion":null},"name":" Zoë ","email":"zoe@example.org","message":"More \"trains\"\nplease",)"
        R"("include_project":true,"include_logs":true,"screenshot_png":" data:image/png;base64,iVBORw0KGgo= ","lang":"fr"}})"));
    EXPECT_EQ(reply.body, R"({"status":"sent"})");
    ASSERT_EQ(endpoint.requests().size(), 1u);
    const auto request = endpoint.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.headers.at("content-type"), "application/json");
    EXPECT_EQ(request.headers.at("accept"), "application/json");
    EXPECT_EQ(request.headers.at("user-agent"), "Ferrovanta/2.6.1");

    auto report = read_feedback_report_json(request.body);
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->kind, FeedbackKind::Suggestion);
    EXPECT_EQ(report->name, "Zoë");
    EXPECT_EQ(report->email, "zoe@example.org");
    EXPECT_EQ(report->message, "More \"trains\"\nplease");
    EXPECT_EQ(report->lang, "fr");
    EXPECT_EQ(report->os, "linux");
    EXPECT_EQ(report->project_name, "New Project");
    // Both the outer blanks and the "data:image/png;base64," prefix are gone; only the base64 text
    // travels.
    EXPECT_EQ(report->screenshot_png, "iVBORw0KGgo=");
    // The id and created_at must agree in their first four characters, which ties both to the same
    // moment without fixing the clock.
    EXPECT_TRUE(report->id.starts_with(report->created_at.substr(0, 4))) << report->id;

    // The project attachment is the project file's text of the open project.
    const std::string project_text = decoded(report->project_gz);
    auto project = read_project_str(project_text);
    ASSERT_TRUE(project) << project.error();
    EXPECT_EQ(project->metadata.name, "New Project");
    // Reading the attachment and writing it again must give the same bytes, which shows that it
    // has the pretty writer's exact layout and loses nothing on the way through the reader.
    std::string rewritten;
    ASSERT_TRUE(write_project_json_pretty(project->document(), rewritten));
    EXPECT_EQ(project_text, rewritten);

    // The log holds the start-up line in the report's own form.
    const std::string log = decoded(report->logs_gz);
    // The search text starts with a blank and ends with a newline, so it pins the end of one whole
    // log line and leaves open what stands before it.
    EXPECT_NE(log.find(" [Info] [System] log.system.started\n"), std::string::npos) << log;
    EXPECT_TRUE(folder(data.path() / "pending_feedback").empty());
}

TEST(SubmitFeedbackProgram, WithoutNetworkTheReportWaitsInTheQueue) {
    testing::TempDir data;
    // Nothing listens at the launcher's default address.
    testing::HeadlessProgram program(data.path(), {});
    ASSERT_TRUE(program.ready());
    EXPECT_EQ(program.invoke("submit_feedback", kPlainInput).body, R"({"status":"queued"})");
    const auto files = folder(data.path() / "pending_feedback");
    // Has to stop the test on failure, since the next line reads the first element of the set.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files.begin()->ends_with(".json"));
}

TEST(SubmitFeedbackProgram, WithoutNetworkAndQueueTheReportIsLostWithBothReasons) {
    testing::TempDir data;
    // A plain file at the folder's path makes the queue unusable whatever rights the test runs
    // with; taking away write permission would not stop root.
    testing::write_file(data.path() / "pending_feedback", "a file where the folder should be");
    std::error_code why;
    // The same failure is provoked here to get the system's own wording, so the expected reply
    // holds no fixed error text. The assertion after it makes sure that there was a failure to
    // take the wording from.
    fs::create_directories(data.path() / "pending_feedback", why);
    ASSERT_TRUE(why);
    testing::HeadlessProgram program(data.path(), {});
    ASSERT_TRUE(program.ready());
    const auto reply = program.invoke("submit_feedback", kPlainInput);
    EXPECT_EQ(reply.status, 200);
    std::string expected = R"({"status":"rejected","message":)";
    // The reply names the failed connection first and the reason the queue could not be used in
    // brackets; append_json_string() adds the quotes and escapes.
    append_json_string(expected, "connection failed (" + why.message() + ")");
    EXPECT_EQ(reply.body, expected + "}");
}

TEST(SubmitFeedbackProgram, ABadFormNeverReachesTheBody) {
    testing::TempDir data;
    testing::HeadlessProgram program(data.path(), {});
    ASSERT_TRUE(program.ready());
    const auto reply = program.invoke("submit_feedback", std::string(R"({"input":{"kind":"praise"}})"));
    // Bad arguments give status 400 and a bare JSON string as body, unlike a rejected report,
    // which is a 200 with an object.
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body,
              R"("invalid args `input` for command `submit_feedback`: unknown variant `praise`, expected `bug` or `suggestion`")");
    // Asks for the folder itself, because folder() could not tell a missing one from an empty one.
    EXPECT_FALSE(fs::exists(data.path() / "pending_feedback"));
}

}  // namespace
}  // namespace ferrovanta::submit_feedback_program_test
