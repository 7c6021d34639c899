/*
 * Checks the encoder and the decoder against each other and against fixed texts. Known pairs go
 * both ways, longer runs of bytes make the round trip, and a table of malformed texts pins the
 * exact error messages.
 */
#include "common/base64.h"

#include <gtest/gtest.h>

namespace ferrovanta::base64_test {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, EncodesTheRfcVectors) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(base64_encode(bytes_of(plain)), encoded);
        auto decoded = base64_decode(encoded);
        ASSERT_TRUE(decoded) << encoded;
        EXPECT_EQ(*decoded, bytes_of(plain));
    }
}

TEST(Base64, EveryByteValueRoundTrips) {
    std::vector<std::uint8_t> all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
    // 37 leaves 1 when divided by 3, so the lengths 0, 37, 74 and on to 222 go through all three
    // paddings in turn.
    for (std::size_t len = 0; len <= all.size(); len += 37) {
        std::span<const std::uint8_t> part(all.data(), len);
        auto back = base64_decode(base64_encode(part));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, std::vector<std::uint8_t>(part.begin(), part.end()));
    }
    // The six-bit groups 111110, 111111 and 1111 filled up with 00 are 62, 63 and 60, hence "+",
    // "/" and "8".
    EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{0xFB, 0xFF}), "+/8=");
}

TEST(Base64, RefusesAllButTheOneCanonicalText) {
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    // Symbols are named by character code and offsets count from 0. "Zm9v!" has five characters,
    // yet its bad symbol is reported rather than the length. In "Zh==" the h stands for 33, binary
    // 100001; its low four bits lie beyond the one byte and must be zero, as in "Zg==".
    const Case cases[] = {
        {"Zm9v!", "Invalid symbol 33, offset 4."},
        {"Zm 9v", "Invalid symbol 32, offset 2."},
        {"Zm9v\n", "Invalid symbol 10, offset 4."},
        {"Zg=a", "Invalid symbol 61, offset 2."},
        {"A===", "Invalid symbol 61, offset 1."},
        {"Zm9vY", "Invalid input length: 5"},
        {"Zg", "Invalid padding"},
        {"Zm8", "Invalid padding"},
        {"Zm8==", "Invalid padding"},
        {"Zh==", "Invalid last symbol 104, offset 1."},
        {"Zm9=", "Invalid last symbol 57, offset 2."},
    };
    for (const auto& c : cases) {
        auto r = base64_decode(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), c.error) << c.text;
    }
}

}  // namespace
}  // namespace ferrovanta::base64_test
