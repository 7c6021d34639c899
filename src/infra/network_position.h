#pragma once
// A point on the track network: a placed piece, one of its paths and a distance
// (geometric mm) along that path from its from-port end.

#include <string_view>

#include "infra/ids.h"
#include "json/record.h"

namespace ferrovanta {

struct NetworkPosition {
    TrackID track_id;
    PathID path_id;
    double abscissa = 0.0;

    friend constexpr bool operator==(const NetworkPosition&, const NetworkPosition&) = default;
};

// Always written {"track_id":…,"path_id":…,"abscissa":…}; read from that object
// or from [track_id, path_id, abscissa].
template <>
struct JsonDescription<NetworkPosition> {
    static constexpr auto record = json_record("struct NetworkPosition",  //
                                               json_field("track_id", &NetworkPosition::track_id),
                                               json_field("path_id", &NetworkPosition::path_id),
                                               json_field("abscissa", &NetworkPosition::abscissa));
};
FV_JSON_RECORD(NetworkPosition);
// `write_network_position_json`: the member `key` holding the position.
void write_network_position_json(JsonWriter& w, std::string_view key, const NetworkPosition& p);

}  // namespace ferrovanta
