#pragma once
// The byte-level BPE tokenizer of the voice model, read from a tokenizer.json
// file: added tokens split out first, NFC normalisation, the file's split
// pattern, the byte-to-character mapping and ranked merges. Components and
// options that would change the ids in ways this code does not follow are
// refused by name when the file is read.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace ferrovanta::voice {

class Tokenizer {
public:
    static Result<std::unique_ptr<Tokenizer>> from_json(std::string_view text);
    ~Tokenizer();
    Tokenizer(const Tokenizer&) = delete;
    Tokenizer& operator=(const Tokenizer&) = delete;

    // The ids of a text, adding no special tokens of its own. Special tokens
    // written in the text are recognised. The text must be valid UTF-8.
    Result<std::vector<std::uint32_t>> encode(std::string_view text) const;
    // The text of ids, leaving out special tokens and unknown ids; invalid
    // UTF-8 in the result is replaced.
    Result<std::string> decode(std::span<const std::uint32_t> ids) const;

    std::optional<std::uint32_t> token_to_id(std::string_view token) const;
    // Forgets the encodings remembered per piece of text.
    void clear_cache() const;

    struct Data;

private:
    explicit Tokenizer(std::unique_ptr<Data> data);
    std::unique_ptr<Data> d_;
};

}  // namespace ferrovanta::voice
