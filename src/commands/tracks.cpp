#include "commands/tracks.h"

#include "commands/dispatcher.h"
#include "network/speed_limits.h"
#include "network/tracks.h"
#include "project/shared_project.h"

namespace ferrovanta {

Result<std::string> find_track_path_command(SharedProject& shared, const FindTrackPathArgs& args) {
    auto pairs = shared.with(
        [&](Project& p) { return find_track_path(p.infra, args.from, args.to, args.allow_turnouts); });
    if (!pairs) return Err(json_string(pairs.error()));
    return write_track_path_json(*pairs);
}

Result<std::string> find_simple_path_command(SharedProject& shared, const FindSimplePathArgs& args) {
    auto segments = shared.with([&](Project& p) { return find_simple_path_between(p.infra, args.from, args.to); });
    if (!segments) return Err(json_string("No simple path found"));
    return write_path_segments_json(*segments);
}

CommandBody speed_limit_command(SpeedLimitTarget target) {
    return [target](CommandContext& ctx) -> Result<std::string> {
        auto shared = ctx.state<SharedProject>(kProjectState);
        if (!shared) return Err(shared.error());
        auto id = ctx.arg<std::uint32_t>("id");
        if (!id) return Err(id.error());
        auto speed = ctx.optional_arg<double>("speed");
        if (!speed) return Err(speed.error());
        auto set = (*shared)->with([&](Project& p) { return set_speed_limit(p, target, *id, *speed); });
        if (!set) return Err(json_string(set.error()));
        return std::string("null");
    };
}

void register_track_commands(CommandDispatcher& dispatcher) {
    (void)dispatcher.add("set_track_speed_limit", speed_limit_command(SpeedLimitTarget::Track));
    (void)dispatcher.add("set_diverging_speed_limit", speed_limit_command(SpeedLimitTarget::Diverging));
    (void)dispatcher.add("find_track_path", [](CommandContext& ctx) -> Result<std::string> {
        auto shared = ctx.state<SharedProject>(kProjectState);
        if (!shared) return Err(shared.error());
        auto from = ctx.arg<PortReference>("from");
        if (!from) return Err(from.error());
        auto to = ctx.arg<PortReference>("to");
        if (!to) return Err(to.error());
        auto allow_turnouts = ctx.arg<bool>("allowTurnouts");
        if (!allow_turnouts) return Err(allow_turnouts.error());
        return find_track_path_command(**shared, FindTrackPathArgs{*from, *to, *allow_turnouts});
    });
    (void)dispatcher.add("find_simple_path", [](CommandContext& ctx) -> Result<std::string> {
        auto shared = ctx.state<SharedProject>(kProjectState);
        if (!shared) return Err(shared.error());
        auto from = ctx.arg<NetworkPosition>("from");
        if (!from) return Err(from.error());
        auto to = ctx.arg<NetworkPosition>("to");
        if (!to) return Err(to.error());
        return find_simple_path_command(**shared, FindSimplePathArgs{*from, *to});
    });
}

}  // namespace ferrovanta
