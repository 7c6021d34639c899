/*
 * Maps a request path to an asset name and an asset name to its MIME type. Both are pure text
 * functions that touch no file: an empty asset path means the request is refused, and an unknown
 * extension falls back to a generic binary type.
 */
#include "shell/page_assets.h"

#include <array>
#include <utility>

namespace ferrovanta {

std::string_view mime_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 21> kTypes{{
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".glb", "model/gltf-binary"},
        {".gltf", "model/gltf+json"},
        {".wasm", "application/wasm"},
    }};
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "v1.2/readme" has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "application/octet-stream";
    std::string ext(path.substr(dot));
    // Lowers ASCII letters without the locale, so "Logo.PNG" matches ".png". The last dot decides:
    // "app.js.map" is looked up as ".map".
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (const auto& [e, type] : kTypes) {
        if (e == ext) return type;
    }
    return "application/octet-stream";
}

std::string page_asset_path(std::string_view request_path) {
    // Cut before the checks below, so a percent sign in the query, as in "app.js?q=%20", does not
    // refuse the path.
    auto end = request_path.find_first_of("?#");
    if (end != std::string_view::npos) request_path = request_path.substr(0, end);
    while (!request_path.empty() && request_path.front() == '/') request_path.remove_prefix(1);
    if (request_path.empty()) return "index.html";
    // Nothing is decoded here, so an encoded name could not match an asset as written.
    if (request_path.find('%') != std::string_view::npos || request_path.find('\\') != std::string_view::npos)
        return {};
    // No "." or ".." segments: the table has none, and they would only serve to probe.
    std::size_t pos = 0;
    // The bound includes the size so that a trailing slash is seen: for "a/" the second round
    // starts at 2 and finds an empty segment, which is refused.
    while (pos <= request_path.size()) {
        auto next = request_path.find('/', pos);
        auto seg = request_path.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
        if (seg.empty() || seg == "." || seg == "..") return {};
        if (next == std::string_view::npos) break;
        pos = next + 1;
    }
    return std::string(request_path);
}

}  // namespace ferrovanta
