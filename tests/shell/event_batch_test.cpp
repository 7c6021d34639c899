/*
 * Checks which events may share a batch and how the text of a batch is built. joins_event_batch
 * decides from the name, the payload and its size; append_batch_entry then adds name and payload
 * pairs to a JSON array that the caller has to close.
 */
#include "shell/event_batch.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace ferrovanta::event_batch_test {
namespace {

TEST(EventBatch, OnlyCompactProjectUpdatesOfModerateSizeJoin) {
    struct Case {
        const char* name;
        std::string event;
        std::optional<std::string> payload;
        bool joins;
    };
    // Left open after "value": so that a case can finish it, as in path + "1}".
    const std::string path = R"({"path":"trains.entities.1","value":)";
    const Case cases[] = {
        {"a compact update", "project-update", path + "1}", true},
        {"another event", "project-loaded", path + "1}", false},
        {"no payload", "project-update", std::nullopt, false},
        {"a line break", "project-update", "{\n\"path\":\"mode\"}", false},
        {"a carriage return", "project-update", "{\r\"path\":\"mode\"}", false},
        {"at the size limit", "project-update", std::string(kEventBatchPayloadLimit, ' '), true},
        {"above the size limit", "project-update", std::string(kEventBatchPayloadLimit + 1, ' '), false},
    };
    for (const auto& c : cases) EXPECT_EQ(joins_event_batch(c.event, c.payload), c.joins) << c.name;
}

TEST(EventBatch, EntriesMakeOneArrayOfNameAndPayloadPairs) {
    std::string batch;
    // The last argument is true for the first entry, which opens the outer array, and false for a
    // later one, which follows a comma.
    append_batch_entry(batch, "project-update", R"({"path":"a","value":[1,"]"]})", true);
    append_batch_entry(batch, "project-update", "null", false);
    batch += ']';
    EXPECT_EQ(batch, R"([["project-update",{"path":"a","value":[1,"]"]}],["project-update",null]])");
    // Parsing the text back shows that the ] inside the string did not end the array early.
    EXPECT_EQ(nlohmann::json::parse(batch).size(), 2u);
}

}  // namespace
}  // namespace ferrovanta::event_batch_test
