// The model's places and status, the archive's name test and the quoting
// the archive's path would need on the command line of the Windows unpacker.

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/temp_dir.h"
#include "voice/voice_install.h"
#include "voice/voice_model_files.h"

namespace ferrovanta::voice_files_and_install_test {
namespace {

using testing::TempDir;
using testing::write_file;

// The last component decides: a working folder named exactly src is used as it is, and any other
// gets src appended. The test is on the whole name and is case-sensitive, so mysrc and Src both
// get a src subfolder, and a src higher up the path does not count. A trailing slash changes
// nothing, and an empty folder gives a relative path. Only the path is worked out, so none of
// these folders has to exist.
TEST(VoiceModelFiles, DerivesTheDevelopmentPlaceFromTheWorkingFolder) {
    struct Case {
        std::string current;
        std::string model_folder;
    };
    const std::vector<Case> cases = {
        {"/home/ana/ferrovanta/src", "/home/ana/ferrovanta/src/voice-command/qwen2.5-0.5b-q4"},
        {"/home/ana/ferrovanta/src/", "/home/ana/ferrovanta/src/voice-command/qwen2.5-0.5b-q4"},
        {"/home/ana/ferrovanta", "/home/ana/ferrovanta/src/voice-command/qwen2.5-0.5b-q4"},
        {"/home/ana/mysrc", "/home/ana/mysrc/src/voice-command/qwen2.5-0.5b-q4"},
        {"/home/ana/Src", "/home/ana/Src/src/voice-command/qwen2.5-0.5b-q4"},
        {"/src/ana", "/src/ana/src/voice-command/qwen2.5-0.5b-q4"},
        {"src", "src/voice-command/qwen2.5-0.5b-q4"},
        {"", "src/voice-command/qwen2.5-0.5b-q4"},
        {"/", "/src/voice-command/qwen2.5-0.5b-q4"},
    };
    for (const auto& c : cases) EXPECT_EQ(check_voice_model_files(c.current).string(), c.model_folder) << c.current;
}

TEST(VoiceModelFiles, StatusLooksAtEachPlaceInTurn) {
    TempDir dir;
    const auto data = dir / "data", resource = dir / "resource", work = dir / "work";
    const auto weights = std::filesystem::path("voice-command/qwen2.5-0.5b-q4/model.safetensors");
    const auto archive = std::filesystem::path("voice-command/voice-command-2.0.1.zip");
    struct Case {
        const char* name;
        std::vector<std::filesystem::path> files;
        // False leaves the folder unset in VoiceFolders although the case still writes its file
        // there, which shows that an unset place is skipped, not guessed.
        bool has_data, has_resource;
        bool present;
    };
    // Weights count in all three places, but a waiting archive counts only in the data folder, the
    // one place where a voice command unpacks it.
    const std::vector<Case> cases = {
        {"nothing anywhere", {}, true, true, false},
        {"weights in the data folder, nothing else of the model", {data / weights}, true, true, true},
        {"only the archive in the data folder", {data / archive}, true, true, true},
        {"the archive in the resource folder does not count", {resource / archive}, true, true, false},
        {"the archive in the development folder does not count", {work / "src" / archive}, true, true, false},
        {"weights in the resource folder", {resource / weights}, true, true, true},
        {"weights in the development folder", {work / "src" / weights}, true, true, true},
        {"weights beside the working folder do not count", {work / weights}, true, true, false},
        {"no data or resource folder: the development place decides", {work / "src" / weights}, false, false, true},
        {"no data folder: its weights are not looked for", {data / weights}, false, true, false},
        {"no resource folder: its weights are not looked for", {resource / weights}, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All three trees go before each case, since a weights file left by an earlier row would
        // make a later "not present" row answer true.
        std::filesystem::remove_all(dir.path() / "data");
        std::filesystem::remove_all(dir.path() / "resource");
        std::filesystem::remove_all(dir.path() / "work");
        std::filesystem::create_directories(work);
        // The files are empty: the status depends on their being there, not on their content, so a
        // true answer does not promise that the model will load.
        for (const auto& file : c.files) write_file(file, "");
        VoiceFolders folders;
        if (c.has_data) folders.application_data = data;
        if (c.has_resource) folders.resource = resource;
        folders.current = work;
        // A new state for each case, because the loaded flag set below would decide the next case
        // before its files were looked at.
        VoiceState state;
        EXPECT_EQ(check_voice_model_status(state, folders), c.present);
        // A loaded model answers true whatever the files.
        state.loaded = true;
        EXPECT_TRUE(check_voice_model_status(state, folders));
    }
}

// The test applies to the last component of the path, lower-cased: it must begin with
// voice-command and end in .zip, with anything in between, such as a browser's " (1)". A trailing
// slash or "/." still leaves the archive as the last component, whereas "/.." leaves no file name
// to accept. In the row with the dotted capital I, the combining dot stays inside the word, so the
// prefix no longer matches. The stray byte 0xFF falls between prefix and ending, where its
// replacement character does no harm.
TEST(VoiceInstall, AcceptsOnlyTheModelArchivesName) {
    struct Case {
        std::string path;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"/downloads/voice-command-2.0.1.zip", true},
        {"/downloads/VOICE-COMMAND-2.0.1.ZIP", true},
        {"Voice-Command-2.0.1.Zip", true},
        {"/downloads/voice-command (1).zip", true},
        {"/downloads/voice-command.zip", true},
        {"/downloads/voice-command-2.0.1.zip/", true},
        {"/downloads/voice-command-2.0.1.zip/.", true},
        {"/downloads/my-voice-command.zip", false},
        {"/downloads/voice-command", false},
        {"/downloads/voicecommand.zip", false},
        {"/downloads/voice-command-2.0.1.7z", false},
        {"/downloads/voice-command-2.0.1.zip/..", false},
        {"/", false},
        {"", false},
        // Full lower-casing: the dotted capital I becomes i and a combining dot.
        {"/downloads/VO\xC4\xB0" "CE-COMMAND.ZIP", false},
        // A name that is not UTF-8 is read lossily.
        {"/downloads/voice-command-\xFF.zip", true},
    };
    for (const auto& c : cases) EXPECT_EQ(is_voice_model_archive_name(c.path), c.accepted) << c.path;
}

// Inside a single-quoted PowerShell string a quote is written by doubling it, and PowerShell takes
// the typographic single quotes U+2018 to U+201B as quotes as well. Each is doubled with itself,
// not turned into a plain one, so the path keeps its spelling. Double quotes, straight or curly,
// have no meaning there and stay single.
TEST(VoiceInstall, QuotesEverySingleQuoteForPowerShell) {
    struct Case {
        std::string text, quoted;
    };
    const std::vector<Case> cases = {
        {"C:\\Users\\O'Brien\\voice-command-2.0.1.zip", "C:\\Users\\O''Brien\\voice-command-2.0.1.zip"},
        {"O\u2019Brien", "O\u2019\u2019Brien"},
        {"\u2018\u201A\u201B", "\u2018\u2018\u201A\u201A\u201B\u201B"},
        {"''", "''''"},
        {"no quote \"here\" or \u201Chere\u201D", "no quote \"here\" or \u201Chere\u201D"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(powershell_quote(c.text), c.quoted) << c.text;
}

TEST(VoiceInstall, NeedsTheApplicationDataFolder) {
    VoiceState state;
    // The archive's name would pass the name test, so the refusal comes from the unset data
    // folder, the place an installed model goes to.
    EXPECT_EQ(install_voice_model(state, std::nullopt, "/x/voice-command-2.0.1.zip").error(), "unknown path");
}

}  // namespace
}  // namespace ferrovanta::voice_files_and_install_test
