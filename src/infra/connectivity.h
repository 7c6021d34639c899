#pragma once
// A stored link between two track ends. Which end is `a` carries no meaning.

#include <cstdint>

#include "infra/port_reference.h"
#include "json/record.h"

namespace ferrovanta {

struct Connectivity {
    std::uint32_t id = 0;
    PortReference a;
    PortReference b;

    friend constexpr bool operator==(const Connectivity&, const Connectivity&) = default;
};

template <>
struct JsonDescription<Connectivity> {
    static constexpr auto record = json_record("struct Connectivity",  //
                                               json_field("id", &Connectivity::id),
                                               json_field("a", &Connectivity::a),
                                               json_field("b", &Connectivity::b));
};
FV_JSON_RECORD(Connectivity);

}  // namespace ferrovanta
