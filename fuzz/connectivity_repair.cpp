// The audit and the repair of stale ports on small networks read from the
// input bytes: made-up pieces with a few small port ids, tracks of those
// pieces (or of none), and joints and block limits naming small port ids, so
// stale, listed and shared ports all come up. No crash, no sanitizer report;
// the repair never moves an end onto a port its track already names or gave
// to another end, a refusal changes nothing, and a network whose ends were
// each joined once still is, with every link mirrored.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "catalog/track_catalog.h"
#include "infra/infrastructure.h"
#include "network/connectivity.h"
#include "network/connectivity_audit.h"

using namespace ferrovanta;

namespace {

class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
    bool more() const { return at_ < size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

void check(bool condition) {
    if (!condition) std::abort();
}

using Used = std::map<TrackID, std::set<PortID>>;

Used used_ports(const Infrastructure& infra) {
    Used used;
    for (const auto& [id, joint] : infra.connectivities) {
        used[joint.a.track].insert(joint.a.port);
        used[joint.b.track].insert(joint.b.port);
    }
    for (const auto& [id, block] : infra.blocks) {
        used[block.from.track].insert(block.from.port);
        used[block.to.track].insert(block.to.port);
    }
    return used;
}

// Whether no end appears in two joints, nor twice in one.
bool ends_joined_once(const Infrastructure& infra) {
    std::set<PortReference> seen;
    for (const auto& [id, joint] : infra.connectivities) {
        if (!seen.insert(joint.a).second || !seen.insert(joint.b).second) return false;
    }
    return true;
}

PortReference end_from(Bytes& in, std::size_t tracks) {
    const std::uint8_t t = in.next() % (tracks + 1);
    // One past the last track names a track that does not exist.
    return PortReference{TrackID(t == tracks ? 99u : t), PortID(in.next() % 12)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    auto catalog = std::make_shared<TrackCatalog>();
    const std::size_t pieces = in.next() % 4 + 1;
    for (std::size_t p = 0; p < pieces; ++p) {
        TrackDefinition d;
        d.id = 1 + p;
        d.reference = "P" + std::to_string(p);
        const std::size_t ports = in.next() % 4 + 1;
        for (std::size_t i = 0; i < ports; ++i) d.ports.emplace_back(in.next() % 12);
        catalog->insert_definition(std::move(d));
    }
    Infrastructure infra;
    infra.catalog = catalog;
    const std::size_t tracks = in.next() % 8 + 1;
    for (std::size_t t = 0; t < tracks; ++t) {
        TrackInstance track;
        track.reference = "T" + std::to_string(t);
        // One past the last piece is a piece the catalogue does not know.
        track.definition = in.next() % (pieces + 1) + 1;
        (void)infra.tracks.add_entity(std::move(track));
    }
    const std::size_t joints = in.next() % 16;
    for (std::size_t j = 0; j < joints && in.more(); ++j) {
        const PortReference a = end_from(in, tracks);
        const PortReference b = end_from(in, tracks);
        (void)infra.connectivities.add_entity(Connectivity{0, a, b});
    }
    const std::size_t blocks = in.next() % 4;
    for (std::size_t b = 0; b < blocks && in.more(); ++b) {
        Block block;
        block.name = "B" + std::to_string(b);
        block.from = end_from(in, tracks);
        block.to = end_from(in, tracks);
        (void)infra.blocks.add_entity(std::move(block));
    }

    NullEventListener listener;
    const auto issues = check_connectivity(infra, listener);
    check(infra.connectivity_issues == issues);

    const Used before = used_ports(infra);
    const bool joined_once = ends_joined_once(infra);
    const auto joints_before = infra.connectivities;
    const auto blocks_before = infra.blocks;
    auto repaired = rewrite_stale_ports(infra);
    if (!repaired) {
        check(infra.connectivities == joints_before && infra.blocks == blocks_before);
        return 0;
    }

    // Every end that moved went to a port its track did not name.
    std::size_t moved = 0;
    auto compare = [&](const PortReference& old_end, const PortReference& new_end) {
        if (old_end == new_end) return;
        ++moved;
        check(old_end.track == new_end.track);
        check(!before.at(new_end.track).contains(new_end.port));
    };
    for (const auto& [id, joint] : infra.connectivities) {
        const Connectivity& old = *joints_before.get(id);
        compare(old.a, joint.a);
        compare(old.b, joint.b);
    }
    for (const auto& [id, block] : infra.blocks) {
        const Block& old = *blocks_before.get(id);
        compare(old.from, block.from);
        compare(old.to, block.to);
    }
    check(moved == *repaired);

    if (joined_once) {
        check(ends_joined_once(infra));
        rebuild_port_links(infra);
        for (const auto& [end, partner] : infra.derived.port_links) {
            const auto back = linked_port(infra, partner);
            check(back && *back == end);
        }
        check(infra.derived.port_links.size() <= 2 * infra.connectivities.size());
    }
    // The audit runs again on the repaired network.
    (void)check_connectivity(infra, listener);
    return 0;
}
