// Bytes of any kind checked as UTF-8 a piece at a time, as files are read,
// with pieces whose size the input chooses: the verdict is the whole text's,
// and a refusal comes at the first byte that can never be valid.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/writer.h"

using namespace ferrovanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t chunk = data[0] % 8 + 1;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::size_t filled = 0, checked = 0;
    bool refused = false;
    while (filled < text.size() && !refused) {
        filled = std::min(text.size(), filled + chunk);
        bool invalid = false;
        checked += utf8_whole_prefix(text.substr(checked, filled - checked), invalid);
        if (checked > filled || !is_valid_utf8(text.substr(0, checked))) std::abort();
        refused = invalid;
    }
    const bool valid = !refused && checked == text.size();
    if (valid != is_valid_utf8(text)) std::abort();
    // Nothing after a refusal could have made the text valid.
    if (refused && is_valid_utf8(text.substr(0, checked + 4 > text.size() ? text.size() : checked + 4))) std::abort();
    return 0;
}
