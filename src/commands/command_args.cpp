/*
 * Builds the error texts for arguments that cannot be read, and the lookup behind CommandArgs.
 * Both typed readers go through read_arg; the 16-bit one passes the complete error on, the 64-bit
 * one cuts it back to the reason.
 */
#include "commands/command_args.h"

namespace ferrovanta {

std::string invalid_args_error(std::string_view key, std::string_view command, std::string_view reason) {
    std::string s = "invalid args `";
    s += key;
    s += "` for command `";
    s += command;
    s += "`: ";
    s += reason;
    return s;
}

std::string missing_key_reason(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string bytes_payload_reason(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " expected a value for key " + std::string(key) +
           " but the IPC call used a bytes payload";
}

std::string not_json_reason(std::string_view parse_error) {
    return "the arguments are not JSON: " + std::string(parse_error);
}

const JsonValue* CommandArgs::find(std::string_view key) const {
    // Null also stands for text that failed to parse; a caller that must tell this from an absent
    // key asks is_bytes() first.
    if (!args_) return nullptr;
    return args_->find(key);
}

Result<std::uint16_t> command_arg_u16(const CommandArgs& args, std::string_view key) {
    std::uint16_t v = 0;
    if (auto r = read_arg(args, JsonField{key}, v); !r) return Err(std::move(r).error());
    return v;
}

Result<std::uint64_t> command_arg_u64(const CommandArgs& args, std::string_view key) {
    std::uint64_t v = 0;
    // The reason comes last in the full text, so the same text built with an empty reason has the
    // length to cut: 42 characters for key `id` and command `get_port`. Text added after the
    // reason in invalid_args_error would break this.
    if (auto r = read_arg(args, JsonField{key}, v); !r) {
        // The reason alone: the caller frames it.
        return Err(std::string(r.error().substr(invalid_args_error(key, args.command(), "").size())));
    }
    return v;
}

}  // namespace ferrovanta
