/*
 * Turns the bytes of the configuration into a VoiceModelConfig and judges its values, in two
 * separate steps. read_voice_model_config parses the JSON, fills in a missing window and lets
 * read_config store each field. It does not call check_voice_model_config, so a configuration that
 * was read successfully may still hold zero counts; the check has to pass before head_dim is used
 * or anything is sized.
 */
#include "voice/voice_model_config.h"

#include <cmath>

#include "json/reader.h"
#include "json/value.h"

namespace ferrovanta {

namespace {

// The callback gets a field's position in kFields, so the case numbers must follow the order of
// that table. A key added at the end needs its own case, or the default would read it into
// hidden_act.
JsonResult<void> read_config(JsonIn& in, VoiceModelConfig& c) {
    static constexpr JsonField kFields[] = {
        {"vocab_size"},          {"hidden_size"},         {"intermediate_size"},       {"num_hidden_layers"},
        {"num_attention_heads"}, {"num_key_value_heads"}, {"max_position_embeddings"}, {"sliding_window"},
        {"max_window_layers"},   {"tie_word_embeddings"}, {"rope_theta"},              {"rms_norm_eps"},
        {"use_sliding_window"},  {"hidden_act"},
    };
    static constexpr JsonRecordSpec kSpec{"struct VoiceModelConfig", kFields, false};
    return in.read_record(kSpec, [&](JsonIn& f, std::size_t field) -> JsonResult<void> {
        switch (field) {
            case 0: return f.read(c.vocab_size);
            case 1: return f.read(c.hidden_size);
            case 2: return f.read(c.intermediate_size);
            case 3: return f.read(c.num_hidden_layers);
            case 4: return f.read(c.num_attention_heads);
            case 5: return f.read(c.num_key_value_heads);
            case 6: return f.read(c.max_position_embeddings);
            case 7: return f.read(c.sliding_window);
            case 8: return f.read(c.max_window_layers);
            case 9: return f.read(c.tie_word_embeddings);
            case 10: return f.read(c.rope_theta);
            case 11: return f.read(c.rms_norm_eps);
            case 12: return f.read(c.use_sliding_window);
            default: return f.read(c.hidden_act);
        }
    });
}

}  // namespace

Result<VoiceModelConfig> read_voice_model_config(std::string_view bytes) {
    auto parsed = parse_json(bytes);
    if (!parsed) return Err(std::move(parsed).error());
    JsonValue& value = *parsed;
    // A file without a window, or with a null one, has none.
    if (value.is_object()) {
        // Patched before the record is read, because the member is a plain integer that cannot
        // hold a null. A value that is not an object goes on unchanged to the record reader.
        const JsonValue* window = value.find("sliding_window");
        if (!window || window->is_null()) value.set("sliding_window", JsonValue(0));
    }
    VoiceModelConfig config;
    auto r = read_json_value(value, [&](JsonIn& in) { return read_config(in, config); });
    if (!r) return Err(std::move(r).error());
    return config;
}

// Stops at the first broken rule, so the error names one problem even when there are several.
Result<void> check_voice_model_config(const VoiceModelConfig& c) {
    struct Count {
        const char* key;
        std::uint64_t value;
    };
    const Count counts[] = {
        {"vocab_size", c.vocab_size},
        {"hidden_size", c.hidden_size},
        {"intermediate_size", c.intermediate_size},
        {"num_hidden_layers", c.num_hidden_layers},
        {"num_attention_heads", c.num_attention_heads},
        {"num_key_value_heads", c.num_key_value_heads},
        {"max_position_embeddings", c.max_position_embeddings},
    };
    // This has to come first: the remainders below and head_dim divide by the head counts, and a
    // zero there would be undefined behaviour.
    for (const auto& count : counts)
        if (count.value < 1) return Err(std::string("model configuration: ") + count.key + " must be at least 1");
    // Token ids are 32-bit; a larger vocabulary could never be addressed.
    if (c.vocab_size > 0xFFFFFFFFull) return Err("model configuration: vocab_size is larger than 32-bit token ids allow");
    // Each key/value head serves an equal group of attention heads: 14 heads with 2 key/value
    // heads make groups of 7, while 14 with 4 leave 2 over and are refused.
    if (c.num_attention_heads % c.num_key_value_heads != 0)
        return Err("model configuration: num_attention_heads must be a multiple of num_key_value_heads");
    if (c.hidden_size % c.num_attention_heads != 0)
        return Err("model configuration: hidden_size must be a multiple of num_attention_heads");
    // Rotary position embedding turns the values of a head in pairs. A hidden size of 896 with 14
    // heads gives 64, or 32 pairs; 21 with 3 heads gives 7 and is refused.
    if (c.head_dim() % 2 != 0) return Err("model configuration: the head size (hidden_size / num_attention_heads) must be even");
    // With the flag off, a window of 0 is accepted, which is also what the reader stores for a
    // missing one.
    if (c.use_sliding_window && c.sliding_window < 1)
        return Err("model configuration: sliding_window must be at least 1 when use_sliding_window is set");
    // The finite test is needed on its own, since infinity would pass the comparison with 0.
    if (!std::isfinite(c.rope_theta) || !(c.rope_theta > 0))
        return Err("model configuration: rope_theta must be a finite number above 0");
    if (!std::isfinite(c.rms_norm_eps) || c.rms_norm_eps < 0)
        return Err("model configuration: rms_norm_eps must be a finite number of at least 0");
    if (c.hidden_act != "silu")
        return Err("model configuration: unsupported activation `" + c.hidden_act + "` (only `silu` is supported)");
    return {};
}

}  // namespace ferrovanta
