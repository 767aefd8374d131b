/*
 * Runs Service subclasses through runServiceApplication in a forked child and drives them with
 * signals: SIGUSR1 pauses, SIGUSR2 continues, SIGTERM stops. Each handler appends its name to a
 * file that the parent polls with testing::eventually, so the order of handler calls is checked
 * from outside the child, and the child's stderr goes to a file that is searched for logged
 * errors. The install tests instead run the built collector with INSTALL and UNINSTALL arguments,
 * pointing QV_SYSTEMD_UNIT_DIR at a temporary folder, and check the written unit and the exit
 * codes.
 */
#include "service/service_host.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Records each handler call in a file; its pause handler fails after
// reporting success, as an error escaping a handler would.
class RecordingService : public Service {
 public:
  explicit RecordingService(std::filesystem::path log) : log_(std::move(log)) {}
  std::string serviceName() const override { return "qvtestService"; }
  std::string displayName() const override { return "qv test service"; }
  void ServiceStart(bool& started) override { record("start", started); }
  void ServiceStop(bool& stopped) override { record("stop", stopped); }
  void ServiceContinue(bool& continued) override { record("continue", continued); }
  void ServicePause(bool& paused) override {
    record("pause", paused);
    // The flag is set before the throw, so the host sees a handler that reported success and then
    // raised; it must log the error and keep serving.
    throw std::runtime_error("pause handler failed");
  }

 private:
  // A temporary ofstream is opened in append mode and closed at the end of the statement, so each
  // line is flushed before the parent polls.
  void record(const char* what, bool& succeeded) {
    succeeded = true;
    std::ofstream(log_, std::ios::app) << what << "\n";
  }
  std::filesystem::path log_;
};

// A missing file yields an empty text, so polling before the child's first write just sees "".
std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ServiceHost, SignalsBecomeControlRequestsAndHandlerErrorsAreLoggedNotFatal) {
  testing::TempDir dir;
  const auto log = dir / "calls";
  // The child ends with _exit, so it runs no gtest teardown or atexit handlers inherited from the
  // parent.
  const pid_t child = fork();
  if (child == 0) {
    freopen((dir / "stderr").c_str(), "w", stderr);
    RecordingService service(log);
    char name[] = "service";
    // Only the program name (argc 1): no install or uninstall command, so the service runs.
    char* argv[] = {name, nullptr};
    _exit(runServiceApplication(service, 1, argv));
  }
  auto calls = [&] { return readFile(log); };
  // Signals wait until start is recorded; sent earlier, SIGUSR1's default action would end the
  // child.
  ASSERT_TRUE(testing::eventually([&] { return calls() == "start\n"; }));
  kill(child, SIGUSR1);
  ASSERT_TRUE(testing::eventually([&] { return calls() == "start\npause\n"; }));
  // A pause while already paused must not reach ServicePause; the next expected text has a single
  // "pause".
  kill(child, SIGUSR1);  // already paused: no second pause
  kill(child, SIGUSR2);
  ASSERT_TRUE(testing::eventually([&] { return calls() == "start\npause\ncontinue\n"; }));
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Exit status 0 even though the pause handler threw.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(calls(), "start\npause\ncontinue\nstop\n");
  EXPECT_NE(readFile(dir / "stderr").find("qvtestService: pause handler failed"), std::string::npos);
}

// A service that cannot run at start, or at a continue after a pause: the
// error is written, the service is stopped and the program exits with 1.
class CannotRunService : public Service {
 public:
  // atContinue picks the failing handler: false makes start throw, true makes continue throw.
  CannotRunService(std::filesystem::path log, bool atContinue) : log_(std::move(log)), atContinue_(atContinue) {}
  std::string serviceName() const override { return "qvtestService"; }
  std::string displayName() const override { return "qv test service"; }
  void ServiceStart(bool& started) override { handle("start", started, !atContinue_); }
  void ServiceStop(bool& stopped) override { handle("stop", stopped, false); }
  void ServicePause(bool& paused) override { handle("pause", paused, false); }
  void ServiceContinue(bool& continued) override { handle("continue", continued, atContinue_); }

 private:
  void handle(const char* what, bool& succeeded, bool fails) {
    succeeded = true;
    std::ofstream(log_, std::ios::app) << what << "\n";
    if (fails) throw ServiceCannotRun("cannot listen on TCP port 1: Address already in use");
  }
  std::filesystem::path log_;
  bool atContinue_;
};

TEST(ServiceHost, AServiceThatCannotRunStopsAndExitsNonZero) {
  for (const bool atContinue : {false, true}) {
    testing::TempDir dir;
    const auto log = dir / "calls";
    const pid_t child = fork();
    if (child == 0) {
      freopen((dir / "stderr").c_str(), "w", stderr);
      CannotRunService service(log, atContinue);
      char name[] = "service";
      char* argv[] = {name, nullptr};
      _exit(runServiceApplication(service, 1, argv));
    }
    // Only the continue case needs signals; a failing start stops the child unaided, and waitpid
    // below waits for that.
    if (atContinue) {
      ASSERT_TRUE(testing::eventually([&] { return readFile(log) == "start\n"; }));
      kill(child, SIGUSR1);
      ASSERT_TRUE(testing::eventually([&] { return readFile(log) == "start\npause\n"; }));
      kill(child, SIGUSR2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "at continue: " << atContinue;
    // Stop is called after the failure in both cases.
    EXPECT_EQ(readFile(log), atContinue ? "start\npause\ncontinue\nstop\n" : "start\nstop\n");
    EXPECT_NE(readFile(dir / "stderr").find("qvtestService: cannot listen on TCP port 1: Address already in use"),
              std::string::npos);
  }
}

TEST(ServiceHost, InstallWritesTheSystemdUnitAndUninstallRemovesIt) {
  testing::TempDir units;
  // QV_REGISTRY_ROOT is carried into the unit, as Environment= and as a writable path.
  const std::map<std::string, std::string> environment{{"QV_SYSTEMD_UNIT_DIR", units.path().string()},
                                                       {"QV_REGISTRY_ROOT", "/srv/registry"}};
  const auto unit = units / "qvsyslogService.service";
  {
    testing::ChildProcess install(QV_LOGCOLLECTOR_PATH, {"INSTALL", "SILENT"}, environment);
    ASSERT_EQ(install.waitForExit(10s), 0);
  }
  const std::string text = readFile(unit);
  EXPECT_NE(text.find("ExecStart=\"" + std::filesystem::canonical(QV_LOGCOLLECTOR_PATH).string() + "\"\n"), std::string::npos);
  for (const char* line : {"Restart=on-failure\n", "WantedBy=multi-user.target\n", "AmbientCapabilities=CAP_NET_BIND_SERVICE\n",
                           "Environment=\"QV_REGISTRY_ROOT=/srv/registry\"\n", "Description=qvsyslogService\n",
                           "User=varizevazave\n", "ProtectSystem=strict\n", "LimitNOFILE=65536\n",
                           "ReadWritePaths=\"-/srv/registry\" \"-/var/lib/varizevazave/log\"\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  {
    // Commands are also taken with a slash prefix and in lower case.
    testing::ChildProcess uninstall(QV_LOGCOLLECTOR_PATH, {"/uninstall", "/silent"}, environment);
    ASSERT_EQ(uninstall.waitForExit(10s), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(unit));
  testing::ChildProcess again(QV_LOGCOLLECTOR_PATH, {"UNINSTALL", "SILENT"}, environment);
  // Uninstalling a unit that is gone exits 1; an unknown argument exits 2.
  EXPECT_EQ(again.waitForExit(10s), 1);
  testing::ChildProcess wrong(QV_LOGCOLLECTOR_PATH, {"--frobnicate"}, environment);
  EXPECT_EQ(wrong.waitForExit(10s), 2);
}

// A line break in a carried setting would start a line of the unit's own
// (another ExecStart=, a dropped User=): such a unit is not written.
TEST(ServiceHost, InstallRefusesASettingThatWouldAddUnitLines) {
  testing::TempDir units;
  const std::map<std::string, std::string> environment{
      {"QV_SYSTEMD_UNIT_DIR", units.path().string()}, {"QV_HTTP_ADDRESS", "127.0.0.1\nExecStartPre=/bin/sh"}};
  testing::ChildProcess install(QV_LOGCOLLECTOR_PATH, {"INSTALL", "SILENT"}, environment);
  EXPECT_EQ(install.waitForExit(10s), 1);
  EXPECT_FALSE(std::filesystem::exists(units / "qvsyslogService.service"));
}

}  // namespace
}  // namespace qv
