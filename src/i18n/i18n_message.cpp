/*
 * Builds the JSON form of an I18nMessage in two ways, as a JsonValue tree and through a
 * JsonWriter. Both put "key" before "params" and walk the same sorted map, so a change to one form
 * must be made in the other.
 */
#include "i18n/i18n_message.h"

#include "json/writer.h"

namespace ferrovanta {

JsonValue write_i18n_message(const I18nMessage& m) {
    JsonValue::Object params;
    params.reserve(m.params.size());
    // Plain appending cannot repeat a member, since the map's names are unique.
    for (const auto& [k, v] : m.params) params.emplace_back(k, JsonValue(v));
    JsonValue out = JsonValue::object();
    out.set("key", JsonValue(m.key));
    out.set("params", JsonValue::object(std::move(params)));
    return out;
}

JsonValue i18n_message_to_value(const I18nMessage& m) { return write_i18n_message(m); }

JsonValue invoke_error_from_string(std::string_view text) { return JsonValue(std::string(text)); }

void json_write(JsonWriter& w, const I18nMessage& m) {
    w.begin_object();
    w.field_string("key", m.key);
    w.key("params");
    w.begin_object();
    for (const auto& [k, v] : m.params) w.field_string(k, v);
    w.end_object();
    w.end_object();
}

}  // namespace ferrovanta
