// The problem board: what a service writes of its problems and what a reader
// (logmailer) finds in the file, over a real file and a clock the test sets.
#include "problem_board.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "text_file.h"

namespace qv {
namespace {

using std::chrono::minutes;

class ProblemBoardTest : public ::testing::Test {
 protected:
  std::unique_ptr<ProblemBoard> newBoard() {
    return std::make_unique<ProblemBoard>(file_, [this](const std::string& line) { journal_.push_back(line); },
                                          [this] { return now_; });
  }
  std::map<std::string, PublishedProblem> read() const {
    std::map<std::string, PublishedProblem> problems;
    for (PublishedProblem& problem : readProblemBoard(file_)) problems[problem.cause] = problem;
    return problems;
  }

  testing::TempDir dir_;
  std::filesystem::path file_ = dir_ / "problems" / "qvsyslogService.txt";
  SystemClock::time_point start_ = SystemClock::from_time_t(1'078'473'600);  // a whole second
  SystemClock::time_point now_ = start_;
  std::vector<std::string> journal_;
};

TEST_F(ProblemBoardTest, StartsEndsAndEventsReachTheReaderWithTheirTextsAndTimes) {
  EXPECT_TRUE(readProblemBoard(file_).empty());  // no board yet
  auto board = newBoard();
  const std::string awkward = "cannot listen:\tport 514\r\nback\\slash\\n";
  board->started("udp port", "cannot listen on UDP port 514", awkward);
  now_ += minutes(1);
  board->started("udp port", "another title", "another detail");  // open already: unchanged
  auto problems = read();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems["udp port"].title, "cannot listen on UDP port 514");
  EXPECT_EQ(problems["udp port"].detail, awkward);
  EXPECT_EQ(problems["udp port"].since, start_);
  EXPECT_FALSE(problems["udp port"].ended);
  EXPECT_TRUE(problemPresent(problems["udp port"], now_ + minutes(600)));  // open: present however long

  board->happened("day files removed", "a day file was removed", "removed x");
  board->ended("udp port");
  board->ended("never started");
  problems = read();
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems["udp port"].ended, now_);
  EXPECT_EQ(problems["day files removed"].since, now_);
  EXPECT_EQ(problems["day files removed"].ended, now_);
  // An ended problem stays present long enough for a reader that looks once a minute.
  for (const auto& [after, present] : {std::pair{minutes(0), true}, {minutes(2), true}, {kEndedProblemStaysPresent, false}}) {
    EXPECT_EQ(problemPresent(problems["udp port"], now_ + after), present) << after.count();
  }

  // The same cause again is a new problem with its own start.
  now_ += minutes(5);
  board->started("udp port", "cannot listen on UDP port 514", "again");
  EXPECT_EQ(read()["udp port"].since, now_);
  EXPECT_FALSE(read()["udp port"].ended);
  // What ended long ago leaves the board at the next change.
  now_ += kEndedProblemStaysListed;
  board->happened("dropped", "drops", "");
  problems = read();
  EXPECT_FALSE(problems.contains("day files removed"));
  EXPECT_TRUE(problems.contains("udp port"));
  EXPECT_TRUE(journal_.empty());
}

TEST_F(ProblemBoardTest, AProblemOpenWhenTheServiceEndedStaysOpenUntilTheNextProcessSeesItEnd) {
  newBoard()->started("udp port", "cannot listen", "taken");
  auto restarted = newBoard();  // a crash and a restart
  now_ += minutes(1);
  restarted->started("udp port", "cannot listen", "taken");  // still taken: the same problem
  EXPECT_EQ(read()["udp port"].since, start_);
  restarted->endAll();
  EXPECT_EQ(read()["udp port"].ended, now_);
  // A board line that is no problem is skipped; the others are read.
  std::string text = readWholeFile(file_).value();
  replaceFileAtomically(file_, "written by a later version\n" + text + "x\t\t\t\n");
  EXPECT_EQ(read().size(), 1u);
}

TEST_F(ProblemBoardTest, ABoardThatCannotBeWrittenIsJournaledOnceAndOnceWhenItCanBeAgain) {
  std::filesystem::create_directories(file_.parent_path());
  std::filesystem::create_directory(file_);  // a folder where the file belongs
  auto board = newBoard();
  board->started("a", "a", "");
  board->started("b", "b", "");
  board->ended("a");
  ASSERT_EQ(journal_.size(), 1u);
  EXPECT_NE(journal_[0].find("cannot write the problem board " + file_.string()), std::string::npos) << journal_[0];
  std::filesystem::remove(file_);
  board->ended("b");
  ASSERT_EQ(journal_.size(), 2u);
  EXPECT_NE(journal_[1].find("can be written again"), std::string::npos);
  EXPECT_EQ(read().size(), 2u);  // everything the board knows, written at once
}

}  // namespace
}  // namespace qv
