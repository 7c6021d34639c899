/*
 * Supplies the JSON codecs for the three track piece records.
 */
#include "infra/track_instance.h"

#include "json/record_json.h"

namespace ferrovanta {

FV_JSON_RECORD_CODEC(FlexNode)
FV_JSON_RECORD_CODEC(FlexibleData)
FV_JSON_RECORD_CODEC(TrackInstance)

}  // namespace ferrovanta
