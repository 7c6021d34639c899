#pragma once
// A stored link between two track ends. Which end is `a` carries no meaning.

#include <cstdint>

#include "infra/port_reference.h"
#include "json/reader.h"

namespace ferrovanta {

struct Connectivity {
    std::uint32_t id = 0;
    PortReference a;
    PortReference b;

    friend constexpr bool operator==(const Connectivity&, const Connectivity&) = default;
};

void json_write(JsonWriter& w, const Connectivity& c);
JsonResult<void> json_read(JsonIn& in, Connectivity& c);

}  // namespace ferrovanta
