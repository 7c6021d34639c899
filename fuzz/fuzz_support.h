#pragma once
// What the sensor-event targets share: the input read a byte at a time, and
// catalogue pieces added to a small layout.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "catalog/track_catalog.h"
#include "project/project.h"

namespace ferrovanta::fuzz {

// The fuzzer's bytes in order; zeros once they run out.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool more() const { return at_ < size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A piece of `definition` at the origin, on its first path.
inline TrackID add_catalogue_track(Project& p, const TrackDefinition& definition) {
    TrackInstance t;
    t.vendor = definition.vendor;
    t.reference = definition.reference;
    t.definition = definition.id;
    t.active_path_id = definition.paths.front();
    return p.infra.tracks.add_entity(std::move(t)).value();
}

}  // namespace ferrovanta::fuzz
