#include "support/voice_model_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

namespace ferrovanta::voice_fixture {

namespace {

// FNV-1a over the bytes. The loop variable is unsigned so that bytes from 0x80 up are not
// sign-extended before the xor.
std::uint64_t fnv1a64(const std::string& s) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned char c : s) h = (h ^ c) * 0x100000001B3ull;
    return h;
}

// Mixes one input to one output and keeps no state, so consecutive indexes give unrelated values
// and can be asked for in any order.
std::uint64_t splitmix64(std::uint64_t x) {
    std::uint64_t z = x + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The position of the highest set bit, counted from 1: 0 gives 0, 1 gives 1, and 896 gives 10.
int bit_length(std::uint64_t v) {
    int n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

// Rounds to the nearest half-precision value, ties to the even one, with bit operations alone.
std::uint16_t f32_to_f16(float f) {
    std::uint32_t x;
    std::memcpy(&x, &f, 4);
    const std::uint16_t sign = static_cast<std::uint16_t>((x >> 16) & 0x8000u);
    // Changes the exponent bias from 127 to 15. Results from 1 to 30 are normal halves; 31 and
    // above means a magnitude of at least 65,536, which becomes infinity.
    const int exp = static_cast<int>((x >> 23) & 0xFF) - 127 + 15;
    std::uint32_t mant = x & 0x7FFFFFu;
    if ((x & 0x7FFFFFFFu) == 0) return sign;
    if (exp >= 31) return static_cast<std::uint16_t>(sign | 0x7C00u);
    if (exp <= 0) {
        // Subnormal half: shift in the implicit one.
        if (exp < -10) return sign;
        // A subnormal half counts in steps of 2^-24, so the full 24-bit mantissa is shifted to
        // that unit. For 2^-15, exp is 0, the shift is 14 and the result is 0x800000 >> 14 = 512
        // steps. Below 2^-25, less than half a step, the sign alone was returned above.
        mant |= 0x800000u;
        const int shift = 14 - exp;
        std::uint32_t half = mant >> shift;
        const std::uint32_t rest = mant & ((1u << shift) - 1), mid = 1u << (shift - 1);
        if (rest > mid || (rest == mid && (half & 1))) ++half;
        return static_cast<std::uint16_t>(sign | half);
    }
    // 1.0 has exp 15 and mantissa 0, which gives 0x3C00.
    std::uint32_t half = (static_cast<std::uint32_t>(exp) << 10) | (mant >> 13);
    const std::uint32_t rest = mant & 0x1FFFu;
    // 0x1000 is exactly half of the 13 dropped bits. A carry out of the mantissa runs into the
    // exponent, which is the right result: 65,520 rounds from 0x7BFF up to 0x7C00, infinity.
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1))) ++half;
    return static_cast<std::uint16_t>(sign | half);
}

std::string shape_json(const std::vector<std::uint64_t>& shape) {
    std::string s = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) s += (i ? "," : "") + std::to_string(shape[i]);
    return s + "]";
}

// Seventeen significant digits bring a double back exactly. The added ".0" keeps a whole number
// recognisable as a float, so 1000000 becomes "1000000.0". The value must be finite, as JSON has
// no other numbers.
std::string number(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    std::string s = buf;
    if (s.find_first_of(".eE") == std::string::npos) s += ".0";
    return s;
}

}  // namespace

// The key and value projections are narrower than the hidden size when heads share them: hidden
// size 896 with 14 heads gives 64 per head, and 2 key-value heads give kv = 128. The number of
// attention heads must not be zero.
std::vector<TensorShape> qwen2_tensors(const VoiceModelConfig& c) {
    const std::uint64_t h = c.hidden_size, kv = c.num_key_value_heads * (c.hidden_size / c.num_attention_heads);
    std::vector<TensorShape> t;
    t.push_back({"model.embed_tokens.weight", {c.vocab_size, h}});
    t.push_back({"model.norm.weight", {h}});
    // With tied embeddings the output layer reuses the embedding matrix, so it has no tensor of
    // its own.
    if (!c.tie_word_embeddings) t.push_back({"lm_head.weight", {c.vocab_size, h}});
    for (std::uint64_t i = 0; i < c.num_hidden_layers; ++i) {
        const std::string p = "model.layers." + std::to_string(i) + ".";
        t.push_back({p + "input_layernorm.weight", {h}});
        t.push_back({p + "post_attention_layernorm.weight", {h}});
        t.push_back({p + "self_attn.q_proj.weight", {h, h}});
        t.push_back({p + "self_attn.q_proj.bias", {h}});
        t.push_back({p + "self_attn.k_proj.weight", {kv, h}});
        t.push_back({p + "self_attn.k_proj.bias", {kv}});
        t.push_back({p + "self_attn.v_proj.weight", {kv, h}});
        t.push_back({p + "self_attn.v_proj.bias", {kv}});
        t.push_back({p + "self_attn.o_proj.weight", {h, h}});
        t.push_back({p + "mlp.gate_proj.weight", {c.intermediate_size, h}});
        t.push_back({p + "mlp.up_proj.weight", {c.intermediate_size, h}});
        t.push_back({p + "mlp.down_proj.weight", {h, c.intermediate_size}});
    }
    // The order is that of strings, so layer 10 comes before layer 2. The writer keeps this order
    // for the data as well.
    std::sort(t.begin(), t.end(), [](const TensorShape& a, const TensorShape& b) { return a.name < b.name; });
    return t;
}

namespace {

// The generator with the tensor's hash worked out once.
struct WeightStream {
    // Name hash xor seed, which gives each tensor its own run of values; the element index is
    // added to it.
    std::uint64_t base;
    int kind;  // 0 matrix, 1 bias, 2 norm
    // For a matrix this grows with half the bit length of its column count, so values shrink
    // roughly as one over the square root of the width. 896 columns give 7 + 9 / 2 = 11, and
    // values from -128 / 2048 to 127 / 2048.
    int exponent;

    WeightStream(const TensorShape& t, std::uint64_t seed)
        : base(fnv1a64(t.name) ^ seed),
          kind(t.shape.size() == 2 ? 0 : t.name.ends_with(".bias") ? 1 : 2),
          exponent(t.shape.size() == 2 ? 7 + (bit_length(t.shape[1]) - 1) / 2 : 8) {}

    float operator()(std::uint64_t index) const {
        // The top eight bits, moved to -128 to 127.
        const int k = static_cast<int>(splitmix64(base + index) >> 56) - 128;
        if (kind != 2) return std::ldexp(static_cast<float>(k), -exponent);
        // floor(k / 4), as Python's // rounds.
        const int m = k >= 0 ? k / 4 : -((-k + 3) / 4);
        return 1.0f + std::ldexp(static_cast<float>(m), -7);
    }
};

}  // namespace

// Hashes the name again on each call, so it suits single elements; the file writer builds one
// stream per tensor instead.
float weight_value(const TensorShape& tensor, std::uint64_t index, std::uint64_t seed) {
    return WeightStream(tensor, seed)(index);
}

namespace {

// `make(tensor)` gives the generator of one tensor's elements.
template <class MakeStream>
bool write_weights_with(const std::filesystem::path& file, const std::vector<TensorShape>& tensors, voice::DType dtype,
                        MakeStream make) {
    const std::size_t size = voice::dtype_size(dtype);
    const char* dtype_name = dtype == voice::DType::F32 ? "F32" : dtype == voice::DType::F16 ? "F16" : "BF16";
    std::string header = "{\"__metadata__\":{\"format\":\"pt\"}";
    std::uint64_t offset = 0;
    // Offsets count from the end of the header, so they can be settled before its length is known.
    // A 2 by 3 tensor in F32 takes 24 bytes, and the next one starts at 24.
    for (const auto& t : tensors) {
        std::uint64_t count = 1;
        for (auto d : t.shape) count *= d;
        header += "," + json_quote(t.name) + ":{\"dtype\":\"" + dtype_name + "\",\"shape\":" + shape_json(t.shape) +
                  ",\"data_offsets\":[" + std::to_string(offset) + "," + std::to_string(offset + count * size) + "]}";
        offset += count * size;
    }
    // Spaces pad the header to a multiple of 8. They count in the length written before it, so the
    // data starts on an 8-byte boundary of the file.
    header += "}";
    while (header.size() % 8) header += ' ';
    std::ofstream out(file, std::ios::binary);
    if (!out) return false;
    // The length goes out as eight bytes, lowest first; shifting makes this independent of the
    // machine's byte order.
    unsigned char len[8];
    for (int i = 0; i < 8; ++i) len[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(header.size()) >> (8 * i));
    out.write(reinterpret_cast<const char*>(len), 8);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    std::vector<unsigned char> buf;
    for (const auto& t : tensors) {
        std::uint64_t count = 1;
        for (auto d : t.shape) count *= d;
        const auto stream = make(t);
        // At most 2^20 elements are held at a time, 4 MiB in F32, however large the tensor is. The
        // last piece may be shorter.
        constexpr std::uint64_t kChunk = 1 << 20;
        for (std::uint64_t start = 0; start < count; start += kChunk) {
            const std::uint64_t n = std::min(kChunk, count - start);
            buf.resize(n * size);
            for (std::uint64_t i = 0; i < n; ++i) {
                const float v = stream(start + i);
                std::uint32_t bits;
                std::memcpy(&bits, &v, 4);
                if (dtype == voice::DType::F32) {
                    std::memcpy(&buf[i * 4], &v, 4);
                } else {
                    // BF16 is the upper half of the F32 bits, so the rest is cut off, not rounded.
                    // The generated weights need no more than eight significant bits and lose
                    // nothing by it.
                    const std::uint16_t h =
                        dtype == voice::DType::F16 ? f32_to_f16(v) : static_cast<std::uint16_t>(bits >> 16);
                    std::memcpy(&buf[i * 2], &h, 2);
                }
            }
            out.write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(buf.size()));
        }
    }
    // A write that failed earlier leaves the stream in a failed state, so this one test covers
    // them all.
    return static_cast<bool>(out.flush());
}

}  // namespace

bool write_weights(const std::filesystem::path& file, const std::vector<TensorShape>& tensors, voice::DType dtype,
                   std::uint64_t seed) {
    return write_weights_with(file, tensors, dtype, [seed](const TensorShape& t) { return WeightStream(t, seed); });
}

bool write_weights(const std::filesystem::path& file, const std::vector<TensorShape>& tensors, voice::DType dtype,
                   const std::function<float(const TensorShape&, std::uint64_t)>& value) {
    // Both references are used only while write_weights_with runs, and `value` and the tensor list
    // outlive that call.
    return write_weights_with(file, tensors, dtype, [&value](const TensorShape& t) {
        return [&value, &t](std::uint64_t index) { return value(t, index); };
    });
}

std::string config_json(const VoiceModelConfig& c) {
    auto u = [](std::uint64_t v) { return std::to_string(v); };
    auto b = [](bool v) { return std::string(v ? "true" : "false"); };
    return "{\n  \"architectures\": [\"Qwen2ForCausalLM\"],\n  \"vocab_size\": " + u(c.vocab_size) +
           ",\n  \"hidden_size\": " + u(c.hidden_size) + ",\n  \"intermediate_size\": " + u(c.intermediate_size) +
           ",\n  \"num_hidden_layers\": " + u(c.num_hidden_layers) +
           ",\n  \"num_attention_heads\": " + u(c.num_attention_heads) +
           ",\n  \"num_key_value_heads\": " + u(c.num_key_value_heads) +
           ",\n  \"max_position_embeddings\": " + u(c.max_position_embeddings) +
           ",\n  \"sliding_window\": " + u(c.sliding_window) + ",\n  \"max_window_layers\": " + u(c.max_window_layers) +
           ",\n  \"tie_word_embeddings\": " + b(c.tie_word_embeddings) + ",\n  \"rope_theta\": " + number(c.rope_theta) +
           ",\n  \"rms_norm_eps\": " + number(c.rms_norm_eps) + ",\n  \"use_sliding_window\": " + b(c.use_sliding_window) +
           ",\n  \"hidden_act\": " + json_quote(c.hidden_act) + "\n}\n";
}

// The byte-level alphabet of GPT-2 style tokenizers. Printable bytes stand for themselves, and the
// other 68 take code points from 0x100 upward in byte order. A space, with 32 such bytes before
// it, becomes 0x120.
std::string byte_char(unsigned char b) {
    char32_t c = b;
    const bool self = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || b >= 0xAE;
    if (!self) {
        char32_t next = 0x100;
        for (int x = 0; x < b; ++x) {
            const bool s = (x >= '!' && x <= '~') || (x >= 0xA1 && x <= 0xAC) || x >= 0xAE;
            if (!s) ++next;
        }
        c = next;
    }
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else {
        // The highest code point is 0x143, so two UTF-8 bytes are enough: 0x120 becomes C4 A0.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// The alternatives are tried from left to right. Digits are split one by one, and of several
// spaces before a word the last is left to go with the word.
const char* const kQwen2SplitPattern =
    R"((?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)";

std::string json_quote(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The parts of a merge must already be in the alphabet of byte_char, and each must be a single
// byte's character or the result of another merge.
std::string tokenizer_json(const std::vector<std::pair<std::string, std::string>>& merges,
                           const std::vector<AddedTokenSpec>& added) {
    std::string s = "{\n  \"version\": \"1.0\",\n  \"truncation\": null,\n  \"padding\": null,\n  \"added_tokens\": [";
    // Ids run without a gap: 0 to 255 for the bytes, then one per merge, then the added tokens.
    // Three merges take 256 to 258, and the first added token gets 259.
    const std::size_t first_added = 256 + merges.size();
    for (std::size_t i = 0; i < added.size(); ++i) {
        s += std::string(i ? "," : "") + "\n    {\"id\": " + std::to_string(first_added + i) +
             ", \"content\": " + json_quote(added[i].content) +
             ", \"single_word\": false, \"lstrip\": false, \"rstrip\": false, \"normalized\": false, \"special\": " +
             (added[i].special ? "true" : "false") + "}";
    }
    s += "\n  ],\n  \"normalizer\": {\"type\": \"NFC\"},\n";
    s += "  \"pre_tokenizer\": {\"type\": \"Sequence\", \"pretokenizers\": [\n";
    s += "    {\"type\": \"Split\", \"pattern\": {\"Regex\": " + json_quote(kQwen2SplitPattern) +
         "}, \"behavior\": \"Isolated\", \"invert\": false},\n";
    // The Split step above has already cut the text, so the byte-level step only maps bytes to
    // characters and leaves its own pattern off.
    s += "    {\"type\": \"ByteLevel\", \"add_prefix_space\": false, \"trim_offsets\": false, \"use_regex\": false}]},\n";
    s += "  \"post_processor\": {\"type\": \"ByteLevel\", \"add_prefix_space\": false, \"trim_offsets\": false, "
         "\"use_regex\": false},\n";
    s += "  \"decoder\": {\"type\": \"ByteLevel\", \"add_prefix_space\": false, \"trim_offsets\": false, \"use_regex\": false},\n";
    s += "  \"model\": {\"type\": \"BPE\", \"dropout\": null, \"unk_token\": null, \"continuing_subword_prefix\": \"\", "
         "\"end_of_word_suffix\": \"\", \"fuse_unk\": false, \"byte_fallback\": false, \"ignore_merges\": false,\n";
    s += "    \"vocab\": {";
    for (int b = 0; b < 256; ++b)
        s += std::string(b ? ", " : "") + json_quote(byte_char(static_cast<unsigned char>(b))) + ": " + std::to_string(b);
    // The joined text is the key, so two merges must not produce the same string.
    for (std::size_t i = 0; i < merges.size(); ++i)
        s += ", " + json_quote(merges[i].first + merges[i].second) + ": " + std::to_string(256 + i);
    s += "},\n    \"merges\": [";
    // The position in this list is the merge's rank, and earlier pairs are merged first. The space
    // is a clear separator because byte_char never produces one.
    for (std::size_t i = 0; i < merges.size(); ++i)
        s += std::string(i ? ", " : "") + json_quote(merges[i].first + " " + merges[i].second);
    s += "]\n  }\n}\n";
    return s;
}

}  // namespace ferrovanta::voice_fixture
