#pragma once
// The page's files, compiled into the executable (see cmake/embed_assets.cmake).

#include <cstddef>
#include <string_view>

namespace ferrovanta {

struct EmbeddedAsset {
    const char* path;  // relative to the page root, e.g. "index.html", "assets/index.js"
    const unsigned char* data;
    std::size_t size;
};

extern const EmbeddedAsset kEmbeddedAssets[];
extern const std::size_t kEmbeddedAssetCount;

// Null when the page has no file at `path` (given without a leading slash).
inline const EmbeddedAsset* find_asset(std::string_view path) {
    for (std::size_t i = 0; i < kEmbeddedAssetCount; ++i) {
        if (path == kEmbeddedAssets[i].path) return &kEmbeddedAssets[i];
    }
    return nullptr;
}

}  // namespace ferrovanta
