/*
 * Packs bytes into a gzip stream with zlib and unpacks them again, with base64 as the text form.
 * Both directions work through a fixed buffer and append what it holds to a growing vector, so the
 * output size need not be known beforehand. A failed setup ends the program when packing, while
 * unpacking answers it, like bad input, with an empty optional.
 */
#include "user_feedback/gzip.h"

#include <array>
#include <algorithm>
#include <climits>
#include <cstdlib>

#include <zlib.h>

#include "common/base64.h"

namespace ferrovanta {

namespace {

constexpr std::size_t kChunk = 32 * 1024;
// 15 selects the largest window, 32 KiB; adding 16 makes zlib write and expect the gzip wrapper
// instead of its own.
constexpr int kGzipWindowBits = 15 + 16;

}  // namespace

std::vector<std::uint8_t> gzip_bytes(std::span<const std::uint8_t> data) {
    z_stream z{};
    // Only an allocation failure makes these fail, and that ends the program
    // everywhere else too.
    if (deflateInit2(&z, 6, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    // zlib writes the system it runs on (3, Unix) unless told: the header
    // says "unknown" so the same input gives the same bytes everywhere.
    gz_header header{};
    header.os = 255;
    // zlib keeps this pointer, so header has to stay alive until deflate has written it.
    deflateSetHeader(&z, &header);

    std::vector<std::uint8_t> out;
    std::array<std::uint8_t, kChunk> buffer;
    std::size_t offset = 0;
    int status = Z_OK;
    do {
        // avail_in is only an unsigned int, so larger input goes in slices. Empty input makes the
        // first slice the last one, and Z_FINISH still produces a complete member.
        const std::size_t take = std::min<std::size_t>(data.size() - offset, UINT_MAX);
        z.next_in = const_cast<Bytef*>(data.data() + offset);
        z.avail_in = static_cast<uInt>(take);
        offset += take;
        const int flush = offset == data.size() ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            status = deflate(&z, flush);
            out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
        } while (z.avail_out == 0);
    } while (status != Z_STREAM_END);
    deflateEnd(&z);
    return out;
}

std::string gzip_base64(std::span<const std::uint8_t> data) { return base64_encode(gzip_bytes(data)); }

std::string gzip_base64(std::string_view text) {
    return gzip_base64(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::optional<std::vector<std::uint8_t>> decode_gzip_base64(std::string_view text) {
    auto packed = base64_decode(text);
    if (!packed) return std::nullopt;
    z_stream z{};
    if (inflateInit2(&z, kGzipWindowBits) != Z_OK) return std::nullopt;
    std::vector<std::uint8_t> out;
    std::array<std::uint8_t, kChunk> buffer;
    std::size_t offset = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (z.avail_in == 0) {
            const std::size_t take = std::min<std::size_t>(packed->size() - offset, UINT_MAX);
            z.next_in = packed->data() + offset;
            z.avail_in = static_cast<uInt>(take);
            offset += take;
        }
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(buffer.size());
        status = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
        // A stream that ends early, or bytes that are no gzip: nothing.
        if (status != Z_OK && status != Z_STREAM_END) break;
        // All input is used and the buffer was not filled, so no output is pending and the member
        // is truncated.
        if (status == Z_OK && z.avail_in == 0 && offset == packed->size() && z.avail_out != 0) break;
    }
    inflateEnd(&z);
    // Z_STREAM_END also means the trailer's CRC-32 and length matched; partial output is dropped.
    if (status != Z_STREAM_END) return std::nullopt;
    return out;
}

}  // namespace ferrovanta
