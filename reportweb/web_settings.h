#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "local_time.h"

namespace qv {

// What the web application is configured with. The defaults are the
// system's; development and tests change them through the environment.
struct WebSettings {
  // QV_HTTP_PORT, else 159.
  int port = 159;
  // Minutes without a request after which a session ends; QV_SESSION_TIMEOUT_SECONDS for tests.
  std::chrono::seconds sessionTimeout = std::chrono::minutes(10);
  // Where "QuorvelNet News" leads; QV_NEWS_URL.
  std::string newsUrl = "https://www.quorvelnet.com/news/";
  // The logo and other files the pages load: <program directory>/assets.
  std::filesystem::path assetsDirectory;
  ClockSource clock = SystemClock::now;
  // The local address to listen on, IPv4 or IPv6 (QV_HTTP_ADDRESS); empty:
  // every IPv4 address of the host.
  std::string address;
  // The certificate and key files of HTTPS (QV_HTTPS_CERT, QV_HTTPS_KEY, both
  // or neither); empty: plain HTTP.
  std::filesystem::path httpsCertificate;
  std::filesystem::path httpsKey;
};

// The settings of this process: defaults, then the environment.
WebSettings webSettingsFromEnvironment(const std::filesystem::path& programDirectory);

}  // namespace qv
