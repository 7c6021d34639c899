#pragma once
// The page's voice commands: parse_voice_command and install_voice_model run
// as tasks on the blocking pool (a generation takes seconds, an unpacking
// longer); check_voice_model_status answers on the main thread without
// waiting for either.

namespace ferrovanta {

class CommandDispatcher;

// parse_voice_command (text) -> the action's JSON text as a string
// install_voice_model (path) -> null
// check_voice_model_status () -> true or false
void register_voice_commands(CommandDispatcher& dispatcher);

}  // namespace ferrovanta
