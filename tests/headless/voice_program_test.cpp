// The voice commands through ferrovanta-headless, each run with a fresh data
// folder and a working folder of its own: the model's status in each place,
// installing archives the test builds (with the "Voice" log entries), the
// archives that must be refused, and a sentence turned into an action.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/headless_program.h"
#include "support/voice/scripted_voice_model.h"
#include "support/small_layout.h"
#include "support/temp_dir.h"
#include "support/voice/zip_builder.h"

namespace ferrovanta::voice_program_test {
namespace {

using nlohmann::json;
using testing::read_file;
using testing::write_file;
using testing::ZipItem;
namespace fs = std::filesystem;

// Status and parsed body together, so one comparison checks both.
struct Reply {
    int status;
    json body;
    bool operator==(const Reply&) const = default;
};
// Found by GoogleTest through the argument's namespace. A failed comparison then prints, for
// example, 400 and the error key instead of raw bytes.
void PrintTo(const Reply& r, std::ostream* os) { *os << r.status << " " << r.body.dump(); }

// Key, severity and parameters of a log entry.
using LogLine = std::tuple<std::string, std::string, json>;

// Runs the program on folders that are new for every test, while the scripted model's files are
// written once and shared by the whole suite. Tests must only read the shared model.
class VoiceProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        model_ = new testing::TempDir;
        testing::write_scripted_voice_model(model_->path());
    }
    static void TearDownTestSuite() {
        delete model_;
        model_ = nullptr;
    }
    // The folders have to exist before start(), which hands two of them to the program.
    void SetUp() override {
        fs::create_directories(data_);
        fs::create_directories(work_);
        fs::create_directories(downloads_);
    }
    // Can be called again to change the working folder. The new program is constructed before the
    // assignment destroys the old one, so both exist on the same data folder for a moment. A
    // failed assertion here only leaves this helper; the test itself carries on.
    void start(const fs::path& working_dir) {
        program_ = std::make_unique<testing::HeadlessProgram>(data_, testing::WebServiceAddresses{}, working_dir);
        ASSERT_TRUE(program_->ready());
    }
    Reply invoke(const std::string& command, const json& args = json::object()) {
        auto reply = program_->invoke(command, args);
        // A body that isn't JSON becomes a discarded value instead of an exception, so the
        // comparison in the test reports it.
        return {reply.status, json::parse(reply.body, nullptr, false)};
    }
    Reply install(const fs::path& archive) { return invoke("install_voice_model", {{"path", archive.string()}}); }
    // Only the JSON value true counts. Any other body, an error text included, reads as false.
    bool status() { return invoke("check_voice_model_status").body == json(true); }

    // The "Voice" entries logged since the last call.
    std::vector<LogLine> voice_log() {
        std::vector<LogLine> lines;
        const json history = invoke("get_log_history").body;
        for (const auto& entry : history) {
            if (entry["id"].get<std::uint64_t>() <= last_log_id_) continue;
            // The mark moves past entries of other sources too, so the next call starts after
            // everything seen here. This relies on the history being in rising order of id.
            last_log_id_ = entry["id"].get<std::uint64_t>();
            if (entry["source"] == "Voice") lines.emplace_back(entry["key"], entry["severity"], entry["params"]);
        }
        return lines;
    }

    // Every path under the test's root folder but the program's own data
    // folder, relative and sorted.
    std::vector<std::string> outside_data() {
        std::vector<std::string> out;
        for (auto it = fs::recursive_directory_iterator(root_.path()); it != fs::recursive_directory_iterator(); ++it) {
            // Stops the iterator from entering the data folder. The folder itself is left out of
            // the list as well.
            if (it->path() == data_) it.disable_recursion_pending();
            else out.push_back(fs::relative(it->path(), root_.path()).string());
        }
        // Directory iteration has no defined order, and two of these lists are compared with each
        // other.
        std::sort(out.begin(), out.end());
        return out;
    }
    // The files (not folders) below a folder.
    static std::vector<std::string> files_below(const fs::path& folder) {
        std::vector<std::string> out;
        // With an error code, a missing folder gives the end iterator and so an empty list, where
        // the plain form would throw. A refused archive may leave no folder at all.
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (!it->is_directory()) out.push_back(it->path().string());
        return out;
    }

    static testing::TempDir* model_;
    // Must stay before the paths below, which are initialised from it in order of declaration. It
    // also outlives program_, so the program ends before its folders are destroyed.
    testing::TempDir root_;
    const fs::path data_ = root_ / "data";
    const fs::path work_ = root_ / "work";
    const fs::path downloads_ = root_ / "downloads";
    const fs::path installed_ = data_ / "voice-command" / "qwen2.5-0.5b-q4";
    std::unique_ptr<testing::HeadlessProgram> program_;
    std::uint64_t last_log_id_ = 0;
};
testing::TempDir* VoiceProgram::model_ = nullptr;

TEST_F(VoiceProgram, StatusLooksInTheDataAndDevelopmentPlaces) {
    start(work_);
    EXPECT_FALSE(status());

    // An empty file is enough here: the status goes by the archive's place and name and doesn't
    // open it.
    const fs::path waiting = data_ / "voice-command" / "voice-command-2.0.1.zip";
    write_file(waiting, "");
    EXPECT_TRUE(status());  // unpacked on first use
    fs::remove(waiting);

    write_file(work_ / "src" / "voice-command" / "voice-command-2.0.1.zip", "");
    EXPECT_FALSE(status());  // an archive counts only in the data folder
    // The same folder that held only an archive now also holds the unpacked weights, and that
    // alone changes the answer.
    write_file(work_ / "src" / "voice-command" / "qwen2.5-0.5b-q4" / "model.safetensors", "");
    EXPECT_TRUE(status());
    fs::remove_all(work_ / "src");

    write_file(installed_ / "model.safetensors", "");  // the other two files are only needed to load
    EXPECT_TRUE(status());
    // Removes the last place where a model could be found, to show that the status follows the
    // disk and isn't remembered from the earlier true.
    fs::remove_all(data_ / "voice-command");
    EXPECT_FALSE(status());
}

// The development folder is found from the folder that contains src and from src itself, but not
// from one level further down. The data folder holds no model, so each answer depends on the
// working folder alone.
TEST_F(VoiceProgram, StatusFromInsideTheSourcesFolder) {
    fs::create_directories(work_ / "src");
    write_file(work_ / "src" / "voice-command" / "qwen2.5-0.5b-q4" / "model.safetensors", "");
    start(work_ / "src");
    EXPECT_TRUE(status());
    start(work_);
    EXPECT_TRUE(status());
    start(work_ / "src" / "voice-command");
    EXPECT_FALSE(status());
}

TEST_F(VoiceProgram, InstallsTheArchiveAndLogsEachStep) {
    start(work_);
    // Refusals come back as status 400 with the bare error key as a JSON string.
    const auto key = [](const char* k) { return Reply{400, json(k)}; };

    // The name is tested before the file is looked at.
    EXPECT_EQ(install(downloads_ / "my-voice-command.zip"), key("voice.error.wrong_archive"));
    EXPECT_EQ(install(downloads_ / "voice-command"), key("voice.error.wrong_archive"));
    const fs::path archive = downloads_ / "voice-command-2.0.1.zip";
    EXPECT_EQ(install(archive), key("voice.error.archive_not_found"));
    // None of the three refusals so far got as far as finding an archive, which is the first step
    // that is logged.
    EXPECT_TRUE(voice_log().empty());

    // Not a ZIP file: refused, logged with the unpacker's reason, kept.
    write_file(archive, "this is not a zip archive");
    // The reply carries one general key for any failure to unpack. The actual reason appears only
    // in the log.
    EXPECT_EQ(install(archive), key("voice.error.powershell_failed"));
    EXPECT_EQ(voice_log(), (std::vector<LogLine>{
                               {"log.voice.archive_found", "Info", {{"path", archive.string()}}},
                               {"log.voice.extraction_failed", "Error",
                                {{"error", "the archive cannot be opened: Not a zip archive"}}},
                           }));
    EXPECT_TRUE(fs::exists(archive));

    // A good archive of something else: unpacked, not the model.
    ASSERT_TRUE(testing::write_zip(archive, {{"readme.txt", "hello"}}));
    EXPECT_EQ(install(archive), key("voice.error.wrong_archive"));
    EXPECT_EQ(voice_log(),
              (std::vector<LogLine>{{"log.voice.archive_found", "Info", {{"path", archive.string()}}}}));
    // This refusal comes after unpacking, so the files remain in the data folder, unlike those of
    // an archive the unpacker stops. The log accordingly has neither a success nor a failure
    // entry.
    EXPECT_EQ(read_file(data_ / "voice-command" / "readme.txt"), "hello");
    EXPECT_TRUE(fs::exists(archive));

    // The model, in a folder whose name has both kinds of apostrophe, under
    // an upper-case name.
    const fs::path model_archive = downloads_ / "O'Brien\u2019s" / "VOICE-COMMAND-2.0.1.ZIP";
    fs::create_directories(model_archive.parent_path());
    ASSERT_TRUE(testing::write_zip(model_archive, testing::model_archive_items(model_->path())));
    // The leftover readme.txt doesn't make the folder count as an installed model.
    EXPECT_FALSE(status());
    EXPECT_EQ(install(model_archive), (Reply{200, json(nullptr)}));
    // The archive is removed only after the extraction has succeeded, and the order of the entries
    // pins that down.
    EXPECT_EQ(voice_log(), (std::vector<LogLine>{
                               {"log.voice.archive_found", "Info", {{"path", model_archive.string()}}},
                               {"log.voice.extraction_success", "Info", json::object()},
                               {"log.voice.remove_zip_success", "Info", json::object()},
                           }));
    for (const char* name : {"config.json", "tokenizer.json", "model.safetensors"})
        EXPECT_EQ(read_file(installed_ / name), read_file(model_->path() / name)) << name;
    EXPECT_FALSE(fs::exists(model_archive));
    EXPECT_TRUE(status());

    // The archive went with the first installation.
    EXPECT_EQ(install(model_archive), key("voice.error.archive_not_found"));
    EXPECT_EQ(invoke("install_voice_model").status, 400);
}

TEST_F(VoiceProgram, RefusesHarmfulArchivesWithoutWritingOutside) {
    start(work_);
    auto items = testing::model_archive_items(model_->path());
    std::vector<ZipItem> many;
    // With the 4 entries of the model's own archive this makes 10005, the number in the expected
    // reason. None of the names coincide, so nothing is dropped when the lists are merged.
    for (int i = 0; i < 10'001; ++i) many.push_back({"qwen2.5-0.5b-q4/part" + std::to_string(i), ""});
    struct Case {
        const char* name;
        std::vector<ZipItem> extra;       // before the model's files
        std::string reason;               // in the log: what stopped the unpacker
        std::uint32_t first_declared = 0;  // when not 0, what the first entry declares
    };
    // Both escaping names resolve from data/voice-command to escaped.txt in the test's root
    // folder, where outside_data() would see it. The oversized tokenizer is 33 << 20 = 34603008
    // bytes, just over the limit of 32 << 20 = 33554432. Entry names are reported with forward
    // slashes, whichever kind the archive used.
    const std::vector<Case> cases = {
        {"an entry leading out", {{"../../escaped.txt", "x"}},
         R"(the entry "../../escaped.txt" leads out of the destination)"},
        {"an entry leading out with backslashes", {{"qwen2.5-0.5b-q4\\..\\..\\..\\escaped.txt", "x"}},
         R"(the entry "qwen2.5-0.5b-q4/../../../escaped.txt" leads out of the destination)"},
        {"an absolute entry", {{(root_ / "absolute.txt").string(), "x"}},
         "the entry \"" + (root_ / "absolute.txt").string() + "\" has an absolute name"},
        {"a symbolic link", {{"qwen2.5-0.5b-q4/link", "../../..", ZipItem::Kind::Symlink}},
         R"(the entry "qwen2.5-0.5b-q4/link" is neither a regular file nor a folder)"},
        {"an entry that holds more than it declares", {{"qwen2.5-0.5b-q4/notes.txt", std::string(5000, 'n')}},
         R"(the entry "qwen2.5-0.5b-q4/notes.txt" holds more than it declares)", 10},
        {"too many entries", many, "the archive has 10005 entries, more than 10000"},
        {"a tokenizer larger than the loader reads", {{"qwen2.5-0.5b-q4/tokenizer.json", std::string(33u << 20, ' ')}},
         R"(the entry "qwen2.5-0.5b-q4/tokenizer.json" holds 34603008 bytes, more than 33554432)"},
    };
    const fs::path archive = downloads_ / "voice-command-2.0.1.zip";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The extra entries go first, and a model file of the same name is left out. The large
        // tokenizer thus replaces the real one instead of appearing twice.
        std::vector<ZipItem> all = c.extra;
        for (const ZipItem& item : items)
            if (std::none_of(c.extra.begin(), c.extra.end(), [&](const ZipItem& e) { return e.name == item.name; }))
                all.push_back(item);
        ASSERT_TRUE(testing::write_zip(archive, all));
        // Alters the finished archive, so it has to follow write_zip. The entry holds 5000 bytes
        // and then declares 10.
        if (c.first_declared) ASSERT_TRUE(testing::declare_first_entry_size(archive, c.first_declared));
        fs::remove_all(data_ / "voice-command");
        // Taken once the archive is written, because the archive lies outside the data folder and
        // belongs to the list. The log is emptied next, so the later read holds this
        // installation's entries alone.
        const auto before = outside_data();
        (void)voice_log();
        EXPECT_EQ(install(archive), (Reply{400, json("voice.error.powershell_failed")}));
        const auto logged = voice_log();
        // Fatal, because the next line reads the second entry.
        ASSERT_EQ(logged.size(), 2u);
        EXPECT_EQ(logged[1], (LogLine{"log.voice.extraction_failed", "Error", {{"error", c.reason}}}));
        EXPECT_EQ(outside_data(), before);
        // What was unpacked before the refusal must be gone too. Empty folders may remain, since
        // only files are listed.
        EXPECT_EQ(files_below(data_ / "voice-command"), std::vector<std::string>{});
        EXPECT_TRUE(fs::exists(archive));
    }
    EXPECT_FALSE(status());
}

TEST_F(VoiceProgram, TurnsASentenceIntoAnAction) {
    testing::SmallLayout layout;
    const LocomotiveID loco = layout.locomotive();
    // Written without the space that the sentence has. The reply must use the project's spelling,
    // "X1234", whereas the test without a project gets "X 1234".
    layout.project().locomotives.get(loco)->name = "X1234";
    const fs::path project = root_ / "voice.fvx";
    layout.save(project);

    start(work_);
    ASSERT_EQ(invoke("load_project", {{"path", project.string()}}).status, 200);
    const json sentence = {{"text", "arrête la X 1234"}};
    EXPECT_EQ(invoke("parse_voice_command", sentence), (Reply{400, json("voice.error.model_missing")}));

    // Installed between two commands: the next one finds it.
    const fs::path archive = downloads_ / "voice-command-2.0.1.zip";
    ASSERT_TRUE(testing::write_zip(archive, testing::model_archive_items(model_->path())));
    ASSERT_EQ(install(archive).status, 200);
    // The body is a JSON string that contains the action as text, not a JSON object.
    const Reply action{200, json(R"({"action":"STOP","locomotive":"X1234"})")};
    EXPECT_EQ(invoke("parse_voice_command", sentence), action);
    // Asked a second time so that the answer is also checked once the model has been used.
    EXPECT_EQ(invoke("parse_voice_command", sentence), action);
    EXPECT_EQ(invoke("parse_voice_command").status, 400);
}

TEST_F(VoiceProgram, TheFirstCommandUnpacksAWaitingArchive) {
    // Put in place before the program starts and never installed by command, so the first sentence
    // has to trigger the unpacking.
    ASSERT_TRUE(testing::write_zip(data_ / "voice-command" / "voice-command-2.0.1.zip",
                                   testing::model_archive_items(model_->path())));
    start(work_);
    (void)voice_log();
    EXPECT_EQ(invoke("parse_voice_command", {{"text", "stop"}}),
              (Reply{200, json(R"({"action":"STOP","locomotive":"X 1234"})")}));
    // Removing the archive is the last step of the unpacking, so its entry must close the log.
    EXPECT_EQ(std::get<0>(voice_log().back()), "log.voice.remove_zip_success");
    EXPECT_FALSE(fs::exists(data_ / "voice-command" / "voice-command-2.0.1.zip"));
    EXPECT_TRUE(fs::exists(installed_ / "model.safetensors"));
}

}  // namespace
}  // namespace ferrovanta::voice_program_test
