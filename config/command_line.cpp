/*
 * Runs logconfig's command-line form. The arguments are first parsed into flags, a hosts file and
 * an ordered list of changes, then checked for options that may not go together, and only then is
 * the settings store loaded. Each --set, --add-client and --remove-client is applied to the loaded
 * values in the order given and checked as it is applied, so a refused one raises before
 * saveChanges writes anything. --show and --test-mail follow the save; a host import takes a path
 * of its own. It returns 0 on success or --help, 1 when a check or the store fails, and 2 for bad
 * usage.
 */
#include "command_line.h"

#include <algorithm>
#include <charconv>
#include <iostream>
#include <map>
#include <ostream>
#include <set>
#include <stdexcept>

#include "address_text.h"
#include "config_store.h"
#include "hosts_import.h"
#include "ini_file.h"
#include "log_root.h"
#include "mail_settings.h"
#include "smtp_client.h"
#include "test_mail.h"
#include "text_file.h"
#include "retention_limits.h"
#include "silence_limits.h"
#include "web_user_command.h"

namespace qv {
namespace {

struct Change {
  std::string option;
  std::string value;
};

constexpr const char* kUsage =
    "usage: logconfig [--show] [--set NAME=VALUE]... [--add-client ADDR]... [--remove-client ADDR]... [--test-mail]\n"
    "       logconfig --import-hosts FILE [--client ADDR]\n"
    "NAME: logpath, udpport, lan, sendmail, checkmailuser, smtpip, mailusername, mailpasseord, smail, pmail,\n"
    "      keepdays (keep day files N days, 0 = forever), minfreemb (keep M MB free on the log root, 0 = off),\n"
    "      silentminutes (the overview marks a firewall silent after N minutes without a line; empty = 15),\n"
    "      mailreport, mailalerts (1 or 0), reporthour (0-23), silenceminutes, mergefailminutes, alertsperhour,\n"
    "      mailcafile (a file of CA certificates for the mail server's)\n"
    "--test-mail: sends a test mail with the settings the mail service reads and prints the server's answer\n";

// The settings file keys and where the window keeps each.
std::string* textSetting(ConfigValues& values, const std::string& name) {
  // One lookup both accepts the name and gives the member to write; the four limit names come from
  // their setting constants. The switch settings are absent here and handled by applySet's other
  // branches.
  const std::map<std::string, std::string ConfigValues::*> texts{
      {"logpath", &ConfigValues::logpath},   {"udpport", &ConfigValues::udpport},
      {"lan", &ConfigValues::lan},           {"smtpip", &ConfigValues::smtpip},
      {"mailusername", &ConfigValues::mailusername}, {"mailpasseord", &ConfigValues::mailpassword},
      {"smail", &ConfigValues::smail},       {"pmail", &ConfigValues::pmail},
      {"keepdays", &ConfigValues::keepdays}, {"minfreemb", &ConfigValues::minfreemb},
      {"silentminutes", &ConfigValues::silentminutes},
      {kReportHour.name, &ConfigValues::reporthour}, {kSilenceMinutes.name, &ConfigValues::silenceminutes},
      {kMergeFailMinutes.name, &ConfigValues::mergefailminutes}, {kAlertsPerHour.name, &ConfigValues::alertsperhour},
      {"mailcafile", &ConfigValues::mailcafile}};
  const auto found = texts.find(name);
  // nullptr for an unknown name and for each switch setting.
  return found == texts.end() ? nullptr : &(values.*(found->second));
}

// The port the collector would listen on: a whole number from 1 to 65535.
void checkPort(const std::string& text) {
  int port = 0;
  // from_chars into an int accepts a leading minus, which the range check then refuses: "514"
  // passes, while "", "0", "-1", "65536" and "51a" raise.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) {
    throw std::invalid_argument("udpport must be a whole number from 1 to 65535, not \"" + text + "\"");
  }
}

// A limit: empty or a whole number from `least` to `most`.
void checkLimit(const std::string& name, const std::string& text, long long least, long long most) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // An empty text passes, leaving the limit unset; any other text must be digits alone within
  // range, so silentminutes "0" raises, since its least is 1, while keepdays "0" is accepted.
  if (!text.empty() && (error != std::errc() || end != text.data() + text.size() || value < least || value > most)) {
    throw std::invalid_argument(name + " must be a whole number from " + std::to_string(least) + " to " + std::to_string(most) + ", not \"" +
                                text + "\"");
  }
}

// The mail values the mail service could not use: a server, sender or
// recipients it cannot parse, a number out of its range, a CA file that is
// not an absolute path to a readable file (the service runs elsewhere).
void checkMailValue(const std::string& name, const std::string& text) {
  // Only a name matching one of kMailNumberSettings gets the number check, and the text
  // mailNumberProblem returns becomes the message raised.
  for (const MailNumberSetting* setting : kMailNumberSettings) {
    if (name != setting->name) continue;
    if (const auto problem = mailNumberProblem(*setting, text)) throw std::invalid_argument(*problem);
  }
  // A line break is refused, with its own message, when the settings are saved.
  if (text.empty() || !iniFileCanHold(text)) return;
  // The parsed results are not used here; only whether the text parses matters.
  if (name == "smtpip") parseSmtpServer(text);
  if (name == "smail") checkMailAddress(text);
  if (name == "pmail") parseMailAddresses(text);
  // is_absolute is checked first, so a relative path is refused without reading any file.
  if (name == "mailcafile" && (!std::filesystem::path(text).is_absolute() || !readWholeFile(text))) {
    throw std::invalid_argument("mailcafile must name a readable file by its absolute path, not \"" + text + "\"");
  }
}

// A client is the IPv4 or IPv6 address its firewall sends from.
void checkClientAddress(const std::string& text) {
  // canonicalAddress gives no value for text that is not an address.
  if (!canonicalAddress(text)) {
    throw std::invalid_argument("\"" + text + "\" is not an IPv4 or IPv6 address such as 192.168.1.1 or 2001:db8::1");
  }
}

// Applies one --set; returns the setting's name.
std::string applySet(ConfigValues& values, const std::string& assignment) {
  const std::size_t equals = assignment.find('=');
  // Only the first '=' splits, so NAME=A=B gives the name NAME and the value A=B.
  if (equals == std::string::npos) throw std::invalid_argument("--set needs NAME=VALUE, not \"" + assignment + "\"");
  const std::string name = assignment.substr(0, equals);
  const std::string value = assignment.substr(equals + 1);
  if (std::string* text = textSetting(values, name)) {
    // Every check runs before the assignment, so a refused value leaves values untouched and the
    // caller's catch ends the run before any save.
    if (name == "udpport") checkPort(value);
    if (name == "keepdays") checkLimit(name, value, 0, kMostKeepDays);
    if (name == "minfreemb") checkLimit(name, value, 0, kMostMinFreeMegabytes);
    if (name == "silentminutes") checkLimit(name, value, 1, kMostSilentMinutes);
    checkMailValue(name, value);
    *text = value;
  } else if (name == "sendmail" || name == "checkmailuser") {
    // The window stores "1" for a ticked box and "0" otherwise.
    (name == "sendmail" ? values.sendmail : values.checkmailuser) = value == "1";
  } else if (name == "mailreport" || name == "mailalerts") {
    (name == "mailreport" ? values.mailreport : values.mailalerts) = switchOnByDefault(value);
  } else {
    // An unknown name raises, which likewise ends the run before anything is saved.
    throw std::invalid_argument("unknown setting \"" + name + "\"");
  }
  return name;
}

void show(ConfigStore& store, const ConfigValues& values, std::ostream& out) {
  // The password itself is never printed, only whether one is set.
  out << "logpath=" << values.logpath << "\nudpport=" << values.udpport << "\nlan=" << values.lan
      << "\nsendmail=" << (values.sendmail ? "1" : "0") << "\ncheckmailuser=" << (values.checkmailuser ? "1" : "0")
      << "\nsmtpip=" << values.smtpip << "\nmailusername=" << values.mailusername
      << "\nmailpasseord=" << (values.mailpassword.empty() ? "" : "(set, not shown)") << "\nsmail=" << values.smail
      << "\npmail=" << values.pmail << "\nkeepdays=" << values.keepdays << "\nminfreemb=" << values.minfreemb
      << "\nsilentminutes=" << values.silentminutes
      << "\nmailreport=" << (values.mailreport ? "1" : "0") << "\nmailalerts=" << (values.mailalerts ? "1" : "0")
      << "\nreporthour=" << values.reporthour << "\nsilenceminutes=" << values.silenceminutes
      << "\nmergefailminutes=" << values.mergefailminutes << "\nalertsperhour=" << values.alertsperhour
      << "\nmailcafile=" << values.mailcafile << "\nclients:\n";
  for (const std::string& client : values.clients) out << "  " << client << "\n";
  // A value edited by hand in the registry is what the services use.
  const auto differences = store.registryDifferences(values);
  // The heading is printed only when there is at least one difference, followed by one name=text
  // line per difference.
  if (!differences.empty()) out << "different in the registry, which the services read:\n";
  for (const auto& [name, text] : differences) out << "  " << name << "=" << text << "\n";
}

// The entry of the client list that `text` names: the entry as typed, or an
// address in any of its forms; raises when the list has none.
std::vector<std::string>::iterator listedClient(std::vector<std::string>& clients, const std::string& text) {
  auto found = std::find(clients.begin(), clients.end(), text);
  // The typed text is tried first; only when it misses and parses as an address is its canonical
  // form searched, so another spelling of a listed address finds its entry.
  if (const auto canonical = canonicalAddress(text); found == clients.end() && canonical) {
    found = std::find(clients.begin(), clients.end(), *canonical);
  }
  if (found == clients.end()) throw std::invalid_argument("\"" + text + "\" is not in the client list");
  return found;
}

// Reads a hosts file into the host-name database of every client, or of one.
int importHosts(ConfigStore& store, const std::string& file, const std::string& onlyClient, std::ostream& out,
                std::ostream& err) {
  ConfigValues values;
  store.load(values, ConfigStore::Purpose::Show);
  const auto text = readWholeFile(file);
  if (!text) throw std::runtime_error("cannot read " + file);
  const HostsFile hosts = parseHostsFile(*text);
  for (const std::string& problem : hosts.problems) err << "logconfig: " << file << ", " << problem << "\n";
  // Any bad line stops the import before any database is touched, so no client gets part of a
  // file.
  if (!hosts.problems.empty()) throw std::runtime_error("nothing imported: the file has bad lines");
  std::vector<std::string> clients = values.clients;
  // With --client the list shrinks to that one listed entry; an unlisted client raises through
  // listedClient.
  if (!onlyClient.empty()) clients = {*listedClient(clients, onlyClient)};
  for (const std::string& client : clients) {
    // Each client's directory is provisioned before its host-name database path is formed and
    // written.
    provisionClientDirectory(values.logpath, client);
    const auto database = LogRoot(values.logpath).clientDirectory(client).hostNameDatabase();
    importHostNames(database, hosts.names);
    out << hosts.names.size() << " host names imported into " << database.string() << "\n";
  }
  return 0;
}

}  // namespace

bool isCommandLineForm(const std::vector<std::string>& arguments) {
  // Any argument starting with "--" selects this form; a single "--help" is enough.
  return std::any_of(arguments.begin(), arguments.end(), [](const std::string& a) { return a.starts_with("--"); });
}

int runCommandLine(const std::filesystem::path& programDirectory, const std::vector<std::string>& arguments,
                   std::ostream& out, std::ostream& err) {
  // The web user command takes the whole argument list, with standard input, before any other
  // option is parsed.
  if (isWebUserCommand(arguments)) return runWebUserCommand(programDirectory, arguments, std::cin, out, err);
  std::vector<Change> changes;
  bool showing = false, testingMail = false;
  std::string hostsFile, hostsClient;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    if (option == "--show") {
      showing = true;
    } else if (option == "--test-mail") {
      testingMail = true;
    } else if ((option == "--import-hosts" || option == "--client") && i + 1 < arguments.size()) {
      (option == "--client" ? hostsClient : hostsFile) = arguments[++i];
    } else if ((option == "--set" || option == "--add-client" || option == "--remove-client") &&
               i + 1 < arguments.size()) {
      // Changes are only collected here, in order; nothing is checked until the store is loaded.
      changes.push_back({option, arguments[++i]});
    } else {
      // --help prints only the usage and returns 0; any other unknown argument prints a message
      // with the usage and returns 2.
      err << (option == "--help" ? "" : "logconfig: unexpected argument \"" + option + "\"\n") << kUsage
          << kWebUserUsage;
      return option == "--help" ? 0 : 2;
    }
  }

  // Importing host names is an action of its own, never mixed with settings.
  if (!hostsClient.empty() && hostsFile.empty()) {
    err << "logconfig: --client goes with --import-hosts\n" << kUsage;
    return 2;
  }
  if (!hostsFile.empty() && (showing || !changes.empty() || testingMail)) {
    err << "logconfig: --import-hosts goes alone (with --client)\n" << kUsage;
    return 2;
  }

  ConfigStore store(programDirectory);
  ConfigValues values;
  try {
    // Returning from inside the try lets the same catch report an import failure with status 1.
    if (!hostsFile.empty()) return importHosts(store, hostsFile, hostsClient, out, err);
    // Nothing is written before every change is known to be accepted.
    store.load(values, ConfigStore::Purpose::Show);
    // A password problem is reported but does not stop the run.
    if (const auto& problem = store.mailPasswordProblem()) err << "logconfig: " << *problem << "\n";
    std::set<std::string> changed;
    bool clientsChanged = false;
    std::vector<std::string> added;
    for (const Change& change : changes) {
      if (change.option == "--set") {
        changed.insert(applySet(values, change.value));
      } else if (change.option == "--add-client") {
        checkClientAddress(change.value);
        // A client already listed is reported and skipped rather than failing the run; added takes
        // the entry as addClientEntry stored it, from the back of the list.
        if (addClientEntry(values.clients, change.value)) {
          clientsChanged = true;
          added.push_back(values.clients.back());
        } else {
          err << "logconfig: \"" << change.value << "\" is already listed\n";
        }
      } else {
        // An entry not in the list raises from listedClient, which abandons every change of the
        // run.
        values.clients.erase(listedClient(values.clients, change.value));
        clientsChanged = true;
      }
    }
    // Saved whenever change options were given, even if every one was a duplicate; changed holds
    // only the names set by --set.
    if (!changes.empty()) store.saveChanges(values, changed, clientsChanged, added);
    // --show prints after the save, so it shows the values just stored.
    if (showing) show(store, values, out);
    // The test mail goes last, after any save, and its status becomes the run's.
    if (testingMail) return sendTestMail(out, err);
  } catch (const std::exception& error) {
    err << "logconfig: " << error.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace qv
