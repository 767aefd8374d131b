#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "local_time.h"

namespace qv {

// A file sent with a mail.
struct MailAttachment {
  std::string name;
  std::string contentType;  // "text/csv; charset=utf-8"
  std::string content;
};

// What a mail says, as the service composes it and keeps it until it is sent:
// a plain-text part, an HTML part (empty: plain text only) and attachments.
// Texts are UTF-8. Values that come from log lines or host-name databases
// reach them only through mailValueText (and, in HTML, escapeHtml too).
struct MailContent {
  std::string subject;
  std::string text;
  std::string html;
  std::vector<MailAttachment> attachments;
};

// A mail ready to leave: its content, and the Message-ID and date it keeps
// over every attempt, so that a mail sent twice (the process died between
// the server's acceptance and the record of it) is recognisably the same.
struct MailMessage {
  MailContent content;
  std::string messageId;  // "<...@host>"
  SystemClock::time_point date;
};

// This host's name as a mail domain (for the greeting and Message-IDs):
// "localhost" when the name holds anything but letters, digits, '.' and '-'.
std::string localMailDomain();

// A new Message-ID: 128 random bits at this host.
std::string newMessageId();

// A value from a log line, a host-name database or a file name as a mail
// text may hold it: invalid UTF-8 and every control character (a line
// break above all, which could start a header or a forged line) become
// U+FFFD.
std::string mailValueText(std::string_view value);

// The subject as a header value: control characters become blanks, the text
// is cut to 200 bytes (at a character boundary) and, unless it is printable
// ASCII, written as RFC 2047 encoded words; never a line break.
std::string encodedSubject(std::string_view subject);

// RFC 5322 date: "Fri, 05 Mar 2004 09:00:00 +0100".
std::string mailDate(SystemClock::time_point moment);

}  // namespace qv
