// The track section of the bill of materials: which line a piece falls in,
// what it counts, and the cutting plans of flexible track with their exact
// bars, cuts and offcuts.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bom/bill_of_materials.h"
#include "catalog/track_catalog.h"
#include "infra/infrastructure.h"
#include "support/small_layout.h"

namespace ferrovanta::bill_of_materials_test {
namespace {

using testing::SmallLayout;

// A network on the built-in catalogue plus flexible pieces of chosen bar
// lengths, so the figures of a case read plainly.
class Network {
public:
    Network() : catalog_(std::make_shared<TrackCatalog>(*layout_.infra().catalog)) {
        layout_.infra().catalog = catalog_;
        infra().tracks.set_next_id(1);  // ids from 1, as the cases are told
    }

    // A flexible catalogue piece whose first path is `bar_mm` long.
    void flexible_piece(Vendor vendor, const std::string& reference, double bar_mm) {
        const PortID a = add_port(*catalog_, vendor, reference, "A", 0, 0, 180);
        const PortID b = add_port(*catalog_, vendor, reference, "B", bar_mm, 0, 0);
        const PathID p = add_path(*catalog_, vendor, reference, 0, a, b, bar_mm, {});
        (void)add_piece(*catalog_, vendor, reference, "Flex " + reference, TrackType::Flexible, {a, b}, {p}, Scale::HO);
    }

    // A placed piece; `definition` none: the catalogue's id of its key.
    TrackID place(Vendor vendor, const std::string& reference, std::optional<double> flex_length = std::nullopt,
                  std::optional<double> real_length = std::nullopt) {
        TrackInstance t;
        t.vendor = vendor;
        t.reference = reference;
        if (const TrackDefinition* d = catalog_->find_definition(vendor, reference)) t.definition = d->id;
        if (flex_length) t.flexible_data = FlexibleData{{}, *flex_length};
        t.real_length = real_length;
        return infra().tracks.add_entity(std::move(t)).value();
    }
    TrackID flex(double length) { return place(Vendor::Generic, "F1000", length); }

    TrackInstance& track(TrackID id) { return *infra().tracks.get(id); }
    Infrastructure& infra() { return layout_.infra(); }
    TrackCatalog& catalog() { return *catalog_; }
    std::vector<BomTrackLine> bill() { return build_bill_of_materials(infra()); }

private:
    SmallLayout layout_;
    std::shared_ptr<TrackCatalog> catalog_;
};

struct Bar {
    std::vector<std::uint32_t> tracks;  // track id per cut
    std::vector<std::uint32_t> parts;   // part number per cut (1 when left empty)
    double offcut_mm;
};

void expect_plan(const BomTrackLine& line, const std::vector<Bar>& expected) {
    ASSERT_TRUE(line.cutting_plan.has_value());
    const auto& plan = *line.cutting_plan;
    ASSERT_EQ(plan.size(), expected.size());
    for (std::size_t b = 0; b < plan.size(); ++b) {
        SCOPED_TRACE("bar " + std::to_string(b));
        ASSERT_EQ(plan[b].cuts.size(), expected[b].tracks.size());
        for (std::size_t c = 0; c < plan[b].cuts.size(); ++c) {
            EXPECT_EQ(plan[b].cuts[c].track_id.value, expected[b].tracks[c]);
            const std::uint32_t part = expected[b].parts.empty() ? 1 : expected[b].parts[c];
            EXPECT_EQ(plan[b].cuts[c].part, part);
        }
        EXPECT_NEAR(plan[b].offcut_mm, expected[b].offcut_mm, 1e-9);
        EXPECT_GE(plan[b].offcut_mm, 0.0);
    }
    EXPECT_EQ(line.quantity_to_buy, plan.size());
}

class CuttingPlan : public ::testing::Test {
protected:
    void SetUp() override { net.flexible_piece(Vendor::Generic, "F1000", 1000.0); }

    const BomTrackLine& only_line() {
        lines = net.bill();
        EXPECT_EQ(lines.size(), 1u);
        return lines.front();
    }

    Network net;
    std::vector<BomTrackLine> lines;
};

TEST_F(CuttingPlan, TheSearchFindsTwoBarsWhereFirstFitOpensThree) {
    for (double length : {500.0, 400.0, 300.0, 300.0, 300.0, 200.0}) net.flex(length);
    const BomTrackLine& line = only_line();
    EXPECT_EQ(line.track_type, TrackType::Flexible);
    EXPECT_EQ(line.pieces, 6u);
    EXPECT_EQ(line.total_length_mm, 2000.0);
    EXPECT_EQ(line.nominal_length_mm, 1000.0);
    expect_plan(line, {{{1, 3, 6}, {}, 0.0}, {{2, 4, 5}, {}, 0.0}});
}

TEST_F(CuttingPlan, ALongTrackIsCutIntoBarsAndARest) {
    net.flex(2500.0);
    const BomTrackLine& line = only_line();
    expect_plan(line, {{{1}, {1}, 0.0}, {{1}, {2}, 0.0}, {{1}, {3}, 500.0}});
    const auto& plan = *line.cutting_plan;
    EXPECT_EQ(plan[2].cuts[0].length_mm, 500.0);
    EXPECT_EQ(plan[0].cuts[0].parts, 3u);
}

TEST_F(CuttingPlan, FirstFitAtTheLowerBoundIsKept) {
    for (double length : {600.0, 600.0, 400.0, 400.0}) net.flex(length);
    expect_plan(only_line(), {{{1, 3}, {}, 0.0}, {{2, 4}, {}, 0.0}});
}

TEST_F(CuttingPlan, ALengthJustAboveWholeBarsGetsAPartOnlyBeyondTheTolerance) {
    net.flex(2000.01);
    {
        const BomTrackLine& line = only_line();
        expect_plan(line, {{{1}, {1}, 0.0}, {{1}, {2}, 0.0}, {{1}, {3}, 1000.0 - 0.01}});
        EXPECT_NEAR(line.cutting_plan->at(2).cuts[0].length_mm, 0.01, 1e-9);
    }
    net.track(TrackID{1}).flexible_data->length = 2000.0000001;
    const BomTrackLine& line = only_line();
    // Part 2 carries the excess, so it is the longer one and is cut first.
    expect_plan(line, {{{1}, {2}, 0.0}, {{1}, {1}, 0.0}});
    EXPECT_EQ(line.cutting_plan->at(0).cuts[0].length_mm, 2000.0000001 - 1000.0);
    EXPECT_EQ(line.cutting_plan->at(0).cuts[0].parts, 2u);
}

TEST_F(CuttingPlan, TracksOfNoLengthCountButAreNotCut) {
    net.flex(0.0);
    net.flex(0.0000005);
    const BomTrackLine& line = only_line();
    EXPECT_EQ(line.pieces, 2u);
    ASSERT_TRUE(line.cutting_plan.has_value());
    EXPECT_TRUE(line.cutting_plan->empty());
    EXPECT_EQ(line.quantity_to_buy, 0u);
}

TEST_F(CuttingPlan, ARealLengthIsPreferredToTheBentLengthAndTheBarLength) {
    const TrackID bent = net.flex(800.0);
    net.track(bent).real_length = 812.0;
    net.place(Vendor::Generic, "F1000");  // neither: one bar's length
    const BomTrackLine& line = only_line();
    EXPECT_EQ(line.total_length_mm, 1812.0);
    expect_plan(line, {{{2}, {}, 0.0}, {{1}, {}, 188.0}});
}

TEST_F(CuttingPlan, AHugeRealLengthGivesTheBoundWithoutAPlan) {
    const TrackID t = net.flex(800.0);
    net.track(t).real_length = 1e12;
    net.flex(500.0);
    const BomTrackLine& line = only_line();
    EXPECT_FALSE(line.cutting_plan.has_value());
    EXPECT_EQ(line.quantity_to_buy, 1000000001u);
    EXPECT_EQ(line.total_length_mm, 1e12 + 500.0);
}

TEST_F(CuttingPlan, LengthsThatAreNotFiniteGiveNoPart) {
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL, -5.0}) {
        SCOPED_TRACE(bad);
        net.infra().tracks.clear();
        const TrackID t = net.flex(300.0);
        net.track(t).real_length = bad;
        const TrackID cut = net.flex(300.0);
        const BomTrackLine& line = only_line();
        expect_plan(line, {{{cut.value}, {}, 700.0}});
        EXPECT_EQ(line.pieces, 2u);
    }
    EXPECT_EQ(flex_part_count(1e300, 1e-300), 4294967295u);
    EXPECT_EQ(flex_part_count(2500.0, 1000.0), 3u);
}

TEST_F(CuttingPlan, AtTheCutLimitALineStillGetsItsPlan) {
    // 10,000 parts exactly: planned; one more part: the bound alone.
    net.flex(1000.0 * static_cast<double>(kMaxCutsPerLine));
    EXPECT_EQ(only_line().cutting_plan->size(), kMaxCutsPerLine);
    net.flex(1.0);
    const BomTrackLine& line = only_line();
    EXPECT_FALSE(line.cutting_plan.has_value());
    EXPECT_EQ(line.quantity_to_buy, kMaxCutsPerLine + 1);
}

TEST(PackCuts, FirstFitStandsWhenTheSearchFindsNothingBetter) {
    // First fit opens 4 bars, the bound says 3, but no bar holds three
    // cuts of 420: the search ends without an assignment.
    std::vector<FlexCut> cuts;
    for (std::uint32_t i = 1; i <= 7; ++i) cuts.push_back(FlexCut{TrackID{i}, 420.0, 1, 1});
    const auto bars = pack_cuts(cuts, 1000.0);
    ASSERT_EQ(bars.size(), 4u);
    EXPECT_EQ(bars[0].cuts.size(), 2u);
    EXPECT_EQ(bars[3].cuts.size(), 1u);
    EXPECT_DOUBLE_EQ(bars[3].offcut_mm, 580.0);
}

TEST(PackCuts, TheSearchRunsWithoutRecursionOnALongLine) {
    // 4,000 cuts of 0.51 bar each need one bar apiece, but the bound says
    // about 2,040: the search descends thousands of levels before its budget
    // ends. A recursive search would need a stack frame per level.
    std::vector<double> lengths(4000, 510.0);
    const auto found = pack_cuts_search(lengths, 1000.0, 4000, 2040);
    EXPECT_FALSE(found.has_value());
}

// The search as plainly as it can be written: recursion, loads summed
// afresh, every open bar visited. The program's own search keeps indexes so
// that a call stays cheap with thousands of bars; on small lines both must
// give the very same assignment.
class PlainSearch {
public:
    PlainSearch(const std::vector<double>& c, double n, std::uint32_t first_fit, std::uint32_t bound)
        : c_(c), n_(n), best_(first_fit), bound_(bound), assignment_(c.size()) {
        suffix_.assign(c.size() + 1, 0.0);
        for (std::size_t i = c.size(); i-- > 0;) suffix_[i] = c[i] + suffix_[i + 1];
    }
    std::optional<std::vector<std::uint32_t>> run() {
        step(0);
        return best_assignment_;
    }

private:
    void step(std::size_t d) {
        if (budget_ == 0 || best_ == bound_) return;
        --budget_;
        if (d == c_.size()) {
            if (loads_.size() < best_) {
                best_ = static_cast<std::uint32_t>(loads_.size());
                best_assignment_ = assignment_;
            }
            return;
        }
        double free = 0.0;
        for (double load : loads_) free += n_ - load;
        const double need = std::max(0.0, std::ceil((suffix_[d] - free) / n_ - kBomEpsilon));
        if (static_cast<double>(loads_.size()) + need >= best_) return;
        for (std::size_t b = 0; b < loads_.size(); ++b) {
            if (loads_[b] + c_[d] > n_ + kBomEpsilon) continue;
            bool twin = false;
            for (std::size_t j = 0; j < b; ++j) twin = twin || std::fabs(loads_[j] - loads_[b]) <= kBomEpsilon;
            if (twin) continue;
            loads_[b] += c_[d];
            assignment_[d] = static_cast<std::uint32_t>(b);
            step(d + 1);
            loads_[b] -= c_[d];
        }
        if (loads_.size() + 1 >= best_) return;
        loads_.push_back(c_[d]);
        assignment_[d] = static_cast<std::uint32_t>(loads_.size() - 1);
        step(d + 1);
        loads_.pop_back();
    }

    const std::vector<double>& c_;
    double n_;
    std::uint32_t best_, bound_;
    std::vector<double> loads_, suffix_;
    std::vector<std::uint32_t> assignment_;
    std::optional<std::vector<std::uint32_t>> best_assignment_;
    std::uint32_t budget_ = kPackSearchBudget;
};

TEST(PackCuts, TheSearchAgreesWithItsPlainFormOnRandomLines) {
    std::mt19937 random(24);
    // Few distinct lengths make bars of equal loads, which the search skips;
    // lengths a hair apart test the tolerance.
    const double palette[] = {100, 150, 200, 250, 300, 333.3333333, 400, 450, 500, 550, 600, 650, 700, 999.9999995};
    int searched = 0, improved = 0;
    for (int round = 0; round < 400; ++round) {
        // Whole bars split at random points, half the time: first fit often
        // misses the packing they came from. Otherwise lengths at random.
        std::vector<double> c;
        if (round % 2 == 0) {
            const int bars = 2 + static_cast<int>(random() % 3);
            for (int b = 0; b < bars; ++b) {
                std::vector<double> points{0.0, 1000.0};
                for (int p = 1 + static_cast<int>(random() % 3); p > 0; --p) points.push_back(50.0 * (1 + random() % 19));
                std::sort(points.begin(), points.end());
                for (std::size_t i = 1; i < points.size(); ++i) {
                    if (points[i] > points[i - 1]) c.push_back(points[i] - points[i - 1] - (random() % 4 == 0) * 1e-7);
                }
            }
        } else {
            for (std::size_t i = 3 + random() % 12; i > 0; --i) {
                c.push_back(random() % 3 ? palette[random() % std::size(palette)] + (random() % 2) * 1e-7
                                         : 1.0 + static_cast<double>(random() % 99900) / 100.0);
            }
        }
        std::sort(c.begin(), c.end(), std::greater<>());
        // First fit and the bound, as the packing computes them.
        std::vector<double> loads;
        for (double x : c) {
            auto it = std::find_if(loads.begin(), loads.end(), [&](double l) { return l + x <= 1000.0 + kBomEpsilon; });
            if (it == loads.end()) loads.push_back(x); else *it += x;
        }
        double total = 0.0;
        for (double x : c) total += x;
        const auto first_fit = static_cast<std::uint32_t>(loads.size());
        const auto bound = static_cast<std::uint32_t>(std::max(1.0, std::ceil(total / 1000.0 - kBomEpsilon)));
        if (first_fit <= bound) continue;
        ++searched;
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const auto plain = PlainSearch(c, 1000.0, first_fit, bound).run();
        EXPECT_EQ(pack_cuts_search(c, 1000.0, first_fit, bound), plain);
        improved += plain.has_value();
    }
    // The table must exercise both outcomes.
    EXPECT_GT(searched, 40);
    EXPECT_GT(improved, 10);
    EXPECT_GT(searched - improved, 5);
}

// ---------------------------------------------------------------- grouping

TEST(BillTracks, LinesAreGroupedByVendorAndReferenceAndOrdered) {
    Network net;
    net.flexible_piece(Vendor::Peco, "A", 900.0);
    net.flexible_piece(Vendor::Fleischmann, "A", 900.0);
    net.flexible_piece(Vendor::Fleischmann, "a", 900.0);
    net.flexible_piece(Vendor::Generic, "AFlex", 900.0);
    net.place(Vendor::Peco, "A", 100.0);
    net.place(Vendor::Fleischmann, "a", 100.0);
    net.place(Vendor::Fleischmann, "A", 100.0);
    net.place(Vendor::Generic, "AFlex", 100.0);
    net.place(Vendor::Generic, "020");         // turnout
    net.place(Vendor::Generic, "Z-missing");   // not in the catalogue: fixed
    net.place(Vendor::Generic, "Z-missing");
    const TrackID trimmed = net.place(Vendor::Generic, "020");
    net.track(trimmed).port_offsets[PortID{1}] = 0.0;

    const auto lines = net.bill();
    std::vector<std::string> order;
    for (const auto& l : lines) order.push_back(std::string(vendor_name(l.vendor)) + ":" + l.reference);
    EXPECT_EQ(order, (std::vector<std::string>{"Fleischmann:A", "Fleischmann:a", "Peco:A", "Generic:Z-missing",
                                               "Generic:020", "Generic:AFlex"}));

    const BomTrackLine& missing = lines[3];
    EXPECT_EQ(missing.label, "Z-missing");
    EXPECT_EQ(missing.track_type, TrackType::Fixed);
    EXPECT_EQ(missing.series, std::nullopt);
    EXPECT_EQ(missing.scale, std::nullopt);
    EXPECT_EQ(missing.pieces, 2u);
    EXPECT_EQ(missing.quantity_to_buy, 2u);
    EXPECT_EQ(missing.total_length_mm, std::nullopt);
    EXPECT_FALSE(missing.cutting_plan.has_value());

    const BomTrackLine& turnout = lines[4];
    EXPECT_EQ(turnout.track_type, TrackType::Turnout);
    EXPECT_EQ(turnout.pieces, 2u);
    EXPECT_EQ(turnout.cut_pieces, 1u);
    EXPECT_EQ(turnout.label, net.catalog().find_definition(Vendor::Generic, "020")->name);
    EXPECT_EQ(turnout.quantity_to_buy, 2u);
}

TEST(BillTracks, TheDefinitionIsFoundForTheTracksOwnReference) {
    Network net;
    const TrackID t = net.place(Vendor::Generic, "020");
    // Stored as another piece's id: the piece's own (vendor, reference) wins.
    net.track(t).definition = net.catalog().find_definition(Vendor::Fleischmann, "22245")->id;
    // No stored id at all: found by the key.
    const TrackID u = net.place(Vendor::Generic, "020");
    net.track(u).definition = kUnresolvedDefinition;
    const auto lines = net.bill();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].track_type, TrackType::Turnout);
    EXPECT_EQ(lines[0].pieces, 2u);
}

TEST(BillTracks, AFlexibleLineWithoutABarLengthBuysItsPieces) {
    Network net;
    const PortID a = add_port(net.catalog(), Vendor::Generic, "NoPath", "A", 0, 0, 180);
    (void)add_piece(net.catalog(), Vendor::Generic, "NoPath", "No path",
                    TrackType::Flexible, {a}, {}, std::nullopt);
    net.place(Vendor::Generic, "NoPath", 300.0);
    net.place(Vendor::Generic, "NoPath");
    const auto lines = net.bill();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].nominal_length_mm, std::nullopt);
    EXPECT_EQ(lines[0].total_length_mm, 300.0);
    EXPECT_FALSE(lines[0].cutting_plan.has_value());
    EXPECT_EQ(lines[0].quantity_to_buy, 2u);
}

}  // namespace
}  // namespace ferrovanta::bill_of_materials_test
