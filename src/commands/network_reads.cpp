/*
 * Turns the tables of the track network into JSON text, ordered by ascending id so that the same
 * network gives the same reply whatever order its containers iterate in. Tracks go through two
 * steps, a sorted copy and then the writing, while the other replies are written straight from the
 * network they are given. Nothing here takes a lock, so the network must not change during a call.
 */
#include "commands/network_reads.h"

#include <algorithm>
#include <map>

#include "json/writer.h"

namespace ferrovanta {

namespace {

template <class Collection>
std::string sorted_records(const Collection& collection) {
    std::string out;
    JsonWriter w(out);
    w.begin_array();
    for (const auto& [id, record] : collection.sorted()) json_write(w, *record);
    w.end_array();
    return out;
}

}  // namespace

std::vector<TrackInstance> copy_tracks_sorted(const Infrastructure& infra) {
    std::vector<TrackInstance> tracks;
    tracks.reserve(infra.tracks.size());
    for (const auto& [id, track] : infra.tracks) tracks.push_back(track);
    // Compares the numbers, so 9 comes before 10, which text order would reverse.
    std::sort(tracks.begin(), tracks.end(),
              [](const TrackInstance& a, const TrackInstance& b) { return a.id.value < b.id.value; });
    return tracks;
}

// For 1000 pieces it reserves 320,000 bytes against roughly 290,000 used. Longer records only make
// the string grow, and an empty list gives an empty array.
std::string tracks_reply(const std::vector<TrackInstance>& tracks) {
    std::string out;
    // A piece of the large layout takes about 290 bytes: one allocation big
    // enough for all of them spares a copy of the whole reply when it grows.
    out.reserve(tracks.size() * 320);
    JsonWriter w(out);
    w.begin_array();
    for (const auto& track : tracks) json_write(w, track);
    w.end_array();
    return out;
}

std::string sensors_reply(const Infrastructure& infra) { return sorted_records(infra.sensors); }
std::string blocks_reply(const Infrastructure& infra) { return sorted_records(infra.blocks); }
std::string actuators_reply(const Infrastructure& infra) { return sorted_records(infra.actuators); }

std::string connections_reply(const Infrastructure& infra) {
    std::string out;
    JsonWriter w(out);
    w.begin_array();
    for (const auto& [id, c] : infra.connectivities.sorted()) {
        // The connection id decides the order but is not written itself.
        w.begin_array();
        json_write(w, c->a);
        json_write(w, c->b);
        w.end_array();
    }
    w.end_array();
    return out;
}

std::string sensor_segments_reply(const Infrastructure& infra) {
    // Holds pointers to the span lists to avoid copying them; they stay valid only while the
    // network is unchanged.
    std::map<std::uint32_t, const std::vector<PathSegment>*> spans;
    for (const auto& [id, list] : infra.derived.sensor_spans) spans[id.value] = &list;
    std::string out;
    JsonWriter w(out);
    w.begin_object();
    for (const auto& [id, list] : spans) {
        w.id_key(id);
        w.begin_array();
        for (const auto& segment : *list) json_write(w, segment);
        w.end_array();
    }
    w.end_object();
    return out;
}

std::string track_to_block_reply(const Infrastructure& infra) {
    // Several tracks may share a block: tracks 12 and 3 in block 7 come out as key 3 with 7, then
    // key 12 with 7.
    std::map<std::uint32_t, std::uint32_t> map;
    for (const auto& [track, block] : infra.derived.track_to_block) map[track.value] = block.value;
    std::string out;
    JsonWriter w(out);
    w.begin_object();
    for (const auto& [track, block] : map) {
        w.id_key(track);
        w.u64(block);
    }
    w.end_object();
    return out;
}

std::string speed_limits_reply(const Infrastructure& infra) { return to_json(infra.speed_limits); }

}  // namespace ferrovanta
