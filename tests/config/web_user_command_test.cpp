// logconfig's account commands as a real process: passwords from standard
// input and from a real terminal (a pseudo-terminal), refusals, and a damaged
// account file that is never written over.
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>

#include "config/program_folder.h"
#include "support/shell_command.h"
#include "web_accounts.h"

namespace qv {
namespace {

using testing::CommandResult;

// Each test runs a copy of logconfig placed in the temporary program folder.
class WebUserCommand : public testing::ProgramFolder {
 protected:
  void SetUp() override {
    ProgramFolder::SetUp();
    std::filesystem::copy_file(QV_LOGCONFIG_PATH, program_ / "logconfig");
  }
  // logconfig with `arguments` (shell words) and `input` on standard input,
  // without a controlling terminal.
  CommandResult run(const std::string& arguments, const std::string& input = "") {
    // Standard input comes from a file written fresh for each run, so an empty input gives end of
    // file at once.
    std::ofstream(dir_ / "input", std::ios::binary | std::ios::trunc) << input;
    // env -u drops DISPLAY and QT_QPA_PLATFORM from the child's environment. setsid starts the
    // program in a new session with no controlling terminal, which makes the "no terminal" refusal
    // reachable, and -w waits so the exit status is the program's own. 2>&1 puts error messages in
    // the captured output. Arguments are pasted in as shell words, so callers quote names
    // themselves.
    const std::string command = "env -u DISPLAY -u QT_QPA_PLATFORM ASAN_OPTIONS=verify_asan_link_order=0 setsid -w '" +
                                (program_ / "logconfig").string() + "' " + arguments + " <'" +
                                (dir_ / "input").string() + "' 2>&1";
    return testing::runShellCommand(command);
  }
  // When readWebAccounts gives no value, this reads as no accounts.
  std::vector<WebAccount> accounts() { return readWebAccounts(webAccountsFile()).value_or(std::vector<WebAccount>{}); }
  std::string accountFileText() { return fileText(webAccountsFile()); }
};

TEST_F(WebUserCommand, AccountsAreAddedListedLimitedAndRemoved) {
  writeUsualSettings();
  ASSERT_EQ(run("--add-client 10.1.1.1").exitCode, 0);
  CommandResult result = run("--list-web-users");
  EXPECT_EQ(result.output, "no web accounts: the reports are open to everyone who reaches the port\n");

  result = run("--add-web-user alice --password-stdin", "alice's secret\n");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(result.output, "web account \"alice\" added: the report server now asks every visitor for a login\n");
  struct stat status {};
  ASSERT_EQ(stat(webAccountsFile().c_str(), &status), 0);
  // Only the owner may read or write the account file.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // Only a hash is stored; the plain password must not appear anywhere in the file.
  EXPECT_EQ(accountFileText().find("alice's secret"), std::string::npos);
  ASSERT_EQ(accounts().size(), 1u);
  EXPECT_TRUE(webPasswordMatches(accounts()[0].passwordHash, "alice's secret"));

  // A password file written on Windows ends its line with CR LF.
  result = run("--password-stdin --add-web-user '王小明'", "another secret\r\nsecond line\n");
  EXPECT_EQ(result.output, "web account \"王小明\" added\n");
  EXPECT_TRUE(webPasswordMatches(accounts()[1].passwordHash, "another secret"));

  result = run("--web-user-clients '王小明' 10.1.1.1,10.1.1.9,10.1.1.1");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("\"10.1.1.9\" is not in the client list (yet)"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("sees 10.1.1.1,10.1.1.9; its open sessions have ended"), std::string::npos);
  EXPECT_EQ(run("--list-web-users").output, "alice\tall clients\n王小明\t10.1.1.1,10.1.1.9\n");
  // An empty argument is accepted and empties the account's client list.
  EXPECT_EQ(run("--web-user-clients '王小明' ''").exitCode, 0);
  EXPECT_EQ(accounts()[1].clients, std::vector<std::string>{});

  const std::string before = accounts()[0].passwordHash;
  result = run("--set-web-password alice --password-stdin", "a new secret\n");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  // A changed password gives a different hash, and only the new password matches it.
  EXPECT_NE(accounts()[0].passwordHash, before);
  EXPECT_TRUE(webPasswordMatches(accounts()[0].passwordHash, "a new secret"));

  EXPECT_EQ(run("--remove-web-user '王小明'").output, "web account \"王小明\" removed\n");
  // Removing the last account repeats the warning that the reports are open.
  EXPECT_EQ(run("--remove-web-user alice").output,
            "web account \"alice\" removed; no web accounts are left: the reports are open to everyone who reaches "
            "the port\n");
  EXPECT_EQ(accounts().size(), 0u);
  EXPECT_NE(run("--help").output.find("--add-web-user NAME [--password-stdin]"), std::string::npos);
}

// Beyond the exit code and message, each refused command must leave the account file byte for byte
// as it was after alice was added.
TEST_F(WebUserCommand, RefusalsAndUsageErrorsWriteNothing) {
  ASSERT_EQ(run("--add-web-user alice --password-stdin", "alice's secret\n").exitCode, 0);
  const std::string file = accountFileText();
  const struct {
    const char* arguments;
    std::string input;
    // 1 for a refused value, 2 for a misuse of the arguments themselves. The shell's printf builds
    // names that hold a tab or a byte that is not valid UTF-8.
    int exitCode;
    const char* message;
  } cases[] = {
      {"--add-web-user '' --password-stdin", "long enough\n", 1, "cannot be empty"},
      {"--add-web-user \"$(printf 'a\\tb')\" --password-stdin", "long enough\n", 1, "control character"},
      {"--add-web-user \"$(printf 'caf\\351')\" --password-stdin", "long enough\n", 1, "UTF-8"},
      {"--add-web-user alice --password-stdin", "long enough\n", 1, "there is a web account \"alice\" already"},
      {"--add-web-user bob --password-stdin", "short\n", 1, "at least 8 characters"},
      {"--add-web-user bob --password-stdin", "long\x01enough\n", 1, "control character"},
      {"--add-web-user bob --password-stdin", "", 1, "no password on standard input"},
      {"--add-web-user bob", "", 1, "no terminal to read the password from"},
      {"--set-web-password bob --password-stdin", "long enough\n", 1, "there is no web account \"bob\""},
      {"--remove-web-user bob", "", 1, "there is no web account \"bob\""},
      {"--web-user-clients alice 10.1.1.1,../etc", "", 1, "client \"../etc\": it holds a path separator"},
      {"--web-user-clients alice 10.1.1.1,,10.1.1.2", "", 1, "client \"\""},
      {"--web-user-clients bob 10.1.1.1", "", 1, "there is no web account \"bob\""},
      {"--add-web-user", "", 2, "needs a value"},
      {"--web-user-clients alice", "", 2, "needs a value"},
      {"--add-web-user bob --remove-web-user alice", "", 2, "one account command at a time"},
      {"--list-web-users --password-stdin", "", 2, "--password-stdin goes with"},
      {"--add-web-user bob --set udpport=1", "", 2, "unexpected argument \"--set\""},
  };
  for (const auto& c : cases) {
    const CommandResult result = run(c.arguments, c.input);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments << ": " << result.output;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << c.arguments << ": " << result.output;
    EXPECT_EQ(accountFileText(), file) << c.arguments;
  }
}

TEST_F(WebUserCommand, ADamagedAccountFileIsReportedAndNeverWrittenOver) {
  std::filesystem::create_directories(registryRoot());
  // Nothing follows the cut hash, not even a newline, and the expected message calls this a
  // cut-off last line.
  const std::string damaged = std::string(kWebAccountsHeader) + "\nalice\t$argon2id$cut";
  std::ofstream(webAccountsFile(), std::ios::binary) << damaged;
  // Every account command, listing included, refuses with exit code 1.
  for (const char* arguments : {"--list-web-users", "--add-web-user bob --password-stdin", "--remove-web-user alice",
                                "--web-user-clients alice 10.1.1.1", "--set-web-password alice --password-stdin"}) {
    // Each run gets a valid password, so a refusal cannot come from the password.
    const CommandResult result = run(arguments, "long enough\n");
    EXPECT_EQ(result.exitCode, 1) << arguments << ": " << result.output;
    EXPECT_NE(result.output.find("the account file " + webAccountsFile().string() + " is damaged (its last line is cut off)"),
              std::string::npos)
        << arguments << ": " << result.output;
    EXPECT_EQ(accountFileText(), damaged) << arguments;
  }
}

// The password typed at a real terminal: asked twice, never echoed.
class TerminalSession {
 public:
  explicit TerminalSession(const std::vector<std::string>& arguments) {
    // forkpty makes a new pseudo-terminal the child's controlling terminal and its standard
    // streams. The parent keeps the other end in terminal_.
    pid_ = forkpty(&terminal_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      // The variable is set in the child, because execv passes on this process's environment
      // unchanged.
      setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
      std::vector<char*> argv;
      for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      // execv does not search PATH, so arguments[0] must be a path to the program.
      execv(argv[0], argv.data());
      // _exit leaves the forked copy of the test without running its destructors if exec fails.
      _exit(127);
    }
  }
  ~TerminalSession() {
    // If an ASSERT returned before exitCode reaped the child, it is killed and reaped here so no
    // process outlives the test.
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (terminal_ >= 0) close(terminal_);
  }
  // Reads what the program writes until `text` has come (true) or 10 s passed.
  bool waitFor(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Stops when the text has come, the deadline passes, or readSome fails. Since readSome can
    // itself wait 10 s, the whole wait can run past 10 s.
    while (seen_.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      if (!readSome()) break;
    }
    return seen_.find(text) != std::string::npos;
  }
  // A short write fails the test.
  void type(const std::string& line) { ASSERT_EQ(write(terminal_, line.data(), line.size()), ssize_t(line.size())); }
  int exitCode() {
    // Drains the output until the terminal closes or goes quiet for 10 s, so the last messages are
    // in seen_ before waitpid.
    while (readSome()) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    exited_ = true;
    // A death by signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& seen() const { return seen_; }

 private:
  bool readSome() {
    pollfd readable{terminal_, POLLIN, 0};
    // Gives up after 10 s with nothing to read, or on a poll error.
    if (poll(&readable, 1, 10000) <= 0) return false;
    char buffer[1024];
    const ssize_t got = read(terminal_, buffer, sizeof buffer);
    // Once the child has closed its end, the read returns 0 or fails, which ends the draining.
    if (got <= 0) return false;
    seen_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }
  int terminal_ = -1;
  pid_t pid_ = -1;
  // Set by exitCode so the destructor does not kill or wait on a process already reaped.
  bool exited_ = false;
  std::string seen_;
};

TEST_F(WebUserCommand, AtATerminalThePasswordIsAskedTwiceWithoutEcho) {
  const std::string program = (program_ / "logconfig").string();
  {
    TerminalSession session({program, "--add-web-user", "alice"});
    ASSERT_TRUE(session.waitFor("Password for web account \"alice\": ")) << session.seen();
    session.type("typed secret\n");
    ASSERT_TRUE(session.waitFor("The same password again: ")) << session.seen();
    session.type("typed secret\n");
    EXPECT_EQ(session.exitCode(), 0) << session.seen();
    EXPECT_NE(session.seen().find("web account \"alice\" added"), std::string::npos) << session.seen();
    // Terminal echo would send the typed text back through the pseudo-terminal, so its absence
    // shows echo was off.
    EXPECT_EQ(session.seen().find("typed secret"), std::string::npos) << "echoed: " << session.seen();
  }
  ASSERT_EQ(accounts().size(), 1u);
  EXPECT_TRUE(webPasswordMatches(accounts()[0].passwordHash, "typed secret"));
  const std::string file = accountFileText();
  {
    TerminalSession session({program, "--set-web-password", "alice"});
    // Only the end of the prompt is awaited here.
    ASSERT_TRUE(session.waitFor(": ")) << session.seen();
    session.type("first version\n");
    ASSERT_TRUE(session.waitFor("again: ")) << session.seen();
    session.type("second version\n");
    // Two different entries are refused with exit code 1, and the check after the block shows the
    // file was left alone.
    EXPECT_EQ(session.exitCode(), 1);
    EXPECT_NE(session.seen().find("the two passwords differ; nothing was changed"), std::string::npos) << session.seen();
  }
  EXPECT_EQ(accountFileText(), file);
}

}  // namespace
}  // namespace qv
