#include "commands/tracks.h"

#include "catalog/track_catalog.h"
#include "commands/dispatcher.h"
#include "commands/network_reads.h"
#include "network/connectivity.h"
#include "network/speed_limits.h"
#include "network/tracks.h"
#include "project/history.h"
#include "services/neighbours.h"
#include "project/shared_project.h"
#include "services/services.h"

namespace ferrovanta {

namespace {

RouteRebuild route_rebuild(ProjectNeighbours& neighbours, EventListener& listener) {
    return [&](Infrastructure& infra) { neighbours.rebuild_routes(infra, listener); };
}

}  // namespace

void connect_ports_command(Project& project, ProjectNeighbours& routes, PortReference a, PortReference b) {
    push_undo_snapshot(project, "history.connect_tracks");
    EventListener& listener = *project.listener;
    connect_ports_link(project.infra, listener, a, b, route_rebuild(routes, listener));
    project.dirty = true;
}

void disconnect_ports_command(Project& project, ProjectNeighbours& routes, PortReference a) {
    push_undo_snapshot(project, "history.disconnect_tracks");
    EventListener& listener = *project.listener;
    disconnect_port(project.infra, listener, a);
    routes.rebuild_routes(project.infra, listener);
    project.dirty = true;
}

Result<void> disconnect_track_command(Project& project, ProjectNeighbours& routes, TrackID id) {
    push_undo_snapshot(project, "history.disconnect_track");
    Infrastructure& infra = project.infra;
    const TrackInstance* track = infra.tracks.get(id);
    if (!track) return Err(std::string("Track not found"));
    const TrackDefinition* definition = infra.catalog ? infra.catalog->definition(track->definition) : nullptr;
    if (!definition) return Err(std::string("Definition not found"));
    EventListener& listener = *project.listener;
    for (PortID port : definition->ports) disconnect_port(infra, listener, PortReference{id, port});
    routes.rebuild_routes(infra, listener);
    project.dirty = true;
    return {};
}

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
    // ---- joints
    (void)dispatcher.add("connect_ports", [](CommandContext& ctx) -> Result<std::string> {
        auto shared = ctx.state<SharedProject>(kProjectState);
        if (!shared) return Err(shared.error());
        auto a = ctx.arg<PortReference>("a");
        if (!a) return Err(a.error());
        auto b = ctx.arg<PortReference>("b");
        if (!b) return Err(b.error());
        (*shared)->with([&](Project& p) { connect_ports_command(p, ctx.services().neighbours(), *a, *b); });
        return std::string("null");
    });
    (void)dispatcher.add("disconnect_ports", [](CommandContext& ctx) -> Result<std::string> {
        auto shared = ctx.state<SharedProject>(kProjectState);
        if (!shared) return Err(shared.error());
        auto a = ctx.arg<PortReference>("a");
        if (!a) return Err(a.error());
        auto b = ctx.arg<PortReference>("b");
        if (!b) return Err(b.error());
        (*shared)->with([&](Project& p) { disconnect_ports_command(p, ctx.services().neighbours(), *a); });
        return std::string("null");
    });
    (void)dispatcher.add("disconnect_track", [](CommandContext& ctx) -> Result<std::string> {
        auto shared = ctx.state<SharedProject>(kProjectState);
        if (!shared) return Err(shared.error());
        auto id = ctx.arg<std::uint32_t>("id");
        if (!id) return Err(id.error());
        auto done = (*shared)->with(
            [&](Project& p) { return disconnect_track_command(p, ctx.services().neighbours(), TrackID(*id)); });
        if (!done) return Err(json_string(done.error()));
        return std::string("null");
    });
    (void)dispatcher.add("get_all_connections", [](CommandContext& ctx) -> Result<std::string> {
        auto shared = ctx.state<SharedProject>(kProjectState);
        if (!shared) return Err(shared.error());
        const auto links = (*shared)->with([](Project& p) { return sorted_port_connections(p.infra); });
        return connections_reply(links);
    });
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
