/*
 * Turns text into token ids and back, following a byte-level BPE tokenizer.json. Loading reads the
 * JSON into raw structures, refuses options that the encoder does not implement, compiles the
 * split pattern and builds the lookup tables. Encoding cuts the text around added tokens,
 * normalises and splits the stretches between them with the pattern, then merges each piece's
 * bytes by rank. Decoding maps tokens back to bytes and joins them before reading them as UTF-8.
 * After loading, only the piece cache changes, and its own mutex guards it.
 */
#include "voice/tokenizer.h"

// ICU has a UChar of its own.
#define ONIG_ESCAPE_UCHAR_COLLISION
#include <dlfcn.h>
#include <oniguruma.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <queue>
#include <unordered_map>

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace ferrovanta::voice {

namespace {

// Backtracking bounds for the file's pattern, so a hostile pattern or text
// ends in an error instead of running for ever.
constexpr unsigned long kRetryLimitInMatch = 10'000'000;
// Counts over a whole search, which may try many start positions, where the limit above counts
// within a single match attempt.
constexpr unsigned long kRetryLimitInSearch = 100'000'000;
// Pieces remembered per tokenizer; later pieces are encoded every time.
constexpr std::size_t kCacheEntries = 10'000;

// U+0120 takes the second branch: 0xC0 | 4 and 0x80 | 0x20 give the bytes C4 A0.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one character of valid UTF-8 at s[i], advancing i.
char32_t next_char(std::string_view s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte alone fixes the length. For C4 A0 it is 2, c starts as 0x04, and the loop
    // makes (4 << 6) | 0x20 = 0x120. The input must already be valid, since continuation bytes are
    // masked without being checked.
    int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
    for (int k = 1; k < len && i + k < s.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += static_cast<std::size_t>(len);
    return c;
}

// The byte-level alphabet: printable bytes stand for themselves, the other
// 68 take the characters from U+0100 on, in byte order.
struct ByteAlphabet {
    std::array<std::string, 256> text;   // byte -> its character, UTF-8
    std::array<int, 0x144> byte_of{};    // character -> byte, or -1

    ByteAlphabet() {
        byte_of.fill(-1);
        char32_t next = 0x100;
        for (int b = 0; b < 256; ++b) {
            // The bytes left out are 0x00 to 0x20, 0x7F to 0xA0 and 0xAD. The space is the 33rd of
            // them and so becomes U+0120; 0xAD is the last and becomes U+0143.
            const bool self = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE && b <= 0xFF);
            const char32_t c = self ? static_cast<char32_t>(b) : next++;
            append_utf8(text[static_cast<std::size_t>(b)], c);
            byte_of[c] = b;
        }
    }
};

const ByteAlphabet& alphabet() {
    static const ByteAlphabet a;
    return a;
}

// Oniguruma, opened privately on first use. Linking it would let its POSIX
// regcomp/regexec stand in for the C library's in the whole program.
struct Onig {
    // decltype takes each signature from the library's header without referring to the symbol at
    // link time, so the pointers cannot drift from the declarations they are compiled against.
    decltype(&onig_initialize) initialize = nullptr;
    decltype(&onig_new) compile = nullptr;
    decltype(&onig_free) free = nullptr;
    decltype(&onig_region_new) region_new = nullptr;
    decltype(&onig_region_free) region_free = nullptr;
    decltype(&onig_search_with_param) search = nullptr;
    decltype(&onig_new_match_param) param_new = nullptr;
    decltype(&onig_free_match_param) param_free = nullptr;
    decltype(&onig_initialize_match_param) param_init = nullptr;
    decltype(&onig_set_retry_limit_in_match_of_match_param) limit_in_match = nullptr;
    decltype(&onig_set_retry_limit_in_search_of_match_param) limit_in_search = nullptr;
    decltype(&onig_error_code_to_str) error_text = nullptr;
    // This and syntax are addresses of data objects in the library, looked up in the same way as
    // the functions.
    OnigEncoding utf8 = nullptr;
    OnigSyntaxType* syntax = nullptr;
    std::string error;
};

// F is deduced from the member being filled, so the cast always matches its type. A missing symbol
// leaves the member null and ends the caller's && chain.
template <class F>
bool find_symbol(void* lib, const char* name, F& out) {
    out = reinterpret_cast<F>(::dlsym(lib, name));
    return out != nullptr;
}

// The load runs once, and its outcome, failure included, is kept for the life of the process.
// Callers tell failure by a null compile pointer and find the reason in error. The library handle
// is never closed, because the pointers stay in use.
const Onig& onig() {
    static const Onig loaded = [] {
        Onig o;
        void* lib = ::dlopen("libonig.so.5", RTLD_NOW | RTLD_LOCAL);
        if (!lib) lib = ::dlopen("libonig.so", RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            // dlerror clears its message when read, so the result is kept in a variable; a second
            // call would return null.
            const char* why = ::dlerror();
            o.error = std::string("the regular-expression library cannot be loaded: ") + (why ? why : "not found");
            return o;
        }
        const bool ok = find_symbol(lib, "onig_initialize", o.initialize) && find_symbol(lib, "onig_new", o.compile) &&
                        find_symbol(lib, "onig_free", o.free) && find_symbol(lib, "onig_region_new", o.region_new) &&
                        find_symbol(lib, "onig_region_free", o.region_free) &&
                        find_symbol(lib, "onig_search_with_param", o.search) &&
                        find_symbol(lib, "onig_new_match_param", o.param_new) &&
                        find_symbol(lib, "onig_free_match_param", o.param_free) &&
                        find_symbol(lib, "onig_initialize_match_param", o.param_init) &&
                        find_symbol(lib, "onig_set_retry_limit_in_match_of_match_param", o.limit_in_match) &&
                        find_symbol(lib, "onig_set_retry_limit_in_search_of_match_param", o.limit_in_search) &&
                        find_symbol(lib, "onig_error_code_to_str", o.error_text) &&
                        find_symbol(lib, "OnigEncodingUTF8", o.utf8) &&
                        find_symbol(lib, "OnigSyntaxOniguruma", o.syntax);
        if (!ok) {
            // Drops the pointers found before the missing one, so that compile is null after any
            // failure and a half-filled table is never taken for a working one.
            o = Onig{};
            o.error = "the regular-expression library lacks a needed function";
            return o;
        }
        OnigEncoding encodings[] = {o.utf8};
        // Runs inside the static's initialiser, so no thread can obtain the table before the
        // library has been set up.
        o.initialize(encodings, 1);
        return o;
    }();
    return loaded;
}

// The info argument fills in the part of the pattern an error refers to, so it is passed for
// compile errors and left null for search errors. A negative length is raised to 0 before it
// becomes an unsigned size.
std::string onig_message(int code, OnigErrorInfo* info) {
    OnigUChar buf[ONIG_MAX_ERROR_MESSAGE_LEN];
    const int n = info ? onig().error_text(buf, code, info) : onig().error_text(buf, code);
    return std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(std::max(n, 0)));
}

std::string type_of(const JsonValue& v) {
    const JsonValue* t = v.find("type");
    return t && t->is_string() ? t->as_string() : std::string("(no type)");
}

// A value of another type, such as the number 0, counts as set, so the option is refused rather
// than interpreted.
bool is_false_or_absent(const JsonValue& v, std::string_view key) {
    const JsonValue* m = v.find(key);
    return !m || m->is_null() || (m->is_bool() && !m->as_bool());
}

}  // namespace

// Matched as a whole against the raw text, before normalisation and splitting. The special flag
// plays no part in encoding; it only makes decode leave the token out.
struct AddedToken {
    std::uint32_t id = 0;
    std::string content;
    bool special = false;
};

// What a pair of adjacent tokens becomes: id is the joined token, and the lowest rank is merged
// first.
struct MergeRule {
    std::uint32_t rank = 0;
    std::uint32_t id = 0;
};

struct Tokenizer::Data {
    std::unordered_map<std::string, std::uint32_t> vocab;
    // Points at the keys of vocab. Those keep their addresses when the map rehashes, but an entry
    // must not be erased while this table is in use.
    std::unordered_map<std::uint32_t, const std::string*> token_of_id;
    // Keyed by the left id in the high 32 bits and the right id in the low ones, so 5 followed by
    // 7 is 0x0000000500000007 and the pair's order matters.
    std::unordered_map<std::uint64_t, MergeRule> merges;
    // Must not grow once the two tables below hold pointers into it, since reallocation would
    // leave them dangling.
    std::vector<AddedToken> added;
    std::unordered_map<std::uint32_t, const AddedToken*> added_of_id;
    std::array<std::vector<const AddedToken*>, 256> added_by_first_byte;  // longest first
    // 64 bits wide so that -1 stays distinct from every 32-bit id.
    std::array<std::int64_t, 256> byte_id{};  // id of each byte's character, -1 when missing
    std::optional<std::uint32_t> unk;
    bool nfc = false;
    regex_t* pattern = nullptr;

    // Guards only the cache. Everything else is read without a lock by the const encoding methods,
    // so it must not change after loading.
    mutable std::mutex cache_mutex;
    mutable std::unordered_map<std::string, std::vector<std::uint32_t>> cache;

    ~Data() {
        if (pattern) onig().free(pattern);
    }

    Result<void> encode_segment(std::string_view segment, std::vector<std::uint32_t>& out) const;
    void encode_piece(std::string_view piece, std::vector<std::uint32_t>& out) const;
};

namespace {

// Accepts both spellings of a merge: one string such as "a b", or a two-element array, which can
// also name tokens that contain a space. The order of the list is kept because it becomes the
// rank.
JsonResult<void> read_merges(JsonIn& in, std::vector<std::pair<std::string, std::string>>& merges) {
    return in.read_array([&](JsonIn& e, std::size_t) -> JsonResult<void> {
        if (e.peek() == JsonPeek::String) {
            auto s = e.read_string();
            if (!s) return Err(std::move(s).error());
            const auto space = s->find(' ');
            if (space == std::string::npos || s->find(' ', space + 1) != std::string::npos)
                return Err(e.custom_error("invalid merge `" + *s + "`: expected two tokens separated by one space"));
            merges.emplace_back(s->substr(0, space), s->substr(space + 1));
            return {};
        }
        std::pair<std::string, std::string> pair;
        FV_JSON_TRY(e.read_tuple(2, "a pair of tokens", [&](JsonIn& t, std::size_t i) -> JsonResult<void> {
            return t.read(i == 0 ? pair.first : pair.second);
        }));
        merges.push_back(std::move(pair));
        return {};
    });
}

// The options stay generic JSON values so that an unsupported one can be refused by name instead
// of failing as a type error. Vocabulary and merges are lists in file order, which is what lets
// the last of two duplicates win.
struct RawModel {
    JsonValue type, dropout, unk_token, prefix, suffix, fuse_unk, byte_fallback, ignore_merges;
    std::vector<std::pair<std::string, std::uint32_t>> vocab;
    std::vector<std::pair<std::string, std::string>> merges;
};

JsonResult<void> read_model(JsonIn& in, RawModel& m) {
    static constexpr JsonField kFields[] = {
        {"type", JsonFieldKind::Defaulted},
        {"dropout", JsonFieldKind::Defaulted},
        {"unk_token", JsonFieldKind::Defaulted},
        {"continuing_subword_prefix", JsonFieldKind::Defaulted},
        {"end_of_word_suffix", JsonFieldKind::Defaulted},
        {"fuse_unk", JsonFieldKind::Defaulted},
        {"byte_fallback", JsonFieldKind::Defaulted},
        {"ignore_merges", JsonFieldKind::Defaulted},
        {"vocab"},
        {"merges"},
    };
    static constexpr JsonRecordSpec kSpec{"struct BPE", kFields, false};
    // The case numbers are positions in kFields, so the table and the switch must be changed
    // together.
    return in.read_record(kSpec, [&](JsonIn& f, std::size_t field) -> JsonResult<void> {
        switch (field) {
            case 0: return f.read(m.type);
            case 1: return f.read(m.dropout);
            case 2: return f.read(m.unk_token);
            case 3: return f.read(m.prefix);
            case 4: return f.read(m.suffix);
            case 5: return f.read(m.fuse_unk);
            case 6: return f.read(m.byte_fallback);
            case 7: return f.read(m.ignore_merges);
            case 8:
                return f.read_text_map([&](JsonIn& e, std::string_view token) -> JsonResult<void> {
                    std::uint32_t id = 0;
                    FV_JSON_TRY(e.read(id));
                    m.vocab.emplace_back(std::string(token), id);
                    return {};
                });
            default: return read_merges(f, m.merges);
        }
    });
}

struct RawFile {
    JsonValue truncation, padding, added_tokens, normalizer, pre_tokenizer, post_processor, decoder;
    RawModel model;
};

JsonResult<void> read_file(JsonIn& in, RawFile& f) {
    static constexpr JsonField kFields[] = {
        {"truncation", JsonFieldKind::Defaulted},     {"padding", JsonFieldKind::Defaulted},
        {"added_tokens", JsonFieldKind::Defaulted},   {"normalizer", JsonFieldKind::Defaulted},
        {"pre_tokenizer", JsonFieldKind::Defaulted},  {"post_processor", JsonFieldKind::Defaulted},
        {"decoder", JsonFieldKind::Defaulted},        {"model"},
    };
    static constexpr JsonRecordSpec kSpec{"struct Tokenizer", kFields, false};
    return in.read_record(kSpec, [&](JsonIn& r, std::size_t field) -> JsonResult<void> {
        switch (field) {
            case 0: return r.read(f.truncation);
            case 1: return r.read(f.padding);
            case 2: return r.read(f.added_tokens);
            case 3: return r.read(f.normalizer);
            case 4: return r.read(f.pre_tokenizer);
            case 5: return r.read(f.post_processor);
            case 6: return r.read(f.decoder);
            // The model goes straight into its typed structure, without first building a generic
            // JSON value for the whole vocabulary.
            default: return read_model(r, f.model);
        }
    });
}

// Returns the bare error, which converts to whichever Result type the calling function returns.
Unexpected<std::string> refuse(const std::string& what) { return Err("tokenizer.json: " + what); }

// Lets an option through only when it is null or has the value that changes nothing: dropout 0, an
// empty prefix or suffix, a false flag. encode_piece knows none of these options, so ignoring one
// that is set would silently give different ids.
Result<void> check_model_options(const RawModel& m) {
    if (!m.type.is_null() && !(m.type.is_string() && m.type.as_string() == "BPE"))
        return refuse("model `" + (m.type.is_string() ? m.type.as_string() : to_json_text(m.type)) +
                      "` is not supported (only BPE)");
    if (!m.dropout.is_null() && !(m.dropout.is_number() && m.dropout.as_number() == 0))
        return refuse("BPE option `dropout` is not supported");
    for (const auto& [name, v] : {std::pair{"continuing_subword_prefix", &m.prefix}, std::pair{"end_of_word_suffix", &m.suffix}})
        if (!v->is_null() && !(v->is_string() && v->as_string().empty()))
            return refuse(std::string("BPE option `") + name + "` is not supported");
    for (const auto& [name, v] : {std::pair{"fuse_unk", &m.fuse_unk}, std::pair{"byte_fallback", &m.byte_fallback},
                                  std::pair{"ignore_merges", &m.ignore_merges}})
        if (!v->is_null() && !(v->is_bool() && !v->as_bool()))
            return refuse(std::string("BPE option `") + name + "` is not supported");
    if (!m.unk_token.is_null() && !m.unk_token.is_string()) return refuse("BPE option `unk_token` must be a text");
    return {};
}

// Accepts exactly two steps, in this order, and returns the regular expression of the first. The
// second needs no code of its own at encoding time, because the byte_id table does its mapping.
Result<std::string> split_pattern(const JsonValue& pre) {
    const std::string expected =
        "pre-tokenizer must be a Sequence of Split (a regular expression, Isolated) and ByteLevel";
    if (pre.is_null()) return refuse(expected);
    if (type_of(pre) != "Sequence") return refuse("pre-tokenizer `" + type_of(pre) + "` is not supported; " + expected);
    const JsonValue* list = pre.find("pretokenizers");
    if (!list || !list->is_array() || list->as_array().size() != 2) return refuse(expected);
    const JsonValue& split = list->as_array()[0];
    const JsonValue& bytes = list->as_array()[1];
    if (type_of(split) != "Split") return refuse("pre-tokenizer `" + type_of(split) + "` is not supported; " + expected);
    if (type_of(bytes) != "ByteLevel") return refuse("pre-tokenizer `" + type_of(bytes) + "` is not supported; " + expected);
    const JsonValue* behavior = split.find("behavior");
    if (!behavior || !behavior->is_string() || behavior->as_string() != "Isolated")
        return refuse("Split behaviour `" + (behavior && behavior->is_string() ? behavior->as_string() : std::string("?")) +
                      "` is not supported (only Isolated)");
    if (!is_false_or_absent(split, "invert")) return refuse("Split option `invert` is not supported");
    if (!is_false_or_absent(bytes, "add_prefix_space")) return refuse("ByteLevel option `add_prefix_space` is not supported");
    // With this option ByteLevel would split the text a second time by a pattern of its own, while
    // encode_segment splits only once.
    if (!is_false_or_absent(bytes, "use_regex")) return refuse("ByteLevel option `use_regex` is not supported");
    const JsonValue* pattern = split.find("pattern");
    const JsonValue* regex = pattern ? pattern->find("Regex") : nullptr;
    if (!regex || !regex->is_string()) return refuse("Split pattern must be a regular expression (`Regex`)");
    return regex->as_string();
}

}  // namespace

Tokenizer::Tokenizer(std::unique_ptr<Data> data) : d_(std::move(data)) {}
// Defined here because destroying the unique_ptr needs the complete Data type.
Tokenizer::~Tokenizer() = default;

// The cheap option checks come before the library is loaded and the tables are built. On any error
// the half-built Data is released with its unique_ptr, so no partial tokenizer gets out.
Result<std::unique_ptr<Tokenizer>> Tokenizer::from_json(std::string_view text) {
    RawFile f;
    auto read = read_json_text(text, [&](JsonIn& in) { return read_file(in, f); });
    if (!read) return Err("tokenizer.json: " + read.error());

    if (!f.truncation.is_null()) return refuse("truncation is not supported");
    if (!f.padding.is_null()) return refuse("padding is not supported");
    auto d = std::make_unique<Data>();
    if (!f.normalizer.is_null()) {
        if (type_of(f.normalizer) != "NFC") return refuse("normalizer `" + type_of(f.normalizer) + "` is not supported");
        d->nfc = true;
    }
    if (!f.decoder.is_null() && type_of(f.decoder) != "ByteLevel")
        return refuse("decoder `" + type_of(f.decoder) + "` is not supported");
    if (!f.post_processor.is_null() && type_of(f.post_processor) != "ByteLevel")
        return refuse("post-processor `" + type_of(f.post_processor) + "` is not supported");
    auto model_ok = check_model_options(f.model);
    if (!model_ok) return Err(std::move(model_ok).error());
    auto pattern = split_pattern(f.pre_tokenizer);
    if (!pattern) return Err(std::move(pattern).error());

    // Must come before the first call through the table, whose pointers are all null when loading
    // failed.
    if (!onig().compile) return refuse(onig().error);
    OnigErrorInfo info{};
    const auto* p = reinterpret_cast<const OnigUChar*>(pattern->data());
    const int rc = onig().compile(&d->pattern, p, p + pattern->size(), ONIG_OPTION_NONE, onig().utf8, onig().syntax, &info);
    if (rc != ONIG_NORMAL) {
        // Makes sure the destructor does not free a pattern that was never successfully compiled.
        d->pattern = nullptr;
        return refuse("invalid split pattern: " + onig_message(rc, &info));
    }

    // Vocabulary; a token given twice keeps its last id.
    d->vocab.reserve(f.model.vocab.size());
    for (auto& [token, id] : f.model.vocab) d->vocab.insert_or_assign(std::move(token), id);
    // A second pass, so that pointers are taken only after duplicates have been resolved and all
    // keys are in place.
    for (const auto& [token, id] : d->vocab) d->token_of_id[id] = &token;
    for (int b = 0; b < 256; ++b) {
        auto it = d->vocab.find(alphabet().text[static_cast<std::size_t>(b)]);
        d->byte_id[static_cast<std::size_t>(b)] = it == d->vocab.end() ? -1 : it->second;
    }
    if (f.model.unk_token.is_string()) {
        auto it = d->vocab.find(f.model.unk_token.as_string());
        if (it == d->vocab.end()) return refuse("unknown token `" + f.model.unk_token.as_string() + "` is not in the vocabulary");
        d->unk = it->second;
    }

    // Merges, ranked by their order; a pair given twice keeps its last rank.
    d->merges.reserve(f.model.merges.size());
    for (std::size_t rank = 0; rank < f.model.merges.size(); ++rank) {
        const auto& [a, b] = f.model.merges[rank];
        // All three tokens must exist, the joined text included. For "a" and "b" this means "ab"
        // is in the vocabulary too, and its id is what the merge produces.
        auto ia = d->vocab.find(a), ib = d->vocab.find(b), ij = d->vocab.find(a + b);
        if (ia == d->vocab.end() || ib == d->vocab.end() || ij == d->vocab.end())
            return refuse("merge `" + a + " " + b + "` uses a token missing from the vocabulary");
        if (rank > 0xFFFFFFFFull) return refuse("too many merges");
        d->merges[(static_cast<std::uint64_t>(ia->second) << 32) | ib->second] =
            MergeRule{static_cast<std::uint32_t>(rank), ij->second};
    }

    // Added tokens.
    if (!f.added_tokens.is_null()) {
        if (!f.added_tokens.is_array()) return refuse("added_tokens must be an array");
        for (const JsonValue& t : f.added_tokens.as_array()) {
            const JsonValue* id = t.find("id");
            const JsonValue* content = t.find("content");
            if (!t.is_object() || !id || id->kind() != JsonValue::Kind::UInt || id->as_uint() > 0xFFFFFFFFull || !content ||
                !content->is_string())
                return refuse("an added token needs an id and a content");
            if (content->as_string().empty()) return refuse("an added token has an empty content");
            for (const char* option : {"single_word", "lstrip", "rstrip"})
                if (!is_false_or_absent(t, option)) return refuse(std::string("added token option `") + option + "` is not supported");
            const JsonValue* special = t.find("special");
            // The narrowing cast loses nothing, since larger ids were refused above.
            d->added.push_back(AddedToken{static_cast<std::uint32_t>(id->as_uint()), content->as_string(),
                                          special && special->is_bool() && special->as_bool()});
        }
    }
    // Runs only after the list is complete, because push_back could move the elements and spoil
    // the pointers. Reading content[0] relies on empty contents having been refused, and the
    // unsigned cast keeps bytes above 0x7F from becoming negative indexes.
    for (const AddedToken& t : d->added) {
        d->added_of_id[t.id] = &t;
        d->added_by_first_byte[static_cast<unsigned char>(t.content[0])].push_back(&t);
    }
    // With the longest first, encode can take the first token that matches. The stable sort lets
    // the earlier entry in the file win between equal contents.
    for (auto& list : d->added_by_first_byte)
        std::stable_sort(list.begin(), list.end(),
                         [](const AddedToken* a, const AddedToken* b) { return a->content.size() > b->content.size(); });

    return std::unique_ptr<Tokenizer>(new Tokenizer(std::move(d)));
}

void Tokenizer::Data::encode_piece(std::string_view piece, std::vector<std::uint32_t>& out) const {
    {
        // Held for the lookup alone, so the merging below runs unlocked. Two threads may work out
        // the same piece at once; both get the same ids, and the later emplace changes nothing.
        std::lock_guard lock(cache_mutex);
        auto it = cache.find(std::string(piece));
        if (it != cache.end()) {
            out.insert(out.end(), it->second.begin(), it->second.end());
            return;
        }
    }
    // A linked list laid over a vector, with -1 ending it on either side. A merge keeps the left
    // slot and retires the right one, so positions held in the queue stay valid and slot 0 always
    // remains the head.
    struct Symbol {
        std::uint32_t id;
        int prev, next;
        bool alive;
    };
    std::vector<Symbol> syms;
    syms.reserve(piece.size());
    for (char ch : piece) {
        const std::int64_t id = byte_id[static_cast<unsigned char>(ch)];
        if (id < 0 && !unk) continue;  // a character outside the vocabulary, with no unknown token
        // Taken from the list's size rather than the byte's position, so the links stay unbroken
        // when a byte has been skipped.
        const int i = static_cast<int>(syms.size());
        syms.push_back(Symbol{id < 0 ? *unk : static_cast<std::uint32_t>(id), i - 1, i + 1, true});
    }
    if (!syms.empty()) syms.back().next = -1;

    struct Candidate {
        std::uint32_t rank;
        int pos;
        std::uint32_t id;
        // Combined with std::greater this makes the queue yield the lowest rank first and, between
        // equal ranks, the leftmost pair.
        bool operator>(const Candidate& o) const { return rank != o.rank ? rank > o.rank : pos > o.pos; }
    };
    std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> queue;
    // Queues the pair that starts at left if a rule joins it. It does nothing at either end of the
    // list, so callers can pass a.prev unchecked.
    auto consider = [&](int left) {
        if (left < 0 || syms[static_cast<std::size_t>(left)].next < 0) return;
        const Symbol& a = syms[static_cast<std::size_t>(left)];
        const Symbol& b = syms[static_cast<std::size_t>(a.next)];
        auto it = merges.find((static_cast<std::uint64_t>(a.id) << 32) | b.id);
        if (it != merges.end()) queue.push(Candidate{it->second.rank, left, it->second.id});
    };
    for (int i = 0; i + 1 < static_cast<int>(syms.size()); ++i) consider(i);
    while (!queue.empty()) {
        const Candidate top = queue.top();
        queue.pop();
        Symbol& a = syms[static_cast<std::size_t>(top.pos)];
        // Entries are not removed from the queue when a merge makes them outdated; they are
        // dropped here. With rules a+b at rank 0 and b+c at rank 1, "abc" queues both pairs.
        // Merging a+b retires slot 1, so the entry for b+c is skipped when it comes up.
        if (!a.alive || a.next < 0) continue;
        Symbol& b = syms[static_cast<std::size_t>(a.next)];
        auto it = merges.find((static_cast<std::uint64_t>(a.id) << 32) | b.id);
        // The left slot may still be alive but hold another id or have another neighbour than when
        // the entry was queued, so the rule is looked up again and must be the same one.
        if (it == merges.end() || it->second.id != top.id || it->second.rank != top.rank) continue;
        a.id = top.id;
        b.alive = false;
        a.next = b.next;
        if (a.next >= 0) syms[static_cast<std::size_t>(a.next)].prev = top.pos;
        // A merge creates at most two new pairs, one with the symbol before it and one with the
        // symbol after it.
        consider(a.prev);
        consider(top.pos);
    }
    std::vector<std::uint32_t> ids;
    // Starts at -1 when no byte produced a symbol, which gives an empty list instead of reading
    // slot 0.
    for (int i = syms.empty() ? -1 : 0; i >= 0; i = syms[static_cast<std::size_t>(i)].next) ids.push_back(syms[static_cast<std::size_t>(i)].id);
    out.insert(out.end(), ids.begin(), ids.end());
    std::lock_guard lock(cache_mutex);
    // Moves ids away, so it has to follow the copy into out. A full cache takes no new pieces and
    // evicts none until clear_cache empties it.
    if (cache.size() < kCacheEntries) cache.emplace(std::string(piece), std::move(ids));
}

Result<void> Tokenizer::Data::encode_segment(std::string_view segment, std::vector<std::uint32_t>& out) const {
    std::string normalized;
    if (nfc) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
        if (U_FAILURE(status)) return Err(std::string("Unicode normalisation is unavailable: ") + u_errorName(status));
        const icu::StringPiece src(segment.data(), static_cast<std::int32_t>(segment.size()));
        // Text that is already in NFC is used in place without a copy. If the check itself fails,
        // status is reset before normalising, because ICU calls return at once when handed a
        // failed status.
        if (!normalizer->isNormalizedUTF8(src, status) || U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            icu::StringByteSink<std::string> sink(&normalized);
            normalizer->normalizeUTF8(0, src, sink, nullptr, status);
            if (U_FAILURE(status)) return Err(std::string("Unicode normalisation failed: ") + u_errorName(status));
            // The view now points into normalized, which therefore has to outlive the loop below.
            segment = normalized;
        }
    }
    const auto* begin = reinterpret_cast<const OnigUChar*>(segment.data());
    const auto* end = begin + segment.size();
    const Onig& re = onig();
    // Region and param are released by hand at the end, so from here on errors must leave the loop
    // with break instead of returning.
    OnigRegion* region = re.region_new();
    OnigMatchParam* param = re.param_new();
    // Sets the defaults, so it has to come before the two limits or it would overwrite them.
    re.param_init(param);
    re.limit_in_match(param, kRetryLimitInMatch);
    re.limit_in_search(param, kRetryLimitInSearch);
    Result<void> result;
    std::size_t pos = 0;
    while (pos < segment.size()) {
        // Passes the start of the whole segment along with the search position, so look-behind in
        // the pattern can still see the text before pos.
        const int at = re.search(pattern, begin, end, begin + pos, end, region, ONIG_OPTION_NONE, param);
        // Tested before the general error check, because a mismatch is a negative code as well.
        // Exceeding a retry limit ends in the branch below.
        if (at == ONIG_MISMATCH) break;
        if (at < 0) {
            result = Err("the tokenizer's split pattern failed on the text: " + onig_message(at, nullptr));
            break;
        }
        const auto match_begin = static_cast<std::size_t>(region->beg[0]);
        auto match_end = static_cast<std::size_t>(region->end[0]);
        // Text between matches is a piece of its own. If the pattern matched only digits, "ab12c"
        // would give "ab" and "12" here and "c" after the loop.
        if (match_begin > pos) encode_piece(segment.substr(pos, match_begin - pos), out);
        if (match_end == match_begin) {
            // An empty match splits nothing off; step over one character so
            // the search moves on.
            std::size_t next = match_begin;
            next_char(segment, next);
            if (next > pos) encode_piece(segment.substr(match_begin, next - match_begin), out);
            pos = next;
            continue;
        }
        encode_piece(segment.substr(match_begin, match_end - match_begin), out);
        pos = match_end;
    }
    if (result && pos < segment.size()) encode_piece(segment.substr(pos), out);
    re.param_free(param);
    // The second argument frees the region structure itself as well as its arrays.
    re.region_free(region, 1);
    return result;
}

Result<std::vector<std::uint32_t>> Tokenizer::encode(std::string_view text) const {
    // Checked once for the whole text, because next_char and the normaliser downstream rely on
    // valid input.
    if (!is_valid_utf8(text)) return Err("the text to encode is not valid UTF-8");
    std::vector<std::uint32_t> ids;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // The leftmost added token, the longest where several start there.
        std::size_t at = text.size();
        const AddedToken* found = nullptr;
        for (std::size_t i = pos; i < text.size() && !found; ++i) {
            for (const AddedToken* t : d_->added_by_first_byte[static_cast<unsigned char>(text[i])]) {
                // compare cuts the range at the end of the text, so a token longer than what
                // remains is simply unequal.
                if (text.compare(i, t->content.size(), t->content) == 0) {
                    at = i;
                    found = t;
                    break;
                }
            }
        }
        if (at > pos) {
            // With an added token "<x>", the text "hi<x>yo" is encoded as the segment "hi", the
            // token's id, then the segment "yo". Pieces and merges therefore never reach across an
            // added token.
            auto r = d_->encode_segment(text.substr(pos, at - pos), ids);
            if (!r) return Err(std::move(r).error());
        }
        if (!found) break;
        ids.push_back(found->id);
        pos = at + found->content.size();
    }
    return ids;
}

Result<std::string> Tokenizer::decode(std::span<const std::uint32_t> ids) const {
    const ByteAlphabet& a = alphabet();
    std::string bytes;
    std::string token_bytes;
    for (std::uint32_t id : ids) {
        // Added tokens are looked up first, so they win over a vocabulary entry with the same id.
        // Their content is plain text and skips the byte mapping.
        if (auto it = d_->added_of_id.find(id); it != d_->added_of_id.end()) {
            if (!it->second->special) bytes += it->second->content;
            continue;
        }
        auto it = d_->token_of_id.find(id);
        // Ids known to neither table are skipped without an error.
        if (it == d_->token_of_id.end()) continue;
        const std::string& token = *it->second;
        // A token made only of byte characters gives those bytes; any other
        // character keeps the token's own text.
        token_bytes.clear();
        bool mapped = true;
        for (std::size_t i = 0; i < token.size() && mapped;) {
            const char32_t c = next_char(token, i);
            // The bound check comes first, since c may lie far beyond the table. The token U+0120
            // "hi" maps to the bytes 20 68 69.
            if (c < a.byte_of.size() && a.byte_of[c] >= 0)
                token_bytes += static_cast<char>(a.byte_of[c]);
            else
                mapped = false;
        }
        bytes += mapped ? token_bytes : token;
    }
    // Done once over the joined bytes, because a character may be spread over several tokens: C3
    // and A9 in separate tokens form a valid character only together.
    return utf8_lossy(bytes);
}

std::optional<std::uint32_t> Tokenizer::token_to_id(std::string_view token) const {
    // Added tokens are searched in file order before the vocabulary, so the first with this
    // content decides.
    for (const AddedToken& t : d_->added)
        if (t.content == token) return t.id;
    auto it = d_->vocab.find(std::string(token));
    if (it == d_->vocab.end()) return std::nullopt;
    return it->second;
}

// Affects only speed and memory, as an emptied cache is refilled with the same ids. It may run
// alongside encode, which takes the same mutex for each access.
void Tokenizer::clear_cache() const {
    std::lock_guard lock(d_->cache_mutex);
    d_->cache.clear();
}

}  // namespace ferrovanta::voice
