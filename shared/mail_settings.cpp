/*
 * Reads the mail settings from registry values. Switch texts become booleans, and numeric texts
 * are checked against each setting's range. readMailSettings keeps a number's default when its
 * text is empty or refused, and adds one problem text for each refusal. mailNumberProblem is the
 * check it shares.
 */
#include "mail_settings.h"

#include <charconv>

namespace qv {

std::optional<std::string> mailNumberProblem(const MailNumberSetting& setting, std::string_view text) {
  // An empty text means "use the default" and is not a problem.
  if (text.empty()) return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars must consume the whole text, so " 12", "12a" and "+12" are refused, as is a value
  // outside least..most. With a range of 0 to 23, for example, "24" is refused.
  if (error == std::errc() && end == text.data() + text.size() && value >= setting.least && value <= setting.most) {
    return std::nullopt;
  }
  return std::string(setting.name) + " must be a whole number from " + std::to_string(setting.least) + " to " +
         std::to_string(setting.most) + " (empty for " + std::to_string(setting.byDefault) + "), not \"" +
         std::string(text) + "\"";
}

// Any text other than "0" switches the setting on, including an empty or missing value.
bool switchOnByDefault(std::string_view text) { return text != "0"; }

MailSettingsRead readMailSettings(TEasyReg& registry) {
  MailSettingsRead read;
  MailSettings& settings = read.settings;
  // Only "1" switches these on, so an empty or missing value leaves sending mail and login off.
  settings.sendmail = registry.ReadValue("sendmail") == "1";
  settings.login = registry.ReadValue("checkmailuser") == "1";
  settings.server = registry.ReadValue("smtpip");
  settings.user = registry.ReadValue("mailusername");
  settings.sealedPassword = registry.ReadValue("mailpasseord");
  settings.sender = registry.ReadValue("smail");
  settings.recipients = registry.ReadValue("pmail");
  settings.report = switchOnByDefault(registry.ReadValue("mailreport"));
  settings.alerts = switchOnByDefault(registry.ReadValue("mailalerts"));
  settings.caFile = registry.ReadValue("mailcafile");
  const std::pair<const MailNumberSetting*, int*> numbers[] = {{&kReportHour, &settings.reportHour},
                                                               {&kSilenceMinutes, &settings.silenceMinutes},
                                                               {&kMergeFailMinutes, &settings.mergeFailMinutes},
                                                               {&kAlertsPerHour, &settings.alertsPerHour}};
  for (const auto& [setting, value] : numbers) {
    const std::string text = registry.ReadValue(setting->name);
    // std::stoi runs only after the check has passed, so it cannot throw here.
    if (const auto problem = mailNumberProblem(*setting, text)) {
      read.problems.push_back(*problem + "; " + std::to_string(setting->byDefault) + " is used");
    } else if (!text.empty()) {
      *value = std::stoi(text);
    }
  }
  return read;
}

}  // namespace qv
