// A queued feedback file as whatever bytes a crash or another program left:
// the reader never crashes, and a report it accepts writes back to a text it
// reads again as the same report, its attachments decoded as an export would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "user_feedback/feedback_export.h"
#include "user_feedback/feedback_report.h"
#include "user_feedback/gzip.h"

using namespace ferrovanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto report = read_feedback_report_json(text);
    if (!report) return 0;
    auto again = read_feedback_report_json(write_feedback_report_json(*report));
    if (!again || !(*again == *report)) std::abort();
    if (report->project_gz) (void)decode_gzip_base64(*report->project_gz);
    if (report->logs_gz) (void)decode_gzip_base64(*report->logs_gz);
    (void)sanitize_file_name(report->project_name);
    return 0;
}
