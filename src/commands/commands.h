#pragma once
// Registers the wrapper of every page command whose body exists, area by area.

#include <span>
#include <string_view>

namespace ferrovanta {

class CommandDispatcher;

// One area's own command bodies.
struct CommandArea {
    std::string_view name;
    void (*register_commands)(CommandDispatcher&);
};

// The areas in registration order. Each command has one owner among them.
std::span<const CommandArea> page_command_areas();

void register_page_commands(CommandDispatcher& dispatcher);

}  // namespace ferrovanta
