#pragma once
// Reads one JSON text on both routes: straight from the text (snapshots) and
// through a parsed value (project files, command arguments).

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/result.h"
#include "json/reader.h"

namespace ferrovanta::test {

template <class T>
struct BothRoutes {
    Result<T> text;
    Result<T> value;
};

template <class T>
BothRoutes<T> read_both(std::string_view json) {
    Result<T> via_value = Err(std::string("unparsable"));
    auto parsed = parse_json(json);
    if (parsed) via_value = from_json_value<T>(*parsed);
    else via_value = Err(parsed.error());
    return {from_json_text<T>(json), std::move(via_value)};
}

// The value route's message, and the same message with a position on the
// text route.
template <class T>
void expect_refused_on_both(std::string_view json, const std::string& message) {
    BothRoutes<T> r = read_both<T>(json);
    ASSERT_FALSE(r.value.has_value()) << json;
    EXPECT_EQ(r.value.error(), message) << json;
    ASSERT_FALSE(r.text.has_value()) << json;
    EXPECT_EQ(r.text.error().substr(0, message.size() + 9), message + " at line ") << json;
}

}  // namespace ferrovanta::test
