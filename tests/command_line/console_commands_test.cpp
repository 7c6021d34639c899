// The console's command language on the small layout of console_fixture.h:
// dispatch, history, the acting commands with what they hand to the bridge,
// the operations and the station, and their usage and lookup errors.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "command_line/console_fixture.h"
#include "command_line/words.h"

namespace ferrovanta::testing::console_commands_test {
namespace {

using Kind = ConsoleOutcome::Kind;

// The first word is matched with its case, and further words after exit or quit are ignored. Tabs
// and the ideographic space U+3000 count as blanks, so a line made only of them is an empty
// answer, not an unknown command.
TEST_F(ConsoleTest, DispatchesOnTheExactFirstWord) {
    expect_console_cases(state, {
                            {"", Kind::Answer, ""},
                            {" \t \u3000 ", Kind::Answer, ""},
                            {"exit", Kind::End, ""},
                            {"quit now please", Kind::End, ""},
                            {"Help", Kind::Error, "unknown command 'Help' (type help)"},
                            {"HELP", Kind::Error, "unknown command 'HELP' (type help)"},
                            {"quit!", Kind::Error, "unknown command 'quit!' (type help)"},
                            {"  frobnicate the\tlayout ", Kind::Error, "unknown command 'frobnicate' (type help)"},
                        });
    // Empty lines, the end commands and unknown words leave no trace in the history and send
    // nothing to the bridge.
    EXPECT_TRUE(state.history.empty());
    EXPECT_TRUE(bridge->calls.empty());
}

TEST_F(ConsoleTest, HelpIsTheFullTextInTwoColumns) {
    const std::string help = answer("help me");
    EXPECT_EQ(help, kHelpText);
    std::vector<std::string_view> lines;
    // Cuts the text into views without copying, so help has to stay alive while lines is used. The
    // text must end in a newline: after the last one, end + 1 equals the size and the loop stops.
    for (std::size_t at = 0; at < help.size();) {
        const std::size_t end = help.find('\n', at);
        lines.push_back(std::string_view(help).substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), 35u);
    EXPECT_EQ(lines.front(), "Available commands:");
    EXPECT_EQ(lines.back(), "A <loco> or <train> is a name or a DCC address. A <block> name may have spaces.");
    EXPECT_EQ(lines[4], "  speed <loco> <mm/s>                 drive a loco (negative: reverse)");
    // The descriptions form a second column starting at offset 38, so the 21 characters of this
    // command are padded with 17 spaces.
    EXPECT_EQ(lines[4].find("drive"), 38u);
}

TEST_F(ConsoleTest, HistoryKeepsTheSucceededLinesOfRecordedCommands) {
    answer("power on");
    answer("blocks   ");
    answer("speed 3 0");
    // The speed line succeeded but is not of the recorded kind, and history does not list itself.
    // Numbers are right-aligned to five characters, and the blanks after "blocks" are gone.
    EXPECT_EQ(answer("history"), "Command history:\n    1: power on\n    2: blocks\n");

    // Not recorded: the queries, "tracks", the bridge commands and every error.
    answer("get mode");
    answer("tracks");
    answer("mode auto");
    answer("help");
    error("power up");
    error("goto 1 any 4");
    // Blanks at the ends are trimmed before recording, while the two spaces inside the line stay
    // as typed.
    answer("  z21  set_loco_drive 3 40 true ");
    answer("queue");
    answer("queue drop 40");
    answer("routes");
    answer("sensors");
    answer("locomotives");
    EXPECT_EQ(state.history, (std::vector<std::string>{"power on", "blocks", "z21  set_loco_drive 3 40 true", "queue",
                                                       "queue drop 40", "routes", "sensors", "locomotives"}));
    // Eight lines are recorded so far, so five more bring the last to number 13. The same line
    // five times in a row gives five entries; repeats are not merged.
    for (int i = 0; i < 5; ++i) answer("blocks");
    EXPECT_NE(answer("history").find("\n   13: blocks\n"), std::string::npos);
}

TEST_F(ConsoleTest, OpenHandsTheTrimmedRestOfTheLineToTheBridge) {
    EXPECT_EQ(answer("open   C:\\layouts\\my layout.fvx  "), "opened C:\\layouts\\my layout.fvx\n");
    EXPECT_EQ(error("open"), "usage: open <file.fvx>");
    EXPECT_EQ(error("open \t "), "usage: open <file.fvx>");
    // From here the fake bridge refuses. Its text has to come back as the command's error without
    // anything added.
    bridge->reply = Err(std::string("No such file or directory (os error 2)"));
    EXPECT_EQ(error("open gone.fvx"), "No such file or directory (os error 2)");
    // The two calls without a path are missing here: the usage check comes before the bridge. The
    // refused call is listed, as it did reach the bridge.
    EXPECT_EQ(bridge->calls, (std::vector<std::string>{"open C:\\layouts\\my layout.fvx", "open gone.fvx"}));
}

TEST_F(ConsoleTest, WithoutABridgeTheBridgeCommandsWaitForTheApp) {
    // The bridge can be reached in two ways, directly or through the published holder. With the
    // first removed and the second still empty, commands that need the app have nothing to call.
    state.bridge = nullptr;
    PublishedBridge published;
    state.published = &published;
    expect_console_cases(state, {
                            {"open a.fvx", Kind::Error, "the app is not started yet"},
                            {"mode auto", Kind::Error, "the app is not started yet"},
                            {"mode real", Kind::Error, "the app is not started yet"},
                            {"turnout 7 thrown", Kind::Error, "the app is not started yet"},
                            {"function 3 f1 on", Kind::Error, "the app is not started yet"},
                            // The usage and lookup errors come first; the rest works.
                            {"mode fast", Kind::Error, "usage: mode real|simulation|edit|manual|auto"},
                            {"function 99 f1 on", Kind::Error, "no locomotive '99' (a name or a DCC address)"},
                            {"get mode", Kind::Answer, "simulation edit\n"},
                            {"power off", Kind::Answer, "track power off\n"},
                        });
    // Publishing is enough to make open work. The state is not touched again, so the holder must
    // be looked at when a command runs, not once at the start.
    published.publish(bridge);
    EXPECT_EQ(answer("open a.fvx"), "opened a.fvx\n");
    EXPECT_EQ(bridge->calls, std::vector<std::string>{"open a.fvx"});
}

// One word changes one of two independent settings: real and simulation choose the execution mode,
// while edit, manual and auto choose the interaction mode. The answer gives both, so "mode real"
// after "mode auto" reads "real auto".
TEST_F(ConsoleTest, ModeSwitchesThroughTheBridgeAndAnswersTheModesAfterward) {
    expect_console_cases(state, {
                            {"mode auto", Kind::Answer, "simulation auto\n"},
                            {"mode real now", Kind::Answer, "real auto\n"},
                            {"mode manual", Kind::Answer, "real manual\n"},
                            {"mode edit", Kind::Answer, "real edit\n"},
                            {"mode simulation", Kind::Answer, "simulation edit\n"},
                            {"mode", Kind::Error, "usage: mode real|simulation|edit|manual|auto"},
                            {"mode Auto", Kind::Error, "usage: mode real|simulation|edit|manual|auto"},
                        });
    // The bridge gets numbers: interaction 0 is edit, 1 manual and 2 auto; execution 0 is real and
    // 1 simulation. The two usage errors do not appear.
    EXPECT_EQ(bridge->calls, (std::vector<std::string>{"interaction 2", "execution 0", "interaction 1", "interaction 0",
                                                       "execution 1"}));
    bridge->reply = Err(std::string("cannot reach the app's main thread: the main loop has ended"));
    EXPECT_EQ(error("mode real"), "cannot reach the app's main thread: the main loop has ended");
}

// The first argument may be an address, a locomotive name or a train name, with names matched
// regardless of case. "+3" reads as address 3, but "-3" is not an address and is looked up as a
// name. The answer repeats the word as typed and prints the speed in plain form, so 1e2 becomes
// 100.
TEST_F(ConsoleTest, SpeedResolvesTheLocomotiveAndPassesTheSpeedOn) {
    expect_console_cases(state, {
                            {"speed 3 -40", Kind::Answer, "loco 3 at -40 mm/s\n"},
                            {"speed +3 12.5", Kind::Answer, "loco +3 at 12.5 mm/s\n"},
                            {"speed br218 1e2", Kind::Answer, "loco br218 at 100 mm/s\n"},
                            {"speed ice 0.1", Kind::Answer, "loco ice at 0.1 mm/s\n"},
                            {"speed V100 -.5", Kind::Answer, "loco V100 at -0.5 mm/s\n"},
                            {"speed -3 0", Kind::Error, "no locomotive '-3' (a name or a DCC address)"},
                            {"speed 3 fast", Kind::Error, "usage: speed <loco> <mm/s>"},
                            {"speed 3 inf", Kind::Error, "usage: speed <loco> <mm/s>"},
                            {"speed 3 NaN", Kind::Error, "usage: speed <loco> <mm/s>"},
                            {"speed 3 1e999", Kind::Error, "usage: speed <loco> <mm/s>"},
                            {"speed 3 0x10", Kind::Error, "usage: speed <loco> <mm/s>"},
                            {"speed 3", Kind::Error, "usage: speed <loco> <mm/s>"},
                            {"speed 3 4 5", Kind::Error, "usage: speed <loco> <mm/s>"},
                        });
    // The third argument has to be a finite decimal number: inf, NaN, the overflowing 1e999 and
    // hexadecimal stop before this point. The call for "ice" carries br218, because a train name
    // leads to the train's locomotive.
    EXPECT_EQ(operations->calls, (std::vector<std::string>{
                                     fmt::format("speed {} -40", br218.value), fmt::format("speed {} 12.5", br218.value),
                                     fmt::format("speed {} 100", br218.value), fmt::format("speed {} 0.1", br218.value),
                                     fmt::format("speed {} -0.5", v100.value)}));
    // The refusal comes from the operations, not from the console, and is passed on word for word.
    operations->reply = Err(std::string("Locomotives can only be stopped while editing the layout"));
    EXPECT_EQ(error("speed 5 30"), "Locomotives can only be stopped while editing the layout");
}

// The function number may have leading f letters in either case, or none: "FF2" gives 2 and "0"
// gives 0. It has to fit in a byte, so f256 is a usage error, as is a lone f. The words on and off
// are matched with their case.
TEST_F(ConsoleTest, FunctionReadsItsWordsBeforeAskingTheBridge) {
    expect_console_cases(state, {
                            {"function 3 f29 on", Kind::Answer, "loco 3 F29 on\n"},
                            {"function Spare FF2 off", Kind::Answer, "loco Spare F2 off\n"},
                            {"function cargo 0 on", Kind::Answer, "loco cargo F0 on\n"},
                            {"function 3 f256 on", Kind::Error, "usage: function <loco> f<n> on|off"},
                            {"function 3 f on", Kind::Error, "usage: function <loco> f<n> on|off"},
                            {"function 3 f1 ON", Kind::Error, "usage: function <loco> f<n> on|off"},
                            {"function 3 f1", Kind::Error, "usage: function <loco> f<n> on|off"},
                            {"function nobody f1 on", Kind::Error, "no locomotive 'nobody' (a name or a DCC address)"},
                        });
    // "Spare" and "cargo" arrive as locomotive ids, the second found through its train. The failed
    // lines are absent, since both words and lookup are settled before the call.
    EXPECT_EQ(bridge->calls,
              (std::vector<std::string>{fmt::format("function {} 29 true", br218.value),
                                        fmt::format("function {} 2 false", spare.value),
                                        fmt::format("function {} 0 true", v100.value)}));
}

// The last word is the state and the words before it are the label, so "Yard entry left Thrown"
// splits into "Yard entry left" and "Thrown". Labels match regardless of case and of the number of
// blanks between words. The answer joins the typed words with single spaces.
TEST_F(ConsoleTest, TurnoutNamesItsActuatorByAddressOrLabelAndItsStateByThePiecesWord) {
    expect_console_cases(state, {
                            {"turnout Yard entry left Thrown", Kind::Answer, "turnout Yard entry left: thrown\n"},
                            {"turnout yard  ENTRY left straight", Kind::Answer, "turnout yard ENTRY left: straight\n"},
                            {"turnout 7 THROWN", Kind::Answer, "turnout 7: thrown\n"},
                            {"turnout 7 left", Kind::Error, "no state 'left' for this turnout (states: straight, thrown)"},
                            {"turnout 8 thrown", Kind::Error, "no turnout '8' (a DCC address or a label)"},
                            {"turnout thrown", Kind::Error, "usage: turnout <address|label> <state>"},
                        });
    // The bridge gets the state in the piece's own spelling, "Thrown", whether the user typed
    // "Thrown" or "THROWN". The actuator is the same one whether named by its label or by address
    // 7.
    EXPECT_EQ(bridge->calls, (std::vector<std::string>{fmt::format("switch {} Thrown", motor.value),
                                                       fmt::format("switch {} Straight", motor.value),
                                                       fmt::format("switch {} Thrown", motor.value)}));
    bridge->reply = Err(std::string("Manual actuator control is only allowed in Manual or Edit mode"));
    EXPECT_EQ(error("turnout 7 thrown"), "Manual actuator control is only allowed in Manual or Edit mode");
}

TEST_F(ConsoleTest, ATurnoutLabelledLikeAnAddressIsFoundByItsLabel) {
    // The label now looks like a number. The lookup must not stop at addresses when the word is
    // numeric.
    with([&](Project& p) { p.infra.actuators.get(motor)->label = "12"; });
    EXPECT_EQ(answer("turnout 12 thrown"), "turnout 12: thrown\n");
    EXPECT_EQ(bridge->calls, std::vector<std::string>{fmt::format("switch {} Thrown", motor.value)});
}

TEST_F(ConsoleTest, TravelNeedsAutoAndRegistersARequestForEitherSide) {
    // Train and block are both valid here, so the refusal comes from the mode alone. The next line
    // shows that nothing was submitted.
    EXPECT_EQ(error("travel ICE Yard sidings"), "travels need Auto mode (mode auto)");
    EXPECT_TRUE(operations->calls.empty());
    with([](Project& p) { p.interaction_mode = InteractionMode::Auto; });
    // Request ids are handed out in sequence. Reading the counter first lets the test predict the
    // two ids, whatever the fixture has already used.
    const std::uint32_t next = with([](Project& p) { return p.supervisor.next_request_id; });
    // The first word is the train and the rest is the block name, which is why block names may
    // contain spaces. "Spare" is a known locomotive but belongs to no train, so it cannot travel.
    // An unknown block is answered with the list of names.
    expect_console_cases(state, {
                            {"travel ice yard   SIDINGS", Kind::Answer, "train ice heading to block yard SIDINGS\n"},
                            {"travel 12 Main station", Kind::Answer, "train 12 heading to block Main station\n"},
                            {"travel Spare Yard", Kind::Error,
                             "no train 'Spare' (a train name, or a locomotive name or DCC address)"},
                            {"travel ICE Depot", Kind::Error, "no block 'Depot' (blocks: Main station, Yard, Yard sidings)"},
                            {"travel ICE", Kind::Error, "usage: travel <train> <block>"},
                        });
    // The operations receive only the id. The request itself is already in the supervisor's table,
    // where the check below finds it.
    EXPECT_EQ(operations->calls,
              (std::vector<std::string>{fmt::format("submit {}", next), fmt::format("submit {}", next + 1)}));
    with([&](Project& p) {
        const TravelRequest& first = p.supervisor.requests.at(TravelRequestID(next));
        // Despite its name, the field holds the id of the train.
        EXPECT_EQ(first.locomotive_id, ice);
        EXPECT_EQ(first.target_block_id, sidings);
        // No value means that either side will do, both for leaving and for arriving.
        EXPECT_EQ(first.exit_side, std::nullopt);
        EXPECT_EQ(first.target_side, std::nullopt);
        EXPECT_EQ(p.supervisor.requests.at(TravelRequestID(next + 1)).locomotive_id, cargo);
    });
    operations->reply = Err(fmt::format("Travel request {} not found", next + 2));
    EXPECT_EQ(error("travel ICE Yard"), fmt::format("Travel request {} not found", next + 2));
}

// The power commands and the raw z21 orders end at the same station. Extra words after "power off"
// are ignored, but on and off must be lower case. A drive order that succeeds gives an empty
// answer, unlike a power order.
TEST_F(ConsoleTest, PowerAndTheRawOrdersGoToTheProjectsStation) {
    expect_console_cases(state, {
                            {"power on", Kind::Answer, "track power on\n"},
                            {"power off extra", Kind::Answer, "track power off\n"},
                            {"power", Kind::Error, "usage: power on|off"},
                            {"power 1", Kind::Error, "usage: power on|off"},
                            {"z21 set_track_power on", Kind::Answer, "Z21: set_track_power on\n"},
                            {"z21 set_loco_drive 3 40 true", Kind::Answer, ""},
                            {"z21 set_loco_drive +65535 255 1", Kind::Answer, ""},
                            {"z21 set_loco_drive 3 40 yes", Kind::Answer, ""},
                            {"z21", Kind::Error,
                             "usage: z21 set_track_power on|off | z21 set_loco_drive <address> <speed> <forward:true|false>"},
                            {"z21 set_track_power", Kind::Error, "usage: z21 set_track_power on|off"},
                            {"z21 set_track_power On", Kind::Error, "usage: z21 set_track_power on|off"},
                            {"z21 set_loco_drive 3 40", Kind::Error,
                             "usage: z21 set_loco_drive <address> <speed> <forward:true|false>"},
                            // Address 0 would reach every decoder.
                            {"z21 set_loco_drive x 40 true", Kind::Error,
                             "usage: z21 set_loco_drive <address> <speed> <forward:true|false>"},
                            {"z21 set_loco_drive 3 256 true", Kind::Error,
                             "usage: z21 set_loco_drive <address> <speed> <forward:true|false>"},
                            {"z21 reset", Kind::Error,
                             "unknown z21 subcommand 'reset' (usage: z21 set_track_power on|off | z21 set_loco_drive "
                             "<address> <speed> <forward:true|false>)"},
                        });
    // The speed is a byte and the address goes up to 65535. The words "true" and "1" mean forward,
    // and "yes" is accepted but means reverse. Each rejected line above sent nothing.
    EXPECT_EQ(station->orders, (std::vector<std::string>{"power on", "power off", "power on", "drive 3 40 forward 128",
                                                        "drive 65535 255 forward 128", "drive 3 40 reverse 128"}));
}

TEST_F(ConsoleTest, GotoRegistersARequestWithItsSidesForTheLocomotivesTrain) {
    // Read before the commands run, to know the ids that the two accepted lines will get.
    const std::uint32_t next = with([](Project& p) { return p.supervisor.next_request_id; });
    // This command takes ids, not names, and exactly four arguments: one more or one fewer gives
    // the usage text. The side words are matched with their case and have separate messages for
    // leaving and arriving. A negative block number is a usage error.
    expect_console_cases(state, {
                            {fmt::format("goto {} start {} end", br218.value, yard.value), Kind::Answer,
                             fmt::format("Loco {} heading to block {}\n", br218.value, yard.value)},
                            // No train holds 77: the number is taken as a train id.
                            {"goto 77 any 4 any", Kind::Answer, "Loco 77 heading to block 4\n"},
                            {"goto x any 4 end", Kind::Error, std::string(kUsageGoto)},
                            {"goto 1 any -4 end", Kind::Error, std::string(kUsageGoto)},
                            {"goto 1 left 4 end", Kind::Error, "Invalid side. Use 'start', 'end' or 'any'."},
                            {"goto 1 any 4 End", Kind::Error, "Invalid target side. Use 'start', 'end' or 'any'."},
                            {"goto 1 any 4", Kind::Error, std::string(kUsageGoto)},
                            {"goto 1 any 4 end now", Kind::Error, std::string(kUsageGoto)},
                        });
    with([&](Project& p) {
        const TravelRequest& first = p.supervisor.requests.at(TravelRequestID(next));
        // The line named a locomotive id, yet the request holds the train that contains it. The
        // first side word became the exit side and the second the target side.
        EXPECT_EQ(first.locomotive_id, ice);
        EXPECT_EQ(first.exit_side, BlockSide::Start);
        EXPECT_EQ(first.target_block_id, yard);
        EXPECT_EQ(first.target_side, BlockSide::End);
        const TravelRequest& second = p.supervisor.requests.at(TravelRequestID(next + 1));
        // A number that matches no locomotive in a train is kept as it is, and the request is
        // registered without a lookup error.
        EXPECT_EQ(second.locomotive_id, 77u);
        EXPECT_EQ(second.exit_side, std::nullopt);
        EXPECT_EQ(second.target_side, std::nullopt);
    });
    EXPECT_EQ(operations->calls,
              (std::vector<std::string>{fmt::format("submit {}", next), fmt::format("submit {}", next + 1)}));
}

// The arguments are a locomotive, a track, a path, an offset and an optional direction. Without
// the last one the train faces forward; with it, only the exact word "true" means forward, so
// "yes" and "True" both mean backward. Words after that are ignored.
TEST_F(ConsoleTest, AssignPlacesTheTrainAndShowsARefusalInItsDebugForm) {
    expect_console_cases(state, {
                            {"assign 2 10 1 0", Kind::Answer, "Assigned loco 2 to track 10\n"},
                            {"assign 2 10 1 0 true", Kind::Answer, "Assigned loco 2 to track 10\n"},
                            {"assign 2 10 1 0 yes", Kind::Answer, "Assigned loco 2 to track 10\n"},
                            {"assign 2 10 18446744073709551615 -12.5 True ignored", Kind::Answer,
                             "Assigned loco 2 to track 10\n"},
                            {"assign 2 10 1", Kind::Error, std::string(kUsageAssign)},
                            {"assign x 10 1 0", Kind::Error, std::string(kUsageAssign)},
                            {"assign 2 10 1 nan", Kind::Error, std::string(kUsageAssign)},
                        });
    // The path id 18446744073709551615 is 2^64 - 1, the largest 64-bit value, and has to arrive
    // without loss. The offset may be negative, but nan is a usage error and places nothing.
    EXPECT_EQ(operations->calls,
              (std::vector<std::string>{"place 2 10 1 0 true", "place 2 10 1 0 true", "place 2 10 1 0 false",
                                        "place 2 10 18446744073709551615 -12.5 false"}));
    // The refusal is a message key with parameters, not a finished text. The console prints it
    // untranslated, with the quotes inside a parameter escaped.
    operations->place_reply = Err(I18nMessage("locomotive.error.block_not_found", {{"block", "Yard \"2\""}, {"id", "4"}}));
    EXPECT_EQ(error("assign 2 10 1 0"),
              R"(I18nMessage { key: "locomotive.error.block_not_found", params: {"block": "Yard \"2\"", "id": "4"} })");
    // Without parameters the braces are still printed, but empty.
    operations->place_reply = Err(I18nMessage("locomotive.error.loco_not_found"));
    EXPECT_EQ(error("assign 2 10 1 0"), R"(I18nMessage { key: "locomotive.error.loco_not_found", params: {} })");
}

TEST_F(ConsoleTest, QueueDropTakesTheRequestOutWithoutChecking) {
    // The fixture's layout starts with request 40 in the queue, so this drop empties it. The same
    // command below finds nothing to remove and gives the same answer.
    EXPECT_EQ(answer("queue drop 40"), "Dropped travel request 40 from queue\n");
    EXPECT_TRUE(with([](Project& p) { return p.supervisor.request_queue.empty(); }));
    EXPECT_EQ(answer("queue drop 40"), "Dropped travel request 40 from queue\n");
    EXPECT_EQ(error("queue drop x"), "usage: queue drop <request_id>");
    // Any other form lists the queue.
    EXPECT_EQ(answer("queue drop"), "Queued travels:\n  (Empty)\n");
    EXPECT_EQ(answer("queue drop 1 2"), "Queued travels:\n  (Empty)\n");
}


// The program's own operations behind "speed" and "assign": their texts
// come through unchanged, and they take the lock themselves.
TEST_F(ConsoleTest, SpeedAndAssignReachTheProgramsOperations) {
    state.operations = nullptr;
    // The project starts in Edit mode, where a speed other than zero is refused. Stopping is still
    // allowed, as "speed 3 0" shows below.
    EXPECT_EQ(error("speed 3 40"), "Locomotives can only be stopped while editing the layout");
    // The console finds this locomotive, but it is in no train, so the refusal comes from the
    // operation and not from the console's lookup.
    EXPECT_EQ(error("speed Spare 0"), "Locomotive not found");
    EXPECT_EQ(answer("speed 3 0"), "loco 3 at 0 mm/s\n");
    // A moving speed needs a mode other than Edit, so the mode has to change before the next
    // command.
    with([](Project& p) { p.interaction_mode = InteractionMode::Manual; });
    EXPECT_EQ(answer("speed BR218 -40"), "loco BR218 at -40 mm/s\n");
    // The speed is kept on the train that holds the locomotive, and its minus sign stands for
    // reverse.
    EXPECT_EQ(with([&](Project& p) { return p.trains.get(ice)->target_speed; }), -40.0);

    // The number 77 is passed on unchecked by the console; the operation itself refuses it, and
    // its message appears in the debug form.
    EXPECT_EQ(error("assign 77 " + std::to_string(c.value) + " " + std::to_string(path_c.value) + " 50"),
              R"(I18nMessage { key: "locomotive.error.loco_not_found", params: {} })");
    EXPECT_EQ(answer(fmt::format("assign {} {} {} 50 false", v100.value, c.value, path_c.value)),
              fmt::format("Assigned loco {} to track {}\n", v100.value, c.value));
    // Placing the locomotive with "false" turned its train backward, which shows that the
    // direction word reaches the project.
    EXPECT_FALSE(with([&](Project& p) { return p.trains.get(cargo)->forward_direction; }));
}

// "travel" and "goto" with the program's own queue behind them: each request
// joins the back of the queue, and «queue drop» takes one out again.
TEST_F(ConsoleTest, TravelGotoAndDropWorkOnTheProgramsQueue) {
    state.operations = nullptr;
    // The travel command below needs this mode; goto does not look at it.
    with([](Project& p) { p.interaction_mode = InteractionMode::Auto; });
    // Taken before the first command, so next is the ICE travel, next + 1 the first goto and next
    // + 2 the second.
    const std::uint32_t next = with([](Project& p) { return p.supervisor.next_request_id; });
    EXPECT_EQ(answer("travel ICE Yard sidings"), "train ICE heading to block Yard sidings\n");
    EXPECT_EQ(answer(fmt::format("goto {} end {} start", v100.value, yard.value)),
              fmt::format("Loco {} heading to block {}\n", v100.value, yard.value));
    // Unlike "travel", "goto" asks for no mode.
    with([](Project& p) { p.interaction_mode = InteractionMode::Manual; });
    EXPECT_EQ(answer("goto 77 any 4 any"), "Loco 77 heading to block 4\n");
    // The first entry comes from the fixture and is request 40. The numbers at the left are places
    // in the queue, not the request ids that a drop expects. The goto for the locomotive shows its
    // train's id, and sides left open print as None.
    EXPECT_EQ(answer("queue"), fmt::format("Queued travels:\n"
                                           "    1: Loco {0} -> BlockID({1}) (side None, exit Some(End))\n"
                                           "    2: Loco {2} -> BlockID({3}) (side None, exit None)\n"
                                           "    3: Loco {0} -> BlockID({4}) (side Some(Start), exit Some(End))\n"
                                           "    4: Loco 77 -> BlockID(4) (side None, exit None)\n",
                                           cargo, main_station.value, ice, sidings.value, yard.value));
    // Takes an entry out of the middle of the queue by its id: next + 1 stood at place 3. The drop
    // of 40 then removes the front one.
    EXPECT_EQ(answer(fmt::format("queue drop {}", next + 1)),
              fmt::format("Dropped travel request {} from queue\n", next + 1));
    EXPECT_EQ(answer("queue drop 40"), "Dropped travel request 40 from queue\n");
    // The remaining two keep their order and are numbered again from 1.
    EXPECT_EQ(answer("queue"), fmt::format("Queued travels:\n"
                                           "    1: Loco {} -> BlockID({}) (side None, exit None)\n"
                                           "    2: Loco 77 -> BlockID(4) (side None, exit None)\n",
                                           ice, sidings.value));
    // The oldest remaining request has moved to the front, so the drops left the order of arrival
    // intact.
    EXPECT_EQ(with([](Project& p) { return p.supervisor.request_queue.front().id.value; }), next);
}

}  // namespace
}  // namespace ferrovanta::testing::console_commands_test
