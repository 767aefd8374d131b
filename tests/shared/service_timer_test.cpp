/*
 * Tests ServiceTimer, which calls its handler from fireIfDue when given a time at or after
 * nextEvent while enabled. The test passes the time itself, so only enabling reads Clock::now()
 * and most checks are exact.
 */
#include "service/service_timer.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace qv {
namespace {

using namespace std::chrono_literals;
using Clock = ServiceTimer::Clock;

TEST(ServiceTimer, FiresOneIntervalAfterEnablingAndKeepsItsPeriod) {
  int calls = 0;
  ServiceTimer timer(60000ms, [&] { ++calls; });
  EXPECT_FALSE(timer.enabled());
  EXPECT_EQ(timer.nextEvent(), std::nullopt);

  // Enabling happens between before and the later now(), so due must lie between them plus one
  // interval.
  const auto before = Clock::now();
  timer.setEnabled(true);
  const auto due = *timer.nextEvent();
  EXPECT_GE(due, before + 60000ms);
  EXPECT_LE(due, Clock::now() + 60000ms);

  timer.fireIfDue(due - 1ms);
  EXPECT_EQ(calls, 0);
  timer.fireIfDue(due);
  EXPECT_EQ(calls, 1);
  // Next event is due + period, measured from the scheduled time, not from when fireIfDue ran.
  EXPECT_EQ(*timer.nextEvent(), due + 60000ms) << "the period is kept, not restarted from the handler's end";

  timer.setEnabled(true);
  EXPECT_EQ(*timer.nextEvent(), due + 60000ms) << "enabling an enabled timer keeps its schedule";
}

TEST(ServiceTimer, ADisabledTimerNeverFiresAndReEnablingStartsAFullInterval) {
  int calls = 0;
  ServiceTimer timer(50ms, [&] { ++calls; });
  timer.setEnabled(true);
  timer.setEnabled(false);
  timer.fireIfDue(Clock::now() + 1h);
  EXPECT_EQ(calls, 0);

  timer.setEnabled(true);
  // 40ms rather than 50ms leaves slack for time passed between enabling and this now() call.
  EXPECT_GE(*timer.nextEvent(), Clock::now() + 40ms);
}

TEST(ServiceTimer, AHandlerThatDisablesItsTimerOrFailsIsRespected) {
  ServiceTimer* self = nullptr;
  // self is set after construction because the handler needs the timer's own address.
  ServiceTimer disabling(10ms, [&] { self->setEnabled(false); });
  self = &disabling;
  disabling.setEnabled(true);
  disabling.fireIfDue(Clock::now() + 1s);
  EXPECT_FALSE(disabling.enabled());

  ServiceTimer failing(10ms, [] { throw std::runtime_error("tick failed"); });
  failing.setEnabled(true);
  // The handler's exception passes out of fireIfDue, and the timer stays enabled.
  EXPECT_THROW(failing.fireIfDue(Clock::now() + 1s), std::runtime_error);
  EXPECT_TRUE(failing.enabled()) << "the next tick still comes";
}

TEST(ServiceTimer, AfterAnOverrunTheNextEventIsAFullIntervalAway) {
  ServiceTimer timer(10ms, [] {});
  timer.setEnabled(true);
  // Firing a second after due on a 10ms timer means about 100 intervals were missed.
  const auto late = *timer.nextEvent() + 1s;
  timer.fireIfDue(late);
  EXPECT_GE(*timer.nextEvent(), Clock::now() + 5ms);
}

}  // namespace
}  // namespace qv
