/*
 * Turns the words typed at the console into ids and values of the project, or into a one-line
 * error that quotes the word. The name and address lookups share one scan of a whole manager, and
 * the order of attempts inside each resolver decides which reading of an ambiguous word wins. The
 * train resolver falls back on the locomotive search, and that search falls back on a train's
 * first locomotive, so either can be named through the other. Turnout states are checked against
 * the track catalog, sensor addresses by their form alone.
 */
#include "command_line/lookups.h"

#include <algorithm>
#include <fmt/format.h>
#include <vector>

#include "catalog/track_catalog.h"
#include "command_line/words.h"
#include "network/lookups.h"

namespace ferrovanta {

namespace {

// The entity of lowest id that `match` accepts; storage order is a hash
// order, which would make the choice between namesakes change from run to run.
template <class Manager, class Match>
auto lowest_match(const Manager& manager, Match match) -> const typename Manager::mapped_type* {
    // The result points at the entity inside the manager, so it is good only while the caller
    // keeps the project locked; null means that nothing matched.
    const typename Manager::mapped_type* found = nullptr;
    typename Manager::key_type found_id{};
    for (const auto& [id, entity] : manager) {
        // Until something is found, `found_id` holds only its default value, so `!found` has to
        // let the first match in whatever its id. Matches met in the order 7, 3, 5 leave 3.
        if (match(entity) && (!found || id < found_id)) {
            found = &entity;
            found_id = id;
        }
    }
    return found;
}

// A composition mixes kinds of vehicle, so only entries that hold a `LocomotiveVehicle` have their
// id compared.
bool has_locomotive(const Train& train, LocomotiveID id) {
    for (const auto& vehicle : train.composition) {
        if (const auto* loco = std::get_if<LocomotiveVehicle>(&vehicle); loco && loco->id == id) return true;
    }
    return false;
}

// Goes by the order of the composition. A train without a locomotive gives nullopt, which callers
// must rule out before they dereference.
std::optional<LocomotiveID> first_locomotive(const Train& train) {
    for (const auto& vehicle : train.composition) {
        if (const auto* loco = std::get_if<LocomotiveVehicle>(&vehicle)) return loco->id;
    }
    return std::nullopt;
}

// A number is read as a DCC address first: "3" finds the locomotive at address 3, and one named
// "3" only when no locomotive has that address. Locomotive names come next, train names last.
std::optional<LocomotiveID> find_locomotive(const Project& project, std::string_view text) {
    if (auto address = parse_u16(text)) {
        if (const auto* loco = lowest_match(project.locomotives, [&](const Locomotive& l) { return l.address == *address; }))
            return loco->id;
    }
    if (const auto* loco =
            lowest_match(project.locomotives, [&](const Locomotive& l) { return equals_ignoring_ascii_case(l.name, text); }))
        return loco->id;
    // Trains without a locomotive are refused inside the match, not afterwards, so a namesake with
    // a higher id that has one can still be chosen, and the dereference below has a value.
    if (const auto* train = lowest_match(project.trains, [&](const Train& t) {
            return equals_ignoring_ascii_case(t.name, text) && first_locomotive(t).has_value();
        }))
        return *first_locomotive(*train);
    return std::nullopt;
}

}  // namespace

Result<LocomotiveID> resolve_console_locomotive(const Project& project, std::string_view text) {
    if (auto id = find_locomotive(project, text)) return *id;
    return Err(fmt::format("no locomotive '{}' (a name or a DCC address)", text));
}

std::optional<std::uint32_t> console_train_of_locomotive(const Project& project, LocomotiveID locomotive) {
    if (const auto* train = lowest_match(project.trains, [&](const Train& t) { return has_locomotive(t, locomotive); }))
        return train->id;
    return std::nullopt;
}

// A train's own name wins over the locomotive reading: a train named "12" is chosen before the
// train that holds the locomotive at address 12. A locomotive that is in no train ends in the
// error too.
Result<std::uint32_t> resolve_console_train(const Project& project, std::string_view text) {
    if (const auto* train = lowest_match(project.trains, [&](const Train& t) { return equals_ignoring_ascii_case(t.name, text); }))
        return train->id;
    if (auto loco = find_locomotive(project, text)) {
        if (auto train = console_train_of_locomotive(project, *loco)) return *train;
    }
    return Err(fmt::format("no train '{}' (a train name, or a locomotive name or DCC address)", text));
}

Result<BlockID> resolve_console_block(const Project& project, std::string_view name) {
    const auto& blocks = project.infra.blocks;
    if (const auto* block = lowest_match(blocks, [&](const Block& b) { return equals_ignoring_ascii_case(b.name, name); }))
        return block->id;
    // The views point into the blocks' own names, which the lock keeps in place. Sorting them
    // gives the error the same order on each run, which the hash order of the storage would not.
    std::vector<std::string_view> names;
    names.reserve(blocks.size());
    for (const auto& [id, block] : blocks) names.push_back(block.name);
    std::sort(names.begin(), names.end());
    return Err(fmt::format("no block '{}' (blocks: {})", name, join_words(names, ", ")));
}

Result<ActuatorID> resolve_console_turnout(const Project& project, std::string_view text) {
    const auto& actuators = project.infra.actuators;
    // A number that is no turnout's address is not refused here; it goes on to be compared with
    // the labels.
    if (auto address = parse_u16(text)) {
        if (const auto* a = lowest_match(actuators, [&](const Actuator& x) { return x.address == *address; })) return a->id;
    }
    if (const auto* a = lowest_match(actuators, [&](const Actuator& x) { return equals_ignoring_ascii_case(x.label, text); }))
        return a->id;
    return Err(fmt::format("no turnout '{}' (a DCC address or a label)", text));
}

// The allowed states are the settings that the paths of the track's definition require for this
// actuator's role. If the actuator or its definition is not found, the list stays empty and every
// word is refused.
Result<std::string> resolve_turnout_state(const Project& project, ActuatorID actuator, std::string_view word) {
    std::vector<std::string_view> states;
    const Infrastructure& infra = project.infra;
    if (const Actuator* a = infra.actuators.get(actuator)) {
        if (const TrackDefinition* definition = network_detail::definition_of(infra, a->track_id)) {
            for (PathID path_id : definition->paths) {
                const DefinitionPath* path = network_detail::catalog_path(infra, path_id);
                if (!path) continue;
                auto setting = path->required_settings.find(a->role);
                if (setting == path->required_settings.end()) continue;
                // Several paths may require the same setting, so each is kept once, in the order
                // of the paths, and the error names it once.
                if (std::find(states.begin(), states.end(), setting->second) == states.end())
                    states.push_back(setting->second);
            }
        }
    }
    for (std::string_view state : states)
        if (equals_ignoring_ascii_case(state, word)) return std::string(state);
    return Err(fmt::format("no state '{}' for this turnout (states: {})", word, lower_case(join_words(states, ", "))));
}

Result<SensorAddress> parse_sensor_address(std::string_view text) {
    const auto long_error = [&] {
        return Err(fmt::format("invalid sensor address '{}': expected zeno:<node>:<pin>, rbus:<module>:<input>, "
                               "s88:<module>:<port> or rs:<module>:<input>",
                               text));
    };
    // Splits at each colon and keeps empty pieces. "s88:2:16" has colons at 3 and 5, so the pieces
    // start at 0, 4 and 6; a text without a colon gives one piece and fails the count below.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    if (parts.size() != 3) return long_error();
    SensorAddress address;
    // The bus word must match exactly, in lower case, unlike the names and labels above.
    if (parts[0] == "zeno") address.bus = SensorBus::Zeno;
    else if (parts[0] == "rbus") address.bus = SensorBus::RBus;
    else if (parts[0] == "s88") address.bus = SensorBus::S88;
    else if (parts[0] == "rs") address.bus = SensorBus::Rs;
    else return long_error();
    const auto first = parse_u8(parts[1]);
    const auto second = parse_u8(parts[2]);
    if (!first || !second) return Err(fmt::format("invalid sensor address '{}'", text));
    address.first = *first;
    address.second = *second;
    return address;
}

const Sensor* find_sensor_by_address(const Infrastructure& infra, const SensorAddress& address) {
    return lowest_match(infra.sensors, [&](const Sensor& s) { return s.address == address; });
}

}  // namespace ferrovanta
