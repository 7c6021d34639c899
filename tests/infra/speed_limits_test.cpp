// Speed limits and levels.

#include <gtest/gtest.h>

#include "infra/speed_limits.h"
#include "json_cases.h"

namespace ferrovanta::speed_limits_test {
namespace {

using testing::expect_cases;

// All three maps may be missing, and an empty one is left out on writing, so {"blocks": {}} comes
// back as {}. Ids sort as numbers, 9 before 10. Member names are case-sensitive: "Tracks" is an
// unknown member and is ignored. In an array the order is tracks, blocks, diverging. A limit is
// not range-checked here, so -1 is kept.
TEST(SpeedLimitsJson, FormsAndOmissions) {
    // The oversized id has a column even on the value route: 10 is counted within the key's own
    // ten digits, whereas the text route's 23 is the place in the whole document.
    expect_cases<SpeedLimits>({
        {R"({})", R"({})"},
        {R"({"blocks": {}})", R"({})"},
        {R"({"tracks": {"10": 50, "9": 40.5}, "Tracks": 1})", R"({"tracks":{"9":40.5,"10":50.0}})"},
        {R"([{"3": 20}])", R"({"tracks":{"3":20.0}})"},
        {R"([{}, {"2": 30}, {"7": -1}])", R"({"blocks":{"2":30.0},"diverging":{"7":-1.0}})"},
        {R"([{}, {}, {}, {}])", "trailing characters at line 1 column 14",
         "invalid length 4, expected fewer elements in array"},
        {R"({"tracks": {"1": null}})", "invalid type: null, expected f64 at line 1 column 21",
         "invalid type: null, expected f64"},
        {R"({"tracks": null})", "invalid type: null, expected a map at line 1 column 15", "invalid type: null, expected a map"},
        {R"({"tracks": {"x": 1}})", "invalid value: expected key to be a number in quotes at line 1 column 13",
         "invalid value: expected key to be a number in quotes"},
        {R"({"tracks": {"4294967296": 1}})", "invalid value: integer `4294967296`, expected u32 at line 1 column 23",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
        {R"({"tracks": {}, "tracks": {}})", "duplicate field `tracks` at line 1 column 23", R"({})"},
        {R"(3)", "invalid type: integer `3`, expected struct SpeedLimits at line 1 column 1",
         "invalid type: integer `3`, expected struct SpeedLimits"},
    });
    // A repeated id keeps the later limit.
    EXPECT_EQ(to_json(from_json_text<SpeedLimits>(R"({"tracks": {"1": 5, "1": 6}})").value()), R"({"tracks":{"1":6.0}})");
}

// The name is required here, unlike a block's. With only altitude given, both id and name are
// missing, and id is reported because it is declared first.
TEST(LevelJson, FormsAndRefusals) {
    expect_cases<Level>({
        {R"({"id": 2, "name": "Upper", "altitude": 120})", R"({"id":2,"name":"Upper","altitude":120.0})"},
        {R"([2, "Upper", 120.5])", R"({"id":2,"name":"Upper","altitude":120.5})"},
        {R"({"id": 2, "name": "Upper"})", "missing field `altitude` at line 1 column 26", "missing field `altitude`"},
        {R"({"altitude": 1})", "missing field `id` at line 1 column 15", "missing field `id`"},
        {R"([2, "Upper"])", "invalid length 2, expected struct Level with 3 elements at line 1 column 12",
         "invalid length 2, expected struct Level with 3 elements"},
        {R"({"id": 2, "name": "Upper", "altitude": null})", "invalid type: null, expected f64 at line 1 column 43",
         "invalid type: null, expected f64"},
    });
}

}  // namespace
}  // namespace ferrovanta::speed_limits_test
