/*
 * Sends one test mail with the registry's mail settings through prepareMailRoute and sendMail, and
 * reports the outcome. Problems found while reading the settings are printed but do not stop the
 * attempt. Only a route that cannot be prepared or a send that fails makes the exit code 1. The
 * mail body restates the sending switches and alert limits as they were read.
 */
#include "test_mail.h"

#include <curl/curl.h>

#include <ostream>

#include "mail_route.h"
#include "mail_settings.h"

namespace qv {
namespace {

std::string onOff(bool on) { return on ? "on" : "off"; }

// The body is built from the settings as read; for example, a report hour of 7 reads "at 7:05 for
// the day before".
MailMessage testMessage(const MailSettings& settings) {
  MailMessage message;
  message.content.subject = "varizevazave test mail";
  message.content.text =
      "This is a test mail of varizevazave on " + localMailDomain() + ", sent by logconfig --test-mail through " +
      settings.server + ".\n\nMail notices (sendmail): " + onOff(settings.sendmail) +
      "\nDaily report (mailreport): " + onOff(settings.report) + ", at " + std::to_string(settings.reportHour) +
      ":05 for the day before\nAlerts (mailalerts): " + onOff(settings.alerts) + ": a firewall silent for " +
      std::to_string(settings.silenceMinutes) + " minutes, merges failing for " +
      std::to_string(settings.mergeFailMinutes) + " minutes, at most " + std::to_string(settings.alertsPerHour) +
      " alert mails an hour\n";
  message.messageId = newMessageId();
  message.date = SystemClock::now();
  return message;
}

}  // namespace

int sendTestMail(std::ostream& out, std::ostream& err) {
  TEasyReg registry = systemSettingsKey();
  const MailSettingsRead read = readMailSettings(registry);
  for (const std::string& problem : read.problems) err << "logconfig: " << problem << "\n";
  MailRoute route;
  try {
    prepareMailRoute(read.settings, route);
  } catch (const std::exception& error) {
    err << "logconfig: no test mail: " << error.what() << "\n";
    return 1;
  }
  // libcurl's global state is set up only around this one send and torn down right after it.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const SmtpOutcome outcome = sendMail(route.transfer, testMessage(read.settings));
  curl_global_cleanup();
  if (!outcome.sent()) {
    err << "logconfig: the test mail was not sent: " << outcome.error << "\n";
    return 1;
  }
  out << "test mail sent to " << read.settings.recipients << "; the server answered: " << outcome.reply << "\n";
  // A successful test does not switch sending on, so the administrator is told when the sendmail
  // switch is still off.
  if (!read.settings.sendmail) out << "sendmail is not 1: the mail service sends nothing until it is\n";
  return 0;
}

}  // namespace qv
