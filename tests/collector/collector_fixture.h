#pragma once

// logcollector as a real process: real UDP on loopback, a temporary registry
// and log root, a clock pinned by libfaketime (by default to 30 June 2004
// 14:05:10, so that minute files have known names), and its journal lines
// (stderr) in a file.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "db/db_error.h"
#include "db/query.h"
#include "settings/easy_reg.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/udp.h"
#include "text_file.h"

namespace qv::testing {

using namespace std::chrono_literals;

constexpr const char* kMinuteFile = "200406301405.ldt";

// A database file as another process finds it, copied with its log: the
// collector keeps the files it writes to itself until it closes them, so a
// test reads the copy. The log is read before and after the file and the copy
// taken only when it stood still between, so that no fold of the log into the
// file falls between the two reads; the copy is what a crash at that moment
// would leave behind.
class FileSnapshot {
 public:
  explicit FileSnapshot(const std::filesystem::path& file) : file_(dir_ / file.filename().string()) {
    constexpr int kAttempts = 1000;
    const std::string log = file.string() + "-wal";
    for (int attempt = 1;; ++attempt) {
      const std::optional<std::string> logBefore = readWholeFile(log);
      const std::optional<std::string> bytes = readWholeFile(file);
      if (!bytes) return;
      // Under a steady stream the log may never stand still: the last attempt is taken as it is.
      if (readWholeFile(log) == logBefore || attempt == kAttempts) {
        std::ofstream(file_, std::ios::binary) << *bytes;
        if (logBefore) std::ofstream(file_.string() + "-wal", std::ios::binary) << *logBefore;
        return;
      }
    }
  }
  // The copy; it does not exist when the file did not.
  const std::filesystem::path& file() const { return file_; }

 private:
  TempDir dir_;
  std::filesystem::path file_;
};

// The rows of `file` (those meeting `condition`, if given) as a crash now
// would leave them; -1 when there is no file or it is no database.
inline std::int64_t rowsInMinuteFile(const std::filesystem::path& file, const std::string& condition = "") {
  const FileSnapshot snapshot(file);
  if (!std::filesystem::exists(snapshot.file())) return -1;
  try {
    DbConnection connection(snapshot.file());
    DbQuery query(connection);
    query.addSqlLine("Select count(*) as n from logdbtbl " + condition);
    query.open();
    return query.fieldAsInteger("n");
  } catch (const DbError&) {
    return -1;
  }
}
constexpr const char* kOneRowLine =
    "ACCEPT SRC=192.168.1.10 DST=10.0.0.1 PROTO=TCP SPT=520 DPT=80 MARK=0x100000000 DIR=in WAN=2 LEN=60 ";

class Collector : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QV_REGISTRY_ROOT", (dir_ / "registry").c_str(), 1);
    std::filesystem::create_directories(logRoot_ / "127.0.0.1");
    settings_.WriteValue("logpath", logRoot_.string());
    setPort(port_);
  }
  void TearDown() override { unsetenv("QV_REGISTRY_ROOT"); }

  void setPort(std::uint16_t port) { settings_.WriteValue("udpport", std::to_string(port)); }

  // `environment` adds variables; a library in its LD_PRELOAD is loaded after libfaketime.
  // A `launcher` (a program and its arguments) runs the collector, as in "prlimit ... logcollector".
  void start(const std::string& fakeTime = "@2004-06-30 14:05:10", std::map<std::string, std::string> environment = {},
             std::vector<std::string> launcher = {}) {
    const std::string faketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
    environment["LD_PRELOAD"] = environment.count("LD_PRELOAD") ? faketime + " " + environment["LD_PRELOAD"] : faketime;
    environment["QV_REGISTRY_ROOT"] = (dir_ / "registry").string();
    environment["FAKETIME"] = fakeTime;
    environment["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    std::string program = QV_LOGCOLLECTOR_PATH;
    if (!launcher.empty()) {
      launcher.push_back(std::exchange(program, launcher.front()));
      launcher.erase(launcher.begin());
    }
    collector_ = std::make_unique<ChildProcess>(program, launcher, environment, journalFile_.string());
  }
  void stop() {
    collector_->signal(SIGTERM);
    ASSERT_EQ(collector_->waitForExit(30s), 0);
  }
  bool listeningOn(std::uint16_t port) { return eventually([&] { return udpPortTaken(port); }, 5s); }

  std::int64_t rows(const std::string& client, const std::string& condition = "", const std::string& file = kMinuteFile) {
    return rowsInMinuteFile(logRoot_ / client / file, condition);
  }
  // The entries of a directory, without the engine's side files of open databases.
  static std::set<std::string> entries(const std::filesystem::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      const std::string name = entry.path().filename();
      if (!name.ends_with("-wal") && !name.ends_with("-shm")) names.insert(name);
    }
    return names;
  }
  bool rowsBecome(const std::string& client, std::int64_t expected) {
    return eventually([&] { return rows(client) == expected; });
  }

  std::string journal() const { return readWholeFile(journalFile_).value_or(""); }
  // How many journal lines contain `text`.
  int journalLines(const std::string& text) const {
    int count = 0;
    const std::string all = journal();
    for (std::size_t start = 0; start < all.size();) {
      std::size_t end = all.find('\n', start);
      if (end == std::string::npos) end = all.size();
      if (all.substr(start, end - start).find(text) != std::string::npos) ++count;
      start = end + 1;
    }
    return count;
  }

  TempDir dir_;
  std::filesystem::path logRoot_ = dir_ / "log";
  std::filesystem::path journalFile_ = dir_ / "journal";
  std::uint16_t port_ = freeUdpPort();
  TEasyReg settings_ = systemSettingsKey();
  std::unique_ptr<ChildProcess> collector_;
};

}  // namespace qv::testing
