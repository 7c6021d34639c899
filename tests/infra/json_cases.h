#pragma once
// Reading a record on either route and describing the outcome as one text: the
// record written back compactly, or the error message. Tables of cases compare
// that text exactly.

#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "json/reader.h"
#include "json/writer.h"

namespace ferrovanta::testing {

template <class T>
std::string via_text(std::string_view input) {
    auto r = from_json_text<T>(input);
    return r ? to_json(*r) : r.error();
}

template <class T>
std::string via_value(std::string_view input) {
    auto v = parse_json(input);
    if (!v) return "parse error: " + v.error();
    auto r = from_json_value<T>(*v);
    return r ? to_json(*r) : r.error();
}

// One input and its outcome on each route; an empty `value` means the same
// outcome as `text` (successes, and errors that carry no position).
struct ReadCase {
    ReadCase(std::string input_, std::string text_, std::string value_ = {})
        : input(std::move(input_)), text(std::move(text_)), value(std::move(value_)) {}
    std::string input;
    std::string text;
    std::string value;
};

template <class T>
void expect_cases(std::initializer_list<ReadCase> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(via_text<T>(c.input), c.text);
        EXPECT_EQ(via_value<T>(c.input), c.value.empty() ? c.text : c.value);
    }
}

}  // namespace ferrovanta::testing
