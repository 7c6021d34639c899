// The bill of materials of any network the reader accepts, on the built-in
// catalogue and on one whose flexible pieces have extreme bar lengths: no
// crash, no sanitizer report (float-to-integer casts included), and memory
// bounded whatever lengths, real lengths and flexible data the input holds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "bom/bill_of_materials.h"
#include "catalog/track_catalog.h"
#include "infra/infrastructure.h"
#include "json/writer.h"

using namespace ferrovanta;

namespace {

// The first input byte picks a bar length for a generic flexible piece
// "F", from denormal to huge.
double bar_from(std::uint8_t b) {
    static constexpr double kBars[] = {1e-300, 1e-6, 0.5, 1.0, 1000.0, 1e9, 1e300, 5e-324};
    return kBars[b % (sizeof kBars / sizeof kBars[0])];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    auto read = read_infrastructure_str(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    if (!read) return 0;
    Infrastructure& infra = *read;
    auto catalog = std::make_shared<TrackCatalog>();
    reload_track_catalog(*catalog);
    const double bar = bar_from(data[0]);
    const PortID a = add_port(*catalog, Vendor::Generic, "F", "A", 0, 0, 180);
    const PortID b = add_port(*catalog, Vendor::Generic, "F", "B", 1, 0, 0);
    const PathID p = add_path(*catalog, Vendor::Generic, "F", 0, a, b, bar, {});
    (void)add_piece(*catalog, Vendor::Generic, "F", "F", TrackType::Flexible, {a, b}, {p}, std::nullopt);
    infra.catalog = catalog;

    const auto lines = build_bill_of_materials(infra);
    for (const BomTrackLine& line : lines) {
        if (line.cutting_plan && line.cutting_plan->size() > kMaxCutsPerLine) __builtin_trap();
    }
    std::string out;
    JsonWriter w(out);
    write_bill_of_materials_json(w, BillOfMaterials{lines, {}, {}});
    return 0;
}
