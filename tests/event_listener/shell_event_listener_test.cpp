/*
 * Pins down the exact text that the listener from make_shell_event_listener hands to its shell. A
 * table pairs each report with the payloads expected from it, and sent_by runs the report on a
 * fresh FakeShell and collects what arrived, so events never carry over between cases. Payloads
 * are compared as whole strings, which makes member order, number format and message order part of
 * the check. Two further tests cover a number JSON cannot hold and a shell whose main loop has
 * ended.
 */
#include "event_listener/event_listener.h"

#include <gtest/gtest.h>

#include <functional>

#include "infra/route.h"
#include "shell/fake_shell.h"

namespace ferrovanta::shell_event_listener_test {
namespace {

using Sent = std::vector<std::string>;  // each payload as sent

// Leaves occupied at its default, which the expected text shows as false.
Block block(std::uint32_t id) {
    Block b;
    b.id = BlockID{id};
    b.name = "Yard";
    b.from = PortReference{TrackID{1}, PortID{10}};
    b.to = PortReference{TrackID{2}, PortID{20}};
    b.reserved_by = 3;
    return b;
}

// The whole numbers given for y and rotation are expected as -2.0 and 90.0. The fields not set
// here still appear in the payload: active_path_id as 0 and flexible_data as null.
TrackInstance track(std::uint32_t id) {
    TrackInstance t;
    t.id = TrackID{id};
    t.vendor = Vendor::Peco;
    t.reference = "ST-200";
    t.definition = 77;
    t.position = Point{1.5, -2};
    t.rotation = 90;
    t.port_offsets[PortID{4}] = 0.25;
    return t;
}

// Sets only the id and the two ends. The expected payloads therefore also fix the defaults: a Zeno
// address with node and pin 0, not inverted, no block and state false.
Sensor sensor(std::uint32_t id) {
    Sensor s;
    s.id = SensorID{id};
    s.from = NetworkPosition{TrackID{1}, PathID{2}, 0.0};
    s.to = NetworkPosition{TrackID{1}, PathID{2}, 120.5};
    return s;
}

// Returns the payloads in the order shell.events() lists them. The name check does not stop the
// run, so a wrong event name is reported along with any payload mismatch.
Sent sent_by(const std::function<void(EventListener&)>& report) {
    FakeShell shell;
    // Made after the shell it is given, so it is destroyed first and never outlives it.
    auto listener = make_shell_event_listener(shell);
    report(*listener);
    Sent out;
    for (const auto& e : shell.events()) {
        EXPECT_EQ(e.name, "project-update");
        // A missing payload turns into a text that no expected list contains, so the case fails on
        // comparison instead of throwing.
        out.push_back(e.payload.value_or("<none>"));
    }
    return out;
}

// A removal is expected as an update of the entity's own path with the value null. Changed tracks
// come first, in the order given (5 before 2), and the removed ones follow.
TEST(ShellEventListener, EachReportSendsItsPathsAndValuesInOrder) {
    struct Case {
        const char* name;
        std::function<void(EventListener&)> report;
        Sent expected;
    };
    // The bare block object; the case below puts the path in front of it and adds the closing
    // brace.
    const std::string block_value =
        R"({"id":7,"name":"Yard","from":{"track":1,"port":10},"to":{"track":2,"port":20},"reserved_by":3,"occupied":false})";
    const Case cases[] = {
        {"two changed tracks and one removed",
         [](EventListener& l) { l.track_updated({track(5), track(2)}, {TrackID{9}}); },
         {R"({"path":"infra.tracks.entities.5","value":{"id":5,"vendor":"Peco","reference":"ST-200","definition":77,"position":{"x":1.5,"y":-2.0},"rotation":90.0,"active_path_id":0,"flexible_data":null,"port_offsets":{"4":0.25}}})",
          R"({"path":"infra.tracks.entities.2","value":{"id":2,"vendor":"Peco","reference":"ST-200","definition":77,"position":{"x":1.5,"y":-2.0},"rotation":90.0,"active_path_id":0,"flexible_data":null,"port_offsets":{"4":0.25}}})",
          R"({"path":"infra.tracks.entities.9","value":null})"}},
        {"no tracks at all", [](EventListener& l) { l.track_updated({}, {}); }, {}},
        {"a block", [](EventListener& l) { l.block_updated(block(7)); },
         {R"({"path":"infra.blocks.entities.7","value":)" + block_value + "}"}},
        {"a removed block", [](EventListener& l) { l.block_removed(BlockID{7}); },
         {R"({"path":"infra.blocks.entities.7","value":null})"}},
        {"a sensor without its segments",
         [](EventListener& l) { l.sensor_updated(sensor(3), std::nullopt); },
         {R"({"path":"infra.sensors.entities.3","value":{"id":3,"address":{"type":"Zeno","node":0,"pin":0},"is_inverted":false,"from":{"track_id":1,"path_id":2,"abscissa":0.0},"to":{"track_id":1,"path_id":2,"abscissa":120.5},"block_id":null,"state":false}})"}},
        {"a sensor with an empty segment list",
         [](EventListener& l) { l.sensor_updated(sensor(3), std::vector<PathSegment>{}); },
         {R"({"path":"infra.sensors.entities.3","value":{"id":3,"address":{"type":"Zeno","node":0,"pin":0},"is_inverted":false,"from":{"track_id":1,"path_id":2,"abscissa":0.0},"to":{"track_id":1,"path_id":2,"abscissa":120.5},"block_id":null,"state":false}})",
          R"({"path":"sensorSegments.3","value":[]})"}},
        {"a sensor with segments",
         [](EventListener& l) {
             // The optional list has three outcomes. With nullopt only the sensor is sent, an
             // empty list adds sensorSegments.3 with [], and a filled one writes each segment as
             // an array of four, here [1,2,0.0,60.0]. Removing the sensor sends null to both
             // paths.
             l.sensor_updated(sensor(3), std::vector<PathSegment>{{TrackID{1}, PathID{2}, 0.0, 60.0}});
         },
         {R"({"path":"infra.sensors.entities.3","value":{"id":3,"address":{"type":"Zeno","node":0,"pin":0},"is_inverted":false,"from":{"track_id":1,"path_id":2,"abscissa":0.0},"to":{"track_id":1,"path_id":2,"abscissa":120.5},"block_id":null,"state":false}})",
          R"({"path":"sensorSegments.3","value":[[1,2,0.0,60.0]]})"}},
        {"a removed sensor", [](EventListener& l) { l.sensor_removed(SensorID{3}); },
         {R"({"path":"infra.sensors.entities.3","value":null})", R"({"path":"sensorSegments.3","value":null})"}},
        {"a removed actuator", [](EventListener& l) { l.actuator_removed(ActuatorID{12}); },
         {R"({"path":"infra.actuators.entities.12","value":null})"}},
        {"a removed locomotive", [](EventListener& l) { l.locomotive_removed(LocomotiveID{4}); },
         {R"({"path":"locomotives.entities.4","value":null})"}},
        {"the connections",
         [](EventListener& l) {
             // The list goes out whole under one path, each connection as an array of two port
             // objects. Having none is sent as [], not as null.
             l.connections_updated({{PortReference{TrackID{1}, PortID{2}}, PortReference{TrackID{3}, PortID{4}}}});
         },
         {R"({"path":"infra.connections","value":[[{"track":1,"port":2},{"track":3,"port":4}]]})"}},
        {"no connections", [](EventListener& l) { l.connections_updated({}); },
         {R"({"path":"infra.connections","value":[]})"}},
        {"the routes, written as the table files them",
         [](EventListener& l) {
             // Routes travel as one object keyed by id, so ids 4 and 5 become the members "4" and
             // "5" of a single message. An empty set is sent as {}, unlike the [] of the
             // connections.
             l.routes_updated({Route{4, {BlockID{1}, BlockSide::End}, {BlockID{2}, BlockSide::Start},
                                     {{TrackID{7}, PathID{9}}}},
                               Route{5, {BlockID{2}, BlockSide::Start}, {BlockID{2}, BlockSide::End}, {}}});
         },
         {R"({"path":"infra.routes.entities","value":{"4":{"id":4,"from":{"block_id":1,"side":"End"},"to":{"block_id":2,"side":"Start"},"path":[[7,9]]},"5":{"id":5,"from":{"block_id":2,"side":"Start"},"to":{"block_id":2,"side":"End"},"path":[]}}})"}},
        {"two routes with one id: the later one stays",
         [](EventListener& l) {
             // Both routes land on key "4", and the one from block 3 replaces the one from block
             // 1. The members are expected here in alphabetical order, not in the id, from, to,
             // path order of the case above.
             l.routes_updated({Route{4, {BlockID{1}, BlockSide::End}, {BlockID{2}, BlockSide::Start}, {}},
                               Route{4, {BlockID{3}, BlockSide::End}, {BlockID{2}, BlockSide::Start}, {}}});
         },
         {R"({"path":"infra.routes.entities","value":{"4":{"from":{"block_id":3,"side":"End"},"id":4,"path":[],"to":{"block_id":2,"side":"Start"}}}})"}},
        {"no routes", [](EventListener& l) { l.routes_updated({}); }, {R"({"path":"infra.routes.entities","value":{}})"}},
        {"no connectivity issues", [](EventListener& l) { l.connectivity_issues_updated({}); },
         {R"({"path":"infra.connectivityIssues","value":[]})"}},
        {"the modes",
         [](EventListener& l) {
             // The casts tie the numeric enum values to the words sent: 0 and 1 to Normal and
             // Simulation, then 0, 1 and 2 to Edit, Manual and Auto. Reordering either enum fails
             // this case.
             l.execution_mode_updated(static_cast<ExecutionMode>(0));
             l.execution_mode_updated(static_cast<ExecutionMode>(1));
             l.interaction_mode_updated(static_cast<InteractionMode>(0));
             l.interaction_mode_updated(static_cast<InteractionMode>(1));
             l.interaction_mode_updated(static_cast<InteractionMode>(2));
         },
         {R"({"path":"mode","value":"Normal"})", R"({"path":"mode","value":"Simulation"})",
          R"({"path":"interaction_mode","value":"Edit"})", R"({"path":"interaction_mode","value":"Manual"})",
          R"({"path":"interaction_mode","value":"Auto"})"}},
        {"a free update keeps its value, members sorted",
         [](EventListener& l) {
             // Given as z, a, m and expected as a, m, z. The path is sent as passed, with no
             // prefix added.
             JsonValue v = JsonValue::object({{"z", 1}, {"a", JsonValue(nullptr)}, {"m", 2.5}});
             l.emit_update("stationStatus", v);
             l.emit_update("hardware", nullptr);
         },
         {R"({"path":"stationStatus","value":{"a":null,"m":2.5,"z":1}})", R"({"path":"hardware","value":null})"}},
    };
    for (const auto& c : cases) {
        // All cases share one assertion, so this trace is what tells which of them failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sent_by(c.report), c.expected);
    }
}

// JSON has no way to write infinity, so the member stays and its value becomes null.
TEST(ShellEventListener, ANonFiniteNumberIsSentAsNull) {
    auto sent = sent_by([](EventListener& l) {
        TrackInstance t = track(1);
        t.rotation = std::numeric_limits<double>::infinity();
        l.track_updated({t}, {});
    });
    // Stops the test before sent[0] is read from an empty list.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find(R"("rotation":null)"), std::string::npos) << sent[0];
}

// The loop is ended before the listener exists, so both calls below meet a shell that is already
// finished. Nothing is compared: the test passes when they return without throwing.
TEST(ShellEventListener, ADeliveryFailureIsDropped) {
    FakeShell shell;
    shell.end_main_loop();
    auto listener = make_shell_event_listener(shell);
    listener->block_removed(BlockID{1});  // must neither throw nor fail its caller
    // The same demand on the free update, here with a space in the path.
    listener->emit_update("bad path", 1);
}

}  // namespace
}  // namespace ferrovanta::shell_event_listener_test
