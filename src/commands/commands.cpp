/*
 * Holds the ordered table that pairs an area's name with the function registering its commands,
 * and runs that table against a dispatcher. The dispatcher keeps the first body added under a
 * name, so the order of the rows decides which area would win a clash.
 */
#include "commands/commands.h"

#include <array>

#include "commands/blocks.h"
#include "commands/catalog.h"
#include "commands/dispatcher.h"
#include "commands/elevation.h"
#include "commands/feedback.h"
#include "commands/history.h"
#include "commands/landscape.h"
#include "commands/misc.h"
#include "commands/modes.h"
#include "commands/project.h"
#include "commands/queries.h"
#include "commands/recovery.h"
#include "commands/rolling.h"
#include "commands/stations.h"
#include "commands/travels.h"
#include "commands/tracks.h"
#include "commands/voice_commands.h"
#include "commands/window.h"

namespace ferrovanta {

namespace {

// The array's size is deduced, so a new area needs just its row here. The callbacks are plain
// function pointers, so a lambda used as one, as for stations, must capture nothing.
constexpr std::array kAreas{
    CommandArea{"queries", register_query_commands},   CommandArea{"catalog", register_catalog_commands},
    CommandArea{"window", register_window_commands},   CommandArea{"history", register_history_commands},
    CommandArea{"modes", register_mode_commands},      CommandArea{"project", register_project_commands},
    CommandArea{"recovery", register_recovery_commands}, CommandArea{"tracks", register_track_commands},
    CommandArea{"stations", [](CommandDispatcher& d) { register_station_commands(d); }},
    CommandArea{"blocks", register_block_commands},    CommandArea{"misc", register_misc_commands},
    CommandArea{"elevation", register_elevation_commands},
    CommandArea{"landscape", register_landscape_commands},
    CommandArea{"feedback", register_feedback_commands},
    CommandArea{"voice", register_voice_commands},
    CommandArea{"rolling", register_rolling_commands},
    CommandArea{"travels", register_travel_commands},
};

}  // namespace

// The span points into a constant with static storage, so it stays valid after the call.
std::span<const CommandArea> page_command_areas() { return kAreas; }

void register_page_commands(CommandDispatcher& dispatcher) {
    for (const CommandArea& area : kAreas) area.register_commands(dispatcher);
}

}  // namespace ferrovanta
