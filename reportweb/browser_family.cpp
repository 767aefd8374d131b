/*
 * Sorts a browser's User-Agent text into one of the families the pages were made for, and says
 * whether a page of a given kind accepts that family. The tests run in a fixed order, so a text
 * that matches several of them takes the first family that matches.
 */
#include "browser_family.h"

namespace qv {
namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

BrowserFamily browserFamilyOf(std::string_view agent) {
  // This test comes first because Trident agents also carry "like Gecko" and would otherwise fall
  // to the later tests.
  if (contains(agent, "MSIE ") || contains(agent, "Trident/")) return BrowserFamily::InternetExplorer;
  // Chromium-based agents also name Safari, WebKit and "like Gecko".
  if (contains(agent, "Chrome/") || contains(agent, "Chromium/") || contains(agent, "HeadlessChrome") ||
      contains(agent, "OPR/") || contains(agent, "Opera") || contains(agent, "Edg/")) {
    return BrowserFamily::Opera;
  }
  if (contains(agent, "Firefox/") || (contains(agent, "Gecko/") && !contains(agent, "like Gecko"))) {
    return BrowserFamily::Netscape;
  }
  if (contains(agent, "AppleWebKit/") && contains(agent, "Safari/")) return BrowserFamily::Safari;
  return BrowserFamily::Unknown;
}

bool browserAccepted(BrowserFamily family, BrowserSupport support) {
  switch (family) {
    case BrowserFamily::InternetExplorer:
    case BrowserFamily::Netscape:
    case BrowserFamily::Opera:
      return true;
    case BrowserFamily::Safari:
      // Safari is accepted only by the application and its home page, not by report pages.
      return support == BrowserSupport::Application;
    case BrowserFamily::Unknown:
      return false;
  }
  // This is reached only by a value outside the named enumerators.
  return false;
}

}  // namespace qv
