/*
 * Checks the list of locomotives that the station does not know, and the JSON written for the
 * station values. The helpers build a project around a scripted station and collect the writer's
 * output in a string, so order and shape are compared as exact text.
 */
#include "execution/station_reports.h"

#include <gtest/gtest.h>

#include "project/project.h"
#include "support/recording_station.h"

namespace ferrovanta::station_reports_test {
namespace {

using testing::FixedStation;

// The writer appends to the local string through a reference, so the string has to outlive it and
// is returned only after the callback is done.
template <class F>
std::string written(F&& write) {
    std::string out;
    JsonWriter w(out);
    write(w);
    return out;
}

// The ids follow the order of the list, starting at 0; the expectations below rely on that.
Project project_with(std::initializer_list<std::pair<const char*, std::uint16_t>> locos,
                     std::unique_ptr<CommandStation> station) {
    Project p = create_default_project();
    for (const auto& [name, address] : locos) {
        Locomotive loco;
        loco.name = name;
        loco.address = address;
        (void)p.locomotives.add_entity(loco);
    }
    p.command_station = std::move(station);
    return p;
}

// No value stands for a station that keeps no list, an empty set for one that keeps a list with
// nothing in it. Only the second makes locomotives count as missing.
std::unique_ptr<FixedStation> knowing(std::optional<std::set<std::uint16_t>> known) {
    auto s = std::make_unique<FixedStation>();
    s->known = std::move(known);
    return s;
}

TEST(MissingLocomotives, SortsByAddressThenNameByteByByte) {
    // ids 0..6 in this order
    const Project p = project_with({{"Zebra", 12}, {"B", 5}, {"A", 5}, {"Ab", 5}, {"\xC3\x84", 5}, {"known", 7},
                                    {"A", 3}},
                                   knowing(std::set<std::uint16_t>{7, 99}));
    // Address 7 is known and left out, and 99 belongs to no locomotive here and adds nothing.
    // Within address 5, "A" comes before the longer "Ab", and the two-byte letter comes after "B"
    // because its first byte, 0xC3, is greater than any ASCII letter.
    const std::vector<MissingLocomotive> expected = {
        {LocomotiveID(6), "A", 3},  {LocomotiveID(2), "A", 5},         {LocomotiveID(3), "Ab", 5},
        {LocomotiveID(1), "B", 5},  {LocomotiveID(4), "\xC3\x84", 5}, {LocomotiveID(0), "Zebra", 12},
    };
    EXPECT_EQ(missing_locomotives(p), expected);
    EXPECT_EQ(written([&](JsonWriter& w) { write_missing_locomotives(w, {expected[0], expected[5]}); }),
              R"([{"id":6,"name":"A","address":3},{"id":0,"name":"Zebra","address":12}])");
}

TEST(MissingLocomotives, IsEmptyWhenTheStationKeepsNoListOrKnowsEveryAddress) {
    EXPECT_TRUE(missing_locomotives(project_with({{"A", 3}}, knowing(std::nullopt))).empty());
    EXPECT_TRUE(missing_locomotives(project_with({{"A", 3}}, std::make_unique<NullStation>())).empty());
    // Having an address in the set is enough; the names play no part in the match.
    EXPECT_TRUE(missing_locomotives(project_with({{"A", 3}, {"B", 4}}, knowing(std::set<std::uint16_t>{3, 4}))).empty());
    EXPECT_TRUE(missing_locomotives(project_with({}, knowing(std::set<std::uint16_t>{}))).empty());
    // Twins in address and name keep their id order.
    const Project twins = project_with({{"T", 4}, {"T", 4}}, knowing(std::set<std::uint16_t>{}));
    const auto missing = missing_locomotives(twins);
    ASSERT_EQ(missing.size(), 2u);
    EXPECT_EQ(missing[0].id, LocomotiveID(0));
    EXPECT_EQ(missing[1].id, LocomotiveID(1));
}

TEST(StationValues, WriteTheShapesThePageStores) {
    EXPECT_EQ(written([](JsonWriter& w) {
                  // The entries are given out of order and come out sorted by key, so equal values
                  // give equal text.
                  write_station_statuses(w, {{"b", ConnectionStatus::Offline},
                                             {"a", ConnectionStatus::Connecting},
                                             {"c", ConnectionStatus::Online}});
              }),
              R"({"a":"connecting","b":"offline","c":"online"})");
    EXPECT_EQ(written([](JsonWriter& w) {
                  write_track_powers(w, {{"a", TrackPowerState::On},
                                         {"b", TrackPowerState::Off},
                                         {"c", TrackPowerState::ShortCircuit},
                                         {"d", TrackPowerState::EmergencyStop}});
              }),
              R"({"a":"on","b":"off","c":"short-circuit","d":"emergency-stop"})");
    // A Lenz interface that has not told its address yet has no member for it.
    EXPECT_EQ(written([](JsonWriter& w) { write_station_details(w, {{"yard", std::nullopt}, {"lenz", 3}}); }),
              R"({"lenz":{"kind":"Lenz","interface_address":3},"yard":{"kind":"Lenz"}})");
    EXPECT_EQ(written([](JsonWriter& w) { write_station_details(w, {}); }), "{}");
}

}  // namespace
}  // namespace ferrovanta::station_reports_test
