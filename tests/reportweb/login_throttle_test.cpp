// How often logins may fail: per address, per name, over time, and what a
// crowd of addresses can make the throttle hold.
#include <gtest/gtest.h>

#include "login_throttle.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using Clock = LoginThrottle::Clock;

TEST(LoginThrottle, FiveFailuresWithinAMinuteMakeTheAddressAndTheNameWait) {
  const Clock::time_point start{};
  LoginThrottle throttle;
  // Failures 10 s apart from one address, each for another name.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(throttle.wait("192.0.2.1", "name" + std::to_string(i), start + i * 10s), Clock::duration::zero());
    throttle.failed("192.0.2.1", "name" + std::to_string(i), start + i * 10s);
  }
  const struct {
    const char* address;
    const char* name;
    Clock::duration at;
    Clock::duration wait;
  } cases[] = {
      {"192.0.2.1", "anyone", 41s, 19s},  // until the first failure is a minute old
      {"192.0.2.1", "name0", 59s, 1s},
      {"192.0.2.1", "anyone", 60s, 0s},
      {"192.0.2.2", "anyone", 41s, 0s},  // another address, another name
      {"192.0.2.2", "name3", 41s, 0s},   // one failure of that name only
  };
  for (const auto& c : cases) {
    EXPECT_EQ(throttle.wait(c.address, c.name, start + c.at), c.wait) << c.address << " " << c.name;
  }
  // A failure once the first is a minute old counts with the four after it (10 s to 40 s).
  throttle.failed("192.0.2.1", "anyone", start + 61s);
  EXPECT_EQ(throttle.wait("192.0.2.1", "x", start + 61s), 9s);
}

TEST(LoginThrottle, FailuresForOneNameFromManyAddressesMakeThatNameWait) {
  const Clock::time_point start{};
  LoginThrottle throttle;
  for (int i = 1; i <= 5; ++i) throttle.failed("192.0.2." + std::to_string(i), "alice", start);
  EXPECT_EQ(throttle.wait("198.51.100.9", "alice", start + 1s), 59s);
  EXPECT_EQ(throttle.wait("198.51.100.9", "bob", start + 1s), Clock::duration::zero());
  // Names longer than an account name can be share one entry: they cannot make room for more.
  for (int i = 1; i <= 5; ++i) throttle.failed("203.0.113.1", std::string(100, 'x') + std::to_string(i), start);
  EXPECT_EQ(throttle.wait("198.51.100.9", std::string(200, 'x'), start + 1s), 59s);
}

TEST(LoginThrottle, ACrowdOfAddressesPushesOutTheOldestEntriesOnly) {
  const Clock::time_point start{};
  LoginThrottle throttle;
  for (int i = 0; i < 5; ++i) throttle.failed("192.0.2.1", "n", start);
  for (int i = 0; i < 5; ++i) throttle.failed("192.0.2.2", "m", start + 1s);
  // A failure each from MaxTracked - 1 other addresses and names fills both tables.
  for (std::size_t i = 0; i < LoginThrottle::MaxTracked - 1; ++i) {
    throttle.failed("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256), "u" + std::to_string(i),
                    start + 2s);
  }
  EXPECT_EQ(throttle.wait("192.0.2.1", "other", start + 2s), Clock::duration::zero()) << "the oldest gave way";
  EXPECT_EQ(throttle.wait("192.0.2.2", "other", start + 2s), 59s);
}

}  // namespace
}  // namespace qv
