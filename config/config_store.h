#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "settings/easy_reg.h"

namespace qv {

// Everything the configuration tool edits, as its controls hold it.
struct ConfigValues {
  std::string logpath;
  std::string udpport;
  std::string lan;
  bool sendmail = false;
  bool checkmailuser = false;
  std::string smtpip;
  std::string mailusername;
  std::string mailpassword;  // in clear only in memory
  std::string smail;
  std::string pmail;
  // How long the merger keeps day files: days, and megabytes kept free on
  // the log root ("" or "0": no limit). The window shows neither.
  std::string keepdays;
  std::string minfreemb;
  // Minutes without a line before the report server's overview marks a
  // firewall silent ("": 15). The window does not show it either.
  std::string silentminutes;
  // What the mail service sends and when (see mail_settings.h): switches
  // that are on unless stored as "0", numbers as typed ("" for the default),
  // and the file of a private CA's certificates.
  bool mailreport = true;
  bool mailalerts = true;
  std::string reporthour;
  std::string silenceminutes;
  std::string mergefailminutes;
  std::string alertsperhour;
  std::string mailcafile;
  std::vector<std::string> clients;
};

// How far loading got: creation stops at the first error, and what was read
// before it stays in the values.
enum class LoadStage { Nothing, Settings, Complete };

// The configuration tool's load and save steps, shared by the window and the
// command-line form so that both store exactly the same things. The settings
// file is <program directory>/setconfig.ini, section [varizevazave]; each
// value is written there and then to the registry.
class ConfigStore {
 public:
  explicit ConfigStore(std::filesystem::path programDirectory, TEasyReg registry = systemSettingsKey());

  const std::filesystem::path& programDirectory() const { return programDirectory_; }
  std::filesystem::path settingsFile() const { return programDirectory_ / "setconfig.ini"; }

  // Whether loading prepares the window's edit or only reads the settings
  // (writes nothing at all: to show them, or for a command whose changes are
  // checked before saveChanges writes anything).
  enum class Purpose { Edit, Show };

  // The creation steps: reads the settings file into `values` (writing the
  // default `logpath` = <program directory>log at once when it is empty),
  // writes `apppath` to the registry, and loads the client list; to show,
  // nothing is written. Errors pass to the caller; `values` and `stage()`
  // keep what was done before.
  void load(ConfigValues& values, Purpose purpose = Purpose::Edit);
  LoadStage stage() const { return stage_; }

  // Set by load when the stored mail password cannot be opened: the message
  // to show once. `values.mailpassword` is then empty, and a save keeps the
  // stored text as it is unless a new password was typed.
  const std::optional<std::string>& mailPasswordProblem() const { return mailPasswordProblem_; }

  // The window's save: every value, in the order of its steps. A value
  // that the settings file or the registry cannot hold (a line break) ends
  // the save before anything is written; any other error ends it where it
  // happens, and everything written before it stays written.
  void save(const ConfigValues& values);

  // The command line's save, after a load to show: every value is checked
  // as by save, then come the writes of the window's creation (the default
  // `logpath`, `apppath`), then only the settings named in `changed` are
  // written (settings file, then registry), so a value edited by hand in
  // the registry stays; a setting the registry does not hold at all gets the
  // settings file's value, so a first configuration leaves none unset. The
  // client list is written when `clientsChanged`. The directories of the
  // clients in `added` (those still listed) are provisioned under the log
  // root the services read (the registry's `logpath`); every listed client's
  // when the save moves that root. The others were provisioned when they were
  // added, so an addition costs the same on a list of any length.
  void saveChanges(const ConfigValues& values, const std::set<std::string>& changed, bool clientsChanged,
                   const std::vector<std::string>& added);

  // A setting by its name in the settings file and the registry.
  struct Setting {
    std::string name;
    std::string text;
  };
  // The settings whose registry value, which the services read, differs from
  // what `values` hold (the mail password left out): the registry's texts.
  std::vector<Setting> registryDifferences(const ConfigValues& values);

 private:
  // Every setting but the mail password as both places store it, in the
  // order of the save.
  static std::vector<Setting> plainSettings(const ConfigValues& values);
  // All settings in the order of the save, the mail password sealed, once
  // each value is known to fit; raises std::invalid_argument otherwise.
  std::vector<Setting> storedSettings(const ConfigValues& values) const;
  void writeSetting(const Setting& setting);

  std::filesystem::path programDirectory_;
  TEasyReg registry_;
  LoadStage stage_ = LoadStage::Nothing;
  std::string startLogPath_;  // as loaded, after the default
  bool logPathDefaulted_ = false;  // the settings file had no logpath
  std::string storedMailPassword_;  // as loaded, sealed
  std::optional<std::string> mailPasswordProblem_;
};

// The program directory as the programs write it: with a trailing separator.
std::string programDirectoryText(const std::filesystem::path& programDirectory);

// Adds `typed` at the end of the client list unless an equal entry (exact,
// case-sensitive, untrimmed) is there; an IPv4 or IPv6 address as its one
// text (canonicalAddress), anything else as typed. Returns false and changes nothing for
// an empty entry or a duplicate. An entry that cannot be a client (see
// clientEntryProblem) raises std::invalid_argument.
bool addClientEntry(std::vector<std::string>& clients, const std::string& typed);

// The client directory of an entry under the log path text, and its host-name
// database, each created when missing; a failure to create the table raises.
void provisionClientDirectory(const std::string& logPathText, const std::string& entry);

// The statement that gives a host-name database its table. Its address
// column is wide enough for any address text; databases made before IPv6
// addresses were kept have it 16 wide until an import widens it.
extern const std::string kCreateHostNameTable;

}  // namespace qv
