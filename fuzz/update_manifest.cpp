// The update manifest as a hostile server might send it: the reader and the
// version parser never crash, and whatever is read is written again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "user_feedback/update_check.h"

using namespace ferrovanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)parse_release_version(text);
    auto release = read_latest_release(text);
    if (release) {
        (void)parse_release_version(release->version);
        (void)update_check_reply_json(UpdateCheck{"2.6.1", *release});
    }
    return 0;
}
