/*
 * Writes audit findings and dropped pieces as JSON; neither has a reader here.
 */
#include "infra/connectivity_issue.h"

#include "infra/record_json.h"

namespace ferrovanta {

void json_write(JsonWriter& w, const ConnectivityIssue& issue) { write_record(w, issue); }

void json_write(JsonWriter& w, const SkippedTrack& track) { write_record(w, track); }

}  // namespace ferrovanta
