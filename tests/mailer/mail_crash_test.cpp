// What the mail service queued and sent survives a crash after any of its
// file operations: a child process checks and sends once at a fixed moment,
// a preloaded shim ends it right after its n-th file operation, for n = 1, 2,
// ... until it runs through; each time an uncrashed run, as after a restart,
// finishes the work. Every mail arrives, and none is queued twice: one arrives
// twice only when the crash fell between the server's acceptance and the
// record of it, and then as the same message (its Message-ID).
#include <gtest/gtest.h>

#include <regex>

#include "mailer/mail_fixture.h"
#include "support/crash_shim.h"

namespace qv {
namespace {

using testing::acceptedRow;
using testing::ChildProcess;

constexpr int kMostOperations = 400;

class MailCrash : public testing::MailServiceTest {
 protected:
  std::optional<int> runCycle(const std::filesystem::path& registry, std::map<std::string, std::string> environment) {
    environment["QV_REGISTRY_ROOT"] = registry.string();
    ChildProcess child(QV_MAIL_CYCLE_CHILD_PATH,
                       {(registry / "mail" / "state.db").string(), std::to_string(SystemClock::to_time_t(now()))},
                       environment, (dir_ / "children.log").string());
    return child.waitForExit(std::chrono::seconds(60));
  }
};

TEST_F(MailCrash, EveryMailArrivesAndNoneIsQueuedTwiceWhateverStepACrashFollows) {
  testing::SmtpTestServer& smtp = startSmtpServer();
  listClients({"10.1.1.1"});
  writeDay("10.1.1.1", "20040304", {acceptedRow("23", "59", "in", "1", "192.168.1.10", "8.8.8.8", "TCP", "443", 60)});
  setClock(2004, 3, 5, 9, 0);  // yesterday's report, and the firewall is silent since its last minute
  const std::regex messageId("\r\nMessage-ID: (<[^>]+>)\r\n");
  int crashes = 0, sentTwice = 0;
  for (int operation = 1; operation <= kMostOperations; ++operation) {
    SCOPED_TRACE("crash after file operation " + std::to_string(operation));
    // A registry of its own for each run: a fresh state, the same settings.
    testing::TempDir run(testing::memoryBackedDirectory());
    const auto registry = run / "registry";
    std::filesystem::copy(dir_ / "registry", registry, std::filesystem::copy_options::recursive);
    const std::size_t before = smtp.count();
    const auto crashed = runCycle(registry, {{"LD_PRELOAD", QV_CRASH_SHIM_PATH},
                                             {"QV_CRASH_AFTER_FILE_OPERATION", std::to_string(operation)},
                                             {"ASAN_OPTIONS", testing::asanOptionsWithShim()}});
    ASSERT_TRUE(crashed.has_value());
    if (crashed == 0) {
      EXPECT_EQ(smtp.count() - before, 2u);
      break;
    }
    ASSERT_EQ(crashed, testing::kCrashExitCode);
    ++crashes;
    ASSERT_EQ(runCycle(registry, {}), 0);

    std::map<std::string, std::set<std::string>> idsBySubject;
    std::size_t copies = 0;
    for (std::size_t mail = before + 1; mail <= smtp.count(); ++mail, ++copies) {
      std::smatch match;
      const std::string headers = smtp.part(mail, "headers");
      ASSERT_TRUE(std::regex_search(headers, match, messageId)) << headers;
      idsBySubject[smtp.part(mail, "subject")].insert(match[1]);
    }
    EXPECT_EQ(idsBySubject.size(), 2u) << "the report and the alert";
    for (const auto& [subject, ids] : idsBySubject) EXPECT_EQ(ids.size(), 1u) << subject << " queued twice";
    sentTwice += static_cast<int>(copies) - 2;
    if (::testing::Test::HasFailure()) break;
  }
  RecordProperty("crashes", crashes);
  RecordProperty("sent twice", sentTwice);
  EXPECT_GT(crashes, 10) << "the shim saw too few file operations to be loaded at all";
  EXPECT_LT(crashes, kMostOperations) << "the cycle never ran through";
}

}  // namespace
}  // namespace qv
