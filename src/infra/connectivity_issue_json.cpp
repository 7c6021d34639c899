/*
 * Supplies the JSON codecs of the two report records by macro.
 */
#include "infra/connectivity_issue.h"

#include "json/record_json.h"

namespace ferrovanta {

FV_JSON_RECORD_CODEC(ConnectivityIssue)
FV_JSON_RECORD_CODEC(SkippedTrack)

}  // namespace ferrovanta
