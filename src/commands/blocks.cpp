/*
 * Registers the sensor and block editing commands, then adds two of its own: one that sets a
 * block's speed limit and one that replies with the project's speed limits as JSON.
 */
#include "commands/blocks.h"

#include <string>

#include "commands/block_commands.h"
#include "commands/dispatcher.h"
#include "commands/sensor_commands.h"
#include "commands/tracks.h"
#include "infra/speed_limits.h"
#include "json/writer.h"
#include "project/shared_project.h"

namespace ferrovanta {

void register_block_commands(CommandDispatcher& dispatcher) {
    register_sensor_commands(dispatcher);
    register_block_edit_commands(dispatcher);
    (void)dispatcher.add("set_block_speed_limit", speed_limit_command(SpeedLimitTarget::Block));
    // The maps are copied under the lock and written after it is released.
    (void)dispatcher.add("get_speed_limits", [](CommandContext& ctx) -> Result<std::string> {
        auto shared = ctx.state<SharedProject>(kProjectState);
        // state() has already encoded its failure as a JSON string; encoding it again would quote
        // it twice.
        if (!shared) return Err(shared.error());
        const SpeedLimits limits = (*shared)->with([](Project& p) { return p.infra.speed_limits; });
        std::string out;
        JsonWriter w(out);
        json_write(w, limits);
        return out;
    });
}

}  // namespace ferrovanta
