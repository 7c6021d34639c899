// A reply header's command on arbitrary text: no crash, and what it accepts
// has a name of letters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "stations/ecos/ecos_protocol.h"

using namespace ferrovanta::ecos;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto command = parse_ecos_command(text);
    if (command) {
        if (command->name.empty()) std::abort();
        for (char c : command->name) {
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) std::abort();
        }
    } else if (command.error().empty()) {
        std::abort();
    }
    return 0;
}
