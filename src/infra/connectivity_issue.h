#pragma once
// What the connectivity audit finds and which pieces a load had to drop. Both are
// kept beside the network (never saved) and shown to the user.

#include <cstdint>
#include <optional>
#include <string>

#include "infra/ids.h"
#include "infra/vendor.h"
#include "json/writer.h"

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
void json_write(JsonWriter& w, const ConnectivityIssue& issue);
void json_write(JsonWriter& w, const SkippedTrack& track);

}  // namespace ferrovanta
