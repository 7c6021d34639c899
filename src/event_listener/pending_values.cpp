// Event values of records whose subsystems are not built yet. These records
// are only declared so far, so no code can make a report that carries one;
// each function here goes when its record's owner defines the real one.
#include "event_listener/event_listener.h"

namespace ferrovanta {

JsonValue routes_value(const std::vector<Route>&) { return JsonValue::object(); }

}  // namespace ferrovanta
