// reportweb as a real process: a server that cannot listen, at start or when
// it continues after a pause, or cannot speak the HTTPS it was given, says
// why once and exits non-zero, so that the service manager shows the failure
// and restarts it; a taken port is published for logmailer too. At start it says whether the reports need a login.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "problem_board.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "web_accounts.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// A TCP socket of 127.0.0.1, listening when asked; port 0 takes a free one.
class LoopbackSocket {
 public:
  // Creates the socket, allows address reuse and binds it to 127.0.0.1. A failed bind is recorded
  // in bound_ rather than reported, so listening() returns false for it.
  explicit LoopbackSocket(int port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const int on = 1;
    // SO_REUSEADDR lets a port that was just closed be bound again while old connections on it
    // linger.
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~LoopbackSocket() { close(fd_); }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  // Listens only if the bind succeeded, with a backlog of 4.
  bool listening() { return bound_ && listen(fd_, 4) == 0; }
  // Reads back the bound port with getsockname; this is how the port the kernel chose for port 0
  // becomes known.
  int port() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
  }

 private:
  int fd_;
  bool bound_ = false;
};

bool accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// Reads the whole file as text; a missing file gives an empty string.
std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ReportwebProcess : public ::testing::Test {
 protected:
  // map::insert keeps keys that are already present, so the caller's environment entries win over
  // these defaults. The defaults point the server at the test's registry directory and at the
  // loopback port. The server's stderr goes to stderrFile_.
  std::unique_ptr<testing::ChildProcess> start(int port, std::map<std::string, std::string> environment = {}) {
    environment.insert({{"QV_REGISTRY_ROOT", (dir_ / "registry").string()},
                        {"QV_HTTP_ADDRESS", "127.0.0.1"},
                        {"QV_HTTP_PORT", std::to_string(port)},
                        {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
    return std::make_unique<testing::ChildProcess>(QV_REPORTWEB_PATH, std::vector<std::string>{}, environment,
                                                   stderrFile_.string());
  }
  // A server on a free port, listening; nullptr when none could be started.
  std::unique_ptr<testing::ChildProcess> listening(int& port) {
    // A port found free can be taken again before the server binds it: then
    // the server ends at once, and another port is tried.
    for (int attempt = 0; attempt < 5; ++attempt) {
      // The temporary socket is closed at the end of this statement, freeing the port it was given
      // for the server to take.
      port = LoopbackSocket(0).port();
      auto server = start(port);
      // Waits until the port accepts or the server has exited. Only a server still running after
      // that is returned; one that exited lost its port.
      if (testing::eventually([&] { return accepts(port) || !server->running(); }) && server->running()) return server;
    }
    return nullptr;
  }
  // The exact line the server writes when its port is taken.
  std::string refusal(int port) const {
    return "quorvellogweb: cannot listen on TCP port " + std::to_string(port) + " of 127.0.0.1: Address already in use";
  }
  // Counts every match in the server's stderr, advancing one character past each match so that
  // overlapping matches count too.
  std::size_t occurrences(const std::string& text) const {
    const std::string journal = fileText(stderrFile_);
    std::size_t count = 0;
    for (std::size_t at = journal.find(text); at != std::string::npos; at = journal.find(text, at + 1)) ++count;
    return count;
  }

  testing::TempDir dir_;
  // Declared after dir_ so it is initialised from a directory that already exists.
  std::filesystem::path stderrFile_ = dir_ / "stderr";
};

// The taken port is also published on the service's problem board (for
// logmailer's alert) until a later start listens.
TEST_F(ReportwebProcess, APortTakenAtStartEndsTheProgramWithStatusOne) {
  // Holding the port with a listening socket is what makes the server's own listen fail.
  auto taken = std::make_unique<LoopbackSocket>(0);
  ASSERT_TRUE(taken->listening());
  const int port = taken->port();
  auto server = start(port);
  EXPECT_EQ(server->waitForExit(10s), 1);
  EXPECT_EQ(occurrences(refusal(port)), 1u) << fileText(stderrFile_);
  // The board lies under the registry root that start passes to the server.
  const auto board = dir_ / "registry" / "problems" / "quorvellogweb.txt";
  std::vector<PublishedProblem> problems = readProblemBoard(board);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].cause, "http port");
  EXPECT_EQ(problems[0].title, "reportweb cannot serve the report pages");
  EXPECT_NE(problems[0].detail.find("cannot listen on TCP port " + std::to_string(port)), std::string::npos);
  EXPECT_FALSE(problems[0].ended);

  // Frees the port and starts again: the same single problem must then be marked ended, not joined
  // by a second one.
  taken.reset();
  server = start(port);
  ASSERT_TRUE(testing::eventually([&] { return accepts(port); })) << fileText(stderrFile_);
  EXPECT_TRUE(testing::eventually([&] {
    problems = readProblemBoard(board);
    return problems.size() == 1 && problems[0].ended;
  })) << "it listens: the problem is over";
  // A normal stop by SIGTERM ends with status 0, unlike the failures above.
  server->signal(SIGTERM);
  EXPECT_EQ(server->waitForExit(10s), 0);
}

TEST_F(ReportwebProcess, APortTakenWhilePausedEndsTheProgramAtContinue) {
  int port = 0;
  const auto server = listening(port);
  ASSERT_TRUE(server) << fileText(stderrFile_);
  // SIGUSR1 pauses the server: it stops accepting but keeps running. SIGUSR2 below makes it
  // continue and listen again.
  server->signal(SIGUSR1);
  ASSERT_TRUE(testing::eventually([&] { return !accepts(port); }));
  EXPECT_TRUE(server->running()) << "a paused server goes on running";
  // Takes the port during the pause, so the listen on continue fails.
  LoopbackSocket taken(port);
  ASSERT_TRUE(taken.listening());
  server->signal(SIGUSR2);
  EXPECT_EQ(server->waitForExit(10s), 1);
  EXPECT_EQ(occurrences(refusal(port)), 1u) << fileText(stderrFile_);
}

TEST_F(ReportwebProcess, AtStartItSaysOnceWhetherTheReportsAreOpenToEveryone) {
  const std::string open = "quorvellogweb: no web accounts: the reports are open to everyone who reaches the port\n";
  int port = 0;
  auto server = listening(port);
  ASSERT_TRUE(server) << fileText(stderrFile_);
  // Several connections still yield one message: it is written at start, not per connection.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(accepts(port));
  EXPECT_EQ(occurrences(open), 1u) << fileText(stderrFile_);
  server.reset();

  // Set in this process only around the account change, with the same root that start gives the
  // server, then unset.
  setenv("QV_REGISTRY_ROOT", (dir_ / "registry").c_str(), 1);
  changeWebAccounts(webAccountsFile(), [](std::vector<WebAccount>& accounts) {
    accounts.push_back({"alice", hashWebPassword("alice's secret"), {}});
  });
  unsetenv("QV_REGISTRY_ROOT");
  // Removing the file makes the counts below see only the second start's lines.
  std::filesystem::remove(stderrFile_);
  server = listening(port);
  ASSERT_TRUE(server) << fileText(stderrFile_);
  EXPECT_EQ(occurrences("quorvellogweb: 1 web account: every page needs a login\n"), 1u) << fileText(stderrFile_);
  EXPECT_EQ(occurrences(open), 0u);
}

// Three cases: a certificate without a key, a key without a certificate, and both naming files
// that the test never creates. Each must end with status 1 and state its reason once.
TEST_F(ReportwebProcess, HttpsSettingsThatCannotWorkEndTheProgramWithTheReason) {
  const struct {
    std::map<std::string, std::string> environment;
    const char* reason;
  } cases[] = {
      {{{"QV_HTTPS_CERT", (dir_ / "server.crt").string()}}, "QV_HTTPS_CERT and QV_HTTPS_KEY go together"},
      {{{"QV_HTTPS_KEY", (dir_ / "server.key").string()}}, "QV_HTTPS_CERT and QV_HTTPS_KEY go together"},
      {{{"QV_HTTPS_CERT", (dir_ / "server.crt").string()}, {"QV_HTTPS_KEY", (dir_ / "server.key").string()}},
       "cannot read the HTTPS certificate"},
  };
  for (const auto& c : cases) {
    // A fresh stderr file per case keeps each reason's count at that case alone.
    std::filesystem::remove(stderrFile_);
    auto server = start(LoopbackSocket(0).port(), c.environment);
    EXPECT_EQ(server->waitForExit(10s), 1);
    EXPECT_EQ(occurrences(c.reason), 1u) << fileText(stderrFile_);
  }
}

}  // namespace
}  // namespace qv
