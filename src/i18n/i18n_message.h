#pragma once
// I18nMessage: a user-facing message as a translation key with named string
// parameters; the page holds the texts. A parameter may itself name a key,
// written "$t(travel.error.another_train)"; the back end sends it unchanged.
// JSON form: {"key": "...", "params": {...}} with both members always present.

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "json/value.h"

namespace ferrovanta {

class JsonWriter;

struct I18nMessage {
    std::string key;
    std::map<std::string, std::string> params;

    I18nMessage() = default;
    explicit I18nMessage(std::string k, std::map<std::string, std::string> p = {})
        : key(std::move(k)), params(std::move(p)) {}

    // Adds a parameter (chainable).
    I18nMessage& with(std::string name, std::string value) {
        params.insert_or_assign(std::move(name), std::move(value));
        return *this;
    }

    friend bool operator==(const I18nMessage&, const I18nMessage&) = default;
};

// `write_i18n_message`: the message's JSON form as a value.
JsonValue write_i18n_message(const I18nMessage& m);
// `i18n_message_to_value`: the failure value of a command failing with a message.
JsonValue i18n_message_to_value(const I18nMessage& m);
// `invoke_error_from_string`: the failure value of a command failing with a text.
JsonValue invoke_error_from_string(std::string_view text);
// Writes the JSON form with a writer (inside a larger document).
void json_write(JsonWriter& w, const I18nMessage& m);

}  // namespace ferrovanta
