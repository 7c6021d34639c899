/*
 * Checks two lookups for serving the page: the content type by file extension, and the asset path
 * for a request path, where an empty result means that the request maps to nothing.
 */
#include "shell/page_assets.h"

#include <gtest/gtest.h>

namespace ferrovanta::page_assets_test {
namespace {

TEST(PageAssets, MimeTypesByExtension) {
    // The case of an extension does not matter. In dir.v2/noext the dot belongs to the directory,
    // so the file has no extension and gets the general type.
    const std::pair<const char*, const char*> cases[] = {
        {"index.html", "text/html; charset=utf-8"},     {"assets/index-x1.js", "text/javascript; charset=utf-8"},
        {"assets/a.CSS", "text/css; charset=utf-8"},   {"fonts/inter.woff2", "font/woff2"},
        {"models/loco.glb", "model/gltf-binary"},       {"a.json", "application/json"},
        {"dir.v2/noext", "application/octet-stream"}, {"x.unknown", "application/octet-stream"},
    };
    for (auto [path, type] : cases) EXPECT_EQ(mime_type_for(path), type) << path;
}

TEST(PageAssets, RequestPathsMapInsideThePageOnly) {
    // The query and the fragment are cut off, and "/" means index.html. Dot segments, empty
    // segments and backslashes are refused, as are dots written as %2e.
    const std::pair<const char*, const char*> cases[] = {
        {"/", "index.html"},
        {"/?token=abc", "index.html"},
        {"/assets/a.js?v=1#x", "assets/a.js"},
        {"/../secret", ""},
        {"/a/./b.js", ""},
        {"/a//b.js", ""},
        {"/%2e%2e/x", ""},
        {"/a\\b", ""},
    };
    for (auto [path, asset] : cases) EXPECT_EQ(page_asset_path(path), asset) << path;
}

}  // namespace
}  // namespace ferrovanta::page_assets_test
