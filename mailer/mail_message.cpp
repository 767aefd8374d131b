/*
 * Builds the header values and texts of a mail: mailValueText walks UTF-8 sequence by sequence,
 * replacing invalid bytes and control characters, and encodedSubject builds on it to cut and
 * encode the subject. The Message-ID uses libsodium's random bytes, the date the local time zone.
 */
#include "mail_message.h"

#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace qv {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::size_t kMostSubjectBytes = 200;
// Bytes of text per encoded word: 45 bytes make 60 base64 characters, which
// with "=?UTF-8?B?" and "?=" stay under the 75 characters a word may have.
constexpr std::size_t kEncodedWordBytes = 45;

// The length of the valid UTF-8 sequence at the start of `text`, 0 if none.
std::size_t utf8SequenceLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(0);
  std::size_t length;
  unsigned long least;
  // Lead bytes C2–DF, E0–EF and F0–F4 open sequences of 2, 3 and 4 bytes; C0, C1 and F5 upward
  // start none.
  if (first < 0x80) return 1;
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2, least = 0x80;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3, least = 0x800;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4, least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  // The lead byte keeps its low 7 − length bits: for length 3, 0x7F >> 3 is 0x0F.
  unsigned long code = first & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), code points past 0x10FFFF and
  // UTF-16 surrogates.
  return code >= least && code <= 0x10FFFF && !surrogate ? length : 0;
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

std::string base64(std::string_view bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

}  // namespace

std::string localMailDomain() {
  char name[256] = {};
  // One byte is held back so the name ends in NUL even when gethostname fills the buffer.
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  for (const char* c = name; *c; ++c) {
    const bool usable = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                        *c == '.' || *c == '-';
    if (!usable) return "localhost";
  }
  return name;
}

std::string newMessageId() {
  unsigned char random[16];
  randombytes_buf(random, sizeof random);
  char hex[2 * sizeof random + 1];
  sodium_bin2hex(hex, sizeof hex, random, sizeof random);
  return "<" + std::string(hex) + "@" + localMailDomain() + ">";
}

std::string mailValueText(std::string_view value) {
  std::string text;
  text.reserve(value.size());
  while (!value.empty()) {
    const std::size_t length = utf8SequenceLength(value);
    // Only one byte is dropped on an invalid sequence, so bytes C3 41 become U+FFFD and then 'A'.
    if (length == 0 || (length == 1 && isControl(static_cast<unsigned char>(value[0])))) {
      text += kReplacement;
      value.remove_prefix(1);
    } else {
      text += value.substr(0, length);
      value.remove_prefix(length);
    }
  }
  return text;
}

std::string encodedSubject(std::string_view subject) {
  std::string text = mailValueText(subject);
  // Blanks instead of the replacement character: a subject line is read, not examined.
  for (std::size_t at = text.find(kReplacement); at != std::string::npos; at = text.find(kReplacement, at + 1)) {
    text.replace(at, kReplacement.size(), " ");
  }
  // Collects whole characters up to 200 bytes; each length is nonzero, since the text has passed
  // mailValueText.
  std::string_view rest = text;
  std::vector<std::string_view> characters;
  std::size_t kept = 0;
  while (!rest.empty()) {
    const std::size_t length = utf8SequenceLength(rest);
    if (kept + length > kMostSubjectBytes) break;
    characters.push_back(rest.substr(0, length));
    kept += length;
    rest.remove_prefix(length);
  }
  // The test looks at the whole text: printable ASCII of at most 78 bytes is returned as is.
  const bool plain = text.size() <= 78 &&
                     std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
  if (plain) return text;
  std::string encoded, word;
  const auto flush = [&] {
    if (word.empty()) return;
    encoded += (encoded.empty() ? "" : " ") + std::string("=?UTF-8?B?") + base64(word) + "?=";
    word.clear();
  };
  for (std::string_view character : characters) {
    // A character is never split across words: 15 three-byte characters fill 45 bytes, and a 16th
    // starts a new word.
    if (word.size() + character.size() > kEncodedWordBytes) flush();
    word += character;
  }
  flush();
  return encoded;
}

std::string mailDate(SystemClock::time_point moment) {
  const std::time_t seconds = SystemClock::to_time_t(moment);
  std::tm local{};
  localtime_r(&seconds, &local);
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // tm_gmtoff is seconds east of UTC: −16200 gives −270 minutes, written −0430.
  const long offsetMinutes = local.tm_gmtoff / 60;
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[local.tm_wday], local.tm_mday,
                kMonths[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                offsetMinutes < 0 ? '-' : '+', std::labs(offsetMinutes) / 60, std::labs(offsetMinutes) % 60);
  return text;
}

}  // namespace qv
