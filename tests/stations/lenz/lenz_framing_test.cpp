// Cutting the Lenz interface's byte stream into messages.
#include <gtest/gtest.h>

#include "stations/lenz/lenz_framing.h"
#include "support/hex_bytes.h"

namespace ferrovanta::lenz_framing_test {
namespace {

using testing::bytes_from_hex;
using testing::hex_of;

// "61 01 60" for a record framed by FF FE, "*61 00 61" for a broadcast.
std::vector<std::string> shown(const std::vector<lenz::LenzRecord>& records) {
    // The star keeps broadcasts and answers apart, so a frame cut correctly but marked with the
    // wrong kind fails the comparison.
    std::vector<std::string> out;
    for (const auto& r : records) {
        out.push_back((r.broadcast ? "*" : "") + hex_of({r.message().begin(), r.message().end()}));
    }
    return out;
}

// Each case gives the records expected from the input and the bytes that must remain in the buffer
// for the next read.
TEST(LenzFraming, CutsTheStreamAndKeepsOnlyWhatMayStillBeginAMessage) {
    struct Case {
        const char* name;
        const char* input;
        std::vector<std::string> records;
        const char* left;
    };
    // The low half of the first message byte counts the data bytes, and the last byte is the XOR
    // of those before it: 62 announces two, and 62 22 00 gives 40, so 41 is damaged. An F2 message
    // is also accepted without a frame, which is why F2, F2 01 and F2 01 05 stay as tails.
    const Case cases[] = {
        {"garbage before a frame", "00 FF FE 61 01 60", {"61 01 60"}, ""},
        {"broadcast", "FF FD 61 00 61", {"*61 00 61"}, ""},
        {"wrong check byte", "FF FE 61 01 61", {}, ""},
        {"two frames", "FF FE 61 01 60 FF FE 61 00 61", {"61 01 60", "61 00 61"}, ""},
        {"garbage between frames", "FF FE 61 01 60 37 FF FD 61 00 61", {"61 01 60", "*61 00 61"}, ""},
        {"damaged frame, then a good one", "FF FE 62 22 00 41 FF FE 61 01 60", {"61 01 60"}, ""},
        {"unframed address answer", "12 34 F2 01 05 F6", {"F2 01 05 F6"}, ""},
        {"unframed, then framed", "F2 01 05 F6 FF FE 61 01 60", {"F2 01 05 F6", "61 01 60"}, ""},
        {"not an address answer", "F2 01 05 F5", {}, ""},
        {"tail F2", "12 34 56 F2", {}, "F2"},
        {"tail FF", "12 34 56 FF", {}, "FF"},
        {"no tail", "12 34 56 78", {}, ""},
        {"tail F2 01", "12 34 F2 01", {}, "F2 01"},
        {"tail F2 01 05", "99 F2 01 05", {}, "F2 01 05"},
        {"frame start alone", "FF FE", {}, "FF FE"},
        {"frame without its check byte", "33 FF FE 62 22 00", {}, "FF FE 62 22 00"},
        {"frame of fifteen data bytes, short", "FF FE 4F 00 00 00", {}, "FF FE 4F 00 00 00"},
        {"empty", "", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto buffer = bytes_from_hex(c.input);
        // The call also shortens the buffer, so the leftover is compared after it.
        EXPECT_EQ(shown(lenz::lenz_extract_messages(buffer)), c.records);
        EXPECT_EQ(hex_of(buffer), c.left);
    }
}

// An incomplete frame must stay in the buffer untouched, since the next read is appended to it.
TEST(LenzFraming, JoinsAFrameSplitOverReads) {
    auto buffer = bytes_from_hex("FF FE 62 22");
    EXPECT_TRUE(lenz::lenz_extract_messages(buffer).empty());
    EXPECT_EQ(hex_of(buffer), "FF FE 62 22");
    for (std::uint8_t b : bytes_from_hex("00 40")) buffer.push_back(b);
    EXPECT_EQ(shown(lenz::lenz_extract_messages(buffer)), std::vector<std::string>{"62 22 00 40"});
    EXPECT_TRUE(buffer.empty());

    // Byte by byte, a stream of every kind gives the same records as at once.
    const auto stream = bytes_from_hex("00 FF FE 61 01 60 F2 01 05 F6 FF FD 42 00 45 07 FF FE 01 05 04 12");
    // A copy, because extracting consumes the buffer and the stream is needed again for the second
    // pass.
    std::vector<std::uint8_t> at_once = stream;
    const auto whole = shown(lenz::lenz_extract_messages(at_once));
    std::vector<std::string> pieces;
    buffer.clear();
    for (std::uint8_t b : stream) {
        buffer.push_back(b);
        for (auto& r : shown(lenz::lenz_extract_messages(buffer))) pieces.push_back(r);
        // Checked after each byte: whatever arrives, the unfinished rest stays within the limit.
        EXPECT_LE(buffer.size(), lenz::kLenzMaxPendingBytes);
    }
    EXPECT_EQ(pieces, whole);
    // Fixes the result itself, as two passes that were wrong in the same way would still agree.
    // The leading 00 and the final 12 belong to no message.
    EXPECT_EQ(whole, (std::vector<std::string>{"61 01 60", "F2 01 05 F6", "*42 00 45 07", "01 05 04"}));
}

}  // namespace
}  // namespace ferrovanta::lenz_framing_test
