#pragma once
// Changing the project's baseboard: storing a checked baseboard with the
// terrain re-gridded to it, and the body of the page's `set_baseboard`.

#include <optional>

#include "baseboard/baseboard.h"
#include "common/result.h"
#include "json/record.h"

namespace ferrovanta {

struct Project;

// Stores the baseboard (or none) and reports "baseboard"; a re-gridded terrain
// that differs from the project's in any field replaces it and is reported
// as "scenery.terrain". Takes no undo step.
void store_baseboard(Project& project, CheckedBaseboard checked);

struct SetBaseboardArgs {
    std::optional<Baseboard> baseboard;  // absent or null: remove it
};
template <>
struct JsonDescription<SetBaseboardArgs> {
    static constexpr auto record = json_record(
        "set_baseboard", json_field("baseboard", &SetBaseboardArgs::baseboard, JsonFieldKind::Optional));
};

// Checks first: a refusal (a "baseboard.error." key, or a terrain key when the
// terrain cannot follow) changes nothing and takes no undo step. Removing a
// baseboard the project does not have does nothing at all. Otherwise the undo
// step "history.edit_baseboard" ("history.delete_baseboard" for a removal),
// even when nothing changes, then store_baseboard.
Result<void> set_baseboard(Project& project, const std::optional<Baseboard>& baseboard);

}  // namespace ferrovanta
