/*
 * Supplies the JSON codec of a stored link by macro.
 */
#include "infra/connectivity.h"

#include "json/record_json.h"

namespace ferrovanta {

FV_JSON_RECORD_CODEC(Connectivity)

}  // namespace ferrovanta
