// logmailer as a real process on the service host. libfaketime starts its
// clock on 5 March 2004 and runs it sixty times faster, so its checks come
// about once a real second.
#include <signal.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "mailer/mail_fixture.h"
#include "support/udp.h"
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
  // The processes of a test share one fake clock: each starts where the
  // clock of the first one stands by now, sixty times the real time since.
  std::string sharedFakeTime() const {
    const auto fake = SystemClock::from_time_t(1'078'473'600) +  // 2004-03-05 08:00:00 UTC
                      (std::chrono::steady_clock::now() - fakeClockStart_) * 60;
    const std::time_t seconds = SystemClock::to_time_t(fake);
    char text[64];
    std::strftime(text, sizeof text, "@%Y-%m-%d %H:%M:%S x60", std::localtime(&seconds));
    return text;
  }
  // Alerts only: no daily report, and no firewall silent within a test.
  void alertsOnly() {
    settings_.WriteValue("mailreport", "0");
    settings_.WriteValue("silenceminutes", "10080");
    listClients({});
  }
  // Mail `number` arrives (within twenty checks) with `subject`.
  void expectMail(const testing::SmtpTestServer& smtp, std::size_t number, const std::string& subject) const {
    ASSERT_TRUE(eventually([&] { return smtp.count() >= number; }, 20s))
        << smtp.log() << readWholeFile(journalFile()).value_or("");
    EXPECT_EQ(smtp.part(number, "subject"), subject);
  }
  // Three more checks bring no more mail.
  void expectNoMoreMail(const testing::SmtpTestServer& smtp) const {
    const std::size_t mails = smtp.count();
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(smtp.count(), mails) << smtp.log();
  }
  static void stopAll(std::initializer_list<ChildProcess*> processes) {
    for (ChildProcess* process : processes) process->signal(SIGTERM);
    for (ChildProcess* process : processes) EXPECT_EQ(process->waitForExit(10s), 0);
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

  const std::chrono::steady_clock::time_point fakeClockStart_ = std::chrono::steady_clock::now();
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

// A problem another service publishes (here: a port taken by another
// program) gives one alert when it starts and one when it ends, not one per
// check; a crash of the service leaves it open until the restarted service
// finds the port free.
TEST_F(Logmailer, ATakenUdpPortGivesOneAlertAndOneEndMail) {
  testing::SmtpTestServer& smtp = startSmtpServer();
  alertsOnly();
  auto taken = std::make_unique<testing::BoundUdpPort>();
  ASSERT_TRUE(taken->bound());
  const std::uint16_t port = taken->port();
  settings_.WriteValue("udpport", std::to_string(port));
  auto mailer = start(QV_LOGMAILER_PATH, sharedFakeTime());
  auto collector = start(QV_LOGCOLLECTOR_PATH, sharedFakeTime());
  const std::string title = "logcollector cannot listen on UDP port " + std::to_string(port);
  expectMail(smtp, 1, "varizevazave alert: " + title);
  EXPECT_NE(smtp.part(1, "text").find("Address already in use"), std::string::npos) << smtp.part(1, "text");
  std::this_thread::sleep_for(8s);  // eight checks that see it still
  EXPECT_EQ(smtp.count(), 1u);

  collector->signal(SIGKILL);
  EXPECT_EQ(collector->waitForExit(10s), 128 + SIGKILL);
  taken.reset();
  collector = start(QV_LOGCOLLECTOR_PATH, sharedFakeTime());
  ASSERT_TRUE(eventually([&] { return testing::udpPortTaken(port); }, 10s));
  expectMail(smtp, 2, "varizevazave resolved: " + title);
  expectNoMoreMail(smtp);
  stopAll({collector.get(), mailer.get()});
}

// A flood the collector cannot take (stopped while it comes, as a collector
// held up by a slow disk or a busy processor) makes the kernel drop
// datagrams: one alert when that starts, one when minutes pass without drops.
TEST_F(Logmailer, DatagramsTheCollectorDropsGiveOneAlertAndOneEndMail) {
  testing::SmtpTestServer& smtp = startSmtpServer();
  alertsOnly();
  const std::uint16_t port = testing::freeUdpPort();
  settings_.WriteValue("udpport", std::to_string(port));
  auto mailer = start(QV_LOGMAILER_PATH, sharedFakeTime());
  auto collector = start(QV_LOGCOLLECTOR_PATH, sharedFakeTime());
  ASSERT_TRUE(eventually([&] { return testing::udpPortTaken(port); }, 10s));

  collector->signal(SIGSTOP);
  const int sender = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string line(200, 'x');
  const auto send = [&] { sendto(sender, line.data(), line.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to); };
  // Until the kernel's table counts drops on the collector's socket; bounded.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  bool dropped = false;
  for (int round = 0; round < 200 && !dropped && std::chrono::steady_clock::now() < deadline; ++round) {
    for (int i = 0; i < 2000; ++i) send();
    dropped = testing::udpDrops(port) > 0;
  }
  collector->signal(SIGCONT);
  ASSERT_TRUE(dropped) << "the kernel dropped nothing";
  // The count of drops comes with the datagrams queued after them: a few
  // more, once the collector has emptied its buffer.
  std::this_thread::sleep_for(500ms);
  for (int i = 0; i < 10; ++i) {
    send();
    std::this_thread::sleep_for(20ms);
  }
  close(sender);

  expectMail(smtp, 1, "varizevazave alert: logcollector drops datagrams");
  EXPECT_NE(smtp.part(1, "text").find("datagrams dropped by the kernel"), std::string::npos) << smtp.part(1, "text");
  expectMail(smtp, 2, "varizevazave resolved: logcollector drops datagrams");
  expectNoMoreMail(smtp);
  stopAll({collector.get(), mailer.get()});
}

// The merger removes a day file older than keepdays allows: one alert and
// one end mail for the event.
TEST_F(Logmailer, ADayFileRemovedByRetentionGivesOneAlertAndOneEndMail) {
  testing::SmtpTestServer& smtp = startSmtpServer();
  alertsOnly();
  listClients({"10.1.1.1"});
  settings_.WriteValue("keepdays", "2");
  const auto old = clientDirectory("10.1.1.1") / "20040301.xxx";
  writeDay("10.1.1.1", "20040301", {acceptedRow("12", "00", "in", "1", "192.168.1.10", "8.8.8.8", "TCP", "443", 60)});
  writeDay("10.1.1.1", "20040305", {acceptedRow("08", "00", "in", "1", "192.168.1.10", "8.8.8.8", "TCP", "443", 60)});
  auto mailer = start(QV_LOGMAILER_PATH, sharedFakeTime());
  auto merger = start(QV_LOGMERGER_PATH, sharedFakeTime());
  ASSERT_TRUE(eventually([&] { return !std::filesystem::exists(old); }, 20s));
  const std::string title = "a day file was removed by retention";
  expectMail(smtp, 1, "varizevazave alert: " + title);
  EXPECT_NE(smtp.part(1, "text").find("removed the day file " + old.string() + " (older than 2 days)"),
            std::string::npos)
      << smtp.part(1, "text");
  expectMail(smtp, 2, "varizevazave resolved: " + title);
  expectNoMoreMail(smtp);
  stopAll({merger.get(), mailer.get()});
}

}  // namespace
}  // namespace qv
