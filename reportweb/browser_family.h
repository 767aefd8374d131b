#pragma once

#include <string_view>

namespace qv {

// The browser families the pages were made for, mapped to today's engines:
// Internet Explorer = MSIE/Trident; Netscape = Gecko (Firefox); Opera = Opera
// and every Chromium-based browser (Chrome, Edge, headless Chromium); Safari =
// WebKit without Chromium. Anything else (scripts, bots) is Unknown.
enum class BrowserFamily { InternetExplorer, Netscape, Opera, Safari, Unknown };

BrowserFamily browserFamilyOf(std::string_view userAgent);

// The families a page accepts. The application and its home page take all
// four named families; report pages take all but Safari.
enum class BrowserSupport { Application, ReportPages };
bool browserAccepted(BrowserFamily family, BrowserSupport support);

}  // namespace qv
