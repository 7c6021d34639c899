/*
 * Checks the XpressNet message format in both directions. A table of hex messages runs through
 * parse_xpressnet_reply, one test per row, and each result is compared with the expected reply
 * variant. A second test builds messages with xpressnet_message, checks their closing byte and
 * feeds one back to the parser.
 */
#include "stations/xpressnet/xpressnet.h"

#include <gtest/gtest.h>

#include "support/hex_bytes.h"

namespace ferrovanta::xpressnet_test {
namespace {

using testing::bytes_from_hex;
using testing::hex_of;
namespace xn = xpressnet;

struct ReplyCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters and
    // digits.
    const char* name;
    const char* message;
    XpressNetReply expected;
};

// GoogleTest finds this by argument lookup and prints the message text in place of the struct's
// raw bytes.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << '"' << c.message << '"'; }

class ParseXpressNetReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ParseXpressNetReply, ClassifiesTheMessage) {
    const auto bytes = bytes_from_hex(GetParam().message);
    EXPECT_EQ(parse_xpressnet_reply(bytes), GetParam().expected) << GetParam().message;
}

// The low half of the header counts the data bytes without header and check byte, so "62 01 63" is
// one byte short. Length and check byte faults give Invalid; a well-formed message of unknown
// meaning gives Unrecognised with its header, or for E3 with its second byte. "00 00" is the
// shortest well-formed message. Feedback data comes in pairs, so header 43 with three data bytes
// is not accepted as feedback.
INSTANTIATE_TEST_SUITE_P(
    Messages, ParseXpressNetReply,
    ::testing::Values(
        ReplyCase{"PowerOn", "61 01 60", xn::TrackPower{TrackPowerState::On}},
        ReplyCase{"PowerOff", "61 00 61", xn::TrackPower{TrackPowerState::Off}},
        ReplyCase{"EmergencyStop", "81 00 81", xn::TrackPower{TrackPowerState::EmergencyStop}},
        ReplyCase{"ServiceMode", "61 02 63", xn::ServiceMode{}},
        ReplyCase{"StationBusy", "61 81 E0", xn::StationBusy{}},
        ReplyCase{"NotSupported", "61 82 E3", xn::NotSupported{}},
        ReplyCase{"TransferError", "61 80 E1", xn::TransferError{}},
        // The Z21's short-circuit broadcast is the Z21 driver's own business.
        ReplyCase{"ShortCircuitIsUnknownHere", "61 08 69", xn::Unrecognised{0x61}},
        ReplyCase{"StationStatus", "62 22 00 40", xn::StationStatus{0x00}},
        ReplyCase{"InterfaceOk", "01 04 05", xn::InterfaceOk{}},
        ReplyCase{"InterfaceError", "01 05 04", xn::InterfaceError{5}},
        ReplyCase{"InterfaceAddress", "F2 01 03 F0", xn::InterfaceAddress{3}},
        ReplyCase{"OtherF2IsUnknown", "F2 02 03 F3", xn::Unrecognised{0xF2}},
        ReplyCase{"FeedbackOnePair", "42 05 48 0F", xn::Feedback{{{0x05, 0x48}}}},
        ReplyCase{"FeedbackTwoPairs", "44 00 41 01 52 56", xn::Feedback{{{0x00, 0x41}, {0x01, 0x52}}}},
        ReplyCase{"FeedbackOfOddLengthIsUnknown", "43 00 41 01 03", xn::Unrecognised{0x43}},
        ReplyCase{"TakenOver", "E3 40 00 03 A0", xn::TakenOver{0x00, 0x03}},
        ReplyCase{"FunctionStatus", "E3 52 01 80 30", xn::FunctionStatus{0x01, 0x80}},
        ReplyCase{"UnknownE3CarriesItsSecondByte", "E3 07 00 03 E7", xn::Unrecognised{0x07}},
        ReplyCase{"LocoInfoKeepsTheFunctionBytes", "E4 04 85 12 34 43", xn::LocoInfo{0x12, 0x34}},
        ReplyCase{"HeaderOnly", "00 00", xn::Unrecognised{0x00}},
        ReplyCase{"WrongCheckByte", "61 01 61", xn::Invalid{}},
        ReplyCase{"LengthDisagreesWithHeader", "62 01 63", xn::Invalid{}},
        ReplyCase{"LongerThanHeaderSays", "61 01 60 00", xn::Invalid{}},
        ReplyCase{"OneByte", "00", xn::Invalid{}}, ReplyCase{"Empty", "", xn::Invalid{}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(XpressNetMessage, AppendsTheXorOfEveryByteAsCheckByte) {
    // 0x21 xor 0x81 is 0xA0.
    EXPECT_EQ(hex_of(xpressnet_message(0x21, {0x81})), "21 81 A0");
    EXPECT_EQ(hex_of(xpressnet_message(0x21, {0x80})), "21 80 A1");
    EXPECT_EQ(hex_of(xpressnet_message(0xE4, {0x13, 0x00, 0x03, 0x85})), "E4 13 00 03 85 71");
    // With no data the check byte equals the header.
    EXPECT_EQ(hex_of(xpressnet_message(0x00, {})), "00 00");
    // What the builder makes, the classifier reads back.
    EXPECT_EQ(parse_xpressnet_reply(xpressnet_message(0x61, {0x01})), XpressNetReply(xn::TrackPower{TrackPowerState::On}));
}

}  // namespace
}  // namespace ferrovanta::xpressnet_test
