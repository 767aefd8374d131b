// The rules behind the alert mails, as tables: which checks start and end a
// cause, how notices become mails under the hourly limit, and how values
// from outside become mail texts.
#include <gtest/gtest.h>

#include "alert_mails.h"
#include "alert_tracker.h"
#include "mail_message.h"
#include "mail_state.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Test clock: m counts one-minute checks, placed a fixed 60,000,000 minutes after the epoch, so
// minute(3) is three minutes after minute(0).
SystemClock::time_point minute(int m) { return SystemClock::time_point(std::chrono::minutes(60'000'000 + m)); }

// The tables show the quiet time is five checks: a cause last seen at check 0 ends at check 5, and
// in "flaps" the last sighting at check 5 moves the end to check 10.
TEST(AlertTracker, ACauseThatComesAndGoesIsOneStartAndOneEnd) {
  // Per check (one a minute): whether the cause is present; the notices expected then.
  struct Check {
    bool present;
    // Several notices in one check would join, as "startend"; each expected string holds at most
    // one.
    const char* notices;  // "start", "end" or ""
  };
  const std::vector<std::pair<const char*, std::vector<Check>>> cases{
      {"steady", {{true, "start"}, {true, ""}, {true, ""}}},
      {"ends after the quiet time",
       {{true, "start"}, {false, ""}, {false, ""}, {false, ""}, {false, ""}, {false, "end"}, {false, ""}}},
      {"flaps within the quiet time",
       {{true, "start"}, {false, ""}, {true, ""}, {false, ""}, {false, ""}, {true, ""}, {false, ""}, {false, ""},
        {false, ""}, {false, ""}, {false, "end"}}},
      {"returns after it ended",
       {{true, "start"}, {false, ""}, {false, ""}, {false, ""}, {false, ""}, {false, "end"}, {true, "start"}}},
  };
  // A fresh open set per case, so no case sees another's alerts.
  for (const auto& [name, checks] : cases) {
    std::map<std::string, OpenAlert> open;
    for (std::size_t i = 0; i < checks.size(); ++i) {
      const auto now = minute(static_cast<int>(i));
      std::vector<AlertCondition> present;
      if (checks[i].present) present.push_back({"disk", "little free space", "detail", now});
      // trackAlerts only reports changes; the loop below applies them to open itself, in the order
      // opened, seen again, closed. open.at throws if a cause seen again is not open, which fails
      // the test.
      const AlertChanges changes = trackAlerts(open, present, now);
      std::string notices;
      for (const AlertNotice& notice : changes.notices) notices += notice.started ? "start" : "end";
      EXPECT_EQ(notices, checks[i].notices) << name << ", check " << i;
      for (const OpenAlert& alert : changes.opened) open.emplace(alert.condition.cause, alert);
      for (const std::string& cause : changes.seenAgain) open.at(cause).lastSeen = now;
      for (const std::string& cause : changes.closed) open.erase(cause);
    }
  }
}

TEST(AlertTracker, AnEndIsDatedByTheLastCheckThatSawTheCause) {
  // One open alert for "disk", present since minute 0 and last seen at minute 3.
  std::map<std::string, OpenAlert> open{{"disk", {{"disk", "t", "d", minute(0)}, minute(3)}}};
  // A check at minute 9 with no causes present ends it.
  const AlertChanges changes = trackAlerts(open, {}, minute(9));
  ASSERT_EQ(changes.notices.size(), 1u);
  EXPECT_FALSE(changes.notices[0].started);
  // The end is dated minute 3, the last sighting, not minute 9, the check that noticed the
  // absence; the start time stays minute 0.
  EXPECT_EQ(changes.notices[0].at, minute(3));
  EXPECT_EQ(changes.notices[0].condition.since, minute(0));
}

// Five waiting notices with ids 1 to 5; each case passes the first `waiting` of them and an hourly
// allowance.
TEST(AlertMails, OneMailPerNoticeWithinTheLimitAndASummaryBeyondIt) {
  std::vector<WaitingNotice> waiting;
  for (int i = 1; i <= 5; ++i) {
    waiting.push_back({i, {{"silent " + std::to_string(i), "firewall " + std::to_string(i) + " is silent", "d", minute(0)},
                           true, minute(1)}});
  }
  struct Case {
    std::size_t waiting;
    int allowed;
    std::vector<std::string> subjects;
  };
  const std::string alert = "varizevazave alert: firewall ";
  // No allowance (0 or negative) or nothing waiting gives no mail. Up to the allowance each notice
  // gets its own mail. Beyond it the last allowed mail sums up the rest: with 5 waiting and 3
  // allowed, notices 1 and 2 get their own mails and the third mail counts the remaining 3; with 1
  // allowed the single mail counts all 5.
  for (const Case& c : std::vector<Case>{
           {5, 0, {}},
           {5, -2, {}},
           {0, 3, {}},
           {2, 3, {alert + "1 is silent", alert + "2 is silent"}},
           {3, 3, {alert + "1 is silent", alert + "2 is silent", alert + "3 is silent"}},
           {5, 3, {alert + "1 is silent", alert + "2 is silent", "varizevazave alerts: 3 notices held back by the hourly limit"}},
           {5, 1, {"varizevazave alerts: 5 notices held back by the hourly limit"}},
       }) {
    const AlertMailPlan plan =
        planAlertMails(std::vector<WaitingNotice>(waiting.begin(), waiting.begin() + c.waiting), c.allowed);
    std::vector<std::string> subjects;
    for (const MailContent& mail : plan.mails) subjects.push_back(mail.subject);
    EXPECT_EQ(subjects, c.subjects) << c.waiting << " waiting, " << c.allowed << " allowed";
    // Whenever any mail goes, the plan lists every waiting notice, including those only counted in
    // a summary.
    EXPECT_EQ(plan.noticeIds.size(), plan.mails.empty() ? 0u : c.waiting) << "every notice goes into a mail";
  }
}

TEST(MailTexts, ValuesFromOutsideCannotBreakAMail) {
  const std::string replacement = "\xEF\xBF\xBD";
  const std::vector<std::pair<std::string, std::string>> values{
      {"pc-10", "pc-10"},
      {"會計室電腦", "會計室電腦"},
      {"a\r\nBcc: x", "a" + replacement + replacement + "Bcc: x"},
      {std::string("nul\0end", 7), "nul" + replacement + "end"},
      {"tab\tdel\x7f", "tab" + replacement + "del" + replacement},
      {"bad \xC3 byte", "bad " + replacement + " byte"},
      {"overlong \xC0\xAF", "overlong " + replacement + replacement},
      {"surrogate \xED\xA0\x80", "surrogate " + replacement + replacement + replacement},
  };
  for (const auto& [value, text] : values) EXPECT_EQ(mailValueText(value), text) << value;

  std::string word = "=?UTF-8?B?";
  for (int i = 0; i < 15; ++i) word += "YWFh";  // 45 times 'a'
  word += "?=";
  const std::vector<std::pair<std::string, std::string>> subjects{
      {"plain ascii subject", "plain ascii subject"},
      {"line\r\nBcc: x", "line  Bcc: x"},
      {"流量", "=?UTF-8?B?5rWB6YeP?="},
      // Long texts become several encoded words of at most 45 bytes each.
      {std::string(100, 'a'), word + " " + word + " =?UTF-8?B?YWFhYWFhYWFhYQ==?="},
  };
  for (const auto& [subject, header] : subjects) EXPECT_EQ(encodedSubject(subject), header) << subject;
  const std::string long_ = encodedSubject(std::string(300, 'x'));
  EXPECT_EQ(long_.find_first_of("\r\n"), std::string::npos);
  // 300 bytes encoded whole would need seven words, 484 characters plus six spaces, 490 in all;
  // cut to 200 they fit in four full words of 72 characters and one of 40, plus four spaces: 332.
  EXPECT_LT(long_.size(), 400u) << "cut to 200 bytes before encoding";
}

// The first block closes its MailState, so everything the second instance reads came from the
// file.
TEST(MailState, WhatWasQueuedAndSentOutlivesTheConnection) {
  testing::TempDir dir;
  const auto file = dir / "mail" / "state.db";
  {
    MailState state(file);
    EXPECT_FALSE(state.reportQueued("20040304"));
    state.queueReport("20040304", {"subject", "text", "", {{"a.csv", "text/csv", "x,y\r\n"}}}, minute(0));
    state.applyAlertChanges(trackAlerts({}, {{"disk", "little free space", "detail", minute(0)}}, minute(1)), minute(1));
    // The first call records minute 2; the later call at minute 5 still gets minute 2.
    EXPECT_EQ(state.firstWatched("10.1.1.1", minute(2)), minute(2));
  }
  MailState state(file);
  EXPECT_TRUE(state.reportQueued("20040304"));
  EXPECT_EQ(state.firstWatched("10.1.1.1", minute(5)), minute(2));
  EXPECT_EQ(state.openAlerts().count("disk"), 1u);
  // The alert's start notice waits as a notice; only the report is a queued mail.
  ASSERT_EQ(state.waitingNotices().size(), 1u);
  // A mail queued at minute 0 is already due at minute 0.
  const auto due = state.dueMails(minute(0));
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].message.content.attachments.size(), 1u);
  const std::string messageId = due[0].message.messageId;
  // After a failure recorded with minute 3 the mail is not due at minute 2 but is at minute 3,
  // under the same message id and with one attempt counted.
  state.markFailed(due[0], minute(3));
  EXPECT_TRUE(state.dueMails(minute(2)).empty());
  ASSERT_EQ(state.dueMails(minute(3)).size(), 1u);
  EXPECT_EQ(state.dueMails(minute(3))[0].message.messageId, messageId) << "every attempt the same message";
  EXPECT_EQ(state.dueMails(minute(3))[0].attempts, 1);
  state.markSent(state.dueMails(minute(3))[0], minute(4));
  EXPECT_FALSE(state.nextAttempt());
  EXPECT_EQ(state.alertMailsSentSince(minute(0)), 0) << "a report is no alert mail";
}

TEST(MailState, MailsOlderThanTheirDayAreDropped) {
  testing::TempDir dir;
  MailState state(dir / "state.db");
  state.queueReport("20040303", {"old", "text", "", {{"a.csv", "text/csv", "x"}}}, minute(0));
  state.queueReport("20040304", {"new", "text", "", {}}, minute(10));
  // The cut-off at minute 5 drops only the mail queued at minute 0; the one queued at minute 10
  // stays.
  EXPECT_EQ(state.dropQueuedBefore(minute(5)), 1);
  ASSERT_EQ(state.dueMails(minute(20)).size(), 1u);
  EXPECT_EQ(state.dueMails(minute(20))[0].message.content.subject, "new");
}

}  // namespace
}  // namespace qv
