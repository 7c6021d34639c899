// The tokenizer.json reader on arbitrary bytes: no crash; a file it accepts
// encodes and decodes a sample text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/writer.h"
#include "voice/tokenizer.h"

using namespace ferrovanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!is_valid_utf8(text)) return 0;  // the loader refuses those before reading
    auto tok = voice::Tokenizer::from_json(text);
    if (!tok) {
        if (tok.error().empty()) std::abort();
        return 0;
    }
    auto ids = (*tok)->encode("<|im_start|>user\nd\xC3\xA9marre la BB 67000<|im_end|>  \n\xF0\x9F\x9A\x82");
    if (ids) {
        auto back = (*tok)->decode(*ids);
        if (!back || !is_valid_utf8(*back)) std::abort();
    }
    return 0;
}
