// Encoding arbitrary bytes with a byte-level tokenizer: no crash, invalid
// UTF-8 refused, and any text without added tokens decodes back to its NFC form.
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "json/writer.h"
#include "support/voice_model_writer.h"
#include "voice/tokenizer.h"

using namespace ferrovanta;

namespace {

// The tokenizer is built on the first call and kept for the life of the process, so later inputs
// pay only for encoding and decoding.
const voice::Tokenizer& tokenizer() {
    static const std::unique_ptr<voice::Tokenizer> tok = [] {
        using voice_fixture::byte_char;
        const std::string G = byte_char(' ');
        // Later merges build on the results of earlier ones: a space joins "t", "h" joins "e", and
        // then the two halves join, so " the" ends as one token. The pair 0xC3, 0xA9 is the two
        // UTF-8 bytes of é.
        const std::vector<std::pair<std::string, std::string>> merges = {
            {G, "t"}, {"h", "e"}, {G + "t", "he"}, {"i", "n"}, {G, G}, {G + G, G + G}, {byte_char('\n'), byte_char('\n')},
            {"1", "2"}, {byte_char(0xC3), byte_char(0xA9)}, {"e", "r"}, {"er", "e"}, {"a", "b"}, {"ab", "ab"},
        };
        auto t = voice::Tokenizer::from_json(voice_fixture::tokenizer_json(
            merges, {{"<|endoftext|>", true}, {"<|im_start|>", true}, {"<|im_end|>", true}, {"<tool>", false}}));
        if (!t) std::abort();
        return std::move(*t);
    }();
    return *tok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto ids = tokenizer().encode(text);
    if (!is_valid_utf8(text)) {
        if (ids) std::abort();
        return 0;
    }
    if (!ids) std::abort();
    auto back = tokenizer().decode(*ids);
    if (!back) std::abort();
    // Text that may spell an added token is left out of the comparison. The test is wider than the
    // token list, so "a <| b" is skipped too.
    if (text.find("<|") != std::string_view::npos || text.find("<tool>") != std::string_view::npos) return 0;
    UErrorCode status = U_ZERO_ERROR;
    std::string nfc;
    icu::StringByteSink<std::string> sink(&nfc);
    // The comparison is with the NFC form, not the input: "e" followed by U+0301 has to come back
    // as the single character é.
    icu::Normalizer2::getNFCInstance(status)->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(size)),
                                                            sink, nullptr, status);
    if (U_FAILURE(status) || *back != nfc) std::abort();
    return 0;
}
