/*
 * Splits a menu accelerator at its plus signs, maps each part but the last through a table of
 * modifier names, and turns the last one into a key name. Names are compared in lower case, so
 * "CTRL" and "ctrl" are the same modifier. The result is the modifier tags in their written order
 * followed by the key: "Ctrl+Shift+S" becomes "<Control><Shift>s". Input that fails a step gives
 * no value rather than a partial one.
 */
#include "shell/accelerator.h"

#include <array>
#include <utility>
#include <vector>

namespace ferrovanta {

namespace {

// Changes ASCII letters only, so the result doesn't depend on the locale.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

std::optional<std::string> gtk_accelerator_text(std::string_view accelerator) {
    if (accelerator.empty()) return std::nullopt;
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // "Ctrl++" names the plus key: a trailing "+" is the key itself.
    while (start < accelerator.size()) {
        // For "Ctrl++" the first pass takes "Ctrl" and sets start to 5, where the next plus
        // stands, so the rest, "+", is the key. In "Ctrl++S" the rest is "+S", which the character
        // check near the end turns down.
        auto plus = accelerator.find('+', start);
        if (plus == start) {  // "+" as a key, at the end
            parts.push_back(accelerator.substr(start));
            break;
        }
        parts.push_back(accelerator.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    // "Ctrl+" ends the loop with "Ctrl" as the last part, so the trailing plus shows that the key
    // is missing.
    if (parts.empty() || (accelerator.back() == '+' && parts.back() != "+")) return std::nullopt;

    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kModifiers{{
        {"ctrl", "<Control>"},
        {"control", "<Control>"},
        {"cmdorctrl", "<Control>"},
        {"commandorcontrol", "<Control>"},
        {"shift", "<Shift>"},
        {"alt", "<Alt>"},
        {"option", "<Alt>"},
        {"super", "<Super>"},
        {"meta", "<Super>"},
    }};
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kKeys{{
        {"plus", "plus"},
        {"+", "plus"},
        {"minus", "minus"},
        {"-", "minus"},
        {"=", "equal"},
        {"space", "space"},
        {"esc", "Escape"},
        {"escape", "Escape"},
        {"delete", "Delete"},
        {"del", "Delete"},
        {"backspace", "BackSpace"},
        {"enter", "Return"},
        {"return", "Return"},
        {"tab", "Tab"},
        {"home", "Home"},
        {"end", "End"},
    }};

    std::string out;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        std::string mod = lower(parts[i]);
        bool found = false;
        for (const auto& [name, gtk] : kModifiers) {
            if (name == mod) {
                out += gtk;
                found = true;
            }
        }
        if (!found) return std::nullopt;
    }
    std::string_view key = parts.back();
    if (key.empty()) return std::nullopt;
    std::string k = lower(key);
    for (const auto& [name, gtk] : kModifiers) {
        if (name == k) return std::nullopt;  // a modifier alone is no key
    }
    for (const auto& [name, gtk] : kKeys) {
        if (name == k) return out + std::string(gtk);
    }
    if (key.size() == 1) return out + k;  // letters, digits, punctuation
    // Single characters have returned by now, so "f" alone stays a letter, while "f5" gives "F5".
    if ((k[0] == 'f') && k.size() <= 3 && k.find_first_not_of("0123456789", 1) == std::string::npos)
        return out + "F" + k.substr(1);
    // Named keys ("PageUp", "Left") keep GTK's spelling.
    for (char c : key) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return std::nullopt;
    }
    std::string named(key);
    if (k == "pageup") named = "Page_Up";
    if (k == "pagedown") named = "Page_Down";
    return out + named;
}

}  // namespace ferrovanta
