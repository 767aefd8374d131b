/*
 * Loads and saves the configuration tool's settings: the settings file's section, the registry,
 * the client list and each client's directory under the log root. load must run first, since it
 * records the starting log path, whether it was defaulted and the sealed stored password, which
 * storedSettings, save and saveChanges read later. storedSettings checks that every value fits
 * both stores before anything is written, and slots the sealed mail password in before smail. save
 * writes everything in the window's order. saveChanges writes only the named settings, fills
 * registry values that are missing, and provisions only the client directories it needs to.
 */
#include "config_store.h"

#include <algorithm>
#include <stdexcept>

#include "address_text.h"
#include "client_list.h"
#include "db/connection.h"
#include "ini_file.h"
#include "log_root.h"
#include "mail_password.h"
#include "mail_settings.h"
#include "settings/reg_file.h"
#include "text_file.h"

namespace qv {

// The address column's width follows kAddressTextWidth, so any address text fits. The hosts import
// also passes this statement when it widens older tables.
const std::string kCreateHostNameTable =
    "Create TABLE dnsdbtbl (srcip char(" + std::to_string(kAddressTextWidth) + "), dhostname char(100))";

namespace {

constexpr const char* kSection = "varizevazave";

// The client list is replaced in one step, so the services never read half of it.
void saveClientList(const std::filesystem::path& file, const std::vector<std::string>& clients) {
  std::string text;
  // Every entry ends with CRLF, so an empty list writes an empty file rather than leaving the old
  // one.
  for (const std::string& client : clients) text += client + "\r\n";
  if (!replaceFileAtomically(file, text)) throw std::runtime_error("cannot write the client list " + file.string());
}

// The port-flow template goes into a new log root; a missing template or log
// root leaves no copy and no message.
void copyPortFlowTemplate(const std::filesystem::path& programDirectory, const std::string& logPathText) {
  std::error_code ignored;
  // overwrite_existing replaces a port-flow database already in the new root, and every copy error
  // lands in ignored.
  std::filesystem::copy_file(programDirectory / "peltrane.xxx", LogRoot(logPathText).portFlowDatabase(),
                             std::filesystem::copy_options::overwrite_existing, ignored);
}

}  // namespace

std::string programDirectoryText(const std::filesystem::path& programDirectory) {
  std::string text = programDirectory.string();
  // Only '/' counts as a trailing separator: "/opt/qv" becomes "/opt/qv/", and an empty path
  // becomes "/".
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

bool addClientEntry(std::vector<std::string>& clients, const std::string& typed) {
  if (typed.empty()) return false;
  // The collector names a client after its sender's address in its one text.
  const std::string entry = canonicalAddress(typed).value_or(typed);
  // The check runs before the duplicate search, so an unusable entry raises even when an equal one
  // is already listed.
  if (const auto problem = clientEntryProblem(entry)) {
    throw std::invalid_argument("\"" + entry + "\" cannot be a client, it would not name a directory of its own " +
                                "inside the log root: " + *problem);
  }
  for (auto existing = clients.rbegin(); existing != clients.rend(); ++existing) {
    if (*existing == entry) return false;
  }
  clients.push_back(entry);
  return true;
}

void provisionClientDirectory(const std::string& logPathText, const std::string& entry) {
  const ClientDirectory directory = LogRoot(logPathText).clientDirectory(entry);
  std::error_code ignored;
  // Only this one level; the log root itself must exist.
  std::filesystem::create_directory(directory.path(), ignored);
  const auto database = directory.hostNameDatabase();
  // An existing database is left as it is and its table is not created again, so provisioning the
  // same client twice is harmless.
  if (std::filesystem::exists(database, ignored)) return;
  try {
    createDatabaseFile(database, JournalMode::Rollback);
  } catch (const std::exception&) {
    // Ignored as the catalog step always was; opening the file below reports it.
  }
  DbConnection connection(database);
  connection.execute(kCreateHostNameTable);
}

ConfigStore::ConfigStore(std::filesystem::path programDirectory, TEasyReg registry)
    : programDirectory_(std::move(programDirectory)), registry_(std::move(registry)) {}

void ConfigStore::load(ConfigValues& values, Purpose purpose) {
  // Reset first, so a throw while reading the settings file leaves the stage at Nothing.
  stage_ = LoadStage::Nothing;
  const IniFile settings(settingsFile());
  values.logpath = settings.readString(kSection, "logpath");
  // Remembered so saveChanges can write the default later, because a Show load writes nothing.
  logPathDefaulted_ = values.logpath.empty();
  if (logPathDefaulted_) {
    values.logpath = programDirectoryText(programDirectory_) + "log";
    if (purpose == Purpose::Edit) settings.writeString(kSection, "logpath", values.logpath);
  }
  // Taken after the default, so a save copies the port-flow template only when the log path really
  // moved.
  startLogPath_ = values.logpath;
  values.udpport = settings.readString(kSection, "udpport");
  values.lan = settings.readString(kSection, "lan");
  values.sendmail = settings.readString(kSection, "sendmail") == "1";
  values.checkmailuser = settings.readString(kSection, "checkmailuser") == "1";
  values.smtpip = settings.readString(kSection, "smtpip");
  values.mailusername = settings.readString(kSection, "mailusername");
  storedMailPassword_ = settings.readString(kSection, "mailpasseord");
  const auto password = openMailPassword(storedMailPassword_);
  values.mailpassword = password.value_or("");
  // Cleared on every load, so reloading after a readable password drops an earlier message.
  mailPasswordProblem_.reset();
  if (!password) {
    mailPasswordProblem_ = "The mail password cannot be read with the key " + mailPasswordKeyFile().string() +
                           "; it stays stored as it is until a new one is typed.";
  }
  values.smail = settings.readString(kSection, "smail");
  values.pmail = settings.readString(kSection, "pmail");
  values.keepdays = settings.readString(kSection, "keepdays");
  values.minfreemb = settings.readString(kSection, "minfreemb");
  values.silentminutes = settings.readString(kSection, "silentminutes");
  values.mailreport = switchOnByDefault(settings.readString(kSection, "mailreport"));
  values.mailalerts = switchOnByDefault(settings.readString(kSection, "mailalerts"));
  values.reporthour = settings.readString(kSection, kReportHour.name);
  values.silenceminutes = settings.readString(kSection, kSilenceMinutes.name);
  values.mergefailminutes = settings.readString(kSection, kMergeFailMinutes.name);
  values.alertsperhour = settings.readString(kSection, kAlertsPerHour.name);
  values.mailcafile = settings.readString(kSection, "mailcafile");
  stage_ = LoadStage::Settings;

  // A Show load writes nothing here either.
  if (purpose == Purpose::Edit) registry_.WriteValue("apppath", programDirectoryText(programDirectory_));
  const auto clientList = clientListFile(programDirectory_);
  // A missing list file gives an empty list, not an error.
  values.clients = std::filesystem::exists(clientList) ? readClientList(clientList) : std::vector<std::string>{};
  stage_ = LoadStage::Complete;
}

// The order is the save order: save writes the first three entries before the rest.
std::vector<ConfigStore::Setting> ConfigStore::plainSettings(const ConfigValues& values) {
  return {{"logpath", values.logpath},
          {"udpport", values.udpport},
          {"lan", values.lan},
          {"sendmail", values.sendmail ? "1" : "0"},
          {"checkmailuser", values.checkmailuser ? "1" : "0"},
          {"smtpip", values.smtpip},
          {"mailusername", values.mailusername},
          {"smail", values.smail},
          {"pmail", values.pmail},
          {"keepdays", values.keepdays},
          {"minfreemb", values.minfreemb},
          {"silentminutes", values.silentminutes},
          {"mailreport", values.mailreport ? "1" : "0"},
          {"mailalerts", values.mailalerts ? "1" : "0"},
          {kReportHour.name, values.reporthour},
          {kSilenceMinutes.name, values.silenceminutes},
          {kMergeFailMinutes.name, values.mergefailminutes},
          {kAlertsPerHour.name, values.alertsperhour},
          {"mailcafile", values.mailcafile}};
}

std::vector<ConfigStore::Setting> ConfigStore::storedSettings(const ConfigValues& values) const {
  std::vector<Setting> settings = plainSettings(values);
  for (const Setting& setting : settings) {
    // Both stores are checked for every value before any write, and the first value that fails
    // names the error.
    if (!iniFileCanHold(setting.text) || !regFileCanHold(setting.text)) {
      throw std::invalid_argument("the value of " + setting.name +
                                  " holds a line break, which a setting cannot hold; nothing was saved");
    }
  }
  // Sealed, the password holds no line break whatever it is.
  const bool keepStored = mailPasswordProblem_ && values.mailpassword.empty();
  const auto smail = std::find_if(settings.begin(), settings.end(), [](const Setting& s) { return s.name == "smail"; });
  // Inserted just before smail, which plainSettings always holds, so the password is written right
  // after mailusername.
  settings.insert(smail, {"mailpasseord", keepStored ? storedMailPassword_ : sealMailPassword(values.mailpassword)});
  return settings;
}

void ConfigStore::writeSetting(const Setting& setting) {
  IniFile(settingsFile()).writeString(kSection, setting.name, setting.text);
  registry_.WriteValue(setting.name, setting.text);
}

void ConfigStore::save(const ConfigValues& values) {
  const std::vector<Setting> settings = storedSettings(values);
  // logpath, udpport and lan go to the settings file, then to the registry;
  // every other value to both in turn, after the client list.
  constexpr std::ptrdiff_t kWrittenFirst = 3;
  // This relies on logpath, udpport and lan being the first three entries of plainSettings;
  // reordering that list changes what is written first.
  const auto firstThree = settings.begin() + kWrittenFirst;
  const IniFile file(settingsFile());
  for (auto setting = settings.begin(); setting != firstThree; ++setting) {
    file.writeString(kSection, setting->name, setting->text);
  }
  for (auto setting = settings.begin(); setting != firstThree; ++setting) {
    registry_.WriteValue(setting->name, setting->text);
  }
  // Compared with the path as loaded, so saving an unchanged path copies nothing.
  if (values.logpath != startLogPath_) copyPortFlowTemplate(programDirectory_, values.logpath);
  saveClientList(clientListFile(programDirectory_), values.clients);
  std::for_each(firstThree, settings.end(), [this](const Setting& setting) { writeSetting(setting); });
  // Every listed client is provisioned under the path just saved, whether or not the list changed.
  for (const std::string& client : values.clients) provisionClientDirectory(values.logpath, client);
}

void ConfigStore::saveChanges(const ConfigValues& values, const std::set<std::string>& changed, bool clientsChanged,
                              const std::vector<std::string>& added) {
  const std::vector<Setting> settings = storedSettings(values);
  // Read before any write, so the code below can tell whether this save moves the root the
  // services read.
  const std::string servicesLogPathBefore = registry_.ReadValue("logpath");
  // What the window writes at its creation, now that the values are known to fit.
  if (logPathDefaulted_) IniFile(settingsFile()).writeString(kSection, "logpath", startLogPath_);
  registry_.WriteValue("apppath", programDirectoryText(programDirectory_));
  // The sealed mail password is included, so it is written when named in changed or when the
  // registry lacks it.
  for (const Setting& setting : settings) {
    if (changed.contains(setting.name)) {
      writeSetting(setting);
    } else if (!registry_.ValueExists(setting.name)) {
      // A first configuration from the command line leaves no value unset.
      registry_.WriteValue(setting.name, setting.text);
    }
  }
  if (changed.contains("logpath") && values.logpath != startLogPath_) {
    copyPortFlowTemplate(programDirectory_, values.logpath);
  }
  if (clientsChanged) saveClientList(clientListFile(programDirectory_), values.clients);
  const std::string servicesLogPath = registry_.ReadValue("logpath");
  // An empty registry logpath falls back to the edited value.
  const std::string root = servicesLogPath.empty() ? values.logpath : servicesLogPath;
  // For example, if the registry held "/srv/old" and the save wrote "/srv/new", every client is
  // provisioned under "/srv/new" and the return skips the loop over added.
  if (servicesLogPath != servicesLogPathBefore) {
    for (const std::string& client : values.clients) provisionClientDirectory(root, client);
    return;
  }
  for (const std::string& client : added) {
    // A client that was added and then removed within the same command is no longer listed, so it
    // gets no directory.
    if (std::find(values.clients.begin(), values.clients.end(), client) != values.clients.end()) {
      provisionClientDirectory(root, client);
    }
  }
}

// The mail password is never compared, because plainSettings leaves it out.
std::vector<ConfigStore::Setting> ConfigStore::registryDifferences(const ConfigValues& values) {
  std::vector<Setting> differences;
  for (const Setting& setting : plainSettings(values)) {
    // A value that the registry lacks is not reported as a difference.
    if (!registry_.ValueExists(setting.name)) continue;
    std::string text;
    try {
      text = registry_.ReadValue(setting.name);
    } catch (const ERegistryException&) {
      // A value that is not a string is reported with this text rather than failing the whole
      // listing.
      text = "(a value that is no string, which the services cannot read)";
    }
    if (text != setting.text) differences.push_back({setting.name, std::move(text)});
  }
  return differences;
}

}  // namespace qv
