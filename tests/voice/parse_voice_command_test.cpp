// The voice command end to end on the scripted model, with every place
// injected: where the model is found, what a waiting archive does, what a
// failed search or load leaves, and two first commands at once.

#include <gtest/gtest.h>

#include <future>

#include "project/shared_project.h"
#include "support/files.h"
#include "support/voice/scripted_voice_model.h"
#include "support/temp_dir.h"
#include "support/voice/zip_builder.h"
#include "voice/parse_voice_command.h"

namespace ferrovanta::parse_voice_command_test {
namespace {

using testing::TempDir;

// What the scripted model answers to any voice prompt, once snapped.
constexpr const char* kStopReply = R"({"action":"STOP","locomotive":"X1234"})";

// Gives each test its own temporary folders, project and voice state, so a model loaded or
// installed by one test does not leak into the next. Only the model's source files are shared:
// they are written once for the suite, and tests copy them to whichever places should hold a
// model. Tests must change the copies, not the files under model_, because later tests copy from
// there.
class VoiceCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        model_ = new TempDir;
        testing::write_scripted_voice_model(model_->path());
    }
    static void TearDownTestSuite() {
        delete model_;
        model_ = nullptr;
    }
    void SetUp() override {
        auto p = project_.lock();
        // Replies have their names snapped to the project's locomotives. X1234 is the exact name
        // in the scripted reply, so snapping leaves that reply unchanged.
        Locomotive loco;
        loco.name = "BB67000";
        ASSERT_TRUE(p->locomotives.add_entity(loco));
        loco.name = "X1234";
        ASSERT_TRUE(p->locomotives.add_entity(loco));
        folders_.application_data = dir_ / "data";
        folders_.resource = dir_ / "resource";
        folders_.current = dir_ / "work";
        // Only the working folder exists at the start; the data and resource folders appear when a
        // test puts a model or an archive there.
        std::filesystem::create_directories(folders_.current);
    }

    static void copy_model_to(const std::filesystem::path& base) {
        const auto folder = voice_model_folder(base);
        std::filesystem::create_directories(folder);
        std::filesystem::copy(model_->path(), folder,
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    }
    // Passes the fixture's state_, so repeated calls inside one test see the model an earlier call
    // loaded.
    Result<std::string> parse(std::string_view text = "arrête la X 1234") {
        return parse_voice_command(project_, state_, folders_, text);
    }

    // A pointer, so the folder is made when the suite starts and deleted when it ends, not during
    // static destruction.
    static TempDir* model_;
    TempDir dir_;
    SharedProject project_;
    VoiceState state_;
    VoiceFolders folders_;
};
TempDir* VoiceCommand::model_ = nullptr;

TEST_F(VoiceCommand, LoadsFromTheResourceFolderOnceAndKeepsTheModel) {
    copy_model_to(*folders_.resource);
    auto first = parse();
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, kStopReply);
    // The second command does not search again: the files can go.
    std::filesystem::remove_all(*folders_.resource);
    auto second = parse();
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(*second, kStopReply);
    EXPECT_EQ(state_.loads.load(), 1u);
}

TEST_F(VoiceCommand, TakesTheFirstPlaceThatHoldsAModel) {
    struct Case {
        const char* name;
        std::vector<std::filesystem::path> bases;  // places given a model
        std::vector<std::filesystem::path> broken;  // places given a model whose config is unreadable
        std::string reply;
    };
    // The working folder is called work, not src, so the development place lies in its src
    // subfolder.
    const auto data = *folders_.application_data, resource = *folders_.resource, dev = folders_.current / "src";
    const std::vector<Case> cases = {
        {"data folder first", {data}, {resource}, kStopReply},
        {"resource before development", {resource}, {}, kStopReply},
        {"development last", {dev}, {}, kStopReply},
        {"a failed load ends the search", {resource}, {data}, "EOF while parsing a value at line 1 column 0"},
        {"nowhere", {}, {}, "voice.error.model_missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case installed; a leftover model in an earlier place would
        // otherwise win the search.
        for (const auto& base : {data, resource, dev}) std::filesystem::remove_all(base / "voice-command");
        for (const auto& base : c.bases) copy_model_to(base);
        // The whole model is copied first and only config.json is emptied, so the place still
        // counts as holding a model and the failure comes from loading it, not from finding it.
        for (const auto& base : c.broken) {
            copy_model_to(base);
            testing::write_file(voice_model_folder(base) / "config.json", "");
        }
        // A fresh state for each case: with state_, the model loaded by the first case would
        // answer all the later ones without any search.
        VoiceState state;
        auto reply = parse_voice_command(project_, state, folders_, "stop");
        EXPECT_EQ(reply ? *reply : reply.error(), c.reply);
        // The loaded flag must follow the outcome, so a failed search or load leaves the state
        // ready for another try.
        EXPECT_EQ(state.loaded.load(), reply.has_value());
    }
}

TEST_F(VoiceCommand, UnpacksAWaitingArchiveAndPicksUpLaterInstalls) {
    // No model anywhere: the state stays empty and the next command looks again.
    EXPECT_EQ(parse().error(), "voice.error.model_missing");
    EXPECT_FALSE(state_.loaded.load());

    const auto waiting = voice_command_folder(*folders_.application_data);
    std::filesystem::create_directories(waiting);
    // The first command left the state empty, so this one searches again, finds the archive,
    // unpacks it and answers in the same call.
    ASSERT_TRUE(testing::write_zip(waiting / "voice-command-2.0.1.zip", testing::model_archive_items(model_->path())));
    auto reply = parse();
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, kStopReply);
    EXPECT_TRUE(voice_model_present(voice_model_folder(*folders_.application_data)));
    EXPECT_FALSE(std::filesystem::exists(waiting / "voice-command-2.0.1.zip"));
}

TEST_F(VoiceCommand, AnArchiveThatCannotBeUnpackedIsKept) {
    const auto archive = voice_command_folder(*folders_.application_data) / "voice-command-2.0.1.zip";
    testing::write_file(archive, "not a zip");
    // A usable model waits in the resource folder, yet the command must fail: an unpacking error
    // ends the search instead of falling through to the next place.
    copy_model_to(*folders_.resource);
    EXPECT_EQ(parse().error(), "voice.error.powershell_failed");
    EXPECT_TRUE(std::filesystem::exists(archive));
    EXPECT_FALSE(state_.loaded.load());
}

TEST_F(VoiceCommand, TwoFirstCommandsLoadOnceAndBothAnswer) {
    copy_model_to(*folders_.application_data);
    // Both threads block on the same future, so set_value releases them together and their first
    // loads are likely to overlap.
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    auto call = [&] {
        start.wait();
        return parse();
    };
    // launch::async forces real threads. With a deferred launch each call would run inside its own
    // get(), one after the other, and the race would not be exercised.
    auto a = std::async(std::launch::async, call);
    auto b = std::async(std::launch::async, call);
    go.set_value();
    auto ra = a.get(), rb = b.get();
    ASSERT_TRUE(ra && rb);
    EXPECT_EQ(*ra, kStopReply);
    EXPECT_EQ(*rb, kStopReply);
    // Two answers but one load: the command that comes second has to use the first one's model
    // instead of loading its own.
    EXPECT_EQ(state_.loads.load(), 1u);
}

}  // namespace
}  // namespace ferrovanta::parse_voice_command_test
