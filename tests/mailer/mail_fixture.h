#pragma once

// The mail service in-process over real files and a real SMTP server on
// loopback: a temporary registry root, program folder and log root, a clock
// the test sets, and a journal the test reads.
#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include "db/connection.h"
#include "log_files.h"
#include "mail_service.h"
#include "report_sums_build.h"
#include "settings/easy_reg.h"
#include "support/smtp_server.h"
#include "support/temp_dir.h"
#include "support/traffic_rows.h"

namespace qv::testing {

// A row of a day file: hour, minute, direction, WAN link, local and remote
// address, protocol, service port and length of accepted traffic.
inline TrafficRow acceptedRow(std::string hour, std::string minute, std::string dir, std::string wan,
                              std::string local, std::string remote, std::string proto, std::string port,
                              std::int64_t mlen) {
  const bool in = dir == "in";
  return {{std::move(hour), std::move(minute), "ACCEPT", in ? remote : local, in ? local : remote, std::move(proto),
           in ? port : "40000", in ? "40000" : port, std::move(dir), std::move(wan)},
          mlen,
          1};
}

class MailServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QV_REGISTRY_ROOT", (dir_ / "registry").c_str(), 1);
    std::filesystem::create_directories(dir_ / "program");
    std::filesystem::create_directories(dir_ / "log");
    settings_.WriteValue("apppath", (dir_ / "program").string() + "\\");
    settings_.WriteValue("logpath", (dir_ / "log").string());
    settings_.WriteValue("sendmail", "1");
    settings_.WriteValue("smail", "varizevazave@example.com");
    settings_.WriteValue("pmail", "admin@example.com");
  }
  void TearDown() override {
    service_.reset();
    unsetenv("QV_REGISTRY_ROOT");
  }

  void listClients(const std::vector<std::string>& clients) {
    std::ofstream list(dir_ / "program" / "Clientip.dat");
    for (const std::string& client : clients) {
      list << client << "\r\n";
      std::filesystem::create_directories(clientDirectory(client));
    }
  }
  std::filesystem::path clientDirectory(const std::string& client) const { return dir_ / "log" / client; }

  // A day file of rows; with `sums`, also its report sums, as the merger keeps them.
  void writeDay(const std::string& client, const std::string& date, const std::vector<TrafficRow>& rows,
                bool sums = true) {
    DbConnection day;
    const auto file = clientDirectory(client) / (date + ".xxx");
    if (!std::filesystem::exists(file)) CreateLogDatabase(file, LogFileKind::Day, day);
    day.open(file);
    insertRows(day, rows);
    if (sums) buildReportSums(day);
  }

  void writeHostNames(const std::string& client, const std::vector<std::pair<std::string, std::string>>& names) {
    const auto file = clientDirectory(client) / "dnsname.xxx";
    createDatabaseFile(file);
    DbConnection database(file);
    database.execute("Create TABLE dnsdbtbl (srcip char(16), dhostname char(100))");
    sqlite3* handle = database.handle();
    const PreparedStatement insert = prepareSingleStatement(handle, "Insert into dnsdbtbl Values(?, ?)");
    for (const auto& [address, name] : names) {
      bindValue(handle, insert.get(), 1, address);
      bindValue(handle, insert.get(), 2, name);
      if (sqlite3_step(insert.get()) != SQLITE_DONE) throwEngineError(handle, "test host name");
      sqlite3_reset(insert.get());
    }
  }

  SmtpTestServer& startSmtpServer(SmtpTestServer::Options options = {}) {
    smtp_ = std::make_unique<SmtpTestServer>(dir_ / "smtp", options);
    settings_.WriteValue("smtpip", smtp_->address());
    return *smtp_;
  }

  void setClock(int year, int month, int day, int hour, int minute) {
    now_ = SystemClock::to_time_t(fromLocalDateTime({year, month, day, hour, minute, 0}));
  }
  void advance(std::chrono::seconds by) { now_ += by.count(); }
  SystemClock::time_point now() const { return SystemClock::from_time_t(now_.load()); }

  // A new service (as after a restart) on the same state file, started.
  TqvmailService& startService() {
    service_.reset();
    MailEnvironment environment;
    environment.clock = [this] { return SystemClock::from_time_t(now_.load()); };
    environment.report = [this](const std::string& line) {
      std::lock_guard lock(journalMutex_);
      journal_.push_back(line);
    };
    environment.stateFile = stateFile();
    service_ = std::make_unique<TqvmailService>(environment);
    bool started = false;
    service_->ServiceStart(started);
    return *service_;
  }
  void check() { service_->Timer1Timer(); }

  std::filesystem::path stateFile() const { return dir_ / "state" / "mailstate.db"; }
  // Whether every queued mail has left.
  bool outboxEmpty() const {
    MailState state(stateFile());
    return !state.nextAttempt();
  }
  // Waits until the server holds `mails` mails and the outbox is empty.
  bool received(std::size_t mails) {
    return eventually([&] { return smtp_->count() >= mails && outboxEmpty(); }, std::chrono::seconds(20)) &&
           smtp_->count() == mails;
  }

  std::vector<std::string> journal() const {
    std::lock_guard lock(journalMutex_);
    return journal_;
  }
  std::size_t journalLinesWith(const std::string& part) const {
    std::size_t lines = 0;
    for (const std::string& line : journal()) lines += line.find(part) != std::string::npos;
    return lines;
  }

  TempDir dir_;
  TEasyReg settings_ = systemSettingsKey();
  std::unique_ptr<SmtpTestServer> smtp_;
  std::atomic<std::time_t> now_{0};
  mutable std::mutex journalMutex_;
  std::vector<std::string> journal_;
  std::unique_ptr<TqvmailService> service_;
};

}  // namespace qv::testing
