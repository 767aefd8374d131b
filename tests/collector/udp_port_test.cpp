/*
 * Checks parseUdpPort: plain decimal text from 1 to 65535 gives that number, while empty, zero,
 * signed, blank-padded, lettered or too-large text gives no value.
 */
#include <gtest/gtest.h>

#include "syslog_service.h"

namespace qv {
namespace {

TEST(ParseUdpPort, TakesDecimalPortsOnly) {
  EXPECT_EQ(parseUdpPort("514"), 514);
  EXPECT_EQ(parseUdpPort("1"), 1);
  EXPECT_EQ(parseUdpPort("65535"), 65535);
  for (const char* bad : {"", "0", "00", "abc", "65536", "70000", "-1", " 514", "514 ", "5a", "99999999999"}) {
    EXPECT_FALSE(parseUdpPort(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace qv
