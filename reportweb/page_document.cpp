/*
 * Assembles complete HTML documents: the session's page on view inside the menu frame, and
 * standalone pages for an ended session, the login, unreadable accounts and a refused browser.
 * Every one of them goes through document(), which adds the shared stylesheet and the link to the
 * page font. renderPageDocument asks the page for its content first and turns an exception from
 * that into the session's alert. It reads the alert only afterwards, so a failure while drawing
 * shows up in the same response. A session page is a single form that posts back to the session's
 * URL, guarded against a double submit by a cover element and a script that lifts the cover once
 * the page shows.
 */
#include "page_document.h"

#include "html.h"
#include "menu_frame.h"
#include "web_accounts.h"
#include "web_session.h"

namespace qv {
namespace {

// Every text takes the served page font first for the Chinese characters it
// holds (page-font.css limits it to them with unicode-range, so Latin text
// stays in Arial), then a CJK font of the machine for characters outside it.
// Form controls do not inherit a font by themselves.
constexpr const char* kStyle = R"(
body { margin: 0; font-family: "varizevazave CJK", Arial, "Noto Sans CJK TC", sans-serif; font-size: 10pt; }
button, select, input { font-family: inherit; }
#framMenu1 { position: absolute; left: 0; top: 0; bottom: 0; width: 205px; min-height: 100vh; }
#IWFrameRegion { background: rgb(42, 89, 160); border: none; height: 100%; min-height: 100vh; position: relative; }
#IWImage1 { position: absolute; left: 12px; top: 12px; }
#IWURL1 { position: absolute; left: 12px; top: 88px; color: white; text-decoration: underline; font-size: 10pt; }
#IWMenu1 { position: absolute; left: 12px; top: 136px; width: 141px; min-height: 261px; margin: 0; padding: 0;
           list-style: none; }
#IWMenu1 li { position: relative; list-style: none; }
#IWMenu1 > li > span, #IWMenu1 > li > button { display: block; width: 100%; text-align: left; font-weight: bold;
           font-size: 10pt; color: white; background: rgb(42, 89, 160); border: none; padding: 3px 4px;
           cursor: pointer; }
#IWMenu1 > li:hover > span, #IWMenu1 > li:hover > button { background: silver; }
#IWMenu1 hr { border: none; border-top: 1px solid white; margin: 4px 0; }
#IWMenu1 .submenu { display: none; position: absolute; left: 141px; top: 0; background: white; margin: 0;
           padding: 0; min-width: 170px; border: 1px solid gray; z-index: 2; }
#IWMenu1 li:hover > .submenu, #IWMenu1 li:focus-within > .submenu { display: block; }
#IWMenu1 .submenu button { display: block; width: 100%; text-align: left; background: white;
           border: none; padding: 3px 6px; font-size: 10pt; color: black; cursor: pointer; white-space: nowrap; }
#IWMenu1 .submenu button:hover { background: silver; }
#IWRegion1 { position: absolute; left: 205px; top: 0; right: 0; min-height: 100vh; background: whitesmoke;
             border: 1px solid gray; }
.titlebar { height: 18px; line-height: 18px; color: white; font-weight: bold;
            font-family: "varizevazave CJK", "Arial Bold", Arial, "Noto Sans CJK TC", sans-serif;
            font-size: 10pt; background: rgb(42, 89, 160); padding-left: 4px; }
.selection { height: 38px; display: flex; align-items: center; gap: 6px; padding-left: 6px; }
.state { padding: 2px 6px; color: dimgray; }
.subreport { display: flex; align-items: center; gap: 6px; padding: 6px; }
.login { display: grid; grid-template-columns: max-content 200px; gap: 6px; align-items: center; padding: 12px; }
.login button { grid-column: 2; justify-self: start; }
table.grid { border-collapse: collapse; border-spacing: 0; font-size: 10pt; margin: 6px; }
/* min-width: a column with an empty title and empty cells (the names of unnamed ports) keeps a width of its own
   instead of collapsing into a double line. */
table.grid th { background: cornflowerblue; text-align: center; border: 1px solid gray; padding: 0; min-width: 2em; }
table.grid td { border: 1px solid gray; padding: 0; }
table.grid td.number { text-align: right; }
table.grid tbody tr:hover { background: aqua; }
button.cell-link { display: block; width: 100%; border: none; background: none; padding: 0; margin: 0; text-align: left;
                   color: blue; text-decoration: underline; cursor: pointer; font: inherit; }
/* The link of a royal blue current row (the port ranking's) is white to stay readable on it. */
table.grid tr.current[style*="royalblue"] button.cell-link { color: white; }
)";

// Input stays locked until the page has loaded, and again from a submit
// until the answer replaces the page: a transparent cover takes every click,
// and the form refuses a second submit.
constexpr const char* kInputLock =
    "<div id=\"input-lock\" style=\"position: fixed; inset: 0; z-index: 100; cursor: wait\"></div>";
// data-busy starts out set, so the form refuses to submit until the pageshow script deletes it.
// The first submit after that sets it again and shows the cover until the next page replaces this
// one.
constexpr const char* kLockOnSubmit =
    "data-busy=\"1\" onsubmit=\"if (this.dataset.busy) return false; this.dataset.busy = '1';"
    " document.getElementById('input-lock').style.display = 'block'; return true;\"";
// Unlocks input once the page is shown (also when the browser shows it again
// from its cache), and makes a click anywhere in a link cell a click on its link.
constexpr const char* kPageScript =
    "<script>window.addEventListener('pageshow', function () {"
    " document.getElementById('input-lock').style.display = 'none'; delete document.forms[0].dataset.busy; });"
    " document.addEventListener('click', function (event) {"
    " var link = event.target.tagName === 'TD' && event.target.querySelector('button.cell-link');"
    " if (link) link.click(); });</script>";

// Wraps a title and a body in the common head. Only the title is escaped here, so the body must
// already be HTML.
std::string document(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html><html lang=\"zh-Hant\"><head><meta charset=\"utf-8\"><title>" + escapeHtml(title) +
         "</title><link rel=\"stylesheet\" href=\"/assets/page-font.css\"><style>" + kStyle +
         "</style></head><body>" + body + "</body></html>";
}

}  // namespace

std::string renderPageDocument(WebSession& session) {
  WebPage& page = session.pageOnView();
  std::string content;
  try {
    // If rendering throws, the content stays empty and the message becomes the alert, while the
    // frame and the menu are still drawn around it.
    content = page.renderContent();
  } catch (const std::exception& error) {
    session.setAlert(error.what());
  }
  // Every event of the page posts to the session's own path, /s/<id>/, which carries the session
  // id.
  std::string body = "<form method=\"post\" action=\"/s/" + session.id() + "/\" " + kLockOnSubmit + ">";
  // A session that began with a login gets the menu with the logout entry; any other session gets
  // the plain menu.
  body += TframMenu::render(session.settings(),
                            session.login() ? TframMenu::Menu::ReportsAndLogout : TframMenu::Menu::Reports);
  // The cover div starts out displayed and placed over the whole viewport, so clicks are blocked
  // until the pageshow handler hides it.
  body += "<div id=\"IWRegion1\">" + content + "</div></form>" + kInputLock + kPageScript;
  // takeAlert comes after renderContent, so an error set while drawing is included. The alert
  // waits for the load event, and javascriptString turns its text into a JavaScript literal.
  if (const std::string alert = session.takeAlert(); !alert.empty()) {
    body += "<script>window.addEventListener('load', function () { alert(" + javascriptString(alert) +
            "); });</script>";
  }
  return document(page.title(), body);
}

std::string renderSessionEndedDocument() {
  return document("quorvellogweb",
                  "<div style=\"margin:40px\"><p id=\"session-ended\">您的工作階段已結束。</p>"
                  "<p><a id=\"new-session\" href=\"/\">開始新的工作階段</a></p></div>");
}

std::string renderLoginDocument(const WebSettings& settings, const std::string& message) {
  // The login form sits in IWRegion1 like a report page does, but it posts to /login rather than
  // to a session path, so it needs no session.
  std::string form = "<div id=\"IWRegion1\"><div id=\"IWRectangle1\" class=\"titlebar\">登入</div>";
  form += "<form id=\"login\" method=\"post\" action=\"/login\" class=\"login\">";
  form += "<label for=\"name\">帳號:</label><input type=\"text\" id=\"name\" name=\"name\" maxlength=\"" +
          std::to_string(kMaxWebAccountNameBytes) + "\" autocomplete=\"username\" autofocus required>";
  form += "<label for=\"password\">密碼:</label><input type=\"password\" id=\"password\" name=\"password\" "
          "autocomplete=\"current-password\" required>";
  form += "<button type=\"submit\">登入</button></form>";
  // The message is escaped and is shown only when it is not empty, so a first visit shows no
  // message line.
  if (!message.empty()) form += "<p id=\"login-message\" class=\"state\">" + escapeHtml(message) + "</p>";
  // Menu::None draws the logo and the news link without the menu tree.
  return document("quorvellogweb", TframMenu::render(settings, TframMenu::Menu::None) + form + "</div>");
}

std::string renderAccountsUnreadableDocument() {
  return document("quorvellogweb",
                  "<div style=\"margin:40px\"><p id=\"accounts-unreadable\">帳號檔無法讀取，暫停服務。"
                  "請系統管理員查看 quorvellogweb 的日誌。</p></div>");
}

// reportPage selects which of two lists of supported browsers the page names.
std::string renderBrowserRefusedDocument(bool reportPage) {
  return document("quorvellogweb",
                  std::string("<div style=\"margin:40px\"><p id=\"browser-refused\">不支援此瀏覽器。</p><p>") +
                      (reportPage ? "報表頁面支援 Internet Explorer、Firefox 及以 Chromium 為基礎的瀏覽器"
                                    "（Chrome、Edge、Opera）。"
                                  : "支援 Internet Explorer、Firefox、以 Chromium 為基礎的瀏覽器（Chrome、Edge、"
                                    "Opera）及 Safari。") +
                      "</p></div>");
}

}  // namespace qv
