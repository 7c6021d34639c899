#include "infra/speed_limits.h"

#include "json/record_json.h"

namespace ferrovanta {

FV_JSON_RECORD_CODEC(SpeedLimits)
FV_JSON_RECORD_CODEC(Level)

}  // namespace ferrovanta
