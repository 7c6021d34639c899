// The bill of materials' file-name check on arbitrary path bytes: no crash,
// no sanitizer report, and a name it accepts really ends in ".csv".
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "commands/misc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    if (ferrovanta::has_csv_extension(path)) {
        std::string_view trimmed = path;
        while (!trimmed.empty() && (trimmed.back() == '/')) trimmed.remove_suffix(1);
        while (trimmed.ends_with("/.")) {
            trimmed.remove_suffix(2);
            while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
        }
        if (trimmed.size() < 5) __builtin_trap();
        const std::string_view ext = trimmed.substr(trimmed.size() - 4);
        if (ext[0] != '.' || (ext[1] | 0x20) != 'c' || (ext[2] | 0x20) != 's' || (ext[3] | 0x20) != 'v') __builtin_trap();
    }
    return 0;
}
