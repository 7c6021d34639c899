#pragma once
// The page's fixed set of named commands and where each one runs: on the main
// thread from call to reply, or as a task that replies later.

#include <cstdint>
#include <span>
#include <string_view>

namespace ferrovanta {

enum class CommandRuns : std::uint8_t { Main, Task };

struct CommandSpec {
    std::string_view name;
    CommandRuns runs;
};

// All 159 commands the page may call, each name once.
std::span<const CommandSpec> page_command_table();
// Exact, case-sensitive match; null for any other name.
const CommandSpec* find_page_command(std::string_view name);

}  // namespace ferrovanta
