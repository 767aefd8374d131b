/*
 * Turns waiting alert notices into mails: planAlertMails chooses single mails or one summary
 * within the allowance and records the id of every notice it covers, while alertMail and
 * alertSummaryMail build the plain text and HTML forms from the same parts and footer.
 */
#include "alert_mails.h"

#include "mail_layout.h"
#include "traffic_checks.h"

namespace qv {
namespace {

std::string footer() {
  return "Sent by the mail service of varizevazave (logmailer, qvmailService) on " + localMailDomain() + ".";
}

std::string noticeTitle(const AlertNotice& notice) {
  // An ended notice's title starts with "resolved: ".
  return (notice.started ? "" : "resolved: ") + mailValueText(notice.condition.title);
}

// When it began and, for an end, when it ended.
std::string noticeTimes(const AlertNotice& notice) {
  const std::string since = minuteText(notice.condition.since);
  // A started notice gives "since" its beginning; an ended one gives both ends, the end taken from
  // at.
  return notice.started ? "since " + since : "from " + since + " to " + minuteText(notice.at);
}

}  // namespace

AlertMailPlan planAlertMails(const std::vector<WaitingNotice>& waiting, int allowed) {
  AlertMailPlan plan;
  // Nothing waiting or no allowance gives an empty plan.
  if (waiting.empty() || allowed <= 0) return plan;
  // When all fit, each notice gets its own mail; otherwise allowed - 1 singles leave one mail for
  // the rest. E.g. 5 waiting, allowed 3: two singles and a summary of three, so 3 mails and 5 ids;
  // allowed 1 puts everything into one summary.
  const std::size_t single = waiting.size() <= static_cast<std::size_t>(allowed) ? waiting.size() : allowed - 1;
  for (std::size_t i = 0; i < single; ++i) {
    plan.mails.push_back(alertMail(waiting[i].notice));
    plan.noticeIds.push_back(waiting[i].id);
  }
  if (single < waiting.size()) {
    std::vector<AlertNotice> rest;
    for (std::size_t i = single; i < waiting.size(); ++i) {
      rest.push_back(waiting[i].notice);
      // The summarised notices' ids follow the singles' ids, so noticeIds lists every waiting
      // notice in order.
      plan.noticeIds.push_back(waiting[i].id);
    }
    plan.mails.push_back(alertSummaryMail(rest));
  }
  return plan;
}

MailContent alertMail(const AlertNotice& notice) {
  const std::string title = noticeTitle(notice);
  const std::string times = (notice.started ? "This began " : "This lasted ") + noticeTimes(notice) + ".";
  const std::string detail = mailValueText(notice.condition.detail);
  const std::string next = notice.started ? "One more mail follows when it ends." : "It is over.";
  MailContent mail;
  mail.subject = std::string(notice.started ? "varizevazave alert: " : "varizevazave ") + title;
  // "-- " on a line of its own is the usual mail signature separator.
  mail.text = title + "\n\n" + times + "\n\n" + detail + "\n\n" + next + "\n\n-- \n" + footer() + "\n";
  mail.html = htmlDocument(title, htmlParagraph(times) + htmlParagraph(detail) + htmlParagraph(next) +
                                      htmlParagraph(footer()));
  return mail;
}

MailContent alertSummaryMail(const std::vector<AlertNotice>& notices) {
  MailTable table{{"", "what", "when"}, {false, false, false}, {}};
  std::string details;
  for (const AlertNotice& notice : notices) {
    table.rows.push_back({notice.started ? "began" : "ended", mailValueText(notice.condition.title), noticeTimes(notice)});
    // Each notice also gets a full line with its detail, which the table leaves out.
    details += "- " + noticeTitle(notice) + " (" + noticeTimes(notice) + "): " + mailValueText(notice.condition.detail) + "\n";
  }
  const std::string title = std::to_string(notices.size()) + " alert notices in one mail";
  const std::string why = "More alerts came than alertsperhour lets leave in an hour; these are the rest, together.";
  MailContent mail;
  mail.subject = "varizevazave alerts: " + std::to_string(notices.size()) + " notices held back by the hourly limit";
  mail.text = title + "\n\n" + why + "\n\n" + textTable(table) + "\n" + details + "\n-- \n" + footer() + "\n";
  mail.html = htmlDocument(title, htmlParagraph(why) + htmlTable(table) + htmlParagraph(details) + htmlParagraph(footer()));
  return mail;
}

}  // namespace qv
