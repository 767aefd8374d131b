// logmailer as a real process on the service host. libfaketime starts its
// clock on 5 March 2004 and runs it sixty times faster, so its checks come
// about once a real second.
#include <signal.h>

#include <gtest/gtest.h>

#include "mailer/mail_fixture.h"
#include "text_file.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::acceptedRow;
using testing::ChildProcess;
using testing::eventually;

constexpr const char* kFakeTimeLibrary = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

class Logmailer : public testing::MailServiceTest {
 protected:
  std::unique_ptr<ChildProcess> start(const std::string& program, const std::string& fakeTime) {
    return std::make_unique<ChildProcess>(
        program, std::vector<std::string>{},
        std::map<std::string, std::string>{{"QV_REGISTRY_ROOT", (dir_ / "registry").string()},
                                           {"LD_PRELOAD", kFakeTimeLibrary},
                                           {"FAKETIME", fakeTime},
                                           {"ASAN_OPTIONS", "verify_asan_link_order=0"}},
        journalFile().string());
  }
  std::filesystem::path journalFile() const { return dir_ / "journal"; }
  std::size_t journalLinesOfProcesses(const std::string& part) const {
    const std::string journal = readWholeFile(journalFile()).value_or("");
    std::size_t lines = 0;
    for (const std::string& line : splitLines(journal)) lines += line.find(part) != std::string::npos;
    return lines;
  }
  // The state file the service uses under this registry root.
  bool processOutboxEmpty() const {
    const auto file = dir_ / "registry" / "mail" / "mailstate.db";
    return std::filesystem::exists(file) && !MailState(file).nextAttempt();
  }
};

TEST_F(Logmailer, AfterAKillAndARestartNothingIsSentTwice) {
  testing::SmtpTestServer& smtp = startSmtpServer();
  listClients({"10.1.1.1"});
  writeDay("10.1.1.1", "20040304", {acceptedRow("23", "59", "in", "1", "192.168.1.10", "8.8.8.8", "TCP", "443", 60)});
  writeDay("10.1.1.1", "20040305", {acceptedRow("08", "00", "in", "1", "192.168.1.10", "8.8.8.8", "TCP", "443", 60)});
  auto mailer = start(QV_LOGMAILER_PATH, "@2004-03-05 09:00:00 x60");
  // Yesterday's report and the alert for the firewall silent since 08:01.
  ASSERT_TRUE(eventually([&] { return smtp.count() == 2 && processOutboxEmpty(); }, 30s))
      << smtp.log() << readWholeFile(journalFile()).value_or("");
  std::set<std::string> subjects{smtp.part(1, "subject"), smtp.part(2, "subject")};
  EXPECT_EQ(subjects, (std::set<std::string>{"varizevazave traffic report 2004-03-04 (1 firewall)",
                                             "varizevazave alert: firewall 10.1.1.1 sends nothing that is stored"}));

  mailer->signal(SIGKILL);
  mailer->waitForExit(10s);
  mailer = start(QV_LOGMAILER_PATH, "@2004-03-05 09:05:00 x60");
  std::this_thread::sleep_for(5s);  // five checks
  EXPECT_EQ(smtp.count(), 2u);
  mailer->signal(SIGTERM);
  EXPECT_EQ(mailer->waitForExit(10s), 0);
}

TEST_F(Logmailer, AnUnreachableMailServerHoldsUpNoMerge) {
  listClients({"127.0.0.1"});
  settings_.WriteValue("smtpip", "127.0.0.1:1");
  writeDay("127.0.0.1", "20040304", {acceptedRow("23", "59", "in", "1", "192.168.1.10", "8.8.8.8", "TCP", "443", 60)});
  testing::writeMinuteFile(clientDirectory("127.0.0.1") / "200403050855.ldt",
                           {acceptedRow("08", "55", "in", "1", "192.168.1.10", "8.8.8.8", "TCP", "443", 60)});
  auto mailer = start(QV_LOGMAILER_PATH, "@2004-03-05 09:00:00 x60");
  ASSERT_TRUE(eventually([&] { return journalLinesOfProcesses("cannot reach the mail server") == 1; }, 30s))
      << readWholeFile(journalFile()).value_or("");
  auto merger = start(QV_LOGMERGER_PATH, "@2004-03-05 09:00:00 x60");
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(clientDirectory("127.0.0.1") / "200403050855.ldt"); }, 20s));
  std::this_thread::sleep_for(3s);  // more attempts to send, at growing intervals
  EXPECT_EQ(journalLinesOfProcesses("cannot reach the mail server"), 1u) << readWholeFile(journalFile()).value_or("");
  merger->signal(SIGTERM);
  mailer->signal(SIGTERM);
  EXPECT_EQ(merger->waitForExit(10s), 0);
  EXPECT_EQ(mailer->waitForExit(10s), 0);
}

}  // namespace
}  // namespace qv
