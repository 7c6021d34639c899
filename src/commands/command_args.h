#pragma once
// Reading a page command's arguments. The page's JSON text is parsed into a
// value first (a repeated key keeps its last value) and every argument is read
// on the value route, so its reason texts carry no position.
//
// A missing or malformed argument ends the command with one JSON string:
//   "invalid args `{key}` for command `{command}`: {reason}"
// where the reason is "command {command} missing required key {key}" when the
// key is absent, "command {command} expected a value for key {key} but the IPC
// call used a bytes payload" for a raw payload, "the arguments are not JSON:
// {error}" for a text the parser refused (nested too deeply, for one), and
// otherwise the reader's message (for example "invalid type: string \"12\",
// expected u16").
//
//   CommandArgs args("create_locomotive", payload);
//   auto address = command_arg_u16(args, "address");         // error: the whole text
//   auto name = args.get<std::string>("name");                // error: the whole text
//   auto length = args.get_optional<double>("lengthMm");      // "number or null"
//   auto pos = args.get<NetworkPosition>("pos");              // any type with json_read
//
// A command's arguments are best read at once into a small struct described
// like a record (json/record.h); the rows are read in their order, so the
// first bad argument is the one reported:
//
//   struct MoveArgs {
//       std::vector<std::uint32_t> ids;
//       Point delta;
//       std::optional<bool> on_terrain;   // "X or null"
//   };
//   template <>
//   struct JsonDescription<MoveArgs> {
//       static constexpr auto record = json_record("move_scenery_objects",
//           json_field("ids", &MoveArgs::ids),
//           json_field("delta", &MoveArgs::delta),
//           json_field("onTerrain", &MoveArgs::on_terrain, JsonFieldKind::Optional));
//   };
//   Result<MoveArgs> move = read_args<MoveArgs>(args);       // or ctx.args<MoveArgs>() in a wrapper
//
// A Required row must be there, an Optional row (a std::optional member) may
// be absent or null, a Defaulted row may be absent and keeps the member's
// initial value. Aliases and omissions do not apply to arguments.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/value.h"

namespace ferrovanta {

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_error(std::string_view key, std::string_view command, std::string_view reason);
// "command {command} missing required key {key}"
std::string missing_key_reason(std::string_view command, std::string_view key);
// "command {command} expected a value for key {key} but the IPC call used a bytes payload"
std::string bytes_payload_reason(std::string_view command, std::string_view key);
// "the arguments are not JSON: {error}"
std::string not_json_reason(std::string_view parse_error);

class CommandArgs {
public:
    // A JSON payload: the arguments object (anything else holds no keys).
    CommandArgs(std::string_view command, const JsonValue& args) : command_(command), args_(&args) {}
    // A raw bytes payload: every argument fails.
    static CommandArgs bytes_payload(std::string_view command) { return CommandArgs(command); }
    // A text that is not JSON: every argument fails with the parser's error.
    static CommandArgs not_json(std::string_view command, std::string parse_error) {
        CommandArgs args(command);
        args.parse_error_ = std::move(parse_error);
        return args;
    }

    std::string_view command() const { return command_; }
    bool is_bytes() const { return args_ == nullptr; }
    // The argument's value, or nullptr when absent (or the payload is bytes).
    const JsonValue* find(std::string_view key) const;

    // The reason alone: why the argument cannot be read as T.
    template <class T>
    Result<T> reason_get(std::string_view key) const {
        if (is_bytes()) return Err(unreadable_reason(key));
        const JsonValue* v = find(key);
        if (!v) return Err(missing_key_reason(command_, key));
        return from_json_value<T>(*v);
    }

    // A required argument; the error is the complete argument error.
    template <class T>
    Result<T> get(std::string_view key) const {
        auto r = reason_get<T>(key);
        if (!r) return Err(invalid_args_error(key, command_, r.error()));
        return r;
    }

    // An "X or null" argument: absent or null is none.
    template <class T>
    Result<std::optional<T>> get_optional(std::string_view key) const {
        if (is_bytes()) return Err(invalid_args_error(key, command_, unreadable_reason(key)));
        const JsonValue* v = find(key);
        if (!v || v->is_null()) return std::optional<T>{};
        auto r = from_json_value<T>(*v);
        if (!r) return Err(invalid_args_error(key, command_, r.error()));
        return std::optional<T>(std::move(*r));
    }

private:
    explicit CommandArgs(std::string_view command) : command_(command), args_(nullptr) {}
    std::string unreadable_reason(std::string_view key) const {
        return parse_error_ ? not_json_reason(*parse_error_) : bytes_payload_reason(command_, key);
    }
    std::string command_;
    const JsonValue* args_;
    std::optional<std::string> parse_error_;
};

namespace args_detail {
template <class T>
struct OptionalOf {
    using type = T;
};
template <class T>
struct OptionalOf<std::optional<T>> {
    using type = T;
};
}  // namespace args_detail

// One argument read by the rule of `row` into `out`; the error is the
// complete argument error. Required: must be present. Optional (`out` a
// std::optional): absent or null is none. Defaulted: absent keeps `out`.
template <class M>
Result<void> read_arg(const CommandArgs& args, const JsonField& row, M& out) {
    if (row.kind == JsonFieldKind::Optional) {
        if constexpr (!std::is_same_v<typename args_detail::OptionalOf<M>::type, M>) {
            auto r = args.get_optional<typename args_detail::OptionalOf<M>::type>(row.name);
            if (!r) return Err(std::move(r).error());
            out = std::move(*r);
            return {};
        }
    }
    if (row.kind == JsonFieldKind::Defaulted && !args.is_bytes() && !args.find(row.name)) return {};
    auto r = args.get<M>(row.name);
    if (!r) return Err(std::move(r).error());
    out = std::move(*r);
    return {};
}

// A command's arguments as the struct T described in json/record.h.
template <JsonDescribed T>
Result<T> read_args(const CommandArgs& args) {
    T out{};
    std::optional<std::string> error;
    std::apply(
        [&](const auto&... row) {
            [[maybe_unused]] auto one = [&](const auto& r) {
                if (error) return;
                if (auto read = read_arg(args, r.field, out.*r.member); !read) error = std::move(read).error();
            };
            (one(row), ...);
        },
        JsonDescription<T>::record.members);
    if (error) return Err(std::move(*error));
    return out;
}

// An unsigned 16-bit argument; the error is the complete argument error.
Result<std::uint16_t> command_arg_u16(const CommandArgs& args, std::string_view key);
// An unsigned 64-bit argument; the error is only the reason, from which the
// caller builds the argument error with invalid_args_error.
Result<std::uint64_t> command_arg_u64(const CommandArgs& args, std::string_view key);

}  // namespace ferrovanta
