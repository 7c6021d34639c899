#pragma once
// The ECoS text protocol: the command lines the program writes, and how the
// bytes the station sends become messages (a reply or an event, its rows and
// an end line with a result code). No connection, no logging: every parse
// failure comes back as the text the worker logs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"

namespace ferrovanta::ecos {

// Object ids of the station's own managers.
inline constexpr std::uint32_t kBaseObject = 1;
inline constexpr std::uint32_t kLocomotiveManager = 10;
inline constexpr std::uint32_t kSwitchManager = 11;
inline constexpr std::uint32_t kS88Manager = 26;
// S88 modules are objects 100 to 354, module numbers 1 to 255.
inline constexpr std::uint32_t kFirstS88Object = 100;
inline constexpr std::uint32_t kLastS88Object = 354;

// The Unicode White_Space property, for one code point.
bool is_ecos_white_space(char32_t c);
// Trimmed of Unicode white space at both ends; bytes that are not valid UTF-8
// are never white space.
std::string_view trim_ecos_text(std::string_view text);
// UTF-8 with one U+FFFD for each maximal invalid sequence.
std::string decode_utf8_lossy(std::string_view bytes);

// ---------------------------------------------------------------- parsing

struct EcosOption {
    std::string name;
    std::vector<std::string> args;  // quoted arguments without their quotes
    bool operator==(const EcosOption&) const = default;
};

struct EcosRow {
    std::uint32_t object_id = 0;
    std::vector<EcosOption> options;
    bool operator==(const EcosRow&) const = default;
};

// What opened a message: the command the station answers, as echoed and
// trimmed, or the object that reports an event.
struct EcosReply {
    std::string command;
    bool operator==(const EcosReply&) const = default;
};
struct EcosEvent {
    std::uint32_t object_id = 0;
    bool operator==(const EcosEvent&) const = default;
};
using EcosHeader = std::variant<EcosReply, EcosEvent>;

struct EcosMessage {
    EcosHeader header;
    std::vector<EcosRow> rows;
    std::uint32_t code = 0;  // 0: success
    std::string text;
    bool operator==(const EcosMessage&) const = default;
};

struct EcosCommand {
    std::string name;  // ASCII letters
    std::uint32_t object_id = 0;
    std::vector<EcosOption> options;
    bool operator==(const EcosCommand&) const = default;
};

// Decimal, or hexadecimal after "0x"/"0X", optionally after one "+", trimmed;
// none for anything else or a value beyond 32 bits.
std::optional<std::uint32_t> parse_ecos_number(std::string_view text);

enum class EcosSeparator : std::uint8_t { WhiteSpace, Comma };
// Pieces at bracket depth 0 outside quotes, trimmed, empty ones left out.
Result<std::vector<std::string>> split_ecos_top_level(std::string_view text, EcosSeparator separator);

Result<EcosOption> parse_ecos_option(std::string_view token);
// The first error stops the reading.
Result<std::vector<EcosOption>> parse_ecos_options(const std::vector<std::string>& tokens);
// A reply header's command: name(object id, option, ...).
Result<EcosCommand> parse_ecos_command(std::string_view text);

// Either a complete message or the error text of one line.
using EcosReadResult = Result<EcosMessage>;

// Caps the station cannot push the reader past: a line that never ends is
// dropped up to its line feed, and a message that never ends overflows.
inline constexpr std::size_t kMaxEcosLineBytes = 64 * 1024;
inline constexpr std::size_t kMaxEcosMessageRows = 65536;
// The most of a line or token an error text quotes; the rest is left out.
inline constexpr std::size_t kEcosQuotedBytes = 200;

class EcosLineReader {
public:
    // One result per line that produced one, in line order.
    std::vector<EcosReadResult> feed(std::string_view bytes);
    // Empties the buffer and drops the open message; clears the overflow.
    void reset();

    // Set once the open message grew beyond kMaxEcosMessageRows; the
    // connection that sent it is no use any more.
    bool overflowed() const { return overflowed_; }

    // The open message is replaced by `header` with no rows; the error when a
    // message was still open.
    friend std::optional<std::string> begin_ecos_message(EcosLineReader& reader, EcosHeader header,
                                                         std::string_view line);

private:
    std::optional<EcosReadResult> handle_line(std::string_view raw);

    std::string buffer_;
    std::optional<EcosMessage> current_;  // code and text unset until its end
    bool discarding_ = false;             // inside a line longer than the cap
    bool overflowed_ = false;
};

std::optional<std::string> begin_ecos_message(EcosLineReader& reader, EcosHeader header, std::string_view line);

// ---------------------------------------------------------------- commands
// Each without its line feed.

std::string ecos_request_view(std::uint32_t id);          // request(id, view)
std::string ecos_query_locomotives();                     // queryObjects(10, addr, protocol)
std::string ecos_query_s88_modules();                     // queryObjects(26, ports)
std::string ecos_get_status();                            // get(1, status)
std::string ecos_get_state(std::uint32_t id);             // get(id, state)
std::string ecos_request_control(std::uint32_t id);       // request(id, control, force)
std::string ecos_release_control(std::uint32_t id);       // release(id, control)
std::string ecos_set_direction(std::uint32_t id, bool forward);  // set(id, dir[0|1]), 0 forward
std::string ecos_set_speed_step(std::uint32_t id, std::uint32_t step);
std::string ecos_set_stop(std::uint32_t id);              // set(id, stop)
std::string ecos_set_go();                                // set(1, go)
std::string ecos_set_function(std::uint32_t id, std::uint32_t number, bool on);
// set(11, switch[DCC<address><letter>]), 'g' or 'r'.
std::string ecos_set_switch(std::uint32_t address, char letter);

}  // namespace ferrovanta::ecos
