#pragma once
// Stale ports: joints and block limits that name a port the piece's catalogue
// definition does not list (after a piece was redefined, or in a hand-edited
// file). The audit finds them with a suggested replacement; the repair
// rewrites them by position. Both read the used ports of all tracks in one
// pass over the joints and the blocks, and visit joints, blocks and tracks in
// ascending id, so their results never depend on the collections' layout.
// Called with the project lock held.

#include <cstddef>
#include <vector>

#include "common/result.h"
#include "infra/connectivity_issue.h"
#include "infra/event_listener.h"
#include "infra/infrastructure.h"

namespace ferrovanta {

// The issues of the network, joints first, then block limits; changes nothing.
// An end on a track that does not exist, or whose piece the catalogue does not
// know, is never an issue.
std::vector<ConnectivityIssue> find_connectivity_issues(const Infrastructure& infra);

// `check_connectivity`: the issues, also kept as the network's latest findings
// and reported to `listener`.
std::vector<ConnectivityIssue> check_connectivity(Infrastructure& infra, EventListener& listener);

// The records part of the repair: each track's used ports, ascending, are
// matched by position with its definition's ports in catalogue order, and a
// used port the definition does not list takes the port at its position,
// unless the track already names that port (two ends never share a port; the
// stale port then stays and the next audit lists it again). A track that names
// more ports than its piece has is left alone. Returns the number of joint
// ends and block limits rewritten; the derived data are the caller's to
// rebuild. Refuses, changing nothing, with "Definition not found for <vendor>
// <reference>" for the lowest track id whose piece the catalogue does not know.
Result<std::size_t> rewrite_stale_ports(Infrastructure& infra);

}  // namespace ferrovanta
