/*
 * Pins down the exact forms in which travel records leave the supervisor and in which a block side
 * comes in as a command argument. Three small builders make a bare request, a queued one and a
 * running travel, with times counted from one fixed instant. The text tests compare whole strings,
 * and the event tests parse that same text and expect equal values, so the two forms cannot drift
 * apart. The last tests fix the values a new supervisor begins with and which end of a train
 * leads.
 */
#include "supervisor/travel_records.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "commands/command_args.h"
#include "event_listener/event_listener.h"
#include "json/reader.h"
#include "rolling/train.h"
#include "supervisor/supervisor.h"
#include "support/manual_clock.h"
#include "support/report_recorder.h"

namespace ferrovanta::travel_records_test {
namespace {

using namespace std::chrono;

// 2026-12-14T18:45:44Z
const UtcTime kInstant = UtcTime(seconds(1'797'273'944));

template <class T>
std::string text_of(const T& record) {
    return to_json(record);
}

TEST(UtcTimeText, WritesAFractionOnlyAsLongAsNeeded) {
    struct Case {
        nanoseconds past;
        const char* text;
    };
    // The fraction has no digits, three, six or nine, whichever is the shortest that loses
    // nothing. So 1500 microseconds are not cut to .0015 but written .001500. The last case adds
    // 5:14:16 to 18:45:44, which lands exactly on midnight of the next day.
    for (const Case& c : std::vector<Case>{
             {nanoseconds(0), "2026-12-14T18:45:44Z"},
             {milliseconds(250), "2026-12-14T18:45:44.250Z"},
             {microseconds(1), "2026-12-14T18:45:44.000001Z"},
             {microseconds(1500), "2026-12-14T18:45:44.001500Z"},
             {nanoseconds(1), "2026-12-14T18:45:44.000000001Z"},
             {nanoseconds(999'999'999), "2026-12-14T18:45:44.999999999Z"},
             {hours(5) + minutes(14) + seconds(16), "2026-12-15T00:00:00Z"},
         }) {
        EXPECT_EQ(format_utc_time(kInstant + c.past), c.text);
    }
    EXPECT_EQ(format_utc_time(UtcTime(seconds(-1))), "1969-12-31T23:59:59Z");
    // Before 1970 the second has to be rounded down, not towards zero: one nanosecond before the
    // epoch belongs to second -1 with a fraction of .999999999.
    EXPECT_EQ(format_utc_time(UtcTime(nanoseconds(-1))), "1969-12-31T23:59:59.999999999Z");
}

TEST(UtcTimeText, StampsFromTheGivenClock) {
    // The system clock may tick more coarsely than nanoseconds, so the conversion must be
    // explicit. Whole seconds and the 250 milliseconds added next lose nothing by it.
    testing::ManualClock clock(system_clock::time_point(duration_cast<system_clock::duration>(kInstant.time_since_epoch())));
    clock.advance(milliseconds(250));
    EXPECT_EQ(format_utc_time(utc_now(clock)), "2026-12-14T18:45:44.250Z");
}

// Sets only the fields that have no null form in the text; the sides, the status and the time stay
// absent.
TravelRequest registered() {
    TravelRequest r;
    r.id = TravelRequestID(3);
    r.locomotive_id = 12;
    r.target_block_id = BlockID(5);
    return r;
}

TravelRequest queued() {
    TravelRequest r = registered();
    r.exit_side = BlockSide::End;
    r.target_side = BlockSide::Start;
    r.status = I18nMessage("travel.status.queued");
    r.submitted_at = kInstant + milliseconds(250);
    return r;
}

// On the second of its two routes, since the index counts from 0. It has no request and no end
// time, so both appear as null in its text.
Travel running() {
    Travel t;
    t.id = TravelID(9);
    t.from = {BlockID(2), BlockSide::End};
    t.to = {BlockID(5), BlockSide::Start};
    t.routes = {4, 11};
    t.current_route_index = 1;
    t.start_time = kInstant;
    return t;
}

TEST(TravelRecordText, WritesEveryKeyInOrderWithNullForWhatIsAbsent) {
    Travel finished = running();
    TravelRequest waiting = queued();
    // A status with a parameter, because the plain queued one shows only an empty params object.
    waiting.status = I18nMessage("travel.error.path_blocked", {{"block", "Yard"}});
    finished.original_request = waiting;
    finished.end_time = kInstant + seconds(30);
    finished.paused = true;

    // The texts are compared whole, not parsed, because the order of the keys and the written
    // nulls are part of the form. The finished travel ends 30 seconds after 18:45:44, hence
    // 18:46:14.
    EXPECT_EQ(text_of(registered()),
              R"({"id":3,"locomotive_id":12,"exit_side":null,"target_block_id":5,"target_side":null,)"
              R"("status":null,"submitted_at":null})");
    EXPECT_EQ(text_of(queued()),
              R"({"id":3,"locomotive_id":12,"exit_side":"End","target_block_id":5,"target_side":"Start",)"
              R"("status":{"key":"travel.status.queued","params":{}},"submitted_at":"2026-12-14T18:45:44.250Z"})");
    EXPECT_EQ(text_of(running()),
              R"({"id":9,"from":{"block_id":2,"side":"End"},"to":{"block_id":5,"side":"Start"},"routes":[4,11],)"
              R"("current_route_index":1,"original_request":null,"start_time":"2026-12-14T18:45:44Z",)"
              R"("end_time":null,"paused":false})");
    EXPECT_EQ(text_of(finished),
              R"({"id":9,"from":{"block_id":2,"side":"End"},"to":{"block_id":5,"side":"Start"},"routes":[4,11],)"
              R"("current_route_index":1,"original_request":{"id":3,"locomotive_id":12,"exit_side":"End",)"
              R"("target_block_id":5,"target_side":"Start","status":{"key":"travel.error.path_blocked",)"
              R"("params":{"block":"Yard"}},"submitted_at":"2026-12-14T18:45:44.250Z"},)"
              R"("start_time":"2026-12-14T18:45:44Z","end_time":"2026-12-14T18:46:14Z","paused":true})");
}

// The page receives the travel records as event values: the same keys and
// values as the command replies' text.
TEST(TravelRecordEvents, CarryTheTextFormsValues) {
    Travel finished = running();
    finished.original_request = queued();
    finished.end_time = kInstant + seconds(30);
    Supervisor s = create_supervisor();
    s.request_queue = {registered(), queued()};
    // Keyed by train id, not by travel id: running() carries travel id 9 but is stored under train
    // 12.
    s.active_travels = {{12, running()}, {4, finished}};
    s.finished_travels = {finished, running()};

    testing::ReportRecorder recorder;
    EventListener& page = *recorder.listener();
    page.travel_queue_updated(collect_queued_requests(s));
    page.active_travels_updated(clone_active_travels(s));
    page.active_travel_updated(12, s.active_travels.at(12));
    page.active_travel_removed(4);
    page.finished_travels_updated(collect_travel_history(s));

    // Parses the text form of a record, so an event value is checked against what the text tests
    // above have fixed.
    auto parsed = [](const auto& record) { return nlohmann::json::parse(to_json(record)); };
    const auto reports = recorder.reports();
    ASSERT_EQ(recorder.paths(), (std::vector<std::string>{"travels.queued", "travels.active.entities",
                                                          "travels.active.entities.12", "travels.active.entities.4",
                                                          "travels.finished"}));
    EXPECT_EQ(reports[0].value, nlohmann::json::array({parsed(registered()), parsed(queued())}));
    // The train ids become string keys. A list made only of pairs that begin with a string is read
    // by the library as an object, whereas the plain lists need json::array to be sure of staying
    // arrays.
    EXPECT_EQ(reports[1].value, (nlohmann::json{{"4", parsed(finished)}, {"12", parsed(running())}}));
    EXPECT_EQ(reports[2].value, parsed(running()));
    // A removal is reported as null at the path of the train's travel.
    EXPECT_TRUE(reports[3].value.is_null());
    EXPECT_EQ(reports[4].value, nlohmann::json::array({parsed(finished), parsed(running())}));
}

TEST(BlockSideArgument, ReadsTheTwoSidesOrNothing) {
    struct Case {
        const char* args;
        std::optional<BlockSide> side;
    };
    // A side may also come as an object with the side as its key and null as its value. A null
    // argument and a missing one both mean that no side was chosen, which is not an error.
    for (const Case& c : std::vector<Case>{
             {R"({"exitSide":"Start"})", BlockSide::Start},
             {R"({"exitSide":"End"})", BlockSide::End},
             {R"({"exitSide":{"End":null}})", BlockSide::End},
             {R"({"exitSide":{"Start":null}})", BlockSide::Start},
             {R"({"exitSide":null})", std::nullopt},
             {R"({})", std::nullopt},
         }) {
        const JsonValue value = *parse_json(c.args);
        auto side = read_block_side_argument(CommandArgs("goto", value), "exitSide");
        // Tests whether the reading succeeded, not whether a side was given: the value inside is
        // itself optional and may be empty.
        ASSERT_TRUE(side) << c.args << ": " << side.error();
        EXPECT_EQ(*side, c.side) << c.args;
    }
}

TEST(BlockSideArgument, RefusesAnythingElseNamingTheArgumentAndTheCommand) {
    struct Case {
        const char* args;
        const char* error;
    };
    // The names are matched with their case, so "start" is refused. In the object form the value
    // must be null, and anything else is reported by its own type, as with the 1 here.
    for (const Case& c : std::vector<Case>{
             {R"({"exitSide":"start"})",
              "invalid args `exitSide` for command `goto`: unknown variant `start`, expected `Start` or `End`"},
             {R"({"exitSide":2})",
              "invalid args `exitSide` for command `goto`: invalid type: integer `2`, expected string or map"},
             {R"({"exitSide":{"End":1}})",
              "invalid args `exitSide` for command `goto`: invalid type: integer `1`, expected unit"},
         }) {
        const JsonValue value = *parse_json(c.args);
        auto side = read_block_side_argument(CommandArgs("goto", value), "exitSide");
        ASSERT_FALSE(side) << c.args;
        EXPECT_EQ(side.error(), c.error);
    }
}

TEST(SupervisorRecord, StartsEmptyWithItsCreationValues) {
    const Supervisor s = create_supervisor();
    EXPECT_TRUE(s.request_queue.empty() && s.active_travels.empty() && s.train_blocks.empty() &&
                s.finished_travels.empty() && s.requests.empty() && s.arrived.empty() && s.stopping.empty() &&
                s.turn_backs.empty() && s.paused_speeds.empty() && s.auto_speeds.empty() &&
                s.speed_limit_causes.empty());
    EXPECT_EQ(s.queue_period, 10u);
    EXPECT_EQ(s.tick_count, 0u);
    // Both id counters begin at 1, so the first request and the first travel each get id 1.
    EXPECT_EQ(s.next_request_id, 1u);
    EXPECT_EQ(s.next_travel_id, 1u);
    EXPECT_TRUE(s.track_by_position);
    EXPECT_FALSE(s.diverging_speed);
}

TEST(SupervisorRecord, FrontPointLeadsInTheDirectionOfTravel) {
    Train t;
    t.position = {TrackID(1), PathID(10), 80.0};
    // The first span holds the head and ends at it, at 80. The last span begins at the rear end of
    // the train, so the tail is its from, 100 on path 20, although the numbers fall along it.
    t.footprint = {{PathID(10), 20.0, 80.0, 1.0, TrackID(1)}, {PathID(20), 100.0, 60.0, 1.0, TrackID(2)}};
    const NetworkPosition head = t.position;
    const NetworkPosition tail{TrackID(2), PathID(20), 100.0};
    struct Case {
        double speed, target;
        bool backwards;
    };
    // A target speed other than zero decides the direction, even against the current speed: at 10
    // with a target of -5 the tail already leads. Only with a target of zero does the current
    // speed count, and a train at rest with no target leads with its head.
    for (const Case& c : std::vector<Case>{{0, 0, false}, {10, 0, false}, {-10, 0, true}, {10, -5, true},
                                           {-10, 5, false}, {0, -1, true}}) {
        t.speed = c.speed;
        t.target_speed = c.target;
        EXPECT_EQ(runs_backwards(t), c.backwards) << c.speed << " " << c.target;
        EXPECT_EQ(front_point(t), c.backwards ? tail : head) << c.speed << " " << c.target;
    }
    // A point span at the tail does not lead: the head stands in.
    t.target_speed = -10;
    // Makes the last span zero long, so it no longer gives a direction. The train still runs
    // backwards by its target speed, yet the answer must be the head.
    t.footprint.back().to = t.footprint.back().from;
    EXPECT_EQ(front_point(t), head);
    // Without a footprint there is no tail to take, and the stored position is used.
    t.footprint.clear();
    EXPECT_EQ(front_point(t), head);
}

}  // namespace
}  // namespace ferrovanta::travel_records_test
