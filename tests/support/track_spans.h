#pragma once
// Comparing the spans of a walk or a footprint with those a test expects.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/track_span.h"

namespace ferrovanta::testing {

// Spans compared with a little slack on the abscissae.
inline void expect_spans(const std::vector<TrackSpan>& got, const std::vector<TrackSpan>& want,
                         const std::string& name) {
    ASSERT_EQ(got.size(), want.size()) << name;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].track_id, want[i].track_id) << name << " span " << i;
        EXPECT_EQ(got[i].path_id, want[i].path_id) << name << " span " << i;
        EXPECT_NEAR(got[i].from, want[i].from, 1e-9) << name << " span " << i;
        EXPECT_NEAR(got[i].to, want[i].to, 1e-9) << name << " span " << i;
        EXPECT_DOUBLE_EQ(got[i].length_scale, want[i].length_scale) << name << " span " << i;
    }
}

}  // namespace ferrovanta::testing
