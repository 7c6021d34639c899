#pragma once
// Stand-in bodies for reads whose own commands come with their subsystems, so
// that the page's full read succeeds meanwhile: each replies what the project
// stores, or an empty value. They are registered after every area and only
// for names still free, so a subsystem's own body for one of these names
// replaces its stand-in by being registered; the stand-in can then go.

#include <span>
#include <string_view>

namespace ferrovanta {

class CommandDispatcher;

// The names that have a stand-in body here.
std::span<const std::string_view> interim_read_commands();

// Registers the stand-ins whose names have no body yet.
void register_interim_reads(CommandDispatcher& dispatcher);

}  // namespace ferrovanta
