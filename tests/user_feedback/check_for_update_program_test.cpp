// check_for_update through the headless program against a scripted manifest
// server: which manifests are offered, which HEAD requests go out, and the
// exact texts of the failures.
#include <gtest/gtest.h>

#include "support/scripted_http_server.h"
#include "support/temp_dir.h"
#include "support/headless_program.h"

namespace ferrovanta::check_for_update_program_test {
namespace {

using testing::ScriptedReply;

// One manifest reply and what must follow from it: the command's answer, compared as exact text,
// and the HEAD requests the server must have seen, in order.
struct Case {
    std::string name;
    ScriptedReply manifest;
    int reply_status;  // of the command: 200 answered, 400 failed
    std::string reply;
    std::vector<std::string> heads;  // paths of the HEAD requests expected
};

// `rest` is pasted in behind the version and so has to start with its own comma. The version goes
// in unescaped: the "blanks" case passes a backslash and an n, which the JSON reader turns into a
// line break.
std::string manifest(const std::string& version, const std::string& rest = "") {
    return R"({"version":")" + version + "\"" + rest + "}";
}

// The answer for a version that is not newer, for one that does not parse, and for a newer one
// whose download cannot be had. None of these is an error to the caller.
constexpr const char* kNone = R"({"current_version":"2.6.1","update":null})";

// `update` is the whole object as JSON text, with the version spelled as the manifest had it.
std::string offered(const std::string& update) { return R"({"current_version":"2.6.1","update":)" + update + "}"; }

// All cases run against one program and one server, so each also shows that the answer before it
// leaves nothing behind.
TEST(CheckForUpdateProgram, ManifestsVersionsAndDownloads) {
    testing::TempDir data;
    testing::ScriptedHttpServer server;
    server.script("/dl/ok", {ScriptedReply{.status = 200}});
    server.script("/dl/gone", {ScriptedReply{.status = 404}});
    server.script("/dl/moved", {ScriptedReply{.redirect_to = "/dl/ok"}});
    // Redirects to itself, so only the client's own limit ends the chain.
    server.script("/loop", {ScriptedReply{.redirect_to = "/loop"}});
    const std::string ok = server.url("/dl/ok");
    // Maps that the manifest leaves out come back as empty objects, while a missing date comes
    // back as null.
    const std::string empty_maps = R"("notes":{},"download_page":{},"downloads":{})";

    // Versions compare by number, so 2.10.0 is newer than 2.6.1. Leading "v"s, a plus sign and
    // surrounding blanks are accepted; suffixes, a capital V and any count of parts but three are
    // not. Only the "linux" download is asked for, even when the version is older, and a missing
    // key means no check. The unreachable address gives no HEAD here because that request never
    // reaches this server. Error columns count bytes: the second "version" key ends at 28. The
    // oversized body is cut at 10 MiB, 10485760 bytes, and so fails as unfinished JSON.
    std::vector<Case> cases = {
        {"newer, no downloads", {.body = manifest("2.6.2")}, 200,
         offered(R"({"version":"2.6.2","pub_date":null,)" + empty_maps + "}"), {}},
        {"same", {.body = manifest("2.6.1")}, 200, kNone, {}},
        {"older", {.body = manifest("2.6.0")}, 200, kNone, {}},
        {"much older", {.body = manifest("1.99.99")}, 200, kNone, {}},
        {"pre-release", {.body = manifest("2.6.1-beta")}, 200, kNone, {}},
        {"build suffix", {.body = manifest("2.7.0+build")}, 200, kNone, {}},
        {"v", {.body = manifest("v2.7.0")}, 200, offered(R"({"version":"v2.7.0","pub_date":null,)" + empty_maps + "}"), {}},
        {"vv", {.body = manifest("vv2.7.0")}, 200, offered(R"({"version":"vv2.7.0","pub_date":null,)" + empty_maps + "}"), {}},
        {"blanks", {.body = manifest(" 2.7.0\\n")}, 200,
         offered(R"({"version":" 2.7.0\n","pub_date":null,)" + empty_maps + "}"), {}},
        {"plus", {.body = manifest("+2.7.0")}, 200, offered(R"({"version":"+2.7.0","pub_date":null,)" + empty_maps + "}"), {}},
        {"ten", {.body = manifest("2.10.0")}, 200, offered(R"({"version":"2.10.0","pub_date":null,)" + empty_maps + "}"), {}},
        {"capital V", {.body = manifest("V2.7.0")}, 200, kNone, {}},
        {"two parts", {.body = manifest("2.7")}, 200, kNone, {}},
        {"four parts", {.body = manifest("2.7.0.0")}, 200, kNone, {}},
        {"trailing dot", {.body = manifest("2.7.0.")}, 200, kNone, {}},
        {"letters", {.body = manifest("2.7.x")}, 200, kNone, {}},
        {"newer, download there",
         {.body = manifest("2.7.0", R"(,"pub_date":"2026-04-01","downloads":{"linux":")" + ok + R"(","windows":"x"})")},
         200,
         offered(R"({"version":"2.7.0","pub_date":"2026-04-01","notes":{},"download_page":{},"downloads":{"linux":")" + ok +
                 R"(","windows":"x"}})"),
         {"/dl/ok"}},
        {"download through a redirect", {.body = manifest("2.7.0", R"(,"downloads":{"linux":")" + server.url("/dl/moved") + "\"}")},
         200,
         offered(R"({"version":"2.7.0","pub_date":null,"notes":{},"download_page":{},"downloads":{"linux":")" +
                 server.url("/dl/moved") + "\"}}"),
         {"/dl/moved", "/dl/ok"}},
        {"newer, download 404", {.body = manifest("2.7.0", R"(,"downloads":{"linux":")" + server.url("/dl/gone") + "\"}")},
         200, kNone, {"/dl/gone"}},
        {"newer, download unreachable", {.body = manifest("2.7.0", R"(,"downloads":{"linux":"http://127.0.0.1:9/x"})")},
         200, kNone, {}},
        {"newer, download not http", {.body = manifest("2.7.0", R"(,"downloads":{"linux":"file:///etc/passwd"})")}, 200,
         kNone, {}},
        {"older still asks for the download", {.body = manifest("2.5.0", R"(,"downloads":{"linux":")" + ok + "\"}")}, 200,
         kNone, {"/dl/ok"}},
        {"platform key in capitals", {.body = manifest("2.7.0", R"(,"downloads":{"Linux":")" + ok + "\"}")}, 200,
         offered(R"({"version":"2.7.0","pub_date":null,"notes":{},"download_page":{},"downloads":{"Linux":")" + ok + "\"}}"),
         {}},
        {"notes without title, extra key",
         {.body = manifest("2.7.0", R"(,"channel":"beta","notes":{"en":{"url":"https://n/en"},"fr":["Titre","https://n/fr"]},"download_page":{"en":"https://d"})")},
         200,
         offered(R"({"version":"2.7.0","pub_date":null,"notes":{"en":{"title":null,"url":"https://n/en"},"fr":{"title":"Titre","url":"https://n/fr"}},"download_page":{"en":"https://d"},"downloads":{}})"),
         {}},
        {"array form", {.body = R"(["2.7.0",null,{},{"en":"https://d"}])"}, 200,
         offered(R"({"version":"2.7.0","pub_date":null,"notes":{},"download_page":{"en":"https://d"},"downloads":{}})"), {}},
        {"notes without url", {.body = manifest("2.7.0", R"(,"notes":{"en":{"title":"T"}})")}, 400,
         R"("json: missing field `url` at line 1 column 46")", {}},
        {"no version", {.body = R"({"pub_date":"2026-04-01"})"}, 400, R"("json: missing field `version` at line 1 column 25")", {}},
        {"duplicate field", {.body = R"({"version":"2.7.0","version":"2.8.0"})"}, 400,
         R"("json: duplicate field `version` at line 1 column 28")", {}},
        {"null map", {.body = manifest("2.7.0", R"(,"downloads":null)")}, 400,
         R"("json: invalid type: null, expected a map at line 1 column 35")", {}},
        {"empty array", {.body = "[]"}, 400,
         R"("json: invalid length 0, expected struct LatestRelease with 5 elements at line 1 column 2")", {}},
        {"html page", {.body = "<!doctype html><html></html>"}, 400, R"("json: expected value at line 1 column 1")", {}},
        {"not found", {.status = 404, .body = "{}"}, 400, R"("http status: 404")", {}},
        {"server error", {.status = 503}, 400, R"("http status: 503")", {}},
        {"redirect loop", {.redirect_to = "/loop"}, 400, R"("too many redirects")", {}},
        {"body over 10 MiB", {.body = "{\"version\":\"2.7.0\"," + std::string(10 * 1024 * 1024, ' ') + "}"}, 400,
         R"("json: EOF while parsing a value at line 1 column 10485760")", {}},
    };
    // Replies are lined up in the order of the cases, one for each command. A second fetch of the
    // manifest within a case would shift all the later ones, which the count of GETs below would
    // show.
    std::vector<ScriptedReply> script;
    for (const Case& c : cases) script.push_back(c.manifest);
    server.script("/latest.json", script);

    // The address contains the server's own, so the server has to exist before the program is
    // started.
    testing::HeadlessProgram program(data.path(), {.update_url = server.url("/latest.json")});
    ASSERT_TRUE(program.ready());
    // The server's list of requests keeps growing over the cases; this is where the current case's
    // part begins.
    std::size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = program.invoke("check_for_update");
        EXPECT_EQ(reply.status, c.reply_status);
        EXPECT_EQ(reply.body, c.reply);
        const auto requests = server.requests();
        // Every case must at least fetch the manifest. Without a new request there is nothing to
        // compare, so the test stops here.
        ASSERT_GT(requests.size(), seen);
        // The manifest's GET (and for the loop ten more), then the HEADs.
        std::vector<std::string> heads;
        std::size_t gets = 0;
        for (std::size_t i = seen; i < requests.size(); ++i) {
            const auto& r = requests[i];
            if (r.method == "GET") {
                ++gets;
                // Only the first GET goes to the manifest's address; in the loop case the later
                // ones follow the redirect. In any other case a second GET fails here and at the
                // count.
                EXPECT_EQ(r.path, gets == 1 ? "/latest.json" : "/loop");
                EXPECT_EQ(r.headers.at("accept"), "application/json");
                EXPECT_EQ(r.headers.at("user-agent"), "Ferrovanta/2.6.1");
            } else {
                EXPECT_EQ(r.method, "HEAD");
                EXPECT_EQ(r.headers.at("user-agent"), "Ferrovanta/2.6.1");
                // Each hop of a redirected download is a HEAD of its own, so "/dl/moved" is
                // followed by "/dl/ok" in the list.
                heads.push_back(r.path);
            }
        }
        // Ten redirects are followed: the manifest's GET and ten to "/loop" make 11, and the
        // redirect in the last reply is the one refused.
        EXPECT_EQ(gets, c.name == "redirect loop" ? 11u : 1u);
        EXPECT_EQ(heads, c.heads);
        // Moves past this case's requests, so that the next one is judged on its own.
        seen = requests.size();
    }
}

}  // namespace
}  // namespace ferrovanta::check_for_update_program_test
