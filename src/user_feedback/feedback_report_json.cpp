/*
 * Converts feedback kinds, form input and reports to JSON and back. Kinds are written by name from
 * one table, which json_read also uses to turn a name into an index and then the enum value; the
 * two records get their codecs from a macro.
 */
#include <array>

#include "json/record_json.h"
#include "user_feedback/feedback_report.h"

namespace ferrovanta {

namespace {

// Indexed by the value of FeedbackKind, so the order must match the enum's: Bug is 0, Suggestion
// is 1.
constexpr std::array<std::string_view, 2> kKindNames{"bug", "suggestion"};

}  // namespace

std::string_view feedback_kind_name(FeedbackKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

std::string_view feedback_kind_label(FeedbackKind kind) {
    return kind == FeedbackKind::Bug ? "Bug" : "Suggestion";
}

void json_write(JsonWriter& w, FeedbackKind kind) { w.string(feedback_kind_name(kind)); }

JsonResult<void> json_read(JsonIn& in, FeedbackKind& kind) {
    auto index = in.read_unit_enum(kKindNames);
    if (!index) return Err(std::move(index).error());
    kind = static_cast<FeedbackKind>(*index);
    return {};
}

JsonValue json_value(FeedbackKind kind) { return JsonValue(feedback_kind_name(kind)); }

FV_JSON_RECORD_CODEC(FeedbackInput)
FV_JSON_RECORD_CODEC(FeedbackReport)

std::string write_feedback_report_json(const FeedbackReport& report) {
    std::string out;
    out.reserve(128);
    JsonWriter w(out);
    json_write(w, report);
    return out;
}

Result<FeedbackReport> read_feedback_report_json(std::string_view text) {
    return from_json_text<FeedbackReport>(text);
}

}  // namespace ferrovanta
