#include "infra/infrastructure.h"

#include "json/record_json.h"

namespace ferrovanta {

FV_JSON_RECORD_CODEC(Infrastructure)

void write_infrastructure(JsonWriter& w, const Infrastructure& infra) { json_write(w, infra); }

Result<Infrastructure> read_infrastructure_str(std::string_view text) { return from_json_text<Infrastructure>(text); }

Result<Infrastructure> read_infrastructure_value(const JsonValue& value) {
    return from_json_value<Infrastructure>(value);
}

void emit_speed_limits(const Infrastructure& infra, EventListener& listener) {
    // The description leaves out empty maps, which is exactly the pushed form.
    listener.emit_update("infra.speedLimits", json_value(infra.speed_limits));
}

}  // namespace ferrovanta
