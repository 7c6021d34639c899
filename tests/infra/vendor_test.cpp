/*
 * Checks the name tables of vendors and scales in both directions, including names that must give
 * no result.
 */
#include "infra/vendor.h"

#include <gtest/gtest.h>

namespace ferrovanta::vendor_test {
namespace {

// The round trip starts from the enum because two names lead to Maerklin; starting from "Marklin"
// would not return the same text.
TEST(Vendor, NamesRoundTripAndTheOldSpellingIsRead) {
    for (Vendor v : {Vendor::Fleischmann, Vendor::Maerklin, Vendor::Jouef, Vendor::Peco, Vendor::Rokuhan,
                     Vendor::Generic}) {
        EXPECT_EQ(vendor_from_name(vendor_name(v)), v);
    }
    EXPECT_EQ(vendor_from_name("Marklin"), Vendor::Maerklin);
    EXPECT_EQ(vendor_name(Vendor::Maerklin), "Maerklin");
    EXPECT_EQ(vendor_from_name("maerklin"), std::nullopt);
    EXPECT_EQ(vendor_from_name(""), std::nullopt);
}

TEST(Scale, Names) {
    EXPECT_EQ(scale_from_name("HO"), Scale::HO);
    EXPECT_EQ(scale_from_name("N"), Scale::N);
    EXPECT_EQ(scale_from_name("Z"), Scale::Z);
    // Ends in the digit zero, not the letter O.
    EXPECT_EQ(scale_from_name("H0"), std::nullopt);
    EXPECT_EQ(scale_name(Scale::Z), "Z");
}

}  // namespace
}  // namespace ferrovanta::vendor_test
