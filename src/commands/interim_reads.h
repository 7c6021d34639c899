#pragma once
// Stand-in bodies for reads whose own commands come with their subsystems, so
// that the page's full read succeeds meanwhile: each replies what the project
// stores, or an empty value. A subsystem that brings its own body for one of
// these names takes it out of here.

#include <span>
#include <string_view>

namespace ferrovanta {

class CommandDispatcher;

// The names that have a stand-in body here.
std::span<const std::string_view> interim_read_commands();

void register_interim_reads(CommandDispatcher& dispatcher);

}  // namespace ferrovanta
