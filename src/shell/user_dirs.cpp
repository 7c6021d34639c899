/*
 * Finds the user's download folder from the desktop's user-dirs file. The outer function locates
 * and reads the file through the environment; the parser works on plain text and a given home, and
 * nothing checks that the resulting folder exists.
 */
#include "shell/user_dirs.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace ferrovanta {

namespace {

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

std::string env_text(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

}  // namespace

// The last entry decides, even a bad one: a valid line followed by an unquoted one gives nothing,
// because found is reset.
std::optional<std::string> download_dir_from_user_dirs(std::string_view text, std::string_view home) {
    constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR=";
    std::optional<std::string> found;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.starts_with(kKey)) continue;
        std::string_view value = line.substr(kKey.size());
        // The file's own form: a double-quoted "$HOME/…" or absolute path.
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
            found.reset();
            continue;
        }
        value = value.substr(1, value.size() - 2);
        if (value.starts_with("$HOME")) {
            std::string_view rest = value.substr(5);
            // With home "/home/u", "$HOME/Downloads" gives "/home/u/Downloads". "$HOMES/x" is
            // refused because the rest does not begin with a slash.
            if (home.empty() || (!rest.empty() && rest.front() != '/')) {
                found.reset();
                continue;
            }
            found = std::string(home) + std::string(rest);
        } else if (value.starts_with('/')) {
            found = std::string(value);
        } else {
            found.reset();
        }
    }
    return found;
}

std::optional<std::string> user_download_dir() {
    const std::string home = env_text("HOME");
    std::filesystem::path config = env_text("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is treated as unset, which leads to .config under the home
    // folder.
    if (config.empty() || config.is_relative()) {
        if (home.empty()) return std::nullopt;
        config = std::filesystem::path(home) / ".config";
    }
    std::ifstream in(config / "user-dirs.dirs");
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return download_dir_from_user_dirs(text.str(), home);
}

}  // namespace ferrovanta
