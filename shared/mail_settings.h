#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/easy_reg.h"

namespace qv {

// The mail settings as the configuration tool stores them and the mail
// service reads them: registry strings like every setting, switches "1" and
// "0". `sendmail` switches mail on as a whole; `mailreport` and `mailalerts`
// choose the daily report and the alerts (empty: on); the numbers below are
// empty for their default.

// A whole-number setting: its name, the values it may take and its default.
struct MailNumberSetting {
  const char* name;
  int least;
  int most;
  int byDefault;
};

// The hour (local time) after which yesterday's report is sent, at five past.
inline constexpr MailNumberSetting kReportHour{"reporthour", 0, 23, 0};
// How long a listed firewall may send nothing storable before an alert. The
// merger adds a minute to its day file two to three minutes after it, so
// anything shorter than ten minutes would raise alerts for that lag alone.
inline constexpr MailNumberSetting kSilenceMinutes{"silenceminutes", 10, 7 * 24 * 60, 30};
// How long the merges of a firewall may fail (or lag) before an alert.
inline constexpr MailNumberSetting kMergeFailMinutes{"mergefailminutes", 1, 24 * 60, 5};
// How many alert mails may leave in an hour; the rest wait and leave as one summary.
inline constexpr MailNumberSetting kAlertsPerHour{"alertsperhour", 1, 1000, 10};

inline constexpr const MailNumberSetting* kMailNumberSettings[] = {&kReportHour, &kSilenceMinutes,
                                                                     &kMergeFailMinutes, &kAlertsPerHour};

// Why `text` cannot be the value of `setting`: it is neither empty nor a whole
// number in its range. nullopt when it can.
std::optional<std::string> mailNumberProblem(const MailNumberSetting& setting, std::string_view text);

// The settings the mail service works with.
struct MailSettings {
  bool sendmail = false;
  bool login = false;            // checkmailuser
  std::string server;            // smtpip: host[:port]
  std::string user;              // mailusername
  std::string sealedPassword;    // mailpasseord, opened only for the moment of sending
  std::string sender;            // smail
  std::string recipients;        // pmail: addresses separated by ';' or ','
  bool report = true;            // mailreport
  bool alerts = true;            // mailalerts
  int reportHour = kReportHour.byDefault;
  int silenceMinutes = kSilenceMinutes.byDefault;
  int mergeFailMinutes = kMergeFailMinutes.byDefault;
  int alertsPerHour = kAlertsPerHour.byDefault;
  std::string caFile;            // mailcafile: certificates of a private CA; empty: the system's
};

// The settings of the registry. A number that cannot be one is named in
// `problems` and its default is used.
struct MailSettingsRead {
  MailSettings settings;
  std::vector<std::string> problems;
};
MailSettingsRead readMailSettings(TEasyReg& registry);

// A switch that is on unless it is "0", as `mailreport` and `mailalerts`.
bool switchOnByDefault(std::string_view text);

}  // namespace qv
