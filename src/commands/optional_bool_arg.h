#pragma once
// `optional_bool_arg`: an optional boolean command argument (`onTerrain`,
// `decoderReversed`). Absent or null gives none; what none means is the
// command's decision. Any other value than true or false, and a bytes payload,
// end the command with the argument error.

#include <optional>
#include <string_view>

#include "common/result.h"
#include "commands/command_args.h"

namespace ferrovanta {

inline Result<std::optional<bool>> optional_bool_arg(const CommandArgs& args, std::string_view key) {
    std::optional<bool> v;
    if (auto r = read_arg(args, JsonField{key, JsonFieldKind::Optional}, v); !r) return Err(std::move(r).error());
    return v;
}

}  // namespace ferrovanta
