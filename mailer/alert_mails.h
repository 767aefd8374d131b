#pragma once

#include <cstdint>
#include <vector>

#include "alert_tracker.h"
#include "mail_message.h"

namespace qv {

// The mails that may leave now for the waiting notices, and which notices
// they carry.
struct AlertMailPlan {
  std::vector<MailContent> mails;
  std::vector<std::int64_t> noticeIds;
};

// One mail per notice while `allowed` (what the hourly limit leaves) suffices;
// otherwise the oldest get one each and the last allowed mail sums up all the
// others. Nothing when nothing is allowed.
AlertMailPlan planAlertMails(const std::vector<WaitingNotice>& waiting, int allowed);

MailContent alertMail(const AlertNotice& notice);
MailContent alertSummaryMail(const std::vector<AlertNotice>& notices);

}  // namespace qv
