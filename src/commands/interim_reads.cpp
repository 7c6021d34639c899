#include "commands/interim_reads.h"

#include <array>

#include "commands/dispatcher.h"

namespace ferrovanta {

namespace {

constexpr std::array<std::string_view, 0> kInterim{};

}  // namespace

std::span<const std::string_view> interim_read_commands() { return kInterim; }

void register_interim_reads(CommandDispatcher&) {}

}  // namespace ferrovanta
