#pragma once
// A feedback report saved as a ZIP archive for the user to mail: a summary
// for people ("report.txt"), the report's JSON ("report.json"), then the
// attachments unpacked: the project file, "console.log", "screenshot.png".
// The archive is made in memory and written with the safe save, so a failed
// export leaves a file already at the path as it was.

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/safe_save.h"
#include "user_feedback/feedback_report.h"

namespace ferrovanta {

class SharedProject;

// The project entry's stem: letters, digits (Unicode's) and "-" kept, every
// other character "_", "_" trimmed from both ends, the first 60 characters;
// "project" when there is no name or nothing is left.
std::string sanitize_file_name(const std::optional<std::string>& name);

// "report.txt": the kind, where to send the file, the report's fields and the
// message, each line ended by a line feed.
std::string feedback_summary_text(const FeedbackReport& report, std::string_view contact_address);

// The archive's bytes (entries Deflate 6, each dated 1980-01-01 00:00:00).
// The error is the ZIP writer's text.
Result<std::string> feedback_archive(const FeedbackReport& report, std::string_view contact_address);

// The blocking work of export_feedback: builds the report, makes the archive
// and saves it at `path` as given. Errors: the builder's, the ZIP writer's or
// the system's text.
Result<void> export_feedback(SharedProject& shared, const FeedbackInput& input, const std::string& path,
                             FileSystemCalls& fs = system_file_calls(), const ReportSources& sources = {});

}  // namespace ferrovanta
