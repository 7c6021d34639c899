/*
 * Parses the JSON header at the front of a safetensors file into a table of tensor descriptions,
 * and widens 16-bit floats. The header reader takes the length prefix, parses the JSON and has
 * every tensor entry checked for dtype, shape and byte range before it joins the table. One bad
 * entry fails the whole read, even if that tensor would never be used. The table keeps byte
 * offsets only, so the tensor data itself is neither copied nor looked at here.
 */
#include "voice/safetensors.h"

#include <algorithm>
#include <cstring>

#include "json/reader.h"
#include "json/value.h"

namespace ferrovanta::voice {

namespace {

struct DTypeName {
    std::string_view name;
    DType type;
    std::size_t size;
};

// Every dtype of the format, so that a file holding tensors we do not use
// still has its sizes checked.
constexpr DTypeName kDTypes[] = {
    {"F32", DType::F32, 4},     {"F16", DType::F16, 2},       {"BF16", DType::BF16, 2},
    {"F64", DType::Other, 8},   {"I64", DType::Other, 8},     {"U64", DType::Other, 8},
    {"I32", DType::Other, 4},   {"U32", DType::Other, 4},     {"I16", DType::Other, 2},
    {"U16", DType::Other, 2},   {"I8", DType::Other, 1},      {"U8", DType::Other, 1},
    {"BOOL", DType::Other, 1},  {"F8_E4M3", DType::Other, 1}, {"F8_E5M2", DType::Other, 1},
};

// Stores the product in out even when it wraps, so callers must test the result before using it.
bool mul_overflows(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
    return __builtin_mul_overflow(a, b, &out);
}

Result<TensorInfo> read_entry(const std::string& name, const JsonValue& v, std::uint64_t data_size) {
    const std::string where = "tensor `" + name + "`";
    if (!v.is_object()) return Err("safetensors header: " + where + " is not an object");
    const JsonValue* dtype = v.find("dtype");
    const JsonValue* shape = v.find("shape");
    const JsonValue* offsets = v.find("data_offsets");
    if (!dtype || !dtype->is_string()) return Err("safetensors header: " + where + " has no dtype");
    if (!shape || !shape->is_array()) return Err("safetensors header: " + where + " has no shape");
    if (!offsets || !offsets->is_array() || offsets->as_array().size() != 2)
        return Err("safetensors header: " + where + " has no data_offsets pair");

    TensorInfo t;
    t.name = name;
    t.dtype_name = dtype->as_string();
    const DTypeName* known = nullptr;
    for (const auto& d : kDTypes)
        if (d.name == t.dtype_name) known = &d;
    if (!known) return Err("safetensors header: " + where + " has an unknown dtype `" + t.dtype_name + "`");
    t.dtype = known->type;

    // Starting from 1 makes an empty shape a scalar of one element. A zero dimension gives a count
    // of 0, which then needs an empty byte range.
    std::uint64_t count = 1;
    for (const JsonValue& dim : shape->as_array()) {
        if (dim.kind() != JsonValue::Kind::UInt) return Err("safetensors header: " + where + " has an invalid shape");
        t.shape.push_back(dim.as_uint());
        if (mul_overflows(count, dim.as_uint(), count))
            return Err("safetensors header: " + where + " is too large");
    }
    t.element_count = count;
    std::uint64_t bytes = 0;
    if (mul_overflows(count, known->size, bytes)) return Err("safetensors header: " + where + " is too large");

    const auto& pair = offsets->as_array();
    if (pair[0].kind() != JsonValue::Kind::UInt || pair[1].kind() != JsonValue::Kind::UInt)
        return Err("safetensors header: " + where + " has invalid data_offsets");
    t.begin = pair[0].as_uint();
    t.end = pair[1].as_uint();
    // The order check comes first so that the subtraction below cannot wrap. Both offsets count
    // from the start of the data part, and end is exclusive.
    if (t.begin > t.end || t.end > data_size)
        return Err("safetensors header: " + where + " lies outside the data");
    // An F16 tensor of shape [3, 4] has 12 elements and must span exactly 24 bytes.
    if (t.end - t.begin != bytes)
        return Err("safetensors header: " + where + " has " + std::to_string(t.end - t.begin) +
                   " bytes of data where its shape needs " + std::to_string(bytes));
    return t;
}

}  // namespace

// Gives 0 for Other, whose real width is known only to kDTypes; size arithmetic with that 0 would
// put every row at the same place.
std::size_t dtype_size(DType t) {
    switch (t) {
        case DType::F32: return 4;
        case DType::F16:
        case DType::BF16: return 2;
        case DType::Other: break;
    }
    return 0;
}

float f16_to_f32(std::uint16_t h) {
    const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000u) << 16;
    std::uint32_t exp = (h >> 10) & 0x1Fu;
    std::uint32_t mant = h & 0x3FFu;
    std::uint32_t bits;
    if (exp == 0x1F) {
        bits = sign | 0x7F800000u | (mant << 13);
    } else if (exp != 0) {
        // Rebiases the exponent from 15 to 127 by adding 112: 0x3C00 has exponent 15, which
        // becomes 127, so the result is 1.0.
        bits = sign | ((exp + 112) << 23) | (mant << 13);
    } else if (mant == 0) {
        bits = sign;
    } else {
        // Subnormal: shift the mantissa up until its leading one is implicit.
        exp = 113;
        // For 0x0001 the loop shifts ten times, taking exp from 113 to 103, which is 2^-24, the
        // smallest subnormal.
        while ((mant & 0x400u) == 0) {
            mant <<= 1;
            --exp;
        }
        bits = sign | (exp << 23) | ((mant & 0x3FFu) << 13);
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

const TensorInfo* SafetensorsHeader::find(std::string_view name) const {
    auto it = std::lower_bound(tensors.begin(), tensors.end(), name,
                               [](const TensorInfo& t, std::string_view n) { return t.name < n; });
    return it != tensors.end() && it->name == name ? &*it : nullptr;
}

Result<SafetensorsHeader> read_safetensors_header(std::span<const unsigned char> file) {
    if (file.size() < 8) return Err("safetensors file is too short for its header length");
    std::uint64_t n = 0;
    // Builds the number from its last byte down, whatever the byte order of the machine: 2C 01
    // followed by six zeros gives 0x012C, or 300.
    for (int i = 7; i >= 0; --i) n = (n << 8) | file[static_cast<std::size_t>(i)];
    if (n > kMaxSafetensorsHeaderBytes) return Err("safetensors header is larger than 100 MiB");
    // Compared by subtraction, which the size check above keeps from wrapping; 8 + n could then be
    // formed without passing the file's end.
    if (n > file.size() - 8) return Err("safetensors header runs past the end of the file");

    const std::string_view text(reinterpret_cast<const char*>(file.data() + 8), static_cast<std::size_t>(n));
    auto parsed = parse_json(text);
    if (!parsed) return Err("safetensors header: " + parsed.error());
    if (!parsed->is_object()) return Err("safetensors header is not a JSON object");

    SafetensorsHeader header;
    header.data_offset = 8 + n;
    const std::uint64_t data_size = file.size() - header.data_offset;
    for (const auto& [name, value] : parsed->as_object()) {
        // This key holds free-form notes, not a tensor, and read_entry would refuse it for having
        // no dtype.
        if (name == "__metadata__") continue;
        auto t = read_entry(name, value, data_size);
        if (!t) return Err(std::move(t).error());
        header.tensors.push_back(std::move(*t));
    }
    // The value keeps names in byte order already; find() relies on it.
    return header;
}

}  // namespace ferrovanta::voice
