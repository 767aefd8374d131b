// The mail service in-process: the daily report as it arrives, alerts with
// their start and end, the hourly limit, and failures to send.
#include <gtest/gtest.h>

#include "ini_file.h"
#include "mail_password.h"
#include "mailer/mail_fixture.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::acceptedRow;
using testing::TrafficRow;
using testing::writeMinuteFile;

class DailyReport : public testing::MailServiceTest {
 protected:
  // The base SetUp runs first because it points the registry root at the temporary folder and
  // writes the paths and mail settings that the values below are added to.
  void SetUp() override {
    MailServiceTest::SetUp();
    // Three firewalls show the three ways a day can be stored: a day file with report sums, a day
    // file without them, and no day file at all.
    listClients({"10.1.1.1", "10.1.1.2", "10.1.1.3"});
    // Yesterday's firewalls are silent today; that is not what these tests look at.
    settings_.WriteValue("mailalerts", "0");
    settings_.WriteValue("lan", "English.lan");
    // The language file maps service ports to names. The report is expected to show "https" for
    // 443 and "domain" for 53, and no name for ports 80 and 22.
    IniFile language(dir_ / "program" / "language" / "English.lan");
    std::filesystem::create_directories(dir_ / "program" / "language");
    language.writeString("proto", "443", "https");
    language.writeString("proto", "53", "domain");
    // 10.1.1.1 with its report sums, as the merger writes day files now.
    TrafficRow dropped = acceptedRow("09", "00", "in", "1", "192.168.1.12", "6.6.6.6", "TCP", "23", 99999);
    // Index 2 of the key is the action column that acceptedRow fills with "ACCEPT". Turning it to
    // DROP gives a row whose 99999 bytes must stay out of every report figure.
    dropped.key[2] = "DROP";
    writeDay("10.1.1.1", "20040304",
             {acceptedRow("09", "00", "in", "1", "192.168.1.10", "8.8.8.8", "TCP", "443", 3000),
              acceptedRow("09", "01", "in", "1", "192.168.1.11", "1.1.1.1", "UDP", "53", 500),
              acceptedRow("10", "00", "in", "2", "192.168.1.10", "8.8.4.4", "TCP", "80", 1000),
              acceptedRow("10", "00", "out", "1", "192.168.1.10", "8.8.8.8", "TCP", "443", 700), dropped});
    // One host name is plain. The other carries markup, a line break and a Bcc line, for the
    // checks that it reaches neither the HTML as markup nor the headers as a header.
    writeHostNames("10.1.1.1", {{"192.168.1.10", "pc-10"},
                                {"192.168.1.11", "<script>alert(1)</script>\r\nBcc: evil@example.com"}});
    // 10.1.1.2 written before report sums were kept: its rows are read.
    std::vector<TrafficRow> rows{acceptedRow("08", "00", "in", "1", "192.168.1.20", "9.9.9.9", "TCP", "22", 9000)};
    for (int i = 1; i <= 12; ++i) {
      rows.push_back(acceptedRow("08", "00", "in", "1", "192.168.2." + std::to_string(i), "9.9.9.9", "TCP", "8080", 100 * i));
    }
    // With sums false no report sums are built, so the service has to read this file's rows.
    writeDay("10.1.1.2", "20040304", rows, false);
    // 10.1.1.3 sent nothing that day.
  }
};

TEST_F(DailyReport, ArrivesOnceAfterMidnightWithThePagesFiguresLargestFirstAndItsTables) {
  testing::SmtpTestServer& smtp = startSmtpServer();
  // With no reporthour set, the report hour here is midnight, and 00:04 is still before the five
  // minutes past it.
  setClock(2004, 3, 5, 0, 4);
  startService();
  check();
  EXPECT_TRUE(received(0)) << "not before five past the report hour";

  setClock(2004, 3, 5, 0, 6);
  check();
  ASSERT_TRUE(received(1)) << smtp.log();
  EXPECT_EQ(smtp.part(1, "subject"), "varizevazave traffic report 2004-03-04 (3 firewalls)");
  EXPECT_EQ(smtp.part(1, "to"), "admin@example.com");
  const std::string text = smtp.part(1, "text");
  // Largest first: 16,800 before 5,200, the firewall without a day file last.
  const auto second = text.find("== Firewall 10.1.1.2"), first = text.find("== Firewall 10.1.1.1"),
             none = text.find("== Firewall 10.1.1.3");
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(second, first);
  EXPECT_LT(first, none);
  for (const char* figure : {"16,800.00", "4,500.00", "3,500.00", "1,000.00", "700.00", "pc-10", "https", "domain",
                             "no traffic stored on this day"}) {
    EXPECT_NE(text.find(figure), std::string::npos) << figure << " in\n" << text;
  }
  EXPECT_EQ(text.find("99,999"), std::string::npos) << "dropped traffic is no report figure";
  // A host name's line break and markup: visible as what they are, harmless.
  EXPECT_NE(text.find("<script>alert(1)</script>\xEF\xBF\xBD\xEF\xBF\xBD" "Bcc: evil@example.com"), std::string::npos);
  // The HTML part must carry the host name only as escaped text, and must load nothing from
  // elsewhere.
  const std::string html = smtp.part(1, "html");
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_EQ(html.find("src="), std::string::npos) << "no remote images";
  EXPECT_EQ(smtp.part(1, "headers").find("Bcc"), std::string::npos);

  // Each attachment name carries the report's day.
  EXPECT_EQ(smtp.attachmentNames(1),
            (std::vector<std::string>{"ports_20040304.csv", "users_20040304.csv", "wan_20040304.csv"}));
  const std::string wan = smtp.part(1, "attachments/wan_20040304.csv");
  EXPECT_NE(wan.find("\r\n10.1.1.1,1,3500,700\r\n10.1.1.1,2,1000,0\r\n"), std::string::npos) << wan;
  EXPECT_NE(wan.find("\r\n10.1.1.2,1,16800,0\r\n"), std::string::npos) << wan;
  const std::string users = smtp.part(1, "attachments/users_20040304.csv");
  for (const char* row : {"10.1.1.1,download,1,192.168.1.10,pc-10,4000\r\n", "10.1.1.1,upload,1,192.168.1.10,pc-10,700\r\n",
                          "10.1.1.2,download,1,192.168.1.20,,9000\r\n", "10.1.1.2,download,10,192.168.2.4,,400\r\n"}) {
    EXPECT_NE(users.find(row), std::string::npos) << row << " in\n" << users;
  }
  EXPECT_EQ(users.find("192.168.2.3,"), std::string::npos) << "ten users a direction";
  const std::string ports = smtp.part(1, "attachments/ports_20040304.csv");
  // Ports are ranked by bytes: 443 with 3000, 80 with 1000, then 53 with 500. Port 80 has no entry
  // in the language file, so its name field is empty.
  for (const char* row : {"10.1.1.1,download,1,TCP,443,https,3000\r\n", "10.1.1.1,download,2,TCP,80,,1000\r\n",
                          "10.1.1.1,download,3,UDP,53,domain,500\r\n", "10.1.1.2,download,1,TCP,22,,9000\r\n"}) {
    EXPECT_NE(ports.find(row), std::string::npos) << row << " in\n" << ports;
  }

  // Later checks, and a restart, send it no more.
  advance(10min);
  // The new service reads the same state file, so the fact that the report was sent has to be kept
  // there. received(1) also needs the outbox to be empty.
  check();
  startService();
  advance(1h);
  check();
  EXPECT_TRUE(received(1));
}

TEST_F(DailyReport, ComesAtTheReportHourOfTheSettings) {
  testing::SmtpTestServer& smtp = startSmtpServer();
  settings_.WriteValue("reporthour", "7");
  // At 07:04 nothing is sent and at 07:05 the report goes, so five minutes past the hour is itself
  // on time.
  setClock(2004, 3, 5, 7, 4);
  startService();
  check();
  EXPECT_TRUE(received(0));
  setClock(2004, 3, 5, 7, 5);
  check();
  ASSERT_TRUE(received(1)) << smtp.log();
}

class Alerts : public testing::MailServiceTest {
 protected:
  void SetUp() override {
    MailServiceTest::SetUp();
    // The daily report is off, so only alert mails reach the server.
    settings_.WriteValue("mailreport", "0");
  }
  // Checks once a minute for `minutes` minutes; `sending` firewalls store
  // a row each minute.
  void checkEachMinute(int minutes, const std::vector<std::string>& sending = {}) {
    for (int i = 0; i < minutes; ++i) {
      // The clock moves first, so each stored row carries the minute the following check runs in.
      // writeDay adds rows to an existing day file and creates the file only when it is absent.
      advance(1min);
      const LocalDateTime clock = toLocalDateTime(now());
      for (const std::string& client : sending) {
        writeDay(client, dateStamp(clock),
                 {acceptedRow(twoDigits(clock.hour), twoDigits(clock.minute), "in", "1", "192.168.1.10", "8.8.8.8",
                              "TCP", "443", 60)});
      }
      check();
    }
  }
};

TEST_F(Alerts, ASilentFirewallGivesOneAlertAndOneRecoveryMail) {
  testing::SmtpTestServer& smtp = startSmtpServer();
  listClients({"10.1.1.1"});
  writeDay("10.1.1.1", "20040305", {acceptedRow("08", "00", "in", "1", "192.168.1.10", "8.8.8.8", "TCP", "443", 60)});
  // The only stored row is at 08:00, so the silence counts from 08:01.
  setClock(2004, 3, 5, 8, 10);
  startService();
  check();
  checkEachMinute(20);  // 08:30: silent for 29 minutes
  EXPECT_TRUE(received(0));
  checkEachMinute(15);  // 08:45
  ASSERT_TRUE(received(1)) << smtp.log();
  EXPECT_EQ(smtp.part(1, "subject"), "varizevazave alert: firewall 10.1.1.1 sends nothing that is stored");
  EXPECT_NE(smtp.part(1, "text").find("since 2004-03-05 08:01"), std::string::npos) << smtp.part(1, "text");

  // A row at 08:45 ends the silence, and the recovery mail gives that minute as its end.
  writeDay("10.1.1.1", "20040305", {acceptedRow("08", "45", "in", "1", "192.168.1.10", "8.8.8.8", "TCP", "443", 60)});
  checkEachMinute(30);
  ASSERT_TRUE(received(2)) << smtp.log();
  EXPECT_EQ(smtp.part(2, "subject"), "varizevazave resolved: firewall 10.1.1.1 sends nothing that is stored");
  EXPECT_NE(smtp.part(2, "text").find("from 2004-03-05 08:01 to 2004-03-05 08:45"), std::string::npos)
      << smtp.part(2, "text");
}

TEST_F(Alerts, MoreThanTheHourlyLimitLeaveAsOneSummary) {
  testing::SmtpTestServer& smtp = startSmtpServer();
  settings_.WriteValue("alertsperhour", "3");
  listClients({"10.1.1.1", "10.1.1.2", "10.1.1.3", "10.1.1.4", "10.1.1.5"});
  setClock(2004, 3, 5, 8, 0);
  startService();
  // The five firewalls have no day files, so their silence counts from this first check, and 31
  // minutes later all five are silent at once.
  check();  // watched from now on
  advance(31min);
  check();
  ASSERT_TRUE(received(3)) << smtp.log();
  EXPECT_EQ(smtp.part(1, "subject"), "varizevazave alert: firewall 10.1.1.1 sends nothing that is stored");
  EXPECT_EQ(smtp.part(2, "subject"), "varizevazave alert: firewall 10.1.1.2 sends nothing that is stored");
  // With a limit of 3, the third mail is itself the summary: two single alerts plus one summary
  // naming the other three firewalls.
  EXPECT_EQ(smtp.part(3, "subject"), "varizevazave alerts: 3 notices held back by the hourly limit");
  for (const char* client : {"10.1.1.3", "10.1.1.4", "10.1.1.5"}) {
    EXPECT_NE(smtp.part(3, "text").find("firewall " + std::string(client)), std::string::npos) << client;
  }

  // Their ends wait for the next hour, and leave then.
  const std::vector<std::string> all{"10.1.1.1", "10.1.1.2", "10.1.1.3", "10.1.1.4", "10.1.1.5"};
  checkEachMinute(20, all);
  EXPECT_TRUE(received(3));
  // The first three mails left at 08:31, so at 09:36 three more may leave, the last again a
  // summary of three held notices.
  checkEachMinute(45, all);  // 09:36: the first three left more than an hour ago
  ASSERT_TRUE(received(6)) << smtp.log();
  EXPECT_EQ(smtp.part(6, "subject"), "varizevazave alerts: 3 notices held back by the hourly limit");
}

TEST_F(Alerts, MergesThatLagAndADiskBelowTheFloor) {
  testing::SmtpTestServer& smtp = startSmtpServer();
  listClients({"10.1.1.1"});
  // Far more than any disk has: the floor is never kept.
  settings_.WriteValue("minfreemb", "1000000000");
  // A minute file with no rows, stamped 08:00, that nothing merges.
  writeMinuteFile(clientDirectory("10.1.1.1") / "200403050800.ldt", {});
  setClock(2004, 3, 5, 8, 5);
  startService();
  check();
  ASSERT_TRUE(received(1)) << smtp.log();
  EXPECT_EQ(smtp.part(1, "subject"), "varizevazave alert: little free space for the traffic files");
  advance(5min);  // 08:10: the minute file of 08:00 waits since 08:03, longer than 5 minutes
  check();
  ASSERT_TRUE(received(2)) << smtp.log();
  EXPECT_EQ(smtp.part(2, "subject"), "varizevazave alert: the traffic of firewall 10.1.1.1 is not merged");
}

// A sealed password that opens with this registry root's key.
void setLogin(TEasyReg& settings, const std::string& password) {
  // Login is turned on, and only the sealed form of the password is written to the settings.
  settings.WriteValue("checkmailuser", "1");
  settings.WriteValue("mailusername", "mailer");
  settings.WriteValue("mailpasseord", sealMailPassword(password));
}

class SendingFails : public testing::MailServiceTest {
 protected:
  void SetUp() override {
    MailServiceTest::SetUp();
    listClients({"10.1.1.1"});
    // With one listed firewall and the clock at 00:06, the daily report is due on the first check,
    // which gives the sender a mail to fail on.
    setClock(2004, 3, 5, 0, 6);
  }
  // Lets the sender try again `times` times, each after its pause.
  void retry(int times) {
    for (int i = 0; i < times; ++i) {
      // 61 minutes is longer than the hour-long pauses these tests expect between attempts.
      advance(61min);
      std::this_thread::sleep_for(1500ms);  // the sender looks at the clock each second
    }
  }
};

TEST_F(SendingFails, AWrongPasswordIsJournaledOnceAndThePasswordNever) {
  testing::SmtpTestServer& smtp = startSmtpServer({.tls = true, .login = "mailer:right"});
  // The test server's certificate is trusted, so the failure reached is the login and not the TLS
  // handshake.
  settings_.WriteValue("mailcafile", smtp.certificate().string());
  setLogin(settings_, "wrong-Pa55");
  startService();
  check();
  ASSERT_TRUE(testing::eventually([&] { return journalLinesWith("refused the login") == 1; }));
  retry(3);
  // Three more failed attempts still leave a single journal line.
  EXPECT_EQ(journalLinesWith("refused the login"), 1u);
  EXPECT_EQ(smtp.count(), 0u);
  for (const std::string& line : journal()) EXPECT_EQ(line.find("wrong-Pa55"), std::string::npos) << line;
}

TEST_F(SendingFails, AnUnreachableServerIsJournaledOnceAndMailOlderThanADayIsDropped) {
  // Nothing is expected to listen on port 1 of loopback.
  settings_.WriteValue("smtpip", "127.0.0.1:1");
  startService();
  check();
  ASSERT_TRUE(testing::eventually([&] { return journalLinesWith("cannot reach the mail server") == 1; }));
  retry(3);
  EXPECT_EQ(journalLinesWith("cannot reach the mail server"), 1u);
  // A day later, the queued report is past its one-day limit and is dropped with a journal line.
  advance(24h);
  ASSERT_TRUE(testing::eventually([&] { return journalLinesWith("dropped 1 mails that could not be sent within a day") == 1; }))
      << ::testing::PrintToString(journal());
}

TEST_F(SendingFails, ARefusedMailIsTriedAgainAfterPausesThatDouble) {
  // The server refuses every recipient, so each attempt ends as a refusal.
  testing::SmtpTestServer& smtp = startSmtpServer({.refuseRecipients = true});
  startService();
  check();
  // The sender times the next attempt by the clock after the refusal: the
  // clock moves on only once it has recorded it.
  const auto refusedAndRecorded = [&](std::size_t refusals) {
    return testing::eventually([&] { return smtp.refusals() == refusals; }) && service_->waitForMails(10s);
  };
  ASSERT_TRUE(refusedAndRecorded(1));
  const auto stays = [&](std::chrono::seconds pause, std::size_t refusals) {
    advance(pause);
    std::this_thread::sleep_for(1500ms);  // the sender looks at the clock each second
    return smtp.refusals() == refusals;
  };
  const auto becomes = [&](std::chrono::seconds pause, std::size_t refusals) {
    advance(pause);
    return refusedAndRecorded(refusals);
  };
  // The attempts are timed from the refusals. After 50 seconds no retry has happened, at 65
  // seconds the second attempt comes, after 110 more seconds nothing happens, and at 125 seconds
  // the third comes. The pauses are one minute and then two.
  EXPECT_TRUE(stays(50s, 1));
  EXPECT_TRUE(becomes(15s, 2)) << "one minute after the first";
  EXPECT_TRUE(stays(110s, 2));
  EXPECT_TRUE(becomes(15s, 3)) << "two minutes after the second";
  // Three refusals give one journal line.
  EXPECT_EQ(journalLinesWith("refused the mail"), 1u);
}

TEST_F(SendingFails, SendingResumesWhenTheServerWorksAgainAndSaysSo) {
  settings_.WriteValue("smtpip", "127.0.0.1:1");
  startService();
  check();
  ASSERT_TRUE(testing::eventually([&] { return journalLinesWith("cannot reach the mail server") == 1; }));
  // startSmtpServer writes the new address into smtpip. The service is then paused and continued,
  // and the queued mail is expected without moving the clock.
  testing::SmtpTestServer& smtp = startSmtpServer();
  bool paused = false, continued = false;
  service_->ServicePause(paused);
  service_->ServiceContinue(continued);
  ASSERT_TRUE(received(1)) << smtp.log();
  EXPECT_TRUE(testing::eventually([&] { return journalLinesWith("mail is sent again") == 1; }));
}

}  // namespace
}  // namespace qv
