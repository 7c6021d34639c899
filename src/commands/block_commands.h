#pragma once
// The page's commands on blocks: the reads (the routes between block ends
// among them), creating a block, moving its ends, renaming and deleting it,
// and freeing it by hand.

#include <string>

#include "common/result.h"
#include "infra/ids.h"
#include "infra/port_reference.h"

namespace ferrovanta {

class CommandDispatcher;
struct Project;

// The bodies, under the project lock held by the caller. The edits push
// their undo step before they look the block up (it stays when the block is
// not found) and mark the project dirty on success.
Result<BlockID> create_block_body(Project& project, std::string name, PortReference from, PortReference to);
Result<void> update_block_boundaries_body(Project& project, BlockID id, PortReference from, PortReference to);
Result<void> update_block_name_body(Project& project, BlockID id, std::string name);
Result<void> delete_block_body(Project& project, BlockID id);
// No undo step and no dirty mark: the reserving train's active travel is
// cancelled, then the block is freed and its reservation given back.
Result<void> force_clear_block_body(Project& project, BlockID id);

void register_block_edit_commands(CommandDispatcher& dispatcher);

}  // namespace ferrovanta
