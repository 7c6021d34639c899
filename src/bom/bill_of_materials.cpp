/*
 * Turns a project into three sorted lists: track to buy, locomotives, and wagons grouped by kind.
 * Tracks are gathered by vendor and reference, and the tracks of a flexible line are split into
 * parts that are packed into bars. Packing starts with first fit and goes on to a depth-first
 * search with a call budget when the total length leaves room for fewer bars. The cuts must stay
 * sorted longest first from cuts_of to the search, because both packers take the last one as the
 * shortest. The JSON writer then prints the finished lists in the order they were sorted.
 */
#include "bom/bill_of_materials.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "catalog/catalog_id.h"
#include "infra/infrastructure.h"
#include "json/writer.h"
#include "project/project.h"

namespace ferrovanta {

namespace {

constexpr double kEps = kBomEpsilon;
constexpr std::uint32_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();

// Float-to-integer conversions are undefined outside the target's range, so
// every one is clamped by hand; NaN gives 0.
std::uint32_t clamp_to_u32(double v) {
    // Written as a negated comparison so that NaN, which compares false with everything, leaves
    // here together with zero and the negatives.
    if (!(v > 0.0)) return 0;
    if (v >= static_cast<double>(kMaxU32)) return kMaxU32;
    // The fraction is dropped, so callers that need rounding up apply ceil first.
    return static_cast<std::uint32_t>(v);
}

std::int64_t clamp_to_i64(double v) {
    if (std::isnan(v)) return 0;
    // 2^63 is exact as a double; anything at or above it is out of range.
    if (v >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    // Strictly below, because -2^63 itself fits in the target type.
    if (v < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

// IEEE 754 totalOrder as a signed key: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
std::int64_t total_order_key(double v) {
    // A negative double has its sign bit set, so its integer is negative but grows with the
    // magnitude. Flipping the other 63 bits reverses that order: -0.0 becomes -1 and sorts just
    // below +0.0, which is 0.
    auto bits = std::bit_cast<std::int64_t>(v);
    return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

// ceil(x / n - eps) raised to at least `floor`, as a double (may be huge).
double bars_needed(double total, double bar_mm) { return std::ceil(total / bar_mm - kEps); }

// Gives the bill its own order of track types, independent of the enum's numeric values. A value
// outside the three enumerators sorts last.
int type_rank(TrackType t) {
    switch (t) {
        case TrackType::Fixed: return 0;
        case TrackType::Turnout: return 1;
        case TrackType::Flexible: return 2;
    }
    return 3;
}

bool is_flexible(const BomTrackLine& line) { return line.track_type == TrackType::Flexible; }

struct Piece {
    TrackID id;
    double length_mm;
};

struct LineWork {
    BomTrackLine line;
    std::vector<Piece> pieces;  // flexible lines only
};

// Splits each track into full bars plus a remainder. A 2500 mm track with 1000 mm bars gives parts
// 1000, 1000 and 500, numbered 1 to 3 of 3. A track whose part count is 0 adds nothing.
std::vector<FlexCut> cuts_of(const std::vector<Piece>& pieces, double bar_mm) {
    std::vector<FlexCut> cuts;
    for (const Piece& p : pieces) {
        const std::uint32_t n = flex_part_count(p.length_mm, bar_mm);
        for (std::uint32_t part = 1; part <= n; ++part) {
            const double length = part < n ? bar_mm : p.length_mm - static_cast<double>(n - 1) * bar_mm;
            cuts.push_back(FlexCut{p.id, length, part, n});
        }
    }
    // Longest first is what both packers rely on. Ties go by track and part, so equal lengths land
    // in the same bars on each run; the integer keys give the sort a strict order.
    std::sort(cuts.begin(), cuts.end(), [](const FlexCut& a, const FlexCut& b) {
        const auto ka = total_order_key(a.length_mm), kb = total_order_key(b.length_mm);
        if (ka != kb) return ka > kb;
        if (a.track_id.value != b.track_id.value) return a.track_id.value < b.track_id.value;
        return a.part < b.part;
    });
    return cuts;
}

// Settles how many bars a flexible line needs, once all its tracks have been collected. The result
// is one of four: no bar length known, too many parts for a plan, nothing to cut, or a packed
// plan.
void finish_flexible_line(LineWork& work) {
    BomTrackLine& line = work.line;
    // Without a bar length there is nothing to pack against, so one supplied piece is counted for
    // each placed track.
    if (!line.nominal_length_mm) {
        line.quantity_to_buy = line.pieces;
        return;
    }
    const double bar = *line.nominal_length_mm;
    // Counted before anything is cut, so a line that would need billions of
    // cuts costs no memory.
    std::uint64_t count = 0;
    double total = 0.0;
    for (const Piece& p : work.pieces) {
        const std::uint32_t n = flex_part_count(p.length_mm, bar);
        count += n;
        // Lengths that yield no parts, such as NaN or infinity, are kept out of the sum, which
        // would otherwise become useless for the estimate below.
        if (n > 0) total += p.length_mm;
    }
    // Past the limit the quantity comes from the total length alone: 20000 full parts of 1000 mm
    // give 20000 bars without one FlexCut being built.
    if (count > kMaxCutsPerLine) {
        line.cutting_plan.reset();
        line.quantity_to_buy = std::max<std::uint32_t>(1, clamp_to_u32(bars_needed(total, bar)));
        return;
    }
    const std::vector<FlexCut> cuts = cuts_of(work.pieces, bar);
    // An empty plan, as opposed to an absent one, says that there was nothing to cut. It also
    // keeps pack_cuts from being called with an empty list, whose last element it reads.
    if (cuts.empty()) {
        line.cutting_plan.emplace();
        line.quantity_to_buy = 0;
        return;
    }
    line.cutting_plan = pack_cuts(cuts, bar);
    line.quantity_to_buy = static_cast<std::uint32_t>(line.cutting_plan->size());
}

// ---------------------------------------------------------------- search

// The packing search's working state. The loads of the open bars are kept in
// three forms so that a call costs little even with thousands of bars: the
// plain list (in bar order), the ordered set of (load, bar) pairs for the
// test against bars of lower index with nearly the same load, and the set of
// bars that can still take the shortest cut (a full bar never can again, in
// this branch, and is not visited).
class PackSearch {
public:
    // Expects `c` sorted longest first and keeps just a view of it, so the caller's lengths must
    // outlive the search. best_ starts at the first-fit count, which means that a packing is
    // recorded only if it uses fewer bars.
    PackSearch(std::span<const double> c, double n, std::uint32_t first_fit, std::uint32_t lower_bound)
        : c_(c), n_(n), k_(static_cast<std::uint32_t>(c.size())), best_(first_fit), bound_(lower_bound) {
        suffix_.assign(k_ + 1, 0.0);
        // suffix_[i] is the length still to place from cut i on. For cuts 600, 500 and 400 it
        // holds 1500, 900, 400 and 0; the extra last entry serves the depth where all cuts are
        // placed.
        for (std::uint32_t i = k_; i-- > 0;) suffix_[i] = c_[i] + suffix_[i + 1];
        assignment_.assign(k_, 0);
        shortest_ = k_ ? c_[k_ - 1] : 0.0;
    }

    // Places cut d at depth d, trying the open bars in index order and then a new bar. Each
    // placement is undone when the deeper frame returns, so loads_, by_load_, live_ and free_
    // again describe the cuts above that depth. Gives none if no packing beat first fit before the
    // search ended.
    std::optional<std::vector<std::uint32_t>> run() {
        // The explicit stack: one frame per depth, so a long line cannot
        // exhaust the thread's stack.
        enum class Stage : std::uint8_t { Enter, Loop, NewBar, AfterNewBar };
        // `cursor` is the lowest bar index not yet tried at this depth, and `placed` is the bar
        // holding the cut while a deeper frame runs, or -1.
        struct Frame {
            std::uint32_t d;
            Stage stage = Stage::Enter;
            std::uint32_t cursor = 0;
            std::int64_t placed = -1;
        };
        std::vector<Frame> stack;
        // Depths run from 0 to k_, so k_ + 1 frames fit without the vector moving them.
        stack.reserve(k_ + 1);
        stack.push_back(Frame{0});
        while (!stack.empty()) {
            // Once the budget is spent or the bound reached every further
            // call returns at once, which changes nothing: stop here.
            if (budget_ == 0 || best_ == bound_) break;
            Frame& f = stack.back();
            switch (f.stage) {
                case Stage::Enter: {
                    // The budget counts entered depths, not steps of the loop, so coming back to a
                    // frame costs nothing.
                    --budget_;
                    if (f.d == k_) {
                        // All cuts are placed. The assignment is copied because later branches
                        // overwrite assignment_ in place.
                        if (loads_.size() < best_) {
                            best_ = static_cast<std::uint32_t>(loads_.size());
                            best_assignment_ = assignment_;
                        }
                        stack.pop_back();
                        break;
                    }
                    // Prunes a branch that cannot beat the best count. With 3 bars open, at least
                    // 1 more needed and a best of 4, nothing below this depth can improve on it.
                    if (static_cast<double>(loads_.size()) + need(f.d) >= static_cast<double>(best_)) {
                        stack.pop_back();
                        break;
                    }
                    f.stage = Stage::Loop;
                    break;
                }
                case Stage::Loop: {
                    const double cd = c_[f.d];
                    // Reached again after the deeper frame returned: the cut is lifted out before
                    // the next bar is tried, and also before the step to a new bar.
                    if (f.placed >= 0) {
                        set_load(static_cast<std::uint32_t>(f.placed), loads_[f.placed] - cd);
                        f.placed = -1;
                    }
                    bool descended = false;
                    // The position is looked up afresh from the cursor on each pass, because the
                    // deeper frames have added to and removed from live_ in the meantime.
                    for (auto it = live_.lower_bound(f.cursor); it != live_.end(); ++it) {
                        const std::uint32_t b = *it;
                        if (loads_[b] + cd > n_ + kEps) continue;
                        if (similar_lower_bar(b)) continue;
                        f.cursor = b + 1;
                        f.placed = b;
                        // This may erase `b` from live_ and so invalidate `it`; the loop has to be
                        // left without advancing it.
                        set_load(b, loads_[b] + cd);
                        assignment_[f.d] = b;
                        descended = true;
                        break;
                    }
                    if (descended) {
                        stack.push_back(Frame{f.d + 1});
                    } else {
                        // No open bar is left to try, and the cut is in none of them at this
                        // point.
                        f.stage = Stage::NewBar;
                    }
                    break;
                }
                case Stage::NewBar: {
                    // One more bar would only equal or exceed the best count, so opening it is
                    // pointless.
                    if (loads_.size() + 1 >= best_) {
                        stack.pop_back();
                        break;
                    }
                    open_bar(c_[f.d]);
                    assignment_[f.d] = static_cast<std::uint32_t>(loads_.size() - 1);
                    // Set before the push, so that this frame resumes by closing the bar it
                    // opened.
                    f.stage = Stage::AfterNewBar;
                    stack.push_back(Frame{f.d + 1});
                    break;
                }
                case Stage::AfterNewBar: {
                    // Deeper frames have closed their own bars by now, so the last bar is the one
                    // this frame opened.
                    close_last_bar();
                    stack.pop_back();
                    break;
                }
            }
        }
        return best_assignment_;
    }

private:
    // ceil((R_d - free) / N - eps), at least 0. The free room is kept as a
    // running sum, whose rounding drifts from the sum in bar order by far
    // less than a billionth of a bar; only that close to a whole number could
    // the drift decide, so there it is added up again in bar order.
    double need(std::uint32_t d) {
        double v = (suffix_[d] - free_) / n_ - kEps;
        const double nearest = std::nearbyint(v);
        if (!std::isfinite(v) || std::fabs(v - nearest) <= 1e-9 * std::max(1.0, std::fabs(v))) {
            double exact = 0.0;
            for (double load : loads_) exact += n_ - load;
            v = (suffix_[d] - exact) / n_ - kEps;
        }
        const double r = std::ceil(v);
        return r > 0.0 ? r : 0.0;
    }

    // True when a bar of lower index has the same load within the tolerance. Placing the cut in
    // either would lead to the same packings with the two bars swapped, so trying the lower one is
    // enough: with bars 0 and 2 both at 600 mm, bar 2 is skipped.
    bool similar_lower_bar(std::uint32_t b) const {
        const double load = loads_[b];
        auto it = by_load_.lower_bound({load - kEps, 0});
        while (it != by_load_.end() && it->first <= load + kEps) {
            if (std::fabs(it->first - load) <= kEps && it->second < b) return true;
            // The first entry of each distinct load has its lowest bar.
            it = by_load_.upper_bound({it->first, kMaxU32});
        }
        return false;
    }

    bool takes_shortest(double load) const { return load + shortest_ <= n_ + kEps; }

    // Keeps the four views of the loads in step, for placing a cut and for lifting it out. The old
    // load is part of the key in by_load_, so the erase and the free_ update must come before
    // loads_[b] is overwritten.
    void set_load(std::uint32_t b, double load) {
        by_load_.erase({loads_[b], b});
        free_ += loads_[b] - load;
        loads_[b] = load;
        by_load_.insert({load, b});
        // Lifting a cut out can make a full bar usable again, hence the insert as well as the
        // erase.
        if (takes_shortest(load)) live_.insert(b); else live_.erase(b);
    }

    void open_bar(double load) {
        const auto b = static_cast<std::uint32_t>(loads_.size());
        loads_.push_back(load);
        free_ += n_ - load;
        by_load_.insert({load, b});
        if (takes_shortest(load)) live_.insert(b);
    }

    // The exact reverse of open_bar. The bar's entries are removed while its load is still
    // readable, and the pop comes last.
    void close_last_bar() {
        const auto b = static_cast<std::uint32_t>(loads_.size() - 1);
        by_load_.erase({loads_[b], b});
        live_.erase(b);
        free_ -= n_ - loads_[b];
        loads_.pop_back();
    }

    std::span<const double> c_;
    double n_;
    std::uint32_t k_;
    std::vector<double> suffix_;
    std::vector<double> loads_;
    std::set<std::pair<double, std::uint32_t>> by_load_;
    std::set<std::uint32_t> live_;
    // Sum of the unused length over the open bars, updated with each change so that need() does
    // not have to add up thousands of loads.
    double free_ = 0.0;
    double shortest_ = 0.0;
    // Bar index per cut. Entries at or beyond the current depth may be left over from abandoned
    // branches and mean nothing until they are set again.
    std::vector<std::uint32_t> assignment_;
    std::uint32_t best_;
    std::uint32_t bound_;
    std::optional<std::vector<std::uint32_t>> best_assignment_;
    std::uint32_t budget_ = kPackSearchBudget;
};

// ---------------------------------------------------------------- rolling stock

const std::string* model_of(const VehicleRepresentation& r) {
    if (const auto* glb = std::get_if<GlbLook>(&r.look)) return &glb->model;
    return nullptr;
}

// Groups lengths to a tenth of a millimetre: 119.96 and 120.04 both give 1200 and so can share a
// wagon line.
std::int64_t tenths_of(double length_mm) { return clamp_to_i64(std::round(length_mm * 10.0)); }

std::vector<BomLocomotiveLine> locomotive_lines(const Project& project) {
    // The lower-cased name is worked out once per locomotive, as doing it inside the comparison
    // would repeat the conversion many times.
    struct Keyed {
        std::string lower;
        BomLocomotiveLine line;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(project.locomotives.size());
    for (const auto& [id, loco] : project.locomotives) {
        BomLocomotiveLine line{id.value, loco.name, loco.address, loco.scale, std::nullopt, loco.length_mm};
        if (const std::string* model = model_of(loco.representation)) line.model = *model;
        keyed.push_back({unicode_lower(loco.name), std::move(line)});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.lower != b.lower) return a.lower < b.lower;  // byte order: std::string compares as unsigned char
        // Names that differ only in case compare equal above, so the id settles their order.
        return a.line.id < b.line.id;
    });
    std::vector<BomLocomotiveLine> out;
    out.reserve(keyed.size());
    for (auto& k : keyed) out.push_back(std::move(k.line));
    return out;
}

// Counts wagons that look alike over all trains. The kind is the model or else the lower-cased
// colour, the length in tenths and the sensor flag. A wagon with a model leaves the colour empty,
// so colour never splits a model's line.
std::vector<BomWagonLine> wagon_lines(const Project& project) {
    using Kind = std::tuple<std::optional<std::string>, std::optional<std::string>, std::int64_t, bool>;
    struct Work {
        BomWagonLine line;
        std::set<std::string> names;
    };
    std::map<Kind, Work> kinds;
    // By id, so that the length a line takes from its first wagon is the
    // same on every call.
    for (const auto& [id, train_ptr] : project.trains.sorted()) {
        const Train& train = *train_ptr;
        for (const Vehicle& vehicle : train.composition) {
            const auto* wagon = std::get_if<Wagon>(&vehicle);
            if (!wagon) continue;
            std::optional<std::string> model, color;
            if (const std::string* m = model_of(wagon->representation)) {
                model = *m;
            } else {
                // std::get throws if another alternative is held, so this relies on a look that is
                // not a GlbLook being a DefaultLook.
                color = unicode_lower(std::get<DefaultLook>(wagon->representation.look).color);
            }
            // Takes copies, because `model` and `color` are still moved into the line below when
            // the kind is new.
            Kind kind{model, color, tenths_of(wagon->length_mm), wagon->triggers_sensors};
            auto [it, created] = kinds.try_emplace(std::move(kind));
            Work& work = it->second;
            if (created) {
                work.line.model = std::move(model);
                work.line.color = std::move(color);
                work.line.length_mm = wagon->length_mm;
                work.line.triggers_sensors = wagon->triggers_sensors;
            }
            if (work.line.quantity < kMaxU32) ++work.line.quantity;
            // The set drops repeats, so a train with five equal wagons is named once, and it
            // already holds the names in the ascending order the line needs.
            if (!train.name.empty()) work.names.insert(train.name);
        }
    }
    std::vector<BomWagonLine> out;
    out.reserve(kinds.size());
    for (auto& [kind, work] : kinds) {
        work.line.trains.assign(work.names.begin(), work.names.end());
        out.push_back(std::move(work.line));
    }
    std::sort(out.begin(), out.end(), [](const BomWagonLine& a, const BomWagonLine& b) {
        if (a.model != b.model) return a.model < b.model;  // none first
        const auto la = total_order_key(a.length_mm), lb = total_order_key(b.length_mm);
        if (la != lb) return la < lb;
        if (a.triggers_sensors != b.triggers_sensors) return a.triggers_sensors;
        return a.color < b.color;
    });
    return out;
}

void write_length(JsonWriter& w, std::string_view key, const std::optional<double>& v) {
    w.key(key);
    if (v) w.f64(*v); else w.null();
}

void write_optional_string(JsonWriter& w, std::string_view key, const std::optional<std::string>& v) {
    w.key(key);
    if (v) w.string(*v); else w.null();
}

void write_track_line(JsonWriter& w, const BomTrackLine& line) {
    w.begin_object();
    w.field_string("vendor", vendor_name(line.vendor));
    w.field_string("reference", line.reference);
    w.field_string("label", line.label);
    w.field_string("track_type", track_type_name(line.track_type));
    write_optional_string(w, "series", line.series);
    w.key("scale");
    if (line.scale) w.string(scale_name(*line.scale)); else w.null();
    w.field_u64("pieces", line.pieces);
    w.field_u64("cut_pieces", line.cut_pieces);
    write_length(w, "total_length_mm", line.total_length_mm);
    write_length(w, "nominal_length_mm", line.nominal_length_mm);
    w.key("cutting_plan");
    // An absent plan is written as null and a plan without bars as an empty array, so the reader
    // can tell the two apart.
    if (line.cutting_plan) {
        w.begin_array();
        for (const CuttingPlanBar& bar : *line.cutting_plan) {
            w.begin_object();
            w.key("cuts");
            w.begin_array();
            for (const FlexCut& cut : bar.cuts) {
                w.begin_object();
                w.field_u64("track_id", cut.track_id.value);
                w.field_f64("length_mm", cut.length_mm);
                w.field_u64("part", cut.part);
                w.field_u64("parts", cut.parts);
                w.end_object();
            }
            w.end_array();
            w.field_f64("offcut_mm", bar.offcut_mm);
            w.end_object();
        }
        w.end_array();
    } else {
        w.null();
    }
    w.field_u64("quantity_to_buy", line.quantity_to_buy);
    w.end_object();
}

}  // namespace

std::string unicode_lower(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

const TrackDefinition* bom_definition_of(const TrackCatalog& catalog, Vendor vendor, std::string_view reference,
                                         std::uint64_t stored_definition) {
    // The id stored with the track counts only if its definition still has the same vendor and
    // reference. Otherwise the id derived from the two is tried, and last a scan over all
    // definitions.
    if (const TrackDefinition* d = catalog.definition(stored_definition);
        d && d->vendor == vendor && d->reference == reference) {
        return d;
    }
    if (const TrackDefinition* d = catalog.definition(catalog_id(definition_key(vendor, reference)))) return d;
    for (const auto& [id, d] : catalog.definitions()) {
        if (d.vendor == vendor && d.reference == reference) return &d;
    }
    return nullptr;
}

std::uint32_t flex_part_count(double length_mm, double bar_mm) {
    if (!std::isfinite(length_mm) || !(length_mm > kEps)) return 0;
    // At least 1, because the tolerance can cancel a tiny track: 0.0005 mm over a 1000 mm bar
    // rounds up to 0. The same tolerance keeps a 2000 mm track at 2 parts when rounding leaves its
    // quotient a hair above 2.
    return std::max<std::uint32_t>(1, clamp_to_u32(bars_needed(length_mm, bar_mm)));
}

std::vector<BomTrackLine> build_bill_of_materials(const Infrastructure& infra) {
    static const TrackCatalog kEmpty;
    const TrackCatalog& catalog = infra.catalog ? *infra.catalog : kEmpty;
    std::map<std::pair<Vendor, std::string>, LineWork> lines;
    // Sorted order matters because the first track of a vendor and reference supplies the stored
    // definition from which label, type, scale and bar length are taken for the whole line.
    for (const auto& [id, track] : infra.tracks.sorted()) {
        auto [it, created] = lines.try_emplace({track->vendor, track->reference});
        LineWork& work = it->second;
        BomTrackLine& line = work.line;
        if (created) {
            line.vendor = track->vendor;
            line.reference = track->reference;
            const TrackDefinition* def =
                bom_definition_of(catalog, track->vendor, track->reference, track->definition);
            if (def) {
                line.label = def->name;
                line.track_type = def->kind;
                line.series = def->series;
                line.scale = def->scale;
            } else {
                line.label = track->reference;
                line.track_type = TrackType::Fixed;
            }
            if (is_flexible(line)) {
                // Must be set here, since the sum below dereferences it for each track of a
                // flexible line.
                line.total_length_mm = 0.0;
                if (def && !def->paths.empty()) {
                    const DefinitionPath* first = catalog.path(def->paths.front());
                    // Lengths of zero or less are refused because the bar length is later used as
                    // a divisor.
                    if (first && first->length > 0.0) line.nominal_length_mm = first->length;
                }
            }
        }
        if (line.pieces < kMaxU32) ++line.pieces;
        if (!track->port_offsets.empty() && line.cut_pieces < kMaxU32) ++line.cut_pieces;
        if (is_flexible(line)) {
            // The real length wins over the modelled one, and the nominal length stands in when
            // neither exists. With none of the three the track counts as 0 mm and yields no cuts.
            double length = 0.0;
            if (track->real_length) {
                length = *track->real_length;
            } else if (track->flexible_data) {
                length = track->flexible_data->length;
            } else if (line.nominal_length_mm) {
                length = *line.nominal_length_mm;
            }
            *line.total_length_mm += length;
            work.pieces.push_back(Piece{id, length});
        }
    }
    std::vector<BomTrackLine> out;
    out.reserve(lines.size());
    for (auto& [key, work] : lines) {
        if (is_flexible(work.line)) {
            finish_flexible_line(work);
        } else {
            work.line.quantity_to_buy = work.line.pieces;
        }
        out.push_back(std::move(work.line));
    }
    // Vendor and reference together are unique among the lines, so no two compare equal and the
    // order is fully determined.
    std::sort(out.begin(), out.end(), [](const BomTrackLine& a, const BomTrackLine& b) {
        if (a.vendor != b.vendor) return a.vendor < b.vendor;
        if (a.track_type != b.track_type) return type_rank(a.track_type) < type_rank(b.track_type);
        return a.reference < b.reference;
    });
    return out;
}

std::optional<std::vector<std::uint32_t>> pack_cuts_search(std::span<const double> lengths, double bar_mm,
                                                           std::uint32_t first_fit_bars, std::uint32_t lower_bound) {
    return PackSearch(lengths, bar_mm, first_fit_bars, lower_bound).run();
}

std::vector<CuttingPlanBar> pack_cuts(std::span<const FlexCut> cuts, double bar_mm) {
    std::vector<double> lengths;
    lengths.reserve(cuts.size());
    for (const FlexCut& cut : cuts) lengths.push_back(cut.length_mm);

    // First fit: each cut goes into the lowest bar with room. With 1000 mm bars, cuts of 600, 500,
    // 400, 300 and 200 give 600+400 and 500+300+200, which is 2 bars.
    std::vector<double> loads;
    std::vector<std::uint32_t> assignment(cuts.size(), 0);
    // Bars before `first_open` cannot take even the shortest cut, so no later
    // cut can go there either: skipping them keeps a line of whole bars linear.
    const double shortest = lengths.back();
    std::size_t first_open = 0;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        while (first_open < loads.size() && !(loads[first_open] + shortest <= bar_mm + kEps)) ++first_open;
        std::size_t b = first_open;
        while (b < loads.size() && !(loads[b] + lengths[i] <= bar_mm + kEps)) ++b;
        if (b == loads.size()) {
            loads.push_back(lengths[i]);
        } else {
            loads[b] += lengths[i];
        }
        assignment[i] = static_cast<std::uint32_t>(b);
    }
    const auto first_fit = static_cast<std::uint32_t>(loads.size());

    double total = 0.0;
    for (double c : lengths) total += c;
    const std::uint32_t bound = std::max<std::uint32_t>(1, clamp_to_u32(bars_needed(total, bar_mm)));
    // At the bound no packing can do better. Cuts of 400, 400 and four times 300 in 1000 mm bars
    // take 3 bars by first fit against a bound of 2, and the search finds 400+300+300 twice. If it
    // finds nothing, the first-fit assignment stands.
    if (first_fit > bound) {
        if (auto found = pack_cuts_search(lengths, bar_mm, first_fit, bound)) assignment = std::move(*found);
    }

    // Both packers number bars from 0 without gaps and open a bar only to put a cut in it, so the
    // highest index plus one is the count and no bar is empty.
    std::uint32_t bars = 0;
    for (std::uint32_t b : assignment) bars = std::max(bars, b + 1);
    std::vector<CuttingPlanBar> out(bars);
    for (CuttingPlanBar& bar : out) bar.offcut_mm = bar_mm;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        CuttingPlanBar& bar = out[assignment[i]];
        // Cuts are visited longest first, which leaves each bar's own list in that order too.
        bar.cuts.push_back(cuts[i]);
        bar.offcut_mm -= cuts[i].length_mm;
    }
    for (CuttingPlanBar& bar : out) {
        // A bar filled to within the tolerance can come out slightly below zero; the negated test
        // also turns NaN into 0.
        if (!(bar.offcut_mm >= 0.0)) bar.offcut_mm = 0.0;
    }
    return out;
}

BillOfMaterials get_bill_of_materials(const Project& project) {
    return BillOfMaterials{build_bill_of_materials(project.infra), locomotive_lines(project), wagon_lines(project)};
}

void write_bill_of_materials_json(JsonWriter& w, const BillOfMaterials& bill) {
    w.begin_object();
    w.key("tracks");
    w.begin_array();
    for (const BomTrackLine& line : bill.tracks) write_track_line(w, line);
    w.end_array();
    w.key("locomotives");
    w.begin_array();
    for (const BomLocomotiveLine& loco : bill.locomotives) {
        w.begin_object();
        w.field_u64("id", loco.id);
        w.field_string("name", loco.name);
        w.field_u64("address", loco.address);
        w.field_string("scale", scale_name(loco.scale));
        write_optional_string(w, "model", loco.model);
        w.field_f64("length_mm", loco.length_mm);
        w.end_object();
    }
    w.end_array();
    w.key("wagons");
    w.begin_array();
    for (const BomWagonLine& wagon : bill.wagons) {
        w.begin_object();
        write_optional_string(w, "model", wagon.model);
        write_optional_string(w, "color", wagon.color);
        w.field_f64("length_mm", wagon.length_mm);
        w.field_bool("triggers_sensors", wagon.triggers_sensors);
        w.field_u64("quantity", wagon.quantity);
        w.key("trains");
        w.begin_array();
        for (const std::string& name : wagon.trains) w.string(name);
        w.end_array();
        w.end_object();
    }
    w.end_array();
    w.end_object();
}

}  // namespace ferrovanta
