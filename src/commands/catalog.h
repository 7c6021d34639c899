#pragma once
// The page's reads of the track catalogue: the definition ids, then one
// definition, port or path at a time.

namespace ferrovanta {

class CommandDispatcher;

void register_catalog_commands(CommandDispatcher& dispatcher);

}  // namespace ferrovanta
