/*
 * Carries out logconfig's web-account commands: parseCommand turns the arguments into one Command,
 * run reads the account file or changes it through changeWebAccounts, and runWebUserCommand turns
 * a usage problem into exit code 2 and any other exception into 1. New passwords come from
 * standard input or from the terminal through HiddenInput, whose saved settings sit in globals so
 * the signal handler can restore echo before the program ends. Names, passwords and clients are
 * checked through the web*Problem functions before anything is hashed or written.
 */
#include "web_user_command.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <istream>
#include <ostream>
#include <stdexcept>

#include "config_store.h"
#include "web_accounts.h"

namespace qv {
namespace {

// Printed both when listing finds no account and when the last account is removed.
constexpr const char* kOpenToEveryone = "the reports are open to everyone who reaches the port";

// The terminal's settings while a password is typed without echo, and the
// signals that must give the terminal its echo back before they end the program.
int gTerminal = -1;
termios gTerminalSettings{};
// The signals that restoreTerminalAndEnd is installed for while a HiddenInput exists.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A signal handler gets only the signal number, hence the globals. After the settings are put back
// the default action is restored and the signal raised again, so the program ends as that signal
// would end it; without the reset the raise would call this handler again.
void restoreTerminalAndEnd(int signal) {
  tcsetattr(gTerminal, TCSAFLUSH, &gTerminalSettings);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// The controlling terminal with its echo off (the line end still echoed) for
// the object's life.
class HiddenInput {
 public:
  HiddenInput() {
    // The terminal is opened directly rather than read through standard input, so prompt and
    // typing reach the user even when standard input or output is redirected; O_NOCTTY keeps it
    // from becoming the controlling terminal.
    fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0 || tcgetattr(fd_, &gTerminalSettings) != 0) {
      if (fd_ >= 0) ::close(fd_);
      throw std::runtime_error("no terminal to read the password from (give it with --password-stdin)");
    }
    // The descriptor and the saved settings are in place before the handlers are installed, so a
    // signal arriving from then on restores real settings.
    gTerminal = fd_;
    for (int signal : kEndingSignals) std::signal(signal, restoreTerminalAndEnd);
    termios hidden = gTerminalSettings;
    hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // With ECHO off but ECHONL on, the Enter key still moves to a new line, so the second prompt
    // starts on its own line.
    hidden.c_lflag |= ECHONL;
    // TCSAFLUSH also discards input typed before this point, so nothing typed ahead becomes part
    // of the password.
    tcsetattr(fd_, TCSAFLUSH, &hidden);
  }
  ~HiddenInput() {
    // Handlers go back to the default action, not to whatever was installed before the constructor
    // ran.
    tcsetattr(fd_, TCSAFLUSH, &gTerminalSettings);
    for (int signal : kEndingSignals) std::signal(signal, SIG_DFL);
    ::close(fd_);
  }
  // A copy would restore the settings and close the same descriptor a second time.
  HiddenInput(const HiddenInput&) = delete;
  HiddenInput& operator=(const HiddenInput&) = delete;

  // One line typed after `prompt`, without its line end; a line longer than a
  // password can be is read to its end and refused.
  std::string line(const std::string& prompt) {
    if (::write(fd_, prompt.data(), prompt.size()) < 0) throw std::runtime_error("cannot write to the terminal");
    std::string typed;
    bool tooLong = false;
    for (char c; ;) {
      // Reading one byte at a time stops exactly at the line end and leaves nothing of a later
      // line buffered.
      const ssize_t got = ::read(fd_, &c, 1);
      // End of input or a read error ends the line like a newline, so what was typed so far is
      // returned.
      if (got <= 0 || c == '\n') break;
      // Once typed holds one byte more than kMaxWebPasswordBytes, the rest of the line is read and
      // dropped, so a long paste does not remain as the next answer; a line of exactly that many
      // plus one bytes is returned and refused in newPassword instead.
      if (typed.size() > kMaxWebPasswordBytes) {
        tooLong = true;
      } else {
        typed += c;
      }
    }
    // typed holds kMaxWebPasswordBytes + 1 bytes here, the same over-long text newPassword's check
    // refuses.
    if (tooLong) throw std::invalid_argument(*webPasswordProblem(typed));
    return typed;
  }

 private:
  int fd_ = -1;
};

// The password of an account, typed twice at the terminal or given on
// standard input (its first line, a CR before the line end dropped), and
// checked before anything is hashed.
std::string newPassword(const std::string& name, bool fromStandardInput, std::istream& in) {
  std::string password;
  if (fromStandardInput) {
    // Only a stream with nothing to read throws here; an empty first line passes on to
    // webPasswordProblem below.
    if (!std::getline(in, password) && password.empty()) throw std::invalid_argument("no password on standard input");
    // Text with CR LF line ends leaves the CR at the end of the line.
    if (password.ends_with('\r')) password.pop_back();
  } else {
    // The terminal stays hidden for both readings and is restored when this block ends, also when
    // an exception leaves it.
    HiddenInput terminal;
    password = terminal.line("Password for web account \"" + name + "\": ");
    if (terminal.line("The same password again: ") != password) {
      throw std::invalid_argument("the two passwords differ; nothing was changed");
    }
  }
  // One check for both sources, after the CR is dropped, so a piped password meets the same rules
  // as a typed one.
  if (const auto problem = webPasswordProblem(password)) throw std::invalid_argument(*problem);
  return password;
}

void checkName(const std::string& name) {
  if (const auto problem = webAccountNameProblem(name)) throw std::invalid_argument(*problem);
}

std::vector<WebAccount>::iterator findAccount(std::vector<WebAccount>& accounts, const std::string& name) {
  const auto found = std::find_if(accounts.begin(), accounts.end(), [&](const WebAccount& a) { return a.name == name; });
  if (found == accounts.end()) throw std::invalid_argument("there is no web account \"" + name + "\"");
  return found;
}

std::string clientsText(const WebAccount& account) {
  if (account.clients.empty()) return "all clients";
  std::string text;
  for (const std::string& client : account.clients) text += (text.empty() ? "" : ",") + client;
  return text;
}

// The clients of a --web-user-clients list, each checked, without repeats.
std::vector<std::string> clientLimit(const std::string& list) {
  std::vector<std::string> clients;
  // An empty list gives no clients, which removes the limit.
  if (list.empty()) return clients;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    // The last piece runs to the end; "a,,b" or a trailing comma yields an empty piece, which
    // webAccountClientProblem judges.
    const std::string client = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (const auto problem = webAccountClientProblem(client)) throw std::invalid_argument(*problem);
    // Repeats are dropped and the first position kept, e.g. "a,b,a" gives {a, b}.
    if (std::find(clients.begin(), clients.end(), client) == clients.end()) clients.push_back(client);
    if (comma == std::string::npos) return clients;
    start = comma + 1;
  }
}

// A limit naming a client that the list does not hold (yet) shows that
// account nothing of it: most likely a typing error, so it is said.
void warnOfUnlistedClients(const std::filesystem::path& programDirectory, const std::vector<std::string>& clients,
                           std::ostream& err) {
  ConfigValues values;
  // The limit is already stored when this runs, so a client list that cannot be read only costs
  // the warning.
  try {
    ConfigStore(programDirectory).load(values, ConfigStore::Purpose::Show);
  } catch (const std::exception& error) {
    err << "logconfig: the client list cannot be read to check the limit: " << error.what() << "\n";
    return;
  }
  for (const std::string& client : clients) {
    if (std::find(values.clients.begin(), values.clients.end(), client) == values.clients.end()) {
      err << "logconfig: \"" << client << "\" is not in the client list (yet)\n";
    }
  }
}

// action is the option as typed; name and clients stay empty for options that take no value.
struct Command {
  std::string action;
  std::string name;
  std::string clients;
  bool passwordFromStandardInput = false;
};

// The one account command of the arguments; std::invalid_argument with the
// usage problem otherwise.
Command parseCommand(const std::vector<std::string>& arguments) {
  Command command;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    const bool takesName = option == "--add-web-user" || option == "--set-web-password" ||
                           option == "--remove-web-user" || option == "--web-user-clients";
    // --password-stdin may stand anywhere and more than once; only the other options count as the
    // command.
    if (option == "--password-stdin") {
      command.passwordFromStandardInput = true;
      continue;
    }
    if (!takesName && option != "--list-web-users") throw std::invalid_argument("unexpected argument \"" + option + "\"");
    if (!command.action.empty()) throw std::invalid_argument("one account command at a time");
    command.action = option;
    // How many following arguments the option consumes: two for --web-user-clients, one for the
    // other name-taking options, none for --list-web-users.
    const std::size_t values = option == "--web-user-clients" ? 2 : takesName ? 1 : 0;
    // E.g. {"--web-user-clients", "bob"}: i is 0, values 2, and 0 + 2 >= 2, so the missing list is
    // reported. A value is taken as it stands, even when it looks like an option.
    if (values > 0 && i + values >= arguments.size()) throw std::invalid_argument(option + " needs a value");
    if (values >= 1) command.name = arguments[++i];
    if (values == 2) command.clients = arguments[++i];
  }
  // With only --password-stdin the action is empty, and this rejects that too.
  if (command.passwordFromStandardInput && command.action != "--add-web-user" &&
      command.action != "--set-web-password") {
    throw std::invalid_argument("--password-stdin goes with --add-web-user or --set-web-password");
  }
  return command;
}

int run(const std::filesystem::path& programDirectory, const Command& command, std::istream& in, std::ostream& out,
        std::ostream& err) {
  const std::filesystem::path file = webAccountsFile();
  if (command.action == "--list-web-users") {
    // No account file reads as no accounts.
    const auto accounts = readWebAccounts(file).value_or(std::vector<WebAccount>{});
    if (accounts.empty()) out << "no web accounts: " << kOpenToEveryone << "\n";
    for (const WebAccount& account : accounts) out << account.name << "\t" << clientsText(account) << "\n";
    return 0;
  }
  // Every command except listing names an account, checked before the file or the password is
  // touched.
  checkName(command.name);
  std::size_t left = 0;
  if (command.action == "--add-web-user" || command.action == "--set-web-password") {
    const bool adding = command.action == "--add-web-user";
    // The account is looked for before the password is asked, and again when it is stored.
    const auto before = readWebAccounts(file).value_or(std::vector<WebAccount>{});
    const bool exists = std::any_of(before.begin(), before.end(), [&](const auto& a) { return a.name == command.name; });
    if (adding && exists) throw std::invalid_argument("there is a web account \"" + command.name + "\" already");
    if (!adding && !exists) throw std::invalid_argument("there is no web account \"" + command.name + "\"");
    // The password is read and hashed before changeWebAccounts, so no prompting happens during the
    // change.
    const std::string hash = hashWebPassword(newPassword(command.name, command.passwordFromStandardInput, in));
    changeWebAccounts(file, [&](std::vector<WebAccount>& accounts) {
      if (adding) {
        if (std::any_of(accounts.begin(), accounts.end(), [&](const auto& a) { return a.name == command.name; })) {
          throw std::invalid_argument("there is a web account \"" + command.name + "\" already");
        }
        // A new account has no client limit: it sees all clients.
        accounts.push_back({command.name, hash, {}});
      } else {
        findAccount(accounts, command.name)->passwordHash = hash;
      }
      left = accounts.size();
    });
    if (!adding) {
      out << "new password of web account \"" << command.name << "\" stored; its open sessions have ended\n";
    } else if (left == 1) {
      out << "web account \"" << command.name << "\" added: the report server now asks every visitor for a login\n";
    } else {
      out << "web account \"" << command.name << "\" added\n";
    }
    return 0;
  }
  if (command.action == "--remove-web-user") {
    changeWebAccounts(file, [&](std::vector<WebAccount>& accounts) {
      accounts.erase(findAccount(accounts, command.name));
      left = accounts.size();
    });
    out << "web account \"" << command.name << "\" removed";
    out << (left == 0 ? std::string("; no web accounts are left: ") + kOpenToEveryone : std::string()) << "\n";
    return 0;
  }
  // Only --web-user-clients reaches here. The list is parsed before the file is changed, so a bad
  // client leaves the file as it was.
  const std::vector<std::string> clients = clientLimit(command.clients);
  changeWebAccounts(file, [&](std::vector<WebAccount>& accounts) { findAccount(accounts, command.name)->clients = clients; });
  warnOfUnlistedClients(programDirectory, clients, err);
  // A WebAccount with an empty hash is built only to format the clients.
  out << "web account \"" << command.name << "\" sees " << clientsText({command.name, "", clients})
      << "; its open sessions have ended\n";
  return 0;
}

}  // namespace

const char* const kWebUserUsage =
    "       logconfig --add-web-user NAME [--password-stdin] | --set-web-password NAME [--password-stdin]\n"
    "       logconfig --remove-web-user NAME | --web-user-clients NAME ADDR[,ADDR...] | --list-web-users\n";

// Matches an option anywhere, --password-stdin too, so a stray --password-stdin is sent here and
// refused as a usage error.
bool isWebUserCommand(const std::vector<std::string>& arguments) {
  return std::any_of(arguments.begin(), arguments.end(), [](const std::string& argument) {
    return argument == "--add-web-user" || argument == "--set-web-password" || argument == "--remove-web-user" ||
           argument == "--web-user-clients" || argument == "--list-web-users" || argument == "--password-stdin";
  });
}

int runWebUserCommand(const std::filesystem::path& programDirectory, const std::vector<std::string>& arguments,
                      std::istream& in, std::ostream& out, std::ostream& err) {
  Command command;
  try {
    // Only parse problems count as usage (exit 2); an invalid_argument thrown by run, such as a
    // bad name, gives exit 1.
    command = parseCommand(arguments);
  } catch (const std::invalid_argument& usage) {
    err << "logconfig: " << usage.what() << "\n(logconfig --help lists the commands)\n";
    return 2;
  }
  try {
    return run(programDirectory, command, in, out, err);
  } catch (const std::exception& error) {
    err << "logconfig: " << error.what() << "\n";
    return 1;
  }
}

}  // namespace qv
