// JSON cost on a document shaped like a big layout: 5,000 track-like records
// with many floats (about 3 MB compact). Compact writing and text-route
// reading, with the same work done by nlohmann-json and simdjson's DOM parse
// beside them; the ratios are printed at the end (the large layout's own texts
// are measured in bench/project.cpp).
// Yardsticks on one core: write >= 300 MB/s, parse >= 150 MB/s.
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "common/entity_manager.h"
#include "json/reader.h"
#include "json/writer.h"
#include "support/ratios.h"

namespace ferrovanta {
namespace {

// One entry of Track::ports. The defaulted comparisons on this type, Node and Track are what main
// uses to check the round trip, and they compare doubles exactly, so the writer has to print
// enough digits for every value to read back unchanged.
struct Port {
    double x = 0, y = 0, altitude = 0;
    bool operator==(const Port&) const = default;
};

struct Node {
    double x = 0, y = 0, cx = 0, cy = 0;
    bool operator==(const Node&) const = default;
};

// The mix of strings, floats, a map, optionals and a list is what gives the document its shape. A
// new member takes part in the comparison by itself, but must also be added to kFields, to the
// switch in json_read and to json_write, or main's check fails as soon as the member holds
// something other than its default.
struct Track {
    std::uint32_t id = 0;
    std::string vendor;
    std::string reference;
    double x = 0, y = 0, z = 0, rotation = 0;
    std::map<std::uint64_t, Port> ports;
    std::optional<std::uint64_t> active_path_id;
    std::vector<Node> nodes;
    std::optional<std::uint32_t> level_id;
    std::string label;
    bool operator==(const Track&) const = default;
};

// The index handed to the callback is the field's position in kFields, so the conditional must
// follow the same order: 0 is x, 1 is y, and anything else lands in altitude.
JsonResult<void> json_read(JsonIn& in, Port& p) {
    static constexpr JsonField kFields[] = {{"x"}, {"y"}, {"altitude"}};
    static constexpr JsonRecordSpec kSpec{"struct Port", kFields};
    return in.read_record(kSpec, [&](JsonIn& f, std::size_t i) {
        return f.read(i == 0 ? p.x : i == 1 ? p.y : p.altitude);
    });
}

void json_write(JsonWriter& w, const Port& p) {
    w.begin_object();
    w.field_f64("x", p.x);
    w.field_f64("y", p.y);
    w.field_f64("altitude", p.altitude);
    w.end_object();
}

JsonResult<void> json_read(JsonIn& in, Node& n) {
    static constexpr JsonField kFields[] = {{"x"}, {"y"}, {"cx"}, {"cy"}};
    static constexpr JsonRecordSpec kSpec{"struct FlexNode", kFields};
    return in.read_record(kSpec, [&](JsonIn& f, std::size_t i) {
        // The pointers stand in the order of kFields, so the index picks the member directly. A
        // fifth field needs a fifth pointer here, otherwise the index would run past the array.
        double* m[] = {&n.x, &n.y, &n.cx, &n.cy};
        return f.read(*m[i]);
    });
}

void json_write(JsonWriter& w, const Node& n) {
    w.begin_object();
    w.field_f64("x", n.x);
    w.field_f64("y", n.y);
    w.field_f64("cx", n.cx);
    w.field_f64("cy", n.cy);
    w.end_object();
}

JsonResult<void> json_read(JsonIn& in, Track& t) {
    static constexpr JsonField kFields[] = {
        {"id"}, {"vendor"}, {"reference"}, {"x"}, {"y"}, {"z"}, {"rotation"}, {"ports"},
        {"active_path_id", JsonFieldKind::Optional}, {"nodes", JsonFieldKind::Defaulted},
        {"level_id", JsonFieldKind::Optional}, {"label", JsonFieldKind::Defaulted},
    };
    static constexpr JsonRecordSpec kSpec{"struct TrackInstance", kFields};
    return in.read_record(kSpec, [&](JsonIn& f, std::size_t i) -> JsonResult<void> {
        // The case numbers are positions in kFields, from 0 for id to 11 for label, which the
        // default takes. A field inserted in the middle shifts every number after it.
        switch (i) {
            case 0: return f.read(t.id);
            case 1: return f.read(t.vendor);
            case 2: return f.read(t.reference);
            case 3: return f.read(t.x);
            case 4: return f.read(t.y);
            case 5: return f.read(t.z);
            case 6: return f.read(t.rotation);
            case 7: return f.read(t.ports);
            case 8: return f.read(t.active_path_id);
            case 9: return f.read(t.nodes);
            case 10: return f.read(t.level_id);
            default: return f.read(t.label);
        }
    });
}

// Writes the keys in the order of kFields. The keys for active_path_id, nodes and level_id go out
// even when the member is empty, so the records differ in their values but not in their set of
// keys.
void json_write(JsonWriter& w, const Track& t) {
    w.begin_object();
    json_write_id_field(w, t.id);
    w.field_string("vendor", t.vendor);
    w.field_string("reference", t.reference);
    w.field_f64("x", t.x);
    w.field_f64("y", t.y);
    w.field_f64("z", t.z);
    w.field_f64("rotation", t.rotation);
    w.key("ports");
    json_write(w, t.ports);
    w.key("active_path_id");
    json_write(w, t.active_path_id);
    w.key("nodes");
    json_write(w, t.nodes);
    w.key("level_id");
    json_write(w, t.level_id);
    w.field_string("label", t.label);
    w.end_object();
}

using Tracks = EntityManager<std::uint32_t, Track>;

// Built on the first call and shared from then on, so every benchmark works on the same records
// and none pays for building them inside its timed loop.
const Tracks& layout() {
    static const Tracks tracks = [] {
        Tracks m;
        // The fixed seed gives the same records on every run with the same standard library, which
        // keeps timings comparable from run to run. Adding, removing or reordering a draw below
        // changes all the values after it.
        std::mt19937_64 rng(42);
        std::uniform_real_distribution<double> pos(-20000.0, 20000.0);
        std::uniform_real_distribution<double> angle(0.0, 360.0);
        for (int i = 0; i < 5000; ++i) {
            Track t;
            t.vendor = i % 3 ? "Peco" : "Fleischmann";
            // Fifty different references, repeating: record 0 gets SL-E100, record 49 SL-E149 and
            // record 50 SL-E100 again.
            t.reference = "SL-E" + std::to_string(100 + i % 50);
            t.x = pos(rng);
            t.y = pos(rng);
            t.z = i % 7 ? 0.0 : 42.5;
            t.rotation = angle(rng);
            // The shift leaves 53 of the 64 bits, so each id is below 2^53 and even a reader that
            // keeps numbers as doubles would hold it exactly. The braces also fix the order of the
            // two position draws, which the arguments of a function call would not.
            for (int p = 0; p < 3; ++p) t.ports[rng() >> 11] = Port{pos(rng), pos(rng), p * 1.5};
            if (i % 4 == 0) t.active_path_id = rng() >> 11;
            // Every third record, 1,667 of the 5,000, carries four nodes of four floats each; the
            // others write an empty list.
            if (i % 3 == 0)
                for (int n = 0; n < 4; ++n) t.nodes.push_back(Node{pos(rng), pos(rng), pos(rng), pos(rng)});
            // Odd records only, so both states of the optional occur: record 1 gets level 1,
            // record 3 level 0, record 5 level 2, and even records none.
            if (i % 2) t.level_id = static_cast<std::uint32_t>(i % 3);
            // One label in ten holds quotation marks, so the writer has to escape and the readers
            // have to unescape; the other labels are empty strings.
            t.label = i % 10 ? "" : "Station \"North\"";
            (void)m.add_entity(std::move(t));
        }
        return m;
    }();
    return tracks;
}

// The one input of all the reading benchmarks. main asks for it before any benchmark starts, so
// the cost of building it falls outside the timings.
const std::string& layout_text() {
    static const std::string text = to_json(layout());
    return text;
}

void BM_WriteCompact(benchmark::State& state) {
    const Tracks& m = layout();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string out;
        // Each round starts from a small fresh string, so the reallocations up to the full
        // document are part of this figure.
        out.reserve(128);
        JsonWriter w(out);
        json_write(w, m);
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    // The sum over all rounds, since bytes is never reset; the reading benchmarks get the same
    // total by multiplying the text's size by the iterations.
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteCompact)->Unit(benchmark::kMillisecond);

// The same into a buffer kept between runs: the writer alone, without the
// growth of a fresh buffer.
void BM_WriteCompactReusedBuffer(benchmark::State& state) {
    const Tracks& m = layout();
    std::size_t bytes = 0;
    std::string out;
    for (auto _ : state) {
        // Empties the string but keeps its storage, so only the first round has to grow it.
        out.clear();
        JsonWriter w(out);
        json_write(w, m);
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteCompactReusedBuffer)->Unit(benchmark::kMillisecond);

// The throughput counts the bytes of the indented text itself, so compare this with the compact
// writers by time rather than by MB/s.
void BM_WritePretty(benchmark::State& state) {
    const Tracks& m = layout();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string out = to_json(m, JsonStyle::Pretty);
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WritePretty)->Unit(benchmark::kMillisecond);

void BM_ReadTextRoute(benchmark::State& state) {
    const std::string& text = layout_text();
    for (auto _ : state) {
        auto r = from_json_text<Tracks>(text);
        if (!r || r->size() != 5000) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadTextRoute)->Unit(benchmark::kMillisecond);

// Stops at the generic value. BM_ReadValueRoute does the same parse and then converts, so the
// difference between the two is roughly the cost of the conversion.
void BM_ParseValue(benchmark::State& state) {
    const std::string& text = layout_text();
    for (auto _ : state) {
        auto v = parse_json(text);
        if (!v) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseValue)->Unit(benchmark::kMillisecond);

void BM_ReadValueRoute(benchmark::State& state) {
    const std::string& text = layout_text();
    for (auto _ : state) {
        auto v = parse_json(text);
        auto r = from_json_value<Tracks>(*v);
        if (!r || r->size() != 5000) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadValueRoute)->Unit(benchmark::kMillisecond);

// nlohmann-json on the same data: a tree built once, dumped; the text parsed
// into a tree.
void BM_NlohmannDump(benchmark::State& state) {
    const nlohmann::json tree = nlohmann::json::parse(layout_text());
    std::size_t bytes = 0;
    for (auto _ : state) {
        // The tree keeps its object keys sorted, so the dump orders them differently from our
        // writer; its throughput therefore counts its own output.
        std::string out = tree.dump();
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State& state) {
    const std::string& text = layout_text();
    for (auto _ : state) {
        // The tree is destroyed at the end of each round, so freeing it is timed along with the
        // parse.
        auto tree = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

void BM_SimdjsonDom(benchmark::State& state) {
    const std::string& text = layout_text();
    // Kept outside the loop, so its buffers are reused from round to round, while the parses above
    // build their results anew each time.
    simdjson::dom::parser parser;
    for (auto _ : state) {
        // The last argument lets simdjson copy the text into padded storage of its own, because it
        // reads a little past the end and a plain string does not promise those bytes.
        auto doc = parser.parse(text.data(), text.size(), true);
        if (doc.error()) state.SkipWithError("simdjson refused the text");
        benchmark::DoNotOptimize(doc.value_unsafe());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SimdjsonDom)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ferrovanta

int main(int argc, char** argv) {
    // The document must read back to what was written, or the timings mean nothing.
    auto back = ferrovanta::from_json_text<ferrovanta::Tracks>(ferrovanta::layout_text());
    // The failed read is tested first, as there is nothing to compare then. Either failure ends
    // the program with code 1 before a single benchmark has run.
    if (!back || !(*back == ferrovanta::layout())) return 1;
    std::printf("document: %zu bytes\n", ferrovanta::layout_text().size());
    // Each row pairs a library's benchmark with one of ours by name, so renaming a BM_ function
    // means changing its string here as well.
    return ferrovanta::bench::run_with_ratios(
        argc, argv,
        {
            {"text-route read vs simdjson DOM", "BM_SimdjsonDom", "BM_ReadTextRoute", ">= 0.5"},
            {"parse to a value vs simdjson DOM", "BM_SimdjsonDom", "BM_ParseValue", ">= 0.5"},
            {"parse to a value vs nlohmann parse", "BM_NlohmannParse", "BM_ParseValue", ">= 2"},
            {"compact write vs nlohmann dump", "BM_NlohmannDump", "BM_WriteCompact", ">= 2"},
            {"compact write (reused buffer) vs nlohmann dump", "BM_NlohmannDump", "BM_WriteCompactReusedBuffer", ">= 2"},
        });
}
