/*
 * Builds WebSettings from the defaults and the environment, and rejects a malformed value with
 * invalid_argument. A variable that is unset or empty keeps its default.
 */
#include "web_settings.h"

#include <charconv>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "sockets.h"

namespace qv {
namespace {

long positiveNumber(const char* name, std::string_view text, long maximum) {
  long value = 0;
  // from_chars must consume the whole text: "80 " and "+80" fail, and "-5" parses but fails the
  // range. For the port, "70000" is above 65535 and throws.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value <= 0 || value > maximum) {
    throw std::invalid_argument(std::string(name) + " must be a number from 1 to " + std::to_string(maximum));
  }
  return value;
}

bool isIpAddress(const std::string& text) {
  try {
    // Only invalid_argument means "not an address"; any other exception from socketAddress
    // propagates.
    socketAddress(text, 0);
    return true;
  } catch (const std::invalid_argument&) {
    return false;
  }
}

}  // namespace

WebSettings webSettingsFromEnvironment(const std::filesystem::path& programDirectory) {
  WebSettings settings;
  settings.assetsDirectory = programDirectory / "assets";
  if (const char* port = std::getenv("QV_HTTP_PORT"); port && *port) {
    settings.port = static_cast<int>(positiveNumber("QV_HTTP_PORT", port, 65535));
  }
  if (const char* address = std::getenv("QV_HTTP_ADDRESS"); address && *address) {
    if (!isIpAddress(address)) throw std::invalid_argument("QV_HTTP_ADDRESS must be an IPv4 or IPv6 address");
    settings.address = address;
  }
  if (const char* timeout = std::getenv("QV_SESSION_TIMEOUT_SECONDS"); timeout && *timeout) {
    // The range is 1 to 86400 seconds, at most one day.
    settings.sessionTimeout = std::chrono::seconds(positiveNumber("QV_SESSION_TIMEOUT_SECONDS", timeout, 86400));
  }
  if (const char* news = std::getenv("QV_NEWS_URL"); news && *news) settings.newsUrl = news;
  const char* certificate = std::getenv("QV_HTTPS_CERT");
  const char* key = std::getenv("QV_HTTPS_KEY");
  // Unset and empty count the same, so the check below compares emptiness: naming one file without
  // the other throws.
  settings.httpsCertificate = certificate ? certificate : "";
  settings.httpsKey = key ? key : "";
  if (settings.httpsCertificate.empty() != settings.httpsKey.empty()) {
    throw std::invalid_argument("QV_HTTPS_CERT and QV_HTTPS_KEY go together: both files for HTTPS, or neither");
  }
  return settings;
}

}  // namespace qv
