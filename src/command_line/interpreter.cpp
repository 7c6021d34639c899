/*
 * Turns one console line into an outcome: an answer, an error or the end of the console. The line
 * is trimmed and split, its first word picks a command function, and that function checks its
 * words before it changes anything. Commands that act through the bridge or the console operations
 * look names up under the project lock, carry plain ids out of it, and call check_lock_released
 * before acting. Others, such as the power orders, do their whole work inside with_project. Lines
 * of recorded commands that succeed end up in the history of the shared ConsoleState.
 */
#include "command_line/interpreter.h"

#include <fmt/format.h>
#include <optional>
#include <span>

#include "app_setup/main_thread_bridge.h"
#include "command_line/console.h"
#include "command_line/lookups.h"
#include "command_line/operations.h"
#include "command_line/project_lock.h"
#include "command_line/words.h"
#include "project/shared_project.h"
#include "supervisor/queue.h"

namespace ferrovanta {

namespace {

using Words = std::vector<std::string_view>;

ConsoleOutcome answer(std::string text) { return {ConsoleOutcome::Kind::Answer, std::move(text)}; }
ConsoleOutcome error(std::string text) { return {ConsoleOutcome::Kind::Error, std::move(text)}; }
ConsoleOutcome error(std::string_view text) { return error(std::string(text)); }

ConsoleOperations& operations_of(ConsoleState& state) {
    return state.operations ? *state.operations : project_operations();
}

// Joins the half-open range [first, end) with single spaces, which lets names contain spaces
// however they were typed. `end` must not be below `first`; callers check the word count
// beforehand.
std::string words_after(const Words& words, std::size_t first, std::size_t end) {
    return join_words(std::span<const std::string_view>(words.data() + first, end - first), " ");
}

// Takes the project lock itself, so it must be called without it.
std::string mode_answer(ConsoleState& state) {
    ConsoleProjectLock project(state);
    return mode_words(project->mode, project->interaction_mode) + "\n";
}

// ---------------------------------------------------------------- commands

ConsoleOutcome history_answer(const ConsoleState& state) {
    std::string out = "Command history:\n";
    // Numbers start at 1 and are right-aligned to three places, so entries stay in line up to 999.
    // An empty history gives the heading alone.
    for (std::size_t i = 0; i < state.history.size(); ++i) out += fmt::format("  {:3}: {}\n", i + 1, state.history[i]);
    return answer(std::move(out));
}

ConsoleOutcome open_command(ConsoleState& state, std::string_view trimmed) {
    // The path is cut from the line after the four letters of "open" instead of being joined from
    // the words, so runs of spaces inside it survive.
    const std::string path(trim_white_space(trimmed.substr(4)));
    if (path.empty()) return error(kUsageOpen);
    auto bridge = console_bridge(state);
    if (!bridge) return error(std::move(bridge).error());
    check_lock_released(state);
    if (auto opened = (*bridge)->request_open_project(path); !opened) return error(std::move(opened).error());
    return answer(fmt::format("opened {}\n", path));
}

ConsoleOutcome mode_command(ConsoleState& state, const Words& words) {
    if (words.size() < 2) return error(kUsageMode);
    const std::string_view word = words[1];
    // Two separate settings share this command: "real" and "simulation" go out as execution modes
    // 0 and 1, while "edit", "manual" and "auto" go out as interaction modes 0, 1 and 2.
    if (word == "real" || word == "simulation") {
        auto bridge = console_bridge(state);
        if (!bridge) return error(std::move(bridge).error());
        check_lock_released(state);
        if (auto set = (*bridge)->request_execution_mode(word == "real" ? 0 : 1); !set)
            return error(std::move(set).error());
    } else if (word == "edit" || word == "manual" || word == "auto") {
        auto bridge = console_bridge(state);
        if (!bridge) return error(std::move(bridge).error());
        check_lock_released(state);
        (*bridge)->request_interaction_mode(word == "edit" ? 0 : word == "manual" ? 1 : 2);
    } else {
        return error(kUsageMode);
    }
    // The answer is read back from the project after the request instead of repeating the typed
    // word, and it names both settings.
    return answer(mode_answer(state));
}

ConsoleOutcome speed_command(ConsoleState& state, const Words& words) {
    if (words.size() != 3) return error(kUsageSpeed);
    const auto speed = parse_decimal(words[2]);
    if (!speed) return error(kUsageSpeed);
    // Only the lookup runs under the lock. The id is carried out because apply_locomotive_speed
    // locks the project itself.
    Result<LocomotiveID> loco = with_project(state, [&](Project& p) { return resolve_console_locomotive(p, words[1]); });
    if (!loco) return error(std::move(loco).error());
    check_lock_released(state);
    if (auto applied = operations_of(state).apply_locomotive_speed(*state.project, *loco, *speed); !applied)
        return error(std::move(applied).error());
    return answer(fmt::format("loco {} at {} mm/s\n", words[1], format_shortest(*speed)));
}

ConsoleOutcome function_command(ConsoleState& state, const Words& words) {
    if (words.size() != 4) return error(kUsageFunction);
    const auto function = parse_function_word(words[2]);
    const auto on = parse_on_off_word(words[3]);
    // Both words are checked before the name is looked up, so a malformed line gets the usage even
    // when the locomotive is unknown too.
    if (!function || !on) return error(kUsageFunction);
    Result<LocomotiveID> loco = with_project(state, [&](Project& p) { return resolve_console_locomotive(p, words[1]); });
    if (!loco) return error(std::move(loco).error());
    auto bridge = console_bridge(state);
    if (!bridge) return error(std::move(bridge).error());
    check_lock_released(state);
    if (auto switched = (*bridge)->request_locomotive_function(loco->value, *function, *on); !switched)
        return error(std::move(switched).error());
    return answer(fmt::format("loco {} F{} {}\n", words[1], *function, *on ? "on" : "off"));
}

ConsoleOutcome turnout_command(ConsoleState& state, const Words& words) {
    if (words.size() < 3) return error(kUsageTurnout);
    // The last word is the state and all words between it and the command form the name: "turnout
    // West yard left" has four words, so the range [1, 3) gives "West yard".
    const std::string name = words_after(words, 1, words.size() - 1);
    // Holds copies of what the lookup found, so nothing refers into the project once the lock is
    // released. `state` is the spelling resolve_turnout_state returned, not the typed word.
    struct Target {
        ActuatorID actuator;
        std::string state;
    };
    Result<Target> target = with_project(state, [&](Project& p) -> Result<Target> {
        auto actuator = resolve_console_turnout(p, name);
        if (!actuator) return Err(std::move(actuator).error());
        auto spelled = resolve_turnout_state(p, *actuator, words.back());
        if (!spelled) return Err(std::move(spelled).error());
        return Target{*actuator, std::move(*spelled)};
    });
    if (!target) return error(std::move(target).error());
    // Fetched after the lookup, so a wrong turnout name or state is reported even before the
    // bridge is published.
    auto bridge = console_bridge(state);
    if (!bridge) return error(std::move(bridge).error());
    check_lock_released(state);
    if (auto switched = (*bridge)->request_switch_actuator(target->actuator.value, target->state); !switched)
        return error(std::move(switched).error());
    return answer(fmt::format("turnout {}: {}\n", name, lower_case(target->state)));
}

// The second half of "travel" and "goto": the request has been registered under the lock by then,
// and is submitted after its release because the operation locks the project itself. The prepared
// reply is used only on success.
ConsoleOutcome submit(ConsoleState& state, TravelRequestID request, std::string reply) {
    check_lock_released(state);
    if (auto submitted = operations_of(state).submit_travel_request(*state.project, request); !submitted)
        return error(std::move(submitted).error());
    return answer(std::move(reply));
}

ConsoleOutcome travel_command(ConsoleState& state, const Words& words) {
    if (words.size() < 3) return error(kUsageTravel);
    // The train must be a single word, since everything after it is the block name: "travel 12
    // North siding" gives train "12" and block "North siding".
    const std::string block_name = words_after(words, 2, words.size());
    Result<TravelRequestID> request = with_project(state, [&](Project& p) -> Result<TravelRequestID> {
        // Checked under the same lock that registers the request, and before the names, so outside
        // automatic mode this error comes first.
        if (p.interaction_mode != InteractionMode::Auto) return Err(std::string(kTravelNeedsAuto));
        auto train = resolve_console_train(p, words[1]);
        if (!train) return Err(std::move(train).error());
        auto block = resolve_console_block(p, block_name);
        if (!block) return Err(std::move(block).error());
        // The two empty values leave both sides open, where "goto" passes the sides that were
        // typed.
        return register_travel_request(p.supervisor, *train, std::nullopt, *block, std::nullopt);
    });
    if (!request) return error(std::move(request).error());
    return submit(state, *request, fmt::format("train {} heading to block {}\n", words[1], block_name));
}

ConsoleOutcome power_command(ConsoleState& state, const Words& words) {
    // A missing word and one that does not read both leave `on` empty, so one check covers them.
    const auto on = words.size() >= 2 ? parse_on_off_word(words[1]) : std::nullopt;
    if (!on) return error(kUsagePower);
    with_project(state, [&](Project& p) { p.command_station->set_power(*on ? PowerOrder::On : PowerOrder::Off); });
    return answer(fmt::format("track power {}\n", *on ? "on" : "off"));
}

ConsoleOutcome goto_command(ConsoleState& state, const Words& words) {
    if (words.size() != 5) return error(kUsageGoto);
    // A number that does not read names nothing: 0 would be some train or
    // request after all.
    const auto loco = parse_u32(words[1]);
    if (!loco) return error(kUsageGoto);
    // Words are checked in the order typed, and the first bad one decides the error: a side has
    // its own message, a number gets the usage.
    const auto exit_side = parse_side_word(words[2]);
    if (!exit_side) return error(kInvalidSide);
    const auto block = parse_u32(words[3]);
    if (!block) return error(kUsageGoto);
    const auto target_side = parse_side_word(words[4]);
    if (!target_side) return error(kInvalidTargetSide);
    const TravelRequestID request = with_project(state, [&](Project& p) {
        // The typed number is first taken as a locomotive. If locomotive 5 belongs to train 2, the
        // request is for train 2; if no train is found, 5 itself serves as the train number. The
        // reply repeats the typed number either way.
        const std::uint32_t train = console_train_of_locomotive(p, LocomotiveID(*loco)).value_or(*loco);
        return register_travel_request(p.supervisor, train, exit_side->side, BlockID(*block), target_side->side);
    });
    return submit(state, request, fmt::format("Loco {} heading to block {}\n", *loco, *block));
}

ConsoleOutcome assign_command(ConsoleState& state, const Words& words) {
    if (words.size() < 5) return error(kUsageAssign);
    const auto loco = parse_u32(words[1]);
    const auto track = parse_u32(words[2]);
    const auto path = parse_u64(words[3]);
    const auto abscissa = parse_decimal(words[4]);
    if (!loco || !track || !path || !abscissa) return error(kUsageAssign);
    // Without a sixth word the train is placed forward. With one, only the exact word "true" means
    // forward.
    const bool forward = words.size() == 5 || words[5] == "true";
    check_lock_released(state);
    auto placed = operations_of(state).place_train_at_position(
        *state.project, LocomotiveID(*loco), NetworkPosition{TrackID(*track), PathID(*path), *abscissa}, forward);
    // The error here is a value rather than a text, so it is turned into words first.
    if (!placed) return error(debug_text(placed.error()));
    return answer(fmt::format("Assigned loco {} to track {}\n", *loco, *track));
}

ConsoleOutcome queue_command(ConsoleState& state, const Words& words) {
    // Only three words with "drop" in the middle remove a request. Everything else shows the
    // queue, including "queue drop" without a number. The size test comes first, so words[1] is
    // not read when "queue" stands alone.
    if (words.size() != 3 || words[1] != "drop") return console_listing(state, "queue");
    const auto id = parse_u32(words[2]);
    if (!id) return error(kUsageQueueDrop);
    with_project(state, [&](Project& p) { drop_queued_request(p.supervisor, TravelRequestID(*id), *p.listener); });
    return answer(fmt::format("Dropped travel request {} from queue\n", *id));
}

ConsoleOutcome z21_command(ConsoleState& state, const Words& words) {
    if (words.size() < 2) return error(kUsageZ21);
    // Gives the same order as "power", with its own usage and answer.
    if (words[1] == "set_track_power") {
        const auto on = words.size() >= 3 ? parse_on_off_word(words[2]) : std::nullopt;
        if (!on) return error(kUsageZ21TrackPower);
        with_project(state, [&](Project& p) { p.command_station->set_power(*on ? PowerOrder::On : PowerOrder::Off); });
        return answer(fmt::format("Z21: set_track_power {}\n", *on ? "on" : "off"));
    }
    if (words[1] == "set_loco_drive") {
        if (words.size() < 5) return error(kUsageZ21LocoDrive);
        // Address 0 would reach every decoder: a word that does not read
        // sends nothing.
        const auto address = parse_u16(words[2]);
        const auto speed = parse_u8(words[3]);
        if (!address || !speed) return error(kUsageZ21LocoDrive);
        // "1", "on" and "true" mean forward and any other word reverse: "z21 set_loco_drive 3 40
        // 1" drives address 3 forward at speed 40.
        const bool forward = words[4] == "1" || words[4] == "on" || words[4] == "true";
        with_project(state, [&](Project& p) {
            p.command_station->drive_locomotive(*address, *speed,
                                                forward ? DriveDirection::Forward : DriveDirection::Reverse, 128);
        });
        // An empty answer prints nothing but still counts as success, so the line goes into the
        // history.
        return answer("");
    }
    return error(fmt::format(fmt::runtime(kUnknownZ21Subcommand), words[1], kUsageZ21));
}

// What a command word runs, and whether its successful lines are recorded.
ConsoleOutcome run_command(ConsoleState& state, std::string_view trimmed, const Words& words, bool& recorded) {
    // Needs at least one word; the caller has already answered blank lines.
    const std::string_view word = words.front();
    recorded = false;
    if (word == "help") return answer(std::string(kHelpText));
    if (word == "exit" || word == "quit") return {ConsoleOutcome::Kind::End, {}};
    if (word == "history") return history_answer(state);
    if (word == "open") return open_command(state, trimmed);
    if (word == "mode") return mode_command(state, words);
    if (word == "speed") return speed_command(state, words);
    if (word == "function") return function_command(state, words);
    if (word == "turnout") return turnout_command(state, words);
    if (word == "travel") return travel_command(state, words);
    if (word == "get") return console_query(state, words);
    if (word == "tracks") return console_listing(state, word);
    // The position of this line matters: commands tested above it are not recorded, those below
    // are. Moving a test across it changes what the history shows.
    recorded = true;
    if (word == "power") return power_command(state, words);
    if (word == "goto") return goto_command(state, words);
    if (word == "assign") return assign_command(state, words);
    if (word == "queue") return queue_command(state, words);
    if (word == "z21") return z21_command(state, words);
    if (word == "blocks" || word == "sensors" || word == "locomotives" || word == "routes")
        return console_listing(state, word);
    recorded = false;
    return error(fmt::format(fmt::runtime(kUnknownCommand), word));
}

}  // namespace

Result<std::shared_ptr<MainThreadBridge>> console_bridge(const ConsoleState& state) {
    if (state.bridge) return state.bridge;
    if (state.published) {
        // Asked anew on each call, because the set-up may publish the bridge after the console has
        // started. Until then the commands that need it answer with kAppNotStarted.
        if (auto bridge = state.published->get()) return bridge;
    }
    return Err(std::string(kAppNotStarted));
}

ConsoleOutcome interpret_console_command(ConsoleState& state, std::string_view line) {
    const std::string_view trimmed = trim_white_space(line);
    if (trimmed.empty()) return answer("");
    const Words words = split_words(trimmed);
    bool recorded = false;
    ConsoleOutcome outcome = run_command(state, trimmed, words, recorded);
    // Failed lines are left out, so "goto 5" with its usage error leaves no entry. The history
    // makes its own copy, since `trimmed` only refers to the caller's line.
    if (recorded && outcome.kind == ConsoleOutcome::Kind::Answer) state.history.emplace_back(trimmed);
    return outcome;
}

}  // namespace ferrovanta
