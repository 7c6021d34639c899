#pragma once
// The page's command calls as the desktop window receives them: one JSON text
// {"id": number, "cmd": name, "args": value} per call.

#include <optional>
#include <string>
#include <string_view>

namespace ferrovanta {

struct PageCall {
    std::optional<double> id;  // none: nothing can be answered
    std::string command;
    std::string args_json;  // compact; "{}" when absent or null
    std::string error;      // why the call cannot run; empty when it can
};

// Reads one message. The arguments go through the same depth-limited reader
// as every value that enters the program: a call nested too deeply still gets
// its error reply, as long as its id came first (the page sends it first).
PageCall read_page_call(std::string_view text);

}  // namespace ferrovanta
