// The console's read-only commands: the "get" queries and the six listings.
// Each holds the project lock from its first read to its last and only builds
// text; the console writes it after the lock is gone.
#include <algorithm>
#include <fmt/format.h>
#include <span>

#include "catalog/track_catalog.h"
#include "command_line/console.h"
#include "command_line/interpreter.h"
#include "command_line/lookups.h"
#include "command_line/project_lock.h"
#include "command_line/words.h"
#include "execution/station_reports.h"
#include "network/blocks.h"
#include "network/lookups.h"
#include "network/tracks.h"
#include "project/shared_project.h"
#include "rolling/locomotive_view.h"
#include "supervisor/routes.h"

namespace ferrovanta {

namespace {

using Words = std::vector<std::string_view>;

ConsoleOutcome query_answer(std::string text) { return {ConsoleOutcome::Kind::Answer, std::move(text)}; }
// Adds the line end for the one-line answers, so the texts passed in carry none.
ConsoleOutcome value(std::string_view text) { return query_answer(std::string(text) + "\n"); }
ConsoleOutcome query_error(std::string text) { return {ConsoleOutcome::Kind::Error, std::move(text)}; }
ConsoleOutcome query_error(std::string_view text) { return query_error(std::string(text)); }

// Takes the words from `first` up to but not including `end`, which must not be below `first`
// because the difference is unsigned. For "get block Main Yard occupied", 2 and 4 give "Main
// Yard".
std::string words_from(const Words& words, std::size_t first, std::size_t end) {
    return join_words(std::span<const std::string_view>(words.data() + first, end - first), " ");
}

// ---------------------------------------------------------------- queries

ConsoleOutcome missing_locos(const Project& project) {
    // Addresses are joined by a bare comma: 3 and 12 answer "3,12". An empty list answers "none",
    // so the answer is never a blank line.
    const auto missing = missing_locomotives(project);
    if (missing.empty()) return value("none");
    std::string out;
    for (const auto& loco : missing) {
        if (!out.empty()) out += ',';
        out += std::to_string(loco.address);
    }
    return value(out);
}

// A station without an entry in the map answers "unknown" and not an error, so a mistyped id looks
// the same as a station that has not reported yet.
template <class Map, class Name>
ConsoleOutcome station_value(const Map& map, std::string_view id, Name name) {
    auto it = map.find(std::string(id));
    if (it == map.end()) return value("unknown");
    return value(name(it->second));
}

ConsoleOutcome station_query(const Project& project, std::string_view what, std::string_view id) {
    // Answered before the command station is touched, for any id. Past this line the project must
    // have a command station, as the pointer is dereferenced without a test.
    if (project.mode == ExecutionMode::Simulation) return value("simulated");
    const CommandStation& station = *project.command_station;
    if (what == "station")
        return station_value(station.station_statuses(), id,
                             [](ConnectionStatus s) { return std::string(station_status_name(s)); });
    if (what == "power")
        return station_value(station.track_powers(), id,
                             [](TrackPowerState p) { return std::string(track_power_name(p)); });
    // Only "interface-address" can get here, since `console_query` lets just three words through.
    // An entry without an address answers "unknown", the same as no entry.
    return station_value(station.interface_addresses(), id, [](std::optional<std::uint8_t> a) {
        return a ? std::to_string(*a) : std::string("unknown");
    });
}

ConsoleOutcome sensor_query(const Project& project, std::string_view text) {
    auto address = parse_sensor_address(text);
    // A malformed address and a well-formed one with no sensor behind it are separate errors; the
    // first carries the parser's own text.
    if (!address) return query_error(std::move(address).error());
    const Sensor* sensor = find_sensor_by_address(project.infra, *address);
    if (!sensor) return query_error(fmt::format("no sensor at {}", text));
    return value(sensor->state ? "on" : "off");
}

// Falls back to the number when the project has no train with that id, so a reservation by 7 still
// shows as "#7" and is not lost from the answer.
std::string reserver_text(const Project& project, std::uint32_t train) {
    if (const Train* t = project.trains.get(train)) return t->name;
    return fmt::format("#{}", train);
}

ConsoleOutcome block_query(const Project& project, const Words& words) {
    std::string_view question;
    std::size_t name_end = words.size();
    // The last word is a question only if a name is left before it. "get block reserved" has three
    // words and asks about a block named "reserved"; "get block reserved reserved" asks who
    // reserves that block.
    if (words.size() > 3 && (words.back() == "occupied" || words.back() == "reserved")) {
        question = words.back();
        --name_end;
    }
    auto id = resolve_console_block(project, words_from(words, 2, name_end));
    if (!id) return query_error(std::move(id).error());
    // The id was resolved under the lock that is still held, so the block is there and the pointer
    // needs no test. The other queries rely on the same rule.
    const Block& block = *project.infra.blocks.get(*id);
    if (question == "occupied") return value(block.occupied ? "yes" : "no");
    if (question == "reserved") return value(block.reserved_by ? reserver_text(project, *block.reserved_by) : "none");
    // Without a question both facts go on one line, such as "free, reserved by Express".
    std::string out = block.occupied ? "occupied" : "free";
    if (block.reserved_by) out += ", reserved by " + reserver_text(project, *block.reserved_by);
    return value(out);
}

std::string_view status_word(const TrainStatus& status) {
    // With no default case, a compiler can warn when a new kind is left out; the return below the
    // switch covers a value outside the enumeration.
    switch (status.kind) {
        case TrainStatus::Kind::Running: return "running";
        case TrainStatus::Kind::Stopped: return "stopped";
        case TrainStatus::Kind::Derailed: return "derailed";
        case TrainStatus::Kind::OffNetwork: return "off network";
    }
    return "stopped";
}

std::string_view travel_word(const Project& project, std::uint32_t train) {
    const Supervisor& s = project.supervisor;
    // The active travels are looked at before the queue, so a train that has a travel under way
    // answers "active" or "paused" even if another request is waiting.
    if (auto it = s.active_travels.find(train); it != s.active_travels.end()) return it->second.paused ? "paused" : "active";
    for (const auto& request : s.request_queue)
        if (request.locomotive_id == train) return "queued";
    return "none";
}

ConsoleOutcome train_query(const Project& project, const Words& words) {
    // The name is a single word here, and it is resolved before the words are counted. An unknown
    // name therefore gives the "no train" error even when there are too many words; the usage text
    // appears only for a train that exists.
    auto id = resolve_console_train(project, words[2]);
    if (!id) return query_error(std::move(id).error());
    if (words.size() > 4) return query_error(kUsageGetTrain);
    const Train& train = *project.trains.get(*id);
    const auto block_id = block_of_track(project.infra, train.position.track_id);
    // Stays null when the train's track belongs to no block, or when the block is not in the
    // project; both answer "none".
    const Block* block = block_id ? project.infra.blocks.get(*block_id) : nullptr;
    const std::string block_text = block ? block->name : "none";
    const std::string speed = format_fixed(train.speed, 0);
    // Three words mean that no field was asked for, and the answer is a summary built from the
    // same texts as the single fields, so the two forms agree.
    if (words.size() == 3)
        return value(fmt::format("block {}, {}, {} mm/s, travel {}", block_text, status_word(train.status), speed,
                                 travel_word(project, *id)));
    const std::string_view field = words[3];
    if (field == "block") return value(block_text);
    if (field == "speed") return value(speed);
    if (field == "status") return value(status_word(train.status));
    if (field == "travel") return value(travel_word(project, *id));
    return query_error(kUsageGetTrain);
}

ConsoleOutcome turnout_query(const Project& project, const Words& words) {
    // Everything after "turnout" is taken as the address or label, so a label may contain spaces.
    auto id = resolve_console_turnout(project, words_from(words, 2, words.size()));
    if (!id) return query_error(std::move(id).error());
    return value(lower_case(project.infra.actuators.get(*id)->state));
}

ConsoleOutcome loco_query(const Project& project, const Words& words) {
    // The function word is checked first, so a badly written one gives the usage text before any
    // locomotive is looked up. `words[3]` exists because `console_query` calls this with exactly
    // four words.
    const auto function = parse_function_word(words[3]);
    if (!function) return query_error(kUsageGetLoco);
    auto id = resolve_console_locomotive(project, words[2]);
    if (!id) return query_error(std::move(id).error());
    // The set holds the functions that are on; a number absent from it reads as "off".
    return value(project.locomotives.get(*id)->active_functions.count(*function) ? "on" : "off");
}

// ---------------------------------------------------------------- listings

std::string blocks_listing(const Project& project) {
    std::string out = "Blocks status:\n";
    // `sorted()` replaces the hash order of the storage, so that two listings of the same project
    // can be compared line by line. The track and sensor listings do the same.
    for (const auto& [id, block] : project.infra.blocks.sorted()) {
        const std::string reserved =
            block->reserved_by ? fmt::format("Reserved by Loco {}", *block->reserved_by) : std::string("Free");
        fmt::format_to(std::back_inserter(out), "  Block {}: {} - {}\n", id.value,
                       block->occupied ? "Occupied" : "Empty", reserved);
    }
    return out;
}

std::string tracks_listing(const Project& project) {
    const Infrastructure& infra = project.infra;
    // The catalog may be absent and a port may be missing from it; the label is then "?" and the
    // port's number, printed beside it, still identifies it.
    const auto port_label = [&](PortID port) -> std::string_view {
        const DefinitionPort* p = infra.catalog ? infra.catalog->port(port) : nullptr;
        return p ? std::string_view(p->name) : std::string_view("?");
    };
    std::string out = "Track Instances:\n";
    // Shared by all the tracks to reuse its memory, so it must be cleared before each track's
    // ports are added.
    std::string connections;
    for (const auto& [id, track] : infra.tracks.sorted()) {
        const TrackDefinition* definition = network_detail::definition_of(infra, *track);
        // The two escaped bytes are the degree sign in UTF-8. A hex escape runs on through any hex
        // digits that follow, so the character after it matters; here the comma ends it.
        fmt::format_to(std::back_inserter(out), "  Track {}: {} at ({}, {}), rotation: {}\xC2\xB0, active_path: {}\n",
                       id.value, definition ? std::string_view(definition->name) : "Unknown Definition",
                       format_fixed(track->position.x, 2), format_fixed(track->position.y, 2),
                       format_fixed(track->rotation, 2), track->active_path_id.value);
        // A track with an unknown definition keeps its line above, but has no list of ports to
        // follow.
        if (!definition) continue;
        connections.clear();
        for (PortID port : definition->ports) {
            // Links are looked up by track and port together. A port without a link is left out,
            // and a track with none gets no "Connections" line. A link from port 1 to port 2 of
            // track 7 reads "A(1) -> T7 B(2)" if the ports are named A and B.
            auto link = infra.derived.port_links.find(PortReference{id, port});
            if (link == infra.derived.port_links.end()) continue;
            if (!connections.empty()) connections += ", ";
            const PortReference& other = link->second;
            fmt::format_to(std::back_inserter(connections), "{}({}) -> T{} {}({})", port_label(port), port.value,
                           other.track.value, port_label(other.port), other.port.value);
        }
        if (!connections.empty()) out += "    Connections: " + connections + "\n";
    }
    return out;
}

std::string sensors_listing(const Project& project) {
    std::string out = "Sensors status:\n";
    for (const auto& [id, sensor] : project.infra.sensors.sorted()) {
        // A sensor need not belong to a block, so the optional is tested before its value is read.
        const std::string block = sensor->block_id ? fmt::format("Block {}", sensor->block_id->value) : "N/A";
        fmt::format_to(std::back_inserter(out),
                       "  Sensor {}: {} ({}) - Block: {}\n"
                       "    From: T{} P{} @ {}mm\n"
                       "    To:   T{} P{} @ {}mm\n",
                       id.value, sensor->state ? "ACTIVE" : "inactive", sensor_address_text(sensor->address), block,
                       sensor->from.track_id.value, sensor->from.path_id.value, format_fixed(sensor->from.abscissa, 2),
                       sensor->to.track_id.value, sensor->to.path_id.value, format_fixed(sensor->to.abscissa, 2));
    }
    return out;
}

std::string locomotives_listing(const Project& project) {
    std::string out = "Locomotives status:\n";
    // The loop keeps the returned collection alive until its end, so the references taken from
    // each view hold while the line is formatted.
    for (const auto& view : all_locomotive_views(project.locomotives, project.trains, project.infra)) {
        const Locomotive& loco = view.locomotive;
        fmt::format_to(std::back_inserter(out),
                       "  Loco {}: {} (Addr: {}) - Speed: {}/{} mm/s, Status: {}, Pos: T{} P{} @ {}mm, Fwd: {}\n",
                       loco.id.value, loco.name, loco.address, format_fixed(view.speed, 2),
                       format_fixed(view.target_speed, 2), debug_text(view.status), view.position.track_id.value,
                       view.position.path_id.value, format_fixed(view.position.abscissa, 2),
                       view.forward_direction ? "true" : "false");
    }
    return out;
}

std::string queue_listing(const Project& project) {
    std::string out = "Queued travels:\n";
    const auto& queue = project.supervisor.request_queue;
    if (queue.empty()) return out + "  (Empty)\n";
    std::size_t number = 0;
    // The number is the place in the queue, counted from 1 and padded to three columns. It is not
    // an id, and it changes as requests ahead leave the queue.
    for (const auto& request : queue) {
        fmt::format_to(std::back_inserter(out), "  {:3}: Loco {} -> {} (side {}, exit {})\n", ++number,
                       request.locomotive_id, debug_text(request.target_block_id), debug_text(request.target_side),
                       debug_text(request.exit_side));
    }
    return out;
}

std::string routes_listing(const Project& project) {
    std::string out = "--- Defined Routes ---\n";
    std::vector<const Route*> routes = collect_route_refs(project.infra);
    // Sorts only the pointers, so the project's routes stay where they are. The pointers are used
    // while the caller still holds the lock.
    std::sort(routes.begin(), routes.end(), [](const Route* a, const Route* b) { return a->id < b->id; });
    for (const Route* route : routes) {
        fmt::format_to(std::back_inserter(out), "  Route {}: Block {} ({}) -> Block {} ({})\n", route->id,
                       route->from.block_id.value, debug_text(route->from.side), route->to.block_id.value,
                       debug_text(route->to.side));
    }
    return out;
}

}  // namespace

ConsoleOutcome console_query(ConsoleState& state, const std::vector<std::string_view>& words) {
    // Held until the answer is built. The outcome owns its text, so nothing in it points into the
    // project after the release. The caller must not hold the lock already, or this would wait
    // forever.
    ConsoleProjectLock guard(state);
    const Project& project = *guard;
    // A bare "get" leaves this empty; it then matches no query and falls through to the usage
    // text.
    const std::string_view what = words.size() >= 2 ? words[1] : std::string_view();
    const std::size_t n = words.size();
    if (n == 2 && what == "mode") return value(mode_words(project.mode, project.interaction_mode));
    if (n == 2 && what == "missing-locos") return missing_locos(project);
    if (n == 3 && (what == "station" || what == "power" || what == "interface-address"))
        return station_query(project, what, words[2]);
    if (n == 3 && what == "sensor") return sensor_query(project, words[2]);
    // Block, train and turnout accept more than three words and sort out the rest themselves; the
    // other queries need an exact count, so "get sensor" alone ends in the usage text.
    if (n >= 3 && what == "block") return block_query(project, words);
    if (n >= 3 && what == "train") return train_query(project, words);
    if (n >= 3 && what == "turnout") return turnout_query(project, words);
    if (n == 4 && what == "loco") return loco_query(project, words);
    return query_error(kUsageGet);
}

ConsoleOutcome console_listing(ConsoleState& state, std::string_view listing) {
    ConsoleProjectLock guard(state);
    const Project& project = *guard;
    if (listing == "blocks") return query_answer(blocks_listing(project));
    if (listing == "tracks") return query_answer(tracks_listing(project));
    if (listing == "sensors") return query_answer(sensors_listing(project));
    if (listing == "locomotives") return query_answer(locomotives_listing(project));
    if (listing == "queue") return query_answer(queue_listing(project));
    // Any word not matched above gets the routes, so the caller must have checked that the word is
    // one of the six listings.
    return query_answer(routes_listing(project));
}

}  // namespace ferrovanta
