#pragma once
// What the connectivity audit finds and which pieces a load had to drop. Both are
// kept beside the network (never saved) and shown to the user.

#include <cstdint>
#include <optional>
#include <string>

#include "infra/ids.h"
#include "infra/vendor.h"
#include "json/record.h"

namespace ferrovanta {

// `id` of an issue that concerns a block boundary rather than a connection.
inline constexpr std::uint32_t kBlockBoundaryIssueId = 4294967295u;

struct ConnectivityIssue {
    std::uint32_t id = 0;
    TrackID track_id;
    PortID port_id;
    std::optional<PortID> suggested_port_id;
    std::string message;

    friend bool operator==(const ConnectivityIssue&, const ConnectivityIssue&) = default;
};

struct SkippedTrack {
    TrackID id;
    Vendor vendor = Vendor::Generic;
    std::string reference;

    friend bool operator==(const SkippedTrack&, const SkippedTrack&) = default;
};

// Both are only ever written: replies and events.
template <>
struct JsonDescription<ConnectivityIssue> {
    static constexpr auto record = json_record("struct ConnectivityIssue",  //
                                               json_field("id", &ConnectivityIssue::id),
                                               json_field("track_id", &ConnectivityIssue::track_id),
                                               json_field("port_id", &ConnectivityIssue::port_id),
                                               json_field("suggested_port_id", &ConnectivityIssue::suggested_port_id),
                                               json_field("message", &ConnectivityIssue::message));
};
FV_JSON_RECORD(ConnectivityIssue);

template <>
struct JsonDescription<SkippedTrack> {
    static constexpr auto record = json_record("struct SkippedTrack",  //
                                               json_field("id", &SkippedTrack::id),
                                               json_field("vendor", &SkippedTrack::vendor),
                                               json_field("reference", &SkippedTrack::reference));
};
FV_JSON_RECORD(SkippedTrack);

}  // namespace ferrovanta
