#pragma once
// How a record's member is met when it is read: its name, whether it may be
// left out, and older names it is also accepted under. Shared by the record
// descriptions (json/record.h) and the readers (json/reader.h).

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace ferrovanta {

enum class JsonFieldKind : std::uint8_t {
    Required,   // must be present (object and array form)
    Optional,   // may be absent in an object; must be present (may be null) in an array
    Defaulted,  // may be absent in an object and at the end of an array
};

struct JsonField {
    std::string_view name;
    JsonFieldKind kind = JsonFieldKind::Required;
    std::array<std::string_view, 3> aliases{};  // other accepted names; empty ones unused
};

struct JsonRecordSpec {
    std::string_view expecting;  // "struct EntityManager"
    std::span<const JsonField> fields;
    bool accepts_array = true;  // the array form [m0, m1, ...]
};

}  // namespace ferrovanta
