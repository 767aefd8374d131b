/*
 * Turns the two setting texts into RetentionSettings and collects one problem message for each
 * text that is not a whole number within its cap. A rejected setting keeps its default of 0, which
 * switches that rule off.
 */
#include "retention_limits.h"

#include <charconv>
#include <optional>

namespace qv {
namespace {

std::optional<std::uintmax_t> wholeNumber(const std::string& text) {
  // An empty text reads as 0, the value that switches a rule off, so it is not reported as an
  // error.
  if (text.empty()) return 0;
  std::uintmax_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

RetentionSettingsRead parseRetentionSettings(const std::string& keepDays, const std::string& minFreeMegabytes) {
  RetentionSettingsRead read;
  if (const auto days = wholeNumber(keepDays); days && *days <= kMostKeepDays) {
    read.settings.keepDays = static_cast<int>(*days);
  } else {
    read.problems.push_back("keepdays \"" + keepDays + "\" is not a number of days; day files are kept regardless of age");
  }
  if (const auto floor = wholeNumber(minFreeMegabytes); floor && *floor <= kMostMinFreeMegabytes) {
    // The cap keeps the product below 10^15 bytes, so it fits in the integer; for example, 500
    // gives 500,000,000 bytes.
    read.settings.minFreeBytes = *floor * 1'000'000;
  } else {
    read.problems.push_back("minfreemb \"" + minFreeMegabytes +
                            "\" is not a number of megabytes; no day file is removed for disk space");
  }
  return read;
}

}  // namespace qv
