// The lasting-problem reporter: which journal lines a sequence of events
// gives, and the set of problems open at the end.
#include "lasting_problems.h"

#include <thread>

#include <gtest/gtest.h>

namespace qv {
namespace {

using Lines = std::vector<std::string>;
using std::chrono::seconds;

// One event: `subject` failed (with `cause`) or succeeded, or the quiet
// problems end (subject empty), `at` seconds after the start.
struct Event {
  enum Kind { Failed, Succeeded, EndQuiet } kind;
  const char* subject = "";
  const char* message = "";
  const char* cause = "";
  int at = 0;
};

Event failed(const char* subject, const char* message, const char* cause = "", int at = 0) {
  return {Event::Failed, subject, message, cause, at};
}
Event succeeded(const char* subject, const char* message) { return {Event::Succeeded, subject, message}; }
// Problems quiet for 60 seconds end, with "<subject> ended after <n>".
Event endQuiet(int at) { return {Event::EndQuiet, "", "", "", at}; }

TEST(LastingProblems, EachProblemIsReportedWhenItStartsWhenItsCauseChangesAndWhenItEnds) {
  const struct {
    const char* what;
    std::vector<Event> events;
    Lines journal;
    Lines openAtTheEnd;
  } cases[] = {
      {"nothing fails", {succeeded("list", "list ok"), succeeded("list", "list ok")}, {}, {}},
      {"a problem met at every tick is reported once",
       {failed("list", "list broken"), failed("list", "list broken"), failed("list", "list broken")},
       {"list broken"},
       {"list"}},
      {"it ends once",
       {failed("list", "list broken"), succeeded("list", "list ok"), succeeded("list", "list ok")},
       {"list broken", "list ok"},
       {}},
      {"and may start again",
       {failed("list", "list broken"), succeeded("list", "list ok"), failed("list", "list broken again")},
       {"list broken", "list ok", "list broken again"},
       {"list"}},
      {"a message that varies is no new cause",
       {failed("dir", "cannot write .tmp-1"), failed("dir", "cannot write .tmp-2")},
       {"cannot write .tmp-1"},
       {"dir"}},
      {"a new cause is reported, the same one again is not",
       {failed("files", "disk full", "full"), failed("files", "disk full", "full"),
        failed("files", "no permission", "denied"), failed("files", "no permission", "denied"),
        failed("files", "disk full", "full"), succeeded("files", "files ok")},
       {"disk full", "no permission", "disk full", "files ok"},
       {}},
      {"subjects are apart",
       {failed("a", "a broken"), failed("b", "b broken"), succeeded("a", "a ok"), failed("b", "b broken"),
        succeeded("c", "c ok")},
       {"a broken", "b broken", "a ok"},
       {"b"}},
      {"a problem that never says it ended ends after a quiet period, with its count",
       {failed("flood", "refusing", "", 0), failed("flood", "refusing", "", 30), endQuiet(60),
        failed("flood", "refusing", "", 70), endQuiet(90), endQuiet(130)},
       {"refusing", "flood ended after 3"},
       {}},
      {"quiet problems end in the order of their subjects, busy ones stay",
       {failed("z", "z busy", "", 0), failed("a", "a busy", "", 0), failed("m", "m busy", "", 50), endQuiet(60)},
       {"z busy", "a busy", "m busy", "a ended after 1", "z ended after 1"},
       {"m"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Lines journal;
    LastingProblems problems([&](const std::string& line) { journal.push_back(line); });
    const auto start = LastingProblems::Clock::now();
    for (const Event& event : c.events) {
      const auto now = start + seconds(event.at);
      switch (event.kind) {
        case Event::Failed: problems.failed(event.subject, event.message, event.cause, now); break;
        case Event::Succeeded: problems.succeeded(event.subject, event.message); break;
        case Event::EndQuiet:
          problems.endQuietProblems(
              seconds(60),
              [](const LastingProblems::Problem& problem) {
                return problem.subject + " ended after " + std::to_string(problem.occurrences);
              },
              now);
          break;
      }
    }
    EXPECT_EQ(journal, c.journal);
    Lines open;
    for (const auto& problem : problems.current()) open.push_back(problem.subject);
    EXPECT_EQ(open, c.openAtTheEnd);
  }
}

TEST(LastingProblems, TheOpenProblemsTellWhenTheyStartedHowOftenAndWhatTheJournalLastHeard) {
  LastingProblems problems([](const std::string&) {});
  const auto start = LastingProblems::Clock::now();
  problems.failed("files", "disk full", "full", start);
  problems.failed("files", "disk full", "full", start + seconds(5));
  problems.failed("files", "no permission", "denied", start + seconds(9));
  const auto open = problems.current();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].subject, "files");
  EXPECT_EQ(open[0].message, "no permission");
  EXPECT_EQ(open[0].cause, "denied");
  EXPECT_EQ(open[0].since, start);
  EXPECT_EQ(open[0].last, start + seconds(9));
  EXPECT_EQ(open[0].occurrences, 3u);
}

// What another service would learn: the set of open problems after each
// change, and only after a change.
TEST(LastingProblems, EachChangeOfTheOpenSetIsHandedOnWithTheSetNowOpen) {
  std::vector<Lines> sets;
  LastingProblems problems([](const std::string&) {},
                           [&](const std::vector<LastingProblems::Problem>& current) {
                             Lines subjects;
                             for (const auto& problem : current) subjects.push_back(problem.subject + ": " + problem.message);
                             sets.push_back(subjects);
                           });
  const auto start = LastingProblems::Clock::now();
  problems.failed("list", "list broken", "", start);
  problems.failed("list", "list broken", "", start);
  problems.failed("files", "disk full", "full", start);
  problems.failed("files", "no permission", "denied", start);
  problems.succeeded("list", "list ok");
  problems.succeeded("list", "list ok");
  problems.endQuietProblems(
      seconds(60), [](const LastingProblems::Problem& problem) { return problem.subject + " quiet"; },
      start + seconds(60));
  problems.endQuietProblems(
      seconds(60), [](const LastingProblems::Problem& problem) { return problem.subject + " quiet"; },
      start + seconds(120));
  EXPECT_EQ(sets, (std::vector<Lines>{{"list: list broken"},
                                      {"files: disk full", "list: list broken"},
                                      {"files: no permission", "list: list broken"},
                                      {"files: no permission"},
                                      {}}));
}

// Merge jobs of many clients report through one reporter at once: each
// problem still starts and ends once.
TEST(LastingProblems, ThreadsMeetingOneProblemReportItOnce) {
  Lines journal;
  std::mutex mutex;
  LastingProblems problems([&](const std::string& line) {
    std::lock_guard lock(mutex);
    journal.push_back(line);
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) problems.failed("day file", "day file broken");
    });
  }
  for (auto& thread : threads) thread.join();
  problems.succeeded("day file", "day file works");
  EXPECT_EQ(journal, (Lines{"day file broken", "day file works"}));
}

}  // namespace
}  // namespace qv
