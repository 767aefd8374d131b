/*
 * Builds the HTML of the left-hand menu frame, and maps a clicked menu item's name to a factory
 * for the page it opens. One static table of groups and entries drives both. render walks the
 * table to draw each entry as an event button named "menu:<item name>". pageOf walks it again to
 * find the entry whose name came back, and turns that entry's page variant into a factory. The
 * home entry N5 is not in the table, so render and pageOf each handle it on their own. OpenPage
 * then builds the page through the factory and hands it to the session.
 */
#include "menu_frame.h"

#include <variant>
#include <vector>

#include "controls.h"
#include "firewall_overview_page.h"
#include "home_page.h"
#include "html.h"
#include "period_page.h"
#include "ranking_page.h"
#include "sub_report_page.h"
#include "web_session.h"

namespace qv {
namespace {

// The firewall overview, the one page of the menu that is no report of a catalog.
struct Overview {};

// A menu entry and the page it opens: a day report, a report over a period
// or the overview.
struct MenuEntry {
  const char* caption;
  // This is the name sent back in the entry's event and matched by pageOf, which returns the first
  // match. A duplicate name would therefore always open the earlier entry's page.
  const char* itemName;
  std::variant<ReportId, PeriodReportId, Overview> page;
};

// A top-level item of the menu. Its itemName becomes the element id and its caption is drawn as a
// plain span, so only its entries can be clicked.
struct MenuGroup {
  const char* caption;
  const char* itemName;
  std::vector<MenuEntry> entries;
};

// `MainMenu1`. Each entry's click handler is named after the entry
// (`SimpleInputForm1Click`...); all of them open their page the same way.
const std::vector<MenuGroup>& mainMenu() {
  // Built once, on the first call. The order here is the order in which the menu is drawn and
  // searched.
  static const std::vector<MenuGroup> menu = {
      {"WAN統計", "Basefeatures1",
       {{"WAN流量統計", "SimpleInputForm1", ReportId::WanRanking}, {"WAN日流量分析", "WAN1", ReportId::WanHourly}}},
      {"使用者統計", "N2",
       {{"使用者流量統計", "N3", ReportId::UserRanking},
        {"使用者目地IP統計", "PORT2", ReportId::UserRemoteAddresses},
        {"使用者Port統計", "Port3", ReportId::UserPorts},
        {"使用者日流量分析", "N4", ReportId::UserHourly}}},
      {"Port統計", "Port1",
       {{"Port流量統計", "Port4", ReportId::PortRanking},
        {"Port 目地IP統計", "PortIP1", ReportId::PortRemoteAddresses},
        {"Port使用者統計", "Port5", ReportId::PortLocalAddresses},
        {"Port日流量分析", "Port6", ReportId::PortHourly}}},
      {"期間統計", "Period1",
       {{"防火牆總覽", "Overview1", Overview{}},
        {"WAN期間流量", "PeriodWan1", PeriodReportId::WanLinks},
        {"使用者期間排行", "PeriodUser1", PeriodReportId::Users},
        {"Port期間排行", "PeriodPort1", PeriodReportId::Ports}}},
  };
  return menu;
}

TframMenu::PageFactory pageFactory(const MenuEntry& entry) {
  // The factory is chosen by the variant's alternative. A period report goes through
  // PeriodPage::create, which picks the page class from the report's kind.
  if (const auto* id = std::get_if<PeriodReportId>(&entry.page)) {
    // The id is captured by value, so the factory holds no reference into the menu table.
    return [id = *id](WebSession& session) -> std::unique_ptr<WebPage> {
      return PeriodPage::create(session, periodReport(id));
    };
  }
  if (std::holds_alternative<Overview>(entry.page)) {
    return [](WebSession& session) { return std::make_unique<FirewallOverviewPage>(session); };
  }
  // Only the ReportId alternative is left at this point, so std::get cannot throw. The report
  // definition decides at call time whether a ranking or a sub-report page is built.
  return [id = std::get<ReportId>(entry.page)](WebSession& session) -> std::unique_ptr<WebPage> {
    const ReportDefinition& report = reportDefinition(id);
    if (report.ranking()) return std::make_unique<RankingPage>(session, report);
    return std::make_unique<SubReportPage>(session, report);
  };
}

std::string renderEntry(const MenuEntry& entry) {
  // The event name is "menu:" followed by the item name, e.g. "menu:PeriodUser1"; pageOf later
  // receives the part after the prefix.
  return "<li>" + renderEventButton(std::string("menu:") + entry.itemName, entry.caption, "menu-entry") + "</li>";
}

}  // namespace

std::string TframMenu::render(const WebSettings& settings, Menu menu) {
  std::string html = "<div id=\"framMenu1\"><div id=\"IWFrameRegion\">";
  html += "<img id=\"IWImage1\" src=\"/assets/logo.jpg\" width=\"182\" height=\"71\" alt=\"QuorvelNet\">";
  // The news URL comes from the settings and is escaped. The onclick opens it in a new window with
  // the browser bars and returns false, which cancels the plain link.
  html += "<a id=\"IWURL1\" href=\"" + escapeHtml(settings.newsUrl) +
          "\" target=\"_blank\" rel=\"noopener\" onclick=\"window.open(this.href,'_blank',"
          "'location=yes,menubar=yes,toolbar=yes,scrollbars=yes,resizable=yes');return false;\">QuorvelNet News</a>";
  // With Menu::None, as on the login page, the frame stops after the logo and the news link.
  if (menu == Menu::None) return html + "</div></div>";
  html += "<ul id=\"IWMenu1\">";
  html += "<li class=\"menu-top\">" + renderEventButton("menu:N5", "回首頁", "menu-entry") + "</li>";
  html += "<li class=\"menu-separator\" id=\"N6\"><hr></li>";
  for (const MenuGroup& group : mainMenu()) {
    html += "<li class=\"menu-top\" id=\"" + std::string(group.itemName) + "\"><span>" + escapeHtml(group.caption) +
            "</span><ul class=\"submenu\">";
    for (const MenuEntry& entry : group.entries) html += renderEntry(entry);
    html += "</ul></li>";
  }
  // The logout entry is not part of mainMenu, so pageOf never resolves it and its event has to be
  // handled elsewhere.
  if (menu == Menu::ReportsAndLogout) {
    html += "<li class=\"menu-separator\"><hr></li><li class=\"menu-top\" id=\"logout\">" +
            renderEventButton(kLogoutEvent, "登出", "menu-entry") + "</li>";
  }
  return html + "</ul></div></div>";
}

TframMenu::PageFactory TframMenu::pageOf(const std::string& itemName) {
  // The home entry is checked first because it is drawn outside the table.
  if (itemName == "N5") return [](WebSession& session) { return std::make_unique<TIWHome>(session); };
  for (const MenuGroup& group : mainMenu()) {
    for (const MenuEntry& entry : group.entries) {
      if (itemName == entry.itemName) return pageFactory(entry);
    }
  }
  // This returns an empty std::function. Calling it would throw std::bad_function_call, so callers
  // test it before passing it to OpenPage.
  return {};
}

void TframMenu::OpenPage(WebSession& session, const PageFactory& page) {
  // The new page is built first: a page that cannot be created (no client
  // list) leaves the page on view where it is.
  session.replacePageOnView(page(session));
}

}  // namespace qv
