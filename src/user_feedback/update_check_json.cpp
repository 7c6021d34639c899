/*
 * Reads the manifest text into a LatestRelease and writes an UpdateCheck as a reply object whose
 * two keys are spelled out by hand, since UpdateCheck has no record description.
 */
#include "json/record_json.h"
#include "user_feedback/update_check.h"

namespace ferrovanta {

FV_JSON_RECORD_CODEC(ReleaseNotes)
FV_JSON_RECORD_CODEC(LatestRelease)

Result<LatestRelease> read_latest_release(std::string_view text) { return from_json_text<LatestRelease>(text); }

std::string update_check_reply_json(const UpdateCheck& check) {
    std::string out;
    JsonWriter w(out);
    w.begin_object();
    w.field_string("current_version", check.current_version);
    w.key("update");
    json_write(w, check.update);
    w.end_object();
    return out;
}

}  // namespace ferrovanta
