#pragma once
// The voice command: a recognised sentence in, one action for the page out,
// with the model found and loaded on first use.

#include <string>
#include <string_view>

#include "common/result.h"
#include "voice/voice_model_files.h"
#include "voice/voice_state.h"

namespace ferrovanta {

class SharedProject;

// Copies the locomotive and block names (in ascending id order) under the
// project lock; when no model is loaded, takes the install mutex, looks
// again, and searches the places (unpacking an archive waiting in the
// application-data place) and loads the first model folder found; then
// builds the prompt, generates and maps the answer. The reply is the
// action's compact JSON, or the answer itself when it is not JSON. Errors:
// "voice.error.model_missing", the unpacking's key, the loader's or the
// generation's message.
Result<std::string> parse_voice_command(SharedProject& project, VoiceState& state, const VoiceFolders& folders,
                                        std::string_view text);

}  // namespace ferrovanta
