// Stale ports: what the audit reports and suggests, and what the repair
// rewrites, on pieces whose definitions list hand-picked port ids in a chosen
// order (so the positional rule and the ascending suggestions part ways).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog/track_catalog.h"
#include "network/connectivity_audit.h"

namespace ferrovanta::connectivity_audit_test {
namespace {

class Reports : public NullEventListener {
public:
    std::vector<std::vector<ConnectivityIssue>> issues;
    void connectivity_issues_updated(const std::vector<ConnectivityIssue>& i) override { issues.push_back(i); }
};

// A network over a catalogue of made-up pieces, each with the ports given.
class Network {
public:
    Network() { infra.catalog = catalog_; }

    // A track of a piece whose definition lists `ports` in this order.
    TrackID track(std::vector<std::uint64_t> ports, Vendor vendor = Vendor::Generic) {
        TrackDefinition d;
        d.id = 1000 + definitions_++;
        d.reference = "P" + std::to_string(d.id);
        d.vendor = vendor;
        for (std::uint64_t p : ports) d.ports.emplace_back(p);
        catalog_->insert_definition(d);
        TrackInstance t;
        t.vendor = vendor;
        t.reference = d.reference;
        t.definition = d.id;
        return infra.tracks.add_entity(std::move(t)).value();
    }
    // A track whose piece the catalogue does not know.
    TrackID unknown_track(Vendor vendor, std::string reference) {
        TrackInstance t;
        t.vendor = vendor;
        t.reference = std::move(reference);
        t.definition = 42;
        return infra.tracks.add_entity(std::move(t)).value();
    }
    std::uint32_t join(TrackID ta, std::uint64_t pa, TrackID tb, std::uint64_t pb) {
        return infra.connectivities.add_entity(Connectivity{0, {ta, PortID(pa)}, {tb, PortID(pb)}}).value();
    }
    BlockID block(std::string name, TrackID tf, std::uint64_t pf, TrackID tt, std::uint64_t pt) {
        Block b;
        b.name = std::move(name);
        b.from = {tf, PortID(pf)};
        b.to = {tt, PortID(pt)};
        return infra.blocks.add_entity(std::move(b)).value();
    }
    std::string reference(TrackID t) const { return infra.tracks.get(t)->reference; }

    Infrastructure infra;

private:
    std::shared_ptr<TrackCatalog> catalog_ = std::make_shared<TrackCatalog>();
    std::uint64_t definitions_ = 0;
};

ConnectivityIssue joint_issue(const Network& n, std::uint32_t id, TrackID t, std::uint64_t port,
                              std::optional<std::uint64_t> suggestion) {
    return {id, t, PortID(port), suggestion ? std::optional<PortID>(PortID(*suggestion)) : std::nullopt,
            "Connection: Port " + std::to_string(port) + " not found on track " + std::to_string(t.value) +
                " (reference " + n.reference(t) + ")"};
}

TEST(ConnectivityAudit, SuggestsFreePortsAscendingWhileTheRepairGoesByPosition) {
    // The piece lists 30, 10, 20; the track uses 5 and 10.
    Network n;
    const TrackID t = n.track({30, 10, 20}), other = n.track({1, 2});
    const std::uint32_t j = n.join(t, 5, other, 1);
    (void)n.join(t, 10, other, 2);
    Reports reports;
    const auto issues = check_connectivity(n.infra, reports);
    EXPECT_EQ(issues, (std::vector{joint_issue(n, j, t, 5, 20)}));
    EXPECT_EQ(n.infra.connectivity_issues, issues);
    EXPECT_EQ(reports.issues, (std::vector<std::vector<ConnectivityIssue>>{issues}));

    EXPECT_EQ(rewrite_stale_ports(n.infra).value(), 1u);
    EXPECT_EQ(n.infra.connectivities.get(j)->a, (PortReference{t, PortID(30)}));
    EXPECT_TRUE(find_connectivity_issues(n.infra).empty());
}

TEST(ConnectivityAudit, TheRepairFollowsTheDefinitionsOwnOrder) {
    // 12, 10, 11 listed; 97 and 99 used: 97 -> 12, 99 -> 10. Both ends of the
    // second joint are stale and count once each.
    Network n;
    const TrackID t = n.track({12, 10, 11}), u = n.track({7});
    const std::uint32_t first = n.join(t, 97, u, 7);
    const std::uint32_t second = n.join(t, 99, t, 97);
    EXPECT_EQ(find_connectivity_issues(n.infra),
              (std::vector{joint_issue(n, first, t, 97, 10), joint_issue(n, second, t, 99, 11),
                           joint_issue(n, second, t, 97, 10)}));
    EXPECT_EQ(rewrite_stale_ports(n.infra).value(), 3u);
    EXPECT_EQ(*n.infra.connectivities.get(first), (Connectivity{first, {t, PortID(12)}, {u, PortID(7)}}));
    EXPECT_EQ(*n.infra.connectivities.get(second), (Connectivity{second, {t, PortID(10)}, {t, PortID(12)}}));
}

TEST(ConnectivityAudit, BlockLimitsComeAfterJointsWithTheirOwnId) {
    Network n;
    const TrackID t = n.track({10, 20}), u = n.track({10, 20});
    const BlockID b = n.block("Station", t, 20, u, 6);
    const std::uint32_t j = n.join(u, 6, t, 10);
    EXPECT_EQ(find_connectivity_issues(n.infra),
              (std::vector<ConnectivityIssue>{
                  joint_issue(n, j, u, 6, 10),
                  {kBlockBoundaryIssueId, u, PortID(6), PortID(10),
                   "Block 'Station' boundary: Port 6 not found on track " + std::to_string(u.value) +
                       " (reference " + n.reference(u) + ")"}}));
    // One stale port used by a joint and a limit: both rewritten.
    EXPECT_EQ(rewrite_stale_ports(n.infra).value(), 2u);
    EXPECT_EQ(n.infra.blocks.get(b)->to, (PortReference{u, PortID(10)}));
    EXPECT_EQ(n.infra.connectivities.get(j)->a, (PortReference{u, PortID(10)}));
}

TEST(ConnectivityAudit, WhatTheRepairLeavesAlone) {
    Network n;
    // More used ports than the piece has: a suggestion for 5, none for 6.
    const TrackID crowded = n.track({10, 20});
    const std::uint32_t j5 = n.join(crowded, 5, crowded, 10);
    const std::uint32_t j6 = n.join(crowded, 6, crowded, 6);
    // A stale port whose position points at a port the track already names:
    // 5 would land on 10, which the track uses.
    const TrackID taken = n.track({10, 20});
    const std::uint32_t jt = n.join(taken, 5, taken, 10);
    // A joint to a track that does not exist.
    const std::uint32_t ghost = n.join(TrackID(77), 5, TrackID(77), 6);

    const auto before = n.infra.connectivities;
    const auto issues = find_connectivity_issues(n.infra);
    EXPECT_EQ(issues, (std::vector{joint_issue(n, j5, crowded, 5, 20), joint_issue(n, j6, crowded, 6, std::nullopt),
                                   joint_issue(n, j6, crowded, 6, std::nullopt), joint_issue(n, jt, taken, 5, 20)}));
    EXPECT_EQ(rewrite_stale_ports(n.infra).value(), 0u);
    EXPECT_EQ(n.infra.connectivities, before);
    EXPECT_EQ(find_connectivity_issues(n.infra), issues);
    (void)ghost;
}

TEST(ConnectivityAudit, AMissingDefinitionStopsTheRepairBeforeAnyChange) {
    Network n;
    const TrackID t = n.track({10, 20});
    (void)n.join(t, 5, t, 10);
    (void)n.unknown_track(Vendor::Peco, "SL-GONE");
    (void)n.unknown_track(Vendor::Maerklin, "later");
    const auto before = n.infra.connectivities;
    auto refused = rewrite_stale_ports(n.infra);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Definition not found for Peco SL-GONE");
    EXPECT_EQ(n.infra.connectivities, before);
    // The audit passes over the unknown piece and still finds the stale end.
    EXPECT_EQ(find_connectivity_issues(n.infra).size(), 1u);
}

}  // namespace
}  // namespace ferrovanta::connectivity_audit_test
