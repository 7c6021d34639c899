/*
 * Carries out the commands that place, bend, join and part track, search paths over it and set
 * speed limits. A wrapper reads its arguments, runs one body under the project lock through
 * SharedProject::with, and turns the outcome into JSON text. Both placing commands go through
 * place_on, which leaves the undo step and the dirty flag to its callers. The bodies that change
 * joints follow one order: undo step, TrainsOnEditedNetwork, the joints with their route rebuild,
 * the trains' report, then the dirty flag.
 */
#include "commands/tracks.h"

#include "catalog/track_catalog.h"
#include "commands/connectivity_audit.h"
#include "commands/dispatcher.h"
#include "commands/network_reads.h"
#include "commands/track_edits.h"
#include "commands/turnouts.h"
#include "elevation/elevation.h"
#include "network/blocks.h"
#include "network/connectivity.h"
#include "network/flexible_track.h"
#include "network/placing.h"
#include "network/speed_limits.h"
#include "network/tracks.h"
#include "project/history.h"
#include "project/shared_project.h"
#include "project/trains.h"
#include "services/services.h"
#include "supervisor/project_travels.h"

namespace ferrovanta {

namespace {

// The callback ignores the infrastructure it is handed and works on the whole project, because the
// running travels have to be carried over with the routes. It holds the project by reference, so
// it must be used up while that project is alive and locked; here it is passed straight into
// connect_ports_link.
RouteRebuild rebuild_routes_of(Project& project) {
    return [&project](Infrastructure&) { rebuild_routes_and_travels(project); };
}

// Creates the piece, then sets its height, then refreshes the table. A refused creation returns
// before the other two steps, so neither runs for a piece that does not exist.
Result<TrackID> place_on(Project& project, Vendor vendor, const std::string& reference, Point position,
                         double rotation, std::optional<double> altitude) {
    Infrastructure& infra = project.infra;
    EventListener& listener = *project.listener;
    auto id = create_track_instance(infra, listener, vendor, reference, position, rotation);
    if (!id) return id;
    // Exactly 0 stores nothing; any other height reaches every end of the piece.
    if (altitude && *altitude != 0.0) {
        // The altitude setter takes a list of pieces, hence the array of one id.
        const TrackID ids[] = {*id};
        (void)set_all_port_altitudes(infra, listener, ids, *altitude);
    }
    // Has to follow the creation, so that the table is worked out with the new piece among the
    // tracks. It runs whether or not an altitude was given.
    refresh_track_to_block(infra);
    return id;
}

// A track id is sent as a bare number, which is already valid JSON: id 12 becomes the text 12. An
// error is quoted as a JSON string instead.
Result<std::string> id_reply(const Result<TrackID>& id) {
    if (!id) return Err(json_string(id.error()));
    return std::to_string(id->value);
}

}  // namespace

// The new piece's id is known only after place_on, so the joints are made in a second pass: each
// connection names an end of an existing piece and a port of the new one, and the pair is
// completed here with the fresh id.
Result<TrackID> place_track_body(Project& project, const PlaceTrackArgs& args) {
    // Only the refusal is of interest; the definition found is dropped, and place_on is given the
    // vendor and reference again.
    if (auto checked = placeable_definition(project.infra, args.vendor, args.reference); !checked)
        return Err(std::move(checked).error());
    push_undo_snapshot(project, "history.add_track");
    // Constructed before the first change to the network and asked to publish after the last one.
    // A new editing step belongs between these two points.
    TrainsOnEditedNetwork trains(project);
    auto id = place_on(project, args.vendor, args.reference, args.position, args.rotation, args.altitude);
    if (!id) return id;
    EventListener& listener = *project.listener;
    for (const PlacementConnection& c : args.connections) {
        // One connection to a missing piece does not spoil the others: of three connections with
        // the second one's track gone, the first and third are still joined.
        if (!project.infra.tracks.contains(c.existing.track)) continue;
        connect_ports_link(project.infra, listener, c.existing, PortReference{*id, c.port},
                           rebuild_routes_of(project));
    }
    // The test is on the connections asked for, not on the joints made, so this also runs when
    // every one of them was skipped. A piece placed without connections leaves the trains
    // unreported.
    if (!args.connections.empty()) trains.publish_changed(project);
    project.dirty = true;
    return id;
}

// Makes no joints, so unlike place_track_body it needs neither a route rebuild nor a report of the
// trains.
Result<TrackID> add_track_body(Project& project, const AddTrackArgs& args) {
    push_undo_snapshot(project, "history.add_track");
    auto id = place_on(project, args.vendor, args.reference, args.position, args.rotation, args.altitude);
    if (!id) return id;
    project.dirty = true;
    return id;
}

Result<void> update_flexible_track_path_body(Shell& shell, Project& project, FlexiblePathArgs args) {
    // The path is moved out here, so args.path must not be read further down; args.id and
    // args.commit remain valid.
    auto data = measured_flexible_data(std::move(args.path));
    if (!data) return Err(std::move(data).error());
    // Steps of a drag take no undo step of their own: nine uncommitted shapes followed by one
    // commit push a single step, not ten.
    if (args.commit) push_undo_snapshot(project, "history.edit_flexible_track");
    auto stored = set_flexible_track_path(project.infra, *project.listener, TrackID(args.id), std::move(*data));
    if (!stored) return stored;
    project.dirty = true;
    // The result of the emit is ignored, since the shape is already stored and the command has
    // succeeded by then.
    if (!args.commit) (void)shell.emit("infra-updated", std::string("null"));
    return {};
}

// The routes are rebuilt through the callback given to connect_ports_link, so there is no direct
// rebuild here as there is in the two disconnect commands.
void connect_ports_command(Project& project, PortReference a, PortReference b) {
    push_undo_snapshot(project, "history.connect_tracks");
    TrainsOnEditedNetwork trains(project);
    connect_ports_link(project.infra, *project.listener, a, b, rebuild_routes_of(project));
    trains.publish_changed(project);
    project.dirty = true;
}

void disconnect_ports_command(Project& project, PortReference a) {
    push_undo_snapshot(project, "history.disconnect_tracks");
    TrainsOnEditedNetwork trains(project);
    disconnect_port(project.infra, *project.listener, a);
    // Comes after the joint is gone, so that the routes are worked out from the parted network,
    // and before the trains are published.
    rebuild_routes_and_travels(project);
    trains.publish_changed(project);
    project.dirty = true;
}

// The ports are taken from the catalogue definition, so every end is visited whether or not it has
// a joint. Both lookups come before the first change to the network: a refusal parts nothing.
Result<void> disconnect_track_command(Project& project, TrackID id) {
    push_undo_snapshot(project, "history.disconnect_track");
    Infrastructure& infra = project.infra;
    const TrackInstance* track = infra.tracks.get(id);
    if (!track) return Err(std::string("Track not found"));
    // A project without a catalogue is treated like an unknown definition and gives the same
    // error.
    const TrackDefinition* definition = infra.catalog ? infra.catalog->definition(track->definition) : nullptr;
    if (!definition) return Err(std::string("Definition not found"));
    EventListener& listener = *project.listener;
    TrainsOnEditedNetwork trains(project);
    // All the ends are parted first and the routes rebuilt once afterwards: a piece with three
    // ports costs three disconnects but one rebuild.
    for (PortID port : definition->ports) disconnect_port(infra, listener, PortReference{id, port});
    rebuild_routes_and_travels(project);
    trains.publish_changed(project);
    project.dirty = true;
    return {};
}

Result<std::string> find_track_path_command(SharedProject& shared, const FindTrackPathArgs& args) {
    // The lambda borrows args by reference, which holds because it has finished by the time the
    // result is returned.
    auto pairs = shared.with(
        [&](Project& p) { return find_track_path(p.infra, args.from, args.to, args.allow_turnouts); });
    if (!pairs) return Err(json_string(pairs.error()));
    return write_track_path_json(*pairs);
}

Result<std::string> find_simple_path_command(SharedProject& shared, const FindSimplePathArgs& args) {
    auto segments = shared.with([&](Project& p) { return find_simple_path_between(p.infra, args.from, args.to); });
    // The text is fixed here and not taken from the search, so the page gets the same sentence
    // whatever the reason no path was found.
    if (!segments) return Err(json_string("No simple path found"));
    return write_path_segments_json(*segments);
}

// The target is captured by value because the returned body outlives this call. One body serves
// every kind of limit, so the id stays a plain number whose meaning depends on the target.
CommandBody speed_limit_command(SpeedLimitTarget target) {
    return [target](CommandContext& ctx) -> Result<std::string> {
        auto shared = ctx.state<SharedProject>(kProjectState);
        if (!shared) return Err(shared.error());
        auto id = ctx.arg<std::uint32_t>("id");
        if (!id) return Err(id.error());
        // Two levels: the outer result fails when the argument cannot be read, while the optional
        // inside is empty for null. Past the check, *speed is therefore still an optional and is
        // handed on as such.
        auto speed = ctx.optional_arg<double>("speed");
        if (!speed) return Err(speed.error());
        auto set = (*shared)->with([&](Project& p) { return set_speed_limit(p, target, *id, *speed); });
        if (!set) return Err(json_string(set.error()));
        return std::string("null");
    };
}

// Wrappers come in two forms: with_managed hands over an argument record already read, the others
// fetch the project and each argument by hand. In the latter, errors from the context are passed
// on as they come, while errors from a body are quoted with json_string.
void register_track_commands(CommandDispatcher& dispatcher) {
    register_turnout_commands(dispatcher);
    register_track_edit_commands(dispatcher);
    register_audit_commands(dispatcher);
    // ---- placing and bending
    (void)dispatcher.add("place_track_instance",
                         with_managed<SharedProject>([](CommandContext&, SharedProject& shared,
                                                        PlaceTrackArgs args) -> Result<std::string> {
                             // The lock covers the body alone; the reply is formed from the
                             // returned id afterwards.
                             return id_reply(shared.with([&](Project& p) {
                                 return place_track_body(p, args);
                             }));
                         }));
    (void)dispatcher.add("add_track_instance",
                         with_managed<SharedProject>([](CommandContext&, SharedProject& shared,
                                                        AddTrackArgs args) -> Result<std::string> {
                             return id_reply(shared.with([&](Project& p) { return add_track_body(p, args); }));
                         }));
    (void)dispatcher.add("update_flexible_track_path",
                         with_managed<SharedProject>([](CommandContext& ctx, SharedProject& shared,
                                                        FlexiblePathArgs args) -> Result<std::string> {
                             auto done = shared.with([&](Project& p) {
                                 return update_flexible_track_path_body(ctx.shell(), p, std::move(args));
                             });
                             if (!done) return Err(json_string(done.error()));
                             return std::string("null");
                         }));
    // ---- joints
    (void)dispatcher.add("connect_ports", [](CommandContext& ctx) -> Result<std::string> {
        auto shared = ctx.state<SharedProject>(kProjectState);
        if (!shared) return Err(shared.error());
        auto a = ctx.arg<PortReference>("a");
        if (!a) return Err(a.error());
        auto b = ctx.arg<PortReference>("b");
        if (!b) return Err(b.error());
        (*shared)->with([&](Project& p) { connect_ports_command(p, *a, *b); });
        return std::string("null");
    });
    (void)dispatcher.add("disconnect_ports", [](CommandContext& ctx) -> Result<std::string> {
        auto shared = ctx.state<SharedProject>(kProjectState);
        if (!shared) return Err(shared.error());
        auto a = ctx.arg<PortReference>("a");
        if (!a) return Err(a.error());
        // Still required: a call whose "b" cannot be read is refused here, before the undo step is
        // taken and before the joint at "a" is touched.
        auto b = ctx.arg<PortReference>("b");
        if (!b) return Err(b.error());
        (*shared)->with([&](Project& p) { disconnect_ports_command(p, *a); });
        return std::string("null");
    });
    (void)dispatcher.add("disconnect_track", [](CommandContext& ctx) -> Result<std::string> {
        auto shared = ctx.state<SharedProject>(kProjectState);
        if (!shared) return Err(shared.error());
        auto id = ctx.arg<std::uint32_t>("id");
        if (!id) return Err(id.error());
        auto done = (*shared)->with(
            [&](Project& p) { return disconnect_track_command(p, TrackID(*id)); });
        if (!done) return Err(json_string(done.error()));
        return std::string("null");
    });
    (void)dispatcher.add("get_all_connections", [](CommandContext& ctx) -> Result<std::string> {
        auto shared = ctx.state<SharedProject>(kProjectState);
        if (!shared) return Err(shared.error());
        // The list is taken under the lock and turned into the reply after it.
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
        // Read with arg and not optional_arg, so the false default in FindTrackPathArgs does not
        // stand in for an argument that fails to read.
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
