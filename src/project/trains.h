#pragma once
// The rules that keep every locomotive in exactly one train: checking a new
// composition, and taking a locomotive out of the train that holds it (the
// train goes when no locomotive is left). The caller holds the project lock.

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "common/result.h"
#include "i18n/i18n_message.h"
#include "infra/ids.h"
#include "rolling/locomotive_view.h"
#include "rolling/train.h"

namespace ferrovanta {

struct Project;

// `validate_composition`: the composition's locomotive ids, or the first
// fault in vehicle order: a locomotive the project lacks, a locomotive named
// twice, a wagon whose length is not above 0; then a composition without any
// locomotive. Reads only the locomotives.
Result<std::set<std::uint32_t>, I18nMessage> validate_composition(const Project& project,
                                                                  const std::vector<Vehicle>& composition);

// `remove_locomotive_from_trains`: the first train (ascending id) holding the
// locomotive loses every entry of it. A train that keeps a locomotive is
// published; one without is forgotten by the supervisor and removed with its
// wagons, its path set to null. False when no train held the locomotive.
bool remove_locomotive_from_trains(Project& project, LocomotiveID locomotive);

// The trains standing on a network whose joints an edit changes: a joint made
// or taken away under a train's length changes where its vehicles stand.
// Taken before the edit; after it, every train's footprint is laid afresh and
// the trains whose views changed are published.
class TrainsOnEditedNetwork {
public:
    explicit TrainsOnEditedNetwork(const Project& project);
    void publish_changed(Project& project);

private:
    std::map<std::uint32_t, PublishedViews> before_;
};

}  // namespace ferrovanta
