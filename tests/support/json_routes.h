#pragma once
// Reads one record through both JSON routes, so a test can hold them to the
// same documents: the text route (undo snapshots) and the value route (project
// files parsed first, command arguments).

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/result.h"
#include "json/reader.h"

namespace ferrovanta::testing {

template <class T>
Result<T> read_text_route(std::string_view text) {
    return from_json_text<T>(text);
}

// The text must parse; a parse failure is reported as the error.
template <class T>
Result<T> read_value_route(std::string_view text) {
    auto v = parse_json(text);
    if (!v) return Err("does not parse: " + v.error());
    return from_json_value<T>(*v);
}

// True when the text route's `error` reports the value route's fault: the same
// message (a map key's own position left aside), followed by the text route's
// position when it has one.
inline bool same_fault(const std::string& error, std::string_view value_error) {
    const std::string_view message = value_error.substr(0, value_error.find(" at line "));
    if (error.compare(0, message.size(), message) != 0) return false;
    return error.size() == message.size() || error.compare(message.size(), 9, " at line ") == 0;
}

// True when `error` is `message` followed by the text route's position.
inline bool is_positioned(const std::string& error, std::string_view message) {
    return error.size() > message.size() && error.compare(0, message.size(), message) == 0 &&
           error.compare(message.size(), 9, " at line ") == 0;
}

// Reads `text` on both routes, which must agree; a value-initialised record
// when either refused it.
template <class T>
T read_on_both_routes(std::string_view text) {
    auto value = read_value_route<T>(text);
    auto from_text = read_text_route<T>(text);
    EXPECT_TRUE(value) << text << ": " << value.error();
    EXPECT_TRUE(from_text) << text << ": " << from_text.error();
    if (!value || !from_text) return {};
    EXPECT_EQ(*value, *from_text) << text;
    return std::move(value).value();
}

// Both routes refuse `json`: the value route with `error` as it stands, the
// text route with the same fault (see same_fault).
template <class T>
void expect_refused_on_both_routes(std::string_view json, const std::string& error) {
    auto value = read_value_route<T>(json);
    if (value) {
        ADD_FAILURE() << "read: " << json;
        return;
    }
    EXPECT_EQ(value.error(), error) << json;
    auto text = read_text_route<T>(json);
    if (text) {
        ADD_FAILURE() << "read: " << json;
        return;
    }
    EXPECT_TRUE(same_fault(text.error(), error)) << json << "\n  " << text.error();
}

}  // namespace ferrovanta::testing
