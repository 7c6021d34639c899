#pragma once
// Installing the voice model from its downloaded archive: the name and
// existence checks, unpacking into the application-data folder's
// "voice-command" folder, the check that the weights arrived, the removal of
// the archive, and the "Voice" log entries of each step.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "voice/voice_state.h"

namespace ferrovanta {

// Whether a path's last component, lower-cased, is at least 13 bytes long,
// begins with "voice-command" and ends with ".zip". Trailing separators are
// ignored; a root or a path ending in ".." has no last component.
bool is_voice_model_archive_name(const std::filesystem::path& archive);

// Unpacks the archive into `destination` (created when missing) and deletes
// the archive once "qwen2.5-0.5b-q4/model.safetensors" is there. Errors are
// "voice.error." keys (wrong_archive, archive_not_found, powershell_failed for
// any unpacking failure, whose own reason is logged) or the system's text
// when the destination cannot be created. The caller holds the VoiceState's install mutex.
Result<void> extract_voice_model_archive(const std::filesystem::path& archive,
                                         const std::filesystem::path& destination, Log& log);

// The page's installation: into the application-data folder's
// "voice-command", under the install mutex. "unknown path" without an
// application-data folder.
Result<void> install_voice_model(VoiceState& state, const std::optional<std::filesystem::path>& application_data,
                                 std::string_view archive);

// The text with every character PowerShell reads as a single quote doubled
// (', U+2018, U+2019, U+201A, U+201B), for use between apostrophes.
std::string powershell_quote(std::string_view text);

}  // namespace ferrovanta
