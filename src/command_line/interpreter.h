#pragma once
// The console's command language: one line in, one answer, error or end of
// the console out. Opening a project, the modes, turnouts and locomotive
// functions go through the main-thread bridge, so the page, the undo history
// and the title follow as for a click; every other command takes the project
// lock on the console thread for its own work and releases it before any
// call that waits on the main thread or takes the lock itself.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace ferrovanta {

struct ConsoleState;
class MainThreadBridge;

struct ConsoleOutcome {
    enum class Kind { Answer, Error, End };
    Kind kind = Kind::Answer;
    // An answer (possibly empty, usually ending with a line end) or a
    // one-line error.
    std::string text;
};

ConsoleOutcome interpret_console_command(ConsoleState& state, std::string_view line);

// The state's own bridge, else the published one, else kAppNotStarted.
Result<std::shared_ptr<MainThreadBridge>> console_bridge(const ConsoleState& state);

// The "get" queries and the listings; `words` are the line's words.
ConsoleOutcome console_query(ConsoleState& state, const std::vector<std::string_view>& words);
ConsoleOutcome console_listing(ConsoleState& state, std::string_view listing);

// ---------------------------------------------------------------- texts
// The answer of "help".
inline constexpr std::string_view kHelpText = R"(Available commands:
  open <file.fvx>                     open a project, as File > Open does
  mode real|simulation                execution mode
  mode edit|manual|auto               interaction mode
  speed <loco> <mm/s>                 drive a loco (negative: reverse)
  function <loco> f<n> on|off         a function of a loco, e.g. function 3 f0 on
  turnout <address|label> <state>     set a turnout, e.g. turnout 1 diverging
  travel <train> <block>              send a train to a block (Auto mode)
  power on|off                        track power, through the command station (Real mode)
  get mode                            e.g. real manual
  get station <id>                    connecting|online|offline, simulated in Simulation
  get power <id>                      track power the station reports: on|off|short-circuit|
                                      emergency-stop, unknown before it tells, simulated in Simulation
  get interface-address <id>          XpressNet address of the station's interface (Lenz), unknown
                                      before it tells, simulated in Simulation
  get missing-locos                   addresses of the locos missing from the station's list, or none
  get sensor <zeno:n:p|rbus:m:i|s88:m:p|rs:m:i>  on|off
  get block <name> [occupied|reserved]
  get train <name> [block|speed|status|travel]
  get turnout <address|label>         its state
  get loco <loco> f<n>                on|off
  assign <loco_id> <track_id> <path_id> <abscissa> [forward: true|false]
  goto <loco_id> <side: start|end|any> <target_block_id> <target_side: start|end|any>
  blocks
  tracks
  sensors
  locomotives
  queue [drop <loco_id>]
  routes
  z21 set_track_power on|off
  z21 set_loco_drive <address> <speed> <forward:true|false>
  history
  help
  exit
A <loco> or <train> is a name or a DCC address. A <block> name may have spaces.
)";
inline constexpr std::string_view kUnknownCommand = "unknown command '{}' (type help)";
inline constexpr std::string_view kAppNotStarted = "the app is not started yet";
inline constexpr std::string_view kUsageOpen = "usage: open <file.fvx>";
inline constexpr std::string_view kUsageMode = "usage: mode real|simulation|edit|manual|auto";
inline constexpr std::string_view kUsageSpeed = "usage: speed <loco> <mm/s>";
inline constexpr std::string_view kUsageFunction = "usage: function <loco> f<n> on|off";
inline constexpr std::string_view kUsageTurnout = "usage: turnout <address|label> <state>";
inline constexpr std::string_view kUsageTravel = "usage: travel <train> <block>";
inline constexpr std::string_view kTravelNeedsAuto = "travels need Auto mode (mode auto)";
inline constexpr std::string_view kUsagePower = "usage: power on|off";
inline constexpr std::string_view kUsageGoto = "usage: goto <loco_id> <side: start|end|any> <target_block_id> <target_side: start|end|any>";
inline constexpr std::string_view kInvalidSide = "Invalid side. Use 'start', 'end' or 'any'.";
inline constexpr std::string_view kInvalidTargetSide = "Invalid target side. Use 'start', 'end' or 'any'.";
inline constexpr std::string_view kUsageAssign = "usage: assign <loco_id> <track_id> <path_id> <abscissa> [forward: true|false]";
inline constexpr std::string_view kUsageZ21 = "usage: z21 set_track_power on|off | z21 set_loco_drive <address> <speed> <forward:true|false>";
inline constexpr std::string_view kUsageZ21TrackPower = "usage: z21 set_track_power on|off";
inline constexpr std::string_view kUsageZ21LocoDrive = "usage: z21 set_loco_drive <address> <speed> <forward:true|false>";
inline constexpr std::string_view kUnknownZ21Subcommand = "unknown z21 subcommand '{}' ({})";
inline constexpr std::string_view kUsageGet = "usage: get mode | station <id> | power <id> | interface-address <id> | missing-locos | sensor <addr> | block <name> [occupied|reserved] | train <name> [block|speed|status|travel] | turnout <name> | loco <loco> f<n>";
inline constexpr std::string_view kUsageGetTrain = "usage: get train <name> [block|speed|status|travel]";
inline constexpr std::string_view kUsageGetLoco = "usage: get loco <loco> f<n>";

inline constexpr std::string_view kUsageQueueDrop = "usage: queue drop <request_id>";

}  // namespace ferrovanta
