#pragma once
// Protocol frames in the notation of a log or a datasheet, for the tests.

#include "stations/hex_bytes.h"

namespace ferrovanta::testing {

using ferrovanta::bytes_from_hex;
using ferrovanta::hex_of;

}  // namespace ferrovanta::testing
