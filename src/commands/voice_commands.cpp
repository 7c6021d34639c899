/*
 * Connects the page's voice commands to the voice module: parsing a spoken text, installing a
 * model and asking whether one is ready. The handlers hold no logic of their own; they pass on the
 * shared `VoiceState` and the folders from `voice_folders()`, then turn the result into JSON text.
 */
#include "commands/voice_commands.h"

#include "commands/dispatcher.h"
#include "json/record.h"
#include "project/shared_project.h"
#include "voice/parse_voice_command.h"
#include "voice/voice_install.h"
#include "voice/voice_model_files.h"

namespace ferrovanta {

// Only the voice commands take the VoiceState.
template <>
struct ManagedState<VoiceState> {
    static constexpr std::string_view key = kVoiceState;
};

namespace {

struct ParseVoiceArgs {
    std::string text;
};
struct InstallVoiceArgs {
    std::string path;
};

}  // namespace

template <>
struct JsonDescription<ParseVoiceArgs> {
    static constexpr auto record = json_record("parse_voice_command", json_field("text", &ParseVoiceArgs::text));
};
template <>
struct JsonDescription<InstallVoiceArgs> {
    static constexpr auto record = json_record("install_voice_model", json_field("path", &InstallVoiceArgs::path));
};

namespace {

// Hands over the `SharedProject` itself without entering `with`, so any locking is left to
// `parse_voice_command`. Reply and error are both quoted as JSON strings.
Result<std::string> parse(CommandContext&, SharedProject& project, VoiceState& state, ParseVoiceArgs args) {
    auto reply = parse_voice_command(project, state, voice_folders(), args.text);
    if (!reply) return Err(json_string(reply.error()));
    return json_string(*reply);
}

// Needs only the application data folder as destination, while `args.path` is passed on as
// received. Success is null.
Result<std::string> install(CommandContext&, VoiceState& state, InstallVoiceArgs args) {
    auto installed = install_voice_model(state, voice_folders().application_data, args.path);
    if (!installed) return Err(json_string(installed.error()));
    return std::string("null");
}

// Has no error outcome: the check yields a plain yes or no, written as a JSON boolean.
Result<std::string> status(CommandContext&, VoiceState& state) {
    return std::string(check_voice_model_status(state, voice_folders()) ? "true" : "false");
}

}  // namespace

void register_voice_commands(CommandDispatcher& dispatcher) {
    (void)dispatcher.add("parse_voice_command", with_managed<SharedProject, VoiceState>(parse));
    (void)dispatcher.add("install_voice_model", with_managed<VoiceState>(install));
    (void)dispatcher.add("check_voice_model_status", with_managed<VoiceState>(status));
}

}  // namespace ferrovanta
