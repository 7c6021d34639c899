// The weight file reader on arbitrary bytes: no crash, every accepted tensor
// lies inside the file, and building a small model from the bytes either
// succeeds or fails with a message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "voice/qwen2_model.h"
#include "voice/safetensors.h"

using namespace ferrovanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const unsigned char> file(data, size);
    auto header = voice::read_safetensors_header(file);
    if (header) {
        for (const auto& t : header->tensors)
            if (t.begin > t.end || header->data_offset + t.end > size) std::abort();
    }
    // The shape the seed corpus's files were written for.
    VoiceModelConfig c;
    c.vocab_size = 8;
    c.hidden_size = 4;
    c.intermediate_size = 4;
    c.num_hidden_layers = 1;
    c.num_attention_heads = 2;
    c.num_key_value_heads = 1;
    c.max_position_embeddings = 8;
    c.tie_word_embeddings = true;
    c.rope_theta = 10000;
    c.rms_norm_eps = 1e-6;
    c.hidden_act = "silu";
    auto model = voice::Qwen2Model::from_bytes(c, file);
    if (model) {
        (*model)->set_threads(1);
        const std::uint32_t ids[] = {1, 7, 0};
        auto logits = (*model)->forward(ids, 0);
        if (!logits || logits->size() != 8) std::abort();
    } else if (model.error().empty()) {
        std::abort();
    }
    return 0;
}
