#pragma once
// How both hosts serve the page: MIME types by file extension and the
// Content-Security-Policy sent with it.

#include <string>
#include <string_view>

namespace ferrovanta {

// The page's policy: its own scripts only, no frames, no plug-ins, no base URL.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "font-src 'self' data:; connect-src 'self'; worker-src 'self' blob:; frame-src 'none'; object-src 'none'; "
    "base-uri 'none'";

// The MIME type of a page file from its name ("application/octet-stream" when
// unknown). Scripts must be text/javascript: the web view refuses to run a
// module served as anything else.
std::string_view mime_type_for(std::string_view path);

// The asset path a request path names: "/" is "index.html"; the leading slash
// and any query or fragment are dropped. Empty for a path that tries to leave
// the page's root or carries an encoded byte.
std::string page_asset_path(std::string_view request_path);

}  // namespace ferrovanta
