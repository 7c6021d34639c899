/*
 * Supplies the JSON codec for PortReference from its record description.
 */
#include "infra/port_reference.h"

#include "json/record_json.h"

namespace ferrovanta {

FV_JSON_RECORD_CODEC(PortReference)

}  // namespace ferrovanta
