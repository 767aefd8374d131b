/*
 * Checks that mergeTargetMinute picks the minute that began two minutes before the current one,
 * ignoring seconds, across hour, day, month, leap-year and year ends.
 */
#include "merge_target.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

struct TargetCase {
  LocalDateTime now;
  const char* target;  // yyyymmddhhnn
};

// gtest uses this printer to name a failing parameter, so the seconds are shown as well as the
// minute stamp.
void PrintTo(const TargetCase& c, std::ostream* out) {
  *out << minuteStamp(c.now) << ":" << twoDigits(c.now.second);
}

class MergeTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(MergeTarget, IsTheMinuteThatBeganTwoMinutesBeforeTheCurrentOne) {
  EXPECT_EQ(minuteStamp(mergeTargetMinute(GetParam().now)), GetParam().target);
}

// Example: at 10:00:59 the current minute is 10:00, and two before it is 09:58. At 00:00:00 on 1
// March 2026 the target is 23:58 on 28 February.
INSTANTIATE_TEST_SUITE_P(
    Clock, MergeTarget,
    ::testing::Values(TargetCase{{2004, 6, 30, 10, 2, 30}, "200406301000"},
                      TargetCase{{2004, 6, 30, 10, 1, 0}, "200406300959"},
                      TargetCase{{2004, 6, 30, 10, 0, 59}, "200406300958"},
                      TargetCase{{2004, 6, 30, 23, 59, 59}, "200406302357"},
                      TargetCase{{2004, 6, 30, 0, 2, 0}, "200406300000"},
                      // Midnight: the previous calendar day.
                      TargetCase{{2004, 6, 30, 0, 0, 0}, "200406292358"},
                      TargetCase{{2004, 6, 30, 0, 1, 30}, "200406292359"},
                      // Month, leap-year and year ends.
                      TargetCase{{2026, 5, 1, 0, 0, 59}, "202604302358"},
                      TargetCase{{2004, 3, 1, 0, 1, 0}, "200402292359"},
                      TargetCase{{2026, 3, 1, 0, 0, 0}, "202602282358"},
                      TargetCase{{2027, 1, 1, 0, 1, 0}, "202612312359"}));

}  // namespace
}  // namespace qv
