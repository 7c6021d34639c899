/*
 * Builds the chat prompt for the language model and turns the model's answer back into the JSON
 * action. The prompt is the fixed pieces below, concatenated around the joined names and the
 * sentence. On the way back the answer is parsed, the members its action does not use are erased,
 * and the locomotive and block strings are replaced by the most similar allowed name. Similarity
 * is an edit distance over decoded code points, scaled by the longer length. Nothing but constant
 * tables is kept between calls, so the functions need no particular order.
 */
#include "voice/voice_prompt.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "json/reader.h"
#include "json/value.h"

namespace ferrovanta {

namespace {

// The template around its three insertion places: the locomotive list (line
// 6), the block list (line 7) and the sentence (line 36). Accented letters are
// precomposed; apostrophes and quotes are the plain ASCII ones.
constexpr std::string_view kHead =
    "<|im_start|>system\n"
    "Tu es un assistant spécialisé dans la commande de trains miniatures.\n"
    "Le texte provient d'une reconnaissance vocale, il peut donc contenir des transcriptions phonétiques (ex: \"bébé\" pour \"BB\", \"trois\" pour \"3\").\n"
    "Interprète ces variations pour les faire correspondre aux noms autorisés.\n"
    "Extraire les informations au format JSON uniquement.\n"
    "Locomotives autorisées: ";
constexpr std::string_view kBetweenLists =
    ".\n"
    "Cantons autorisés: ";
// The answer shapes listed here and the key lists in kept_keys describe the same actions. An
// action added here alone would lose everything but its "action" member in map_voice_answer.
constexpr std::string_view kBeforeText =
    ".\n"
    "Réponses possibles:\n"
    "- {\"action\": \"START\", \"locomotive\": \"<nom>\"}\n"
    "- {\"action\": \"STOP\", \"locomotive\": \"<nom>\"}\n"
    "- {\"action\": \"SPEED\", \"locomotive\": \"<nom>\", \"speed\": \"<nombre>\"}\n"
    "- {\"action\": \"TOGGLE\", \"turnout\": \"<nombre>\"}\n"
    "- {\"action\": \"TRAVEL\", \"locomotive\": \"<nom>\", \"block\": \"<nom>\"}\n"
    "<|im_end|>\n"
    "<|im_start|>user\n"
    "démarre l'autorail<|im_end|>\n"
    "<|im_start|>assistant\n"
    "{\"action\": \"START\", \"locomotive\": \"Autorail\"}<|im_end|>\n"
    "<|im_start|>user\n"
    "démarre bébé 67 000<|im_end|>\n"
    "<|im_start|>assistant\n"
    "{\"action\": \"START\", \"locomotive\": \"BB67000\"}<|im_end|>\n"
    "<|im_start|>user\n"
    "vitesse 100 pour la X1234<|im_end|>\n"
    "<|im_start|>assistant\n"
    "{\"action\": \"SPEED\", \"locomotive\": \"X1234\", \"speed\": \"100\"}<|im_end|>\n"
    "<|im_start|>user\n"
    "envoie la Fleischmann à la Gare Voyageurs Centre<|im_end|>\n"
    "<|im_start|>assistant\n"
    "{\"action\": \"TRAVEL\", \"locomotive\": \"Fleischmann\", \"block\": \"Gare Voyageurs Centre\"}<|im_end|>\n"
    "<|im_start|>user\n"
    "bascule l'aiguillage 3<|im_end|>\n"
    "<|im_start|>assistant\n"
    "{\"action\": \"TOGGLE\", \"turnout\": \"3\"}<|im_end|>\n"
    "<|im_start|>user\n";
// Ends inside an unfinished answer, so the model continues with the action word itself.
// VOICE_ANSWER_PREFIX repeats that last line and has to stay equal to it: the continuation alone
// is not JSON and needs the prefix in front before it can be parsed.
constexpr std::string_view kAfterText =
    "<|im_end|>\n"
    "<|im_start|>assistant\n"
    "{\"action\": \"";

// An empty list adds nothing; the prompt line then reads "Locomotives autorisées: .".
void append_joined(std::string& out, std::span<const std::string> names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += names[i];
    }
}

// Code points of a text; a byte that does not start a well-formed sequence
// stands for itself, so any text has a length.
void decode_scalars(std::string_view s, std::vector<char32_t>& out) {
    out.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        std::size_t len = 0;
        char32_t c = 0;
        // The smallest code point that needs `len` bytes. A smaller result means an overlong form:
        // C1 81 would give 0x41, which is below 0x80 and therefore refused.
        char32_t min = 0;
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        // The lead byte gives the length and the top bits. For "é", C3 A9, the start is 3, and the
        // loop makes (3 << 6) | 0x29 = 0xE9.
        if ((b & 0xE0) == 0xC0) len = 2, c = b & 0x1F, min = 0x80;
        else if ((b & 0xF0) == 0xE0) len = 3, c = b & 0x0F, min = 0x800;
        else if ((b & 0xF8) == 0xF0) len = 4, c = b & 0x07, min = 0x10000;
        // `len` is still 0 for a stray continuation byte or a lead byte of F8 and above. The
        // length test comes before the loop, so a sequence cut off by the end of the text is not
        // read past it.
        bool ok = len != 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) ok = false;
            else c = (c << 6) | (p[i + k] & 0x3F);
        }
        ok = ok && c >= min && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        if (ok) {
            out.push_back(c);
            i += len;
        } else {
            out.push_back(0xDC00 | b);  // a lone surrogate never equals a decoded character
            ++i;
        }
    }
}

// Edit distance with two rows; `row` is scratch space.
std::size_t levenshtein(const std::vector<char32_t>& a, const std::vector<char32_t>& b, std::vector<std::size_t>& row) {
    // Before the first round, row[j] is the distance from an empty text to the first j characters
    // of `b`, which is j insertions.
    row.resize(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Keeps the previous row's value at j - 1, which the loop has already overwritten in `row`
        // when it is needed.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            // The cheapest of dropping a character of `a`, adding one of `b`, or pairing the two,
            // which is free when they are equal.
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + cost});
            diagonal = above;
        }
    }
    return row[b.size()];
}

double similarity_of(std::size_t distance, std::size_t longer) {
    // Two empty texts count as equal; the division would otherwise be 0 / 0.
    if (longer == 0) return 1.0;
    return 1.0 - static_cast<double>(distance) / static_cast<double>(longer);
}

// The keys an action keeps; null for "every key" (no action word).
const std::vector<std::string_view>* kept_keys(const JsonValue& object) {
    // Static, so the returned pointer stays valid after the call and while the caller erases
    // members of the object.
    static const std::vector<std::string_view> kStart{"action", "locomotive"};
    static const std::vector<std::string_view> kSpeed{"action", "locomotive", "speed"};
    static const std::vector<std::string_view> kToggle{"action", "turnout"};
    static const std::vector<std::string_view> kTravel{"action", "locomotive", "block"};
    static const std::vector<std::string_view> kOther{"action"};
    const JsonValue* action = object.find("action");
    if (!action || !action->is_string()) return nullptr;
    const std::string& word = action->as_string();
    // The words are compared exactly: "start" in lower case falls through to kOther and keeps
    // nothing but the action.
    if (word == "START" || word == "STOP") return &kStart;
    if (word == "SPEED") return &kSpeed;
    if (word == "TOGGLE") return &kToggle;
    if (word == "TRAVEL") return &kTravel;
    return &kOther;
}

void snap_member(JsonValue& object, std::string_view key, std::span<const std::string> allowed) {
    JsonValue* value = object.find(key);
    if (!value || !value->is_string()) return;
    // The result is a string of its own, not a view into the value, so it can be moved over the
    // text it was computed from.
    if (auto name = snap_to_allowed_name(value->as_string(), allowed)) value->as_string() = std::move(*name);
}

}  // namespace

std::string build_voice_prompt(std::span<const std::string> locomotive_names, std::span<const std::string> block_names,
                               std::string_view text) {
    std::string out;
    out.reserve(kHead.size() + kBetweenLists.size() + kBeforeText.size() + kAfterText.size() + text.size() +
                16 * (locomotive_names.size() + block_names.size()));
    out += kHead;
    append_joined(out, locomotive_names);
    out += kBetweenLists;
    append_joined(out, block_names);
    out += kBeforeText;
    out += text;
    out += kAfterText;
    return out;
}

std::string map_voice_answer(std::string_view answer, std::span<const std::string> locomotive_names,
                             std::span<const std::string> block_names) {
    auto parsed = parse_json(answer);
    if (!parsed) return std::string(answer);
    JsonValue value = std::move(*parsed);
    if (value.is_object()) {
        // A STOP answer that also carries "speed" loses that member here. Without a string
        // "action" the pointer is null and the object keeps all its members, but its names are
        // still snapped below.
        if (const auto* keep = kept_keys(value)) {
            auto& members = value.as_object();
            std::erase_if(members, [&](const JsonValue::Member& m) {
                return std::find(keep->begin(), keep->end(), m.first) == keep->end();
            });
        }
        snap_member(value, "locomotive", locomotive_names);
        snap_member(value, "block", block_names);
    }
    return to_json_text(value);
}

std::optional<std::string> snap_to_allowed_name(std::string_view value, std::span<const std::string> allowed) {
    // An exact match anywhere in the list ends the search before any distance is measured.
    for (const std::string& name : allowed)
        if (name == value) return std::nullopt;
    std::vector<char32_t> wanted, candidate;
    std::vector<std::size_t> row;
    decode_scalars(value, wanted);
    double best = 0.0;
    const std::string* choice = nullptr;
    for (const std::string& name : allowed) {
        decode_scalars(name, candidate);
        const std::size_t longer = std::max(wanted.size(), candidate.size());
        const std::size_t shorter = std::min(wanted.size(), candidate.size());
        // The distance is at least the difference in length: skip names that
        // cannot win before measuring them.
        const double bound = similarity_of(longer - shorter, longer);
        if (bound < NAME_SIMILARITY_THRESHOLD || bound <= best) continue;
        const double similarity = similarity_of(levenshtein(wanted, candidate, row), longer);
        // The strict comparison leaves an equally similar later name behind the earlier one.
        // "BB6700" against "BB67000" has distance 1 and scores 1 - 1/7, about 0.86, well above the
        // threshold.
        if (similarity > best && similarity >= NAME_SIMILARITY_THRESHOLD) {
            best = similarity;
            choice = &name;
        }
    }
    if (!choice) return std::nullopt;
    return *choice;
}

// The same measure as in snap_to_allowed_name, without the threshold and the shortcut. "été"
// against "ete" scores 1 - 2/3, because an accented letter counts as one character and not as its
// two bytes.
double name_similarity(std::string_view a, std::string_view b) {
    std::vector<char32_t> x, y;
    std::vector<std::size_t> row;
    decode_scalars(a, x);
    decode_scalars(b, y);
    return similarity_of(levenshtein(x, y, row), std::max(x.size(), y.size()));
}

}  // namespace ferrovanta
