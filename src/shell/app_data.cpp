#include "shell/app_data.h"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>

namespace ferrovanta {

namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    std::filesystem::path p(value);
    // The base-directory rules say to ignore a relative XDG path; a relative
    // FERROVANTA_DATA_DIR is taken from the working folder, as a shell user expects.
    if (p.is_relative()) {
        if (std::string_view(name) != "FERROVANTA_DATA_DIR") return std::nullopt;
        std::error_code ec;
        p = std::filesystem::absolute(p, ec);
        if (ec) return std::nullopt;
    }
    return p;
}

}  // namespace

Result<std::filesystem::path> application_data_dir() {
    if (auto dir = absolute_env("FERROVANTA_DATA_DIR")) return *dir;
    if (auto xdg = absolute_env("XDG_DATA_HOME")) return *xdg / "Ferrovanta";
    if (auto home = absolute_env("HOME")) return *home / ".local" / "share" / "Ferrovanta";
    return Err("no application-data folder: HOME is not set");
}

Result<std::filesystem::path> ensure_application_data_dir() {
    auto dir = application_data_dir();
    if (!dir) return dir;
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    if (ec) return Err("cannot create " + dir->string() + ": " + ec.message());
    return dir;
}

}  // namespace ferrovanta
