#pragma once
// Where the voice model's files live: three places searched in order (the
// application-data folder, the resource folder, the development folder
// derived from the working folder), the waiting archive, and the status the
// page asks for before it starts listening.

#include <filesystem>
#include <optional>
#include <string_view>

#include "voice/voice_state.h"

namespace ferrovanta {

inline constexpr std::string_view kVoiceCommandFolder = "voice-command";
inline constexpr std::string_view kVoiceModelFolder = "qwen2.5-0.5b-q4";
inline constexpr std::string_view kVoiceModelWeights = "model.safetensors";
inline constexpr std::string_view kVoiceModelArchive = "voice-command-2.0.1.zip";
// The folder of the back end's sources in the development tree.
inline constexpr std::string_view kDevelopmentFolder = "src";

// The base folders of the three places; none where a folder cannot be had.
struct VoiceFolders {
    std::optional<std::filesystem::path> application_data;
    std::optional<std::filesystem::path> resource;
    // The working folder; the empty path when it cannot be read.
    std::filesystem::path current;
};

// The places as the running program has them, looked up afresh.
VoiceFolders voice_folders();

// base / "voice-command" / "qwen2.5-0.5b-q4".
std::filesystem::path voice_model_folder(const std::filesystem::path& base);
// base / "voice-command": where an archive waits and is unpacked.
std::filesystem::path voice_command_folder(const std::filesystem::path& base);
// Whether "model.safetensors" exists in a model folder (its content unread).
bool voice_model_present(const std::filesystem::path& model_folder);

// The model folder of the development place: the working folder when it ends
// in "src", else the working folder joined with "src", then "voice-command"
// and "qwen2.5-0.5b-q4". Path arithmetic only.
std::filesystem::path check_voice_model_files(const std::filesystem::path& current_dir);

// True when a model is loaded, or when a model folder is present in one of the
// places, or when the archive waits in the application-data place. Never
// waits for a generation: the loaded flag is read, not the model slot.
bool check_voice_model_status(const VoiceState& state, const VoiceFolders& folders);

}  // namespace ferrovanta
