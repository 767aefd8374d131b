// Logins of the report server on loopback: real HTTP over real sockets, a
// real account file and real day files. Without accounts the server is open
// as before (server_test.cpp); with one, nothing of the reports opens before
// a login, and a session opens only in the browser that logged in.
#include <fstream>
#include <memory>
#include <regex>

#include <gtest/gtest.h>

#include "firewall_overview_page.h"
#include "period_page.h"
#include "ranking_page.h"
#include "report_pages_fixture.h"
#include "server_controller.h"
#include "support/http_client.h"
#include "support/shell_command.h"
#include "web_login.h"

namespace qv {
namespace {

using testing::HttpConnection;
using testing::HttpReply;

// Both passwords hold characters that need escapes in a form body: the HTTPS test sends bob's as
// bob%27s+secret%21.
constexpr const char* kAlicePassword = "alice's secret";
constexpr const char* kBobPassword = "bob's secret!";
using testing::kRankingOk;
using testing::kWanRanking;

// The cache is static, so each distinct password is hashed once for all tests in the process; an
// empty entry means not yet hashed.
const std::string& hashOf(const std::string& password) {
  static std::map<std::string, std::string> hashes;  // Argon2id is slow on purpose: once per password
  auto& hash = hashes[password];
  if (hash.empty()) hash = hashWebPassword(password);
  return hash;
}

// One accepted TCP connection to port 80 through the given WAN, with mlen as its bytes; the
// reports show 5000 as "5,000.00".
testing::TrafficRow acceptedRow(const char* wan, std::int64_t mlen) {
  return {{"10", "00", "ACCEPT", "192.168.1.10", "10.0.0.1", "TCP", "80", "1000", "in", wan}, mlen, 1};
}

std::string formOf(const std::string& name, const std::string& password) {
  return "name=" + name + "&password=" + password;  // the names and passwords here need no escapes
}

// The view of one browser: a logged-in session's path and its cookie.
struct Browser {
  // "/s/" followed by the 32 hex digits of the session and a slash.
  std::string path;
  std::string cookie;  // "qvsession=<key>"

  std::vector<std::string> cookieHeader() const { return {"Cookie: " + cookie}; }
};

// Runs a real server on a loopback port chosen by the system, over the fixture's directory, with
// two accounts and two clients' days.
class LoginServer : public testing::ReportPages {
 protected:
  void SetUp() override {
    ReportPages::SetUp();
    writeDay("20030630.xxx", {acceptedRow("1", 600), acceptedRow("2", 5000)});
    // The second client's day: WAN 3 with 42 bytes.
    std::filesystem::create_directories(dir_ / "log" / "10.1.1.2");
    DbConnection other;
    CreateLogDatabase(dir_ / "log" / "10.1.1.2" / "20030630.xxx", LogFileKind::Day, other);
    testing::insertRows(other, {acceptedRow("3", 42)});
    writeAccounts({{"alice", hashOf(kAlicePassword), {}}, {"bob", hashOf(kBobPassword), {"10.1.1.2"}}});
    // Port 0 lets the system choose a free port, read back in startServer.
    web_.port = 0;
    web_.assetsDirectory = dir_ / "program";
    startServer();
  }
  void TearDown() override {
    // The server stops before the base fixture's own teardown runs.
    server_.reset();
    ReportPages::TearDown();
  }
  void startServer() {
    server_ = std::make_unique<TIWServerController>(web_);
    server_->start();
    port_ = server_->port();
  }
  void writeAccounts(std::vector<WebAccount> accounts) {
    // The whole list is replaced, so an empty vector leaves no accounts at all.
    changeWebAccounts(webAccountsFile(), [&](std::vector<WebAccount>& list) { list = std::move(accounts); });
  }

  std::optional<HttpReply> logIn(const std::string& name, const std::string& password,
                                 const std::string& source = "127.0.0.1") {
    return HttpConnection(port_, source).request("POST", "/login", formOf(name, password));
  }
  Browser loggedIn(const std::string& name, const std::string& password) {
    const auto reply = logIn(name, password);
    EXPECT_TRUE(reply && reply->status == 303) << (reply ? reply->body : "no answer");
    if (!reply) return {};
    const std::string cookie = reply->header("set-cookie");
    // The cookie is cut at its first ';' to name=value, as a browser would send it back.
    return {reply->header("location"), cookie.substr(0, cookie.find(';'))};
  }
  std::optional<HttpReply> request(const std::string& method, const std::string& path, const std::string& body = "",
                                   const std::vector<std::string>& headers = {}) {
    return HttpConnection(port_).request(method, path, body, headers);
  }

  WebSettings web_;
  std::unique_ptr<TIWServerController> server_;
  int port_ = 0;
};

TEST_F(LoginServer, NoSessionBeforeALoginAndNothingOfTheReportsWithoutItsCookie) {
  const auto start = request("GET", "/");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->status, 200);
  EXPECT_NE(start->body.find("action=\"/login\""), std::string::npos);
  EXPECT_NE(start->body.find("type=\"password\""), std::string::npos);
  // No menu is rendered before a login.
  EXPECT_EQ(start->body.find("id=\"IWMenu1\""), std::string::npos);
  EXPECT_EQ(server_->sessions().size(), 0u);

  const auto login = logIn("alice", kAlicePassword);
  ASSERT_TRUE(login);
  ASSERT_EQ(login->status, 303);
  const std::string path = login->header("location");
  ASSERT_TRUE(std::regex_match(path, std::regex("/s/[0-9a-f]{32}/")));
  const std::string cookie = login->header("set-cookie");
  // The cookie is scoped to the session's own path and kept from scripts and other sites.
  EXPECT_TRUE(std::regex_match(cookie, std::regex("qvsession=[0-9a-f]{32}; Path=" + path + "; HttpOnly; SameSite=Strict")))
      << cookie;
  EXPECT_EQ(server_->sessions().size(), 1u);
  const Browser browser{path, cookie.substr(0, cookie.find(';'))};

  // The first event opens the WAN ranking; kRankingOk then shows it, so the 5000 bytes of WAN 2
  // appear.
  ASSERT_EQ(request("POST", path, kWanRanking, browser.cookieHeader())->status, 200);
  const auto ok = request("POST", path, kRankingOk, browser.cookieHeader());
  ASSERT_EQ(ok->status, 200);
  EXPECT_NE(ok->body.find("5,000.00"), std::string::npos);
  EXPECT_NE(ok->body.find("id=\"logout\""), std::string::npos) << "the menu has its logout entry";
  EXPECT_EQ(request("GET", path + "result.csv", "", browser.cookieHeader())->status, 200);

  // The URL alone, or with another browser's key: every page, event and
  // download is sent to the login page, and the session stays as it was.
  for (const std::vector<std::string>& headers :
       {std::vector<std::string>{}, {"Cookie: qvsession=0123456789abcdef0123456789abcdef"},
        {"Cookie: qvsession=" + browser.cookie.substr(10, 31)}, {"Cookie: other=1; " + browser.cookie + "0"}}) {
    // The headers tried are: none; a well-formed key of no session; the real key cut to 31 hex
    // digits (substr skips "qvsession="); and the real key with a "0" appended behind another
    // cookie.
    for (const auto& [method, resource, body] : {std::tuple{"GET", path, ""}, std::tuple{"POST", path, kRankingOk},
                                                 std::tuple{"POST", path, "event=logout"},
                                                 std::tuple{"GET", path + "result.csv", ""}}) {
      const auto refused = request(method, resource, body, headers);
      ASSERT_TRUE(refused);
      EXPECT_EQ(refused->status, 303) << method << " " << resource;
      EXPECT_EQ(refused->header("location"), "/");
      // Nothing of the reports leaks into the redirect's body.
      EXPECT_EQ(refused->body.find("5,000"), std::string::npos);
    }
  }
  // Among other cookies, the browser's key opens it.
  const auto again = request("GET", path, "", {"Cookie: theme=dark; " + browser.cookie + "; x=y"});
  EXPECT_EQ(again->status, 200);
  EXPECT_NE(again->body.find("5,000.00"), std::string::npos);
}

TEST_F(LoginServer, WrongLoginsAreRefusedAlikeThenSlowedPerAddressAndPerName) {
  // A wrong password and a name without an account get the same answer.
  for (const auto& [name, password] : {std::pair{"alice", "wrong password"}, std::pair{"mallory", kAlicePassword},
                                       std::pair{"alice", ""}, std::pair{"Alice", kAlicePassword}}) {
    const auto refused = logIn(name, password);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403) << name;
    EXPECT_NE(refused->body.find("帳號或密碼不正確"), std::string::npos);
    EXPECT_EQ(refused->header("set-cookie"), "");
  }
  EXPECT_EQ(logIn("alice", "wrong again")->status, 403);
  // Five failed from this address: even the right password waits.
  const auto slowed = logIn("alice", kAlicePassword);
  ASSERT_TRUE(slowed);
  EXPECT_EQ(slowed->status, 429);
  // Retry-After counts seconds until the first failure is a minute old; a few seconds have passed,
  // hence 55 to 60.
  const int wait = std::stoi(slowed->header("retry-after"));
  EXPECT_GE(wait, 55);
  EXPECT_LE(wait, 60);
  EXPECT_NE(slowed->body.find("登入失敗次數過多"), std::string::npos);
  // The throttled right password opened no session.
  EXPECT_EQ(server_->sessions().size(), 0u);
  // Another address logs in to another account.
  EXPECT_EQ(logIn("bob", kBobPassword, "127.0.0.2")->status, 303);

  // Five failures for one name from five addresses make that name wait everywhere.
  for (int i = 3; i <= 7; ++i) EXPECT_EQ(logIn("bob", "guess", "127.0.0." + std::to_string(i))->status, 403);
  EXPECT_EQ(logIn("bob", kBobPassword, "127.0.0.8")->status, 429);
}

TEST_F(LoginServer, AnAccountLimitedToOneClientListsAndOpensOnlyIt) {
  const Browser bob = loggedIn("bob", kBobPassword);
  const auto page = request("POST", bob.path, kWanRanking, bob.cookieHeader());
  ASSERT_EQ(page->status, 200);
  EXPECT_NE(page->body.find(">10.1.1.2</option>"), std::string::npos);
  EXPECT_EQ(page->body.find("10.1.1.1"), std::string::npos);
  const auto own = request("POST", bob.path, kRankingOk, bob.cookieHeader());
  EXPECT_NE(own->body.find("42.00"), std::string::npos);
  // Crafted positions never reach the other client's day file.
  for (const char* client : {"1", "-1", "2", "99999999999", "10.1.1.1", ""}) {
    // The positions tried are: an index, a negative one, one out of range, one beyond any int, the
    // other client's address and an empty value. None may show its 5,000 bytes or an alert.
    const auto crafted = request("POST", bob.path,
                                 std::string("event=IWOKbtn&adClinetip=") + client + "&adYear=2003&adMonth=5&adDay=29",
                                 bob.cookieHeader());
    ASSERT_EQ(crafted->status, 200);
    EXPECT_EQ(crafted->body.find("5,000.00"), std::string::npos) << client;
    EXPECT_EQ(crafted->body.find("alert("), std::string::npos) << client;
  }
  const auto csv = request("GET", bob.path + "result.csv", "", bob.cookieHeader());
  // The download holds none of the other client's bytes either.
  EXPECT_EQ(csv->body.find("5000"), std::string::npos);

  // An account without a limit lists both.
  const Browser alice = loggedIn("alice", kAlicePassword);
  const auto all = request("POST", alice.path, kWanRanking, alice.cookieHeader());
  EXPECT_NE(all->body.find(">10.1.1.1</option>"), std::string::npos);
  EXPECT_NE(all->body.find(">10.1.1.2</option>"), std::string::npos);
}

// Behind the list: a page whose list held another client (as a list read
// before a limit would) still opens nothing of it for the limited account.
TEST_F(LoginServer, ALimitedSessionOpensNoOtherClientEvenFromItsOwnList) {
  // A session is built directly with bob's login, so its page objects can be driven without HTTP.
  WebSession limited("0123456789abcdef0123456789abcdef", settings_,
                     WebSession::Login{{"bob", hashOf(kBobPassword), {"10.1.1.2"}}, "key"});
  RankingPage page(limited, reportDefinition(ReportId::WanRanking));
  // The page builds its client list from bob's limit.
  EXPECT_EQ(page.adClinetip.items, std::vector<std::string>{"10.1.1.2"});
  // The list is overwritten so that the limit must hold on the selected client itself, not only on
  // what the list offered.
  page.adClinetip.items = {"10.1.1.1", "10.1.1.2"};
  page.adClinetip.select(0);
  selectDate(page, "2003", 6, 30);
  page.IWButton1Click();
  EXPECT_FALSE(page.gridShown());
  // The refused client reads as having no day file for that date.
  EXPECT_NE(page.renderContent().find("沒有 10.1.1.1 2003/06/30"), std::string::npos);
  page.adClinetip.select(1);
  page.IWButton1Click();
  EXPECT_TRUE(page.gridShown());
}

// The same over a period and in the overview of every firewall.
TEST_F(LoginServer, ALimitedSessionSeesNoOtherClientOverAPeriodNorInTheOverview) {
  WebSession limited("0123456789abcdef0123456789abcdef", settings_,
                     WebSession::Login{{"bob", hashOf(kBobPassword), {"10.1.1.2"}}, "key"});
  const std::unique_ptr<PeriodPage> page = PeriodPage::create(limited, periodReport(PeriodReportId::WanLinks));
  EXPECT_EQ(page->adClinetip.items, std::vector<std::string>{"10.1.1.2"});
  page->adClinetip.items = {"10.1.1.1", "10.1.1.2"};
  const Period day{std::chrono::year{2003} / 6 / 30, std::chrono::year{2003} / 6 / 30};
  // The first field is the client, then the period, then an index.
  page->ApplySelection({"10.1.1.1", day, 0});
  EXPECT_NE(page->problem(), "");
  EXPECT_EQ(page->renderContent().find("5,000.00"), std::string::npos);
  page->ApplySelection({"10.1.1.2", day, 0});
  EXPECT_EQ(page->problem(), "");
  EXPECT_NE(page->renderContent().find("42.00"), std::string::npos);

  // The overview lists only the clients the account may see.
  const FirewallOverviewPage overview(limited);
  ASSERT_EQ(overview.pageRows().size(), 1u);
  EXPECT_EQ(overview.pageRows()[0].client, "10.1.1.2");
}

TEST_F(LoginServer, LogoutAndAChangedAccountEndTheirSessions) {
  const Browser first = loggedIn("alice", kAlicePassword);
  const Browser second = loggedIn("alice", kAlicePassword);
  const Browser bob = loggedIn("bob", kBobPassword);
  // Each login opens its own session, even two of the same account.
  ASSERT_EQ(server_->sessions().size(), 3u);

  const auto out = request("POST", first.path, "event=logout", first.cookieHeader());
  ASSERT_EQ(out->status, 303);
  EXPECT_EQ(out->header("location"), "/");
  // The logout empties the cookie on the same path and expires it at once with Max-Age=0.
  EXPECT_EQ(out->header("set-cookie"), "qvsession=; Path=" + first.path + "; HttpOnly; SameSite=Strict; Max-Age=0");
  EXPECT_EQ(request("GET", first.path, "", first.cookieHeader())->status, 303);
  EXPECT_EQ(request("GET", second.path, "", second.cookieHeader())->status, 200) << "another session of alice";

  // Another client list for bob, a new password for alice: their sessions end.
  writeAccounts({{"alice", hashOf("a new secret"), {}}, {"bob", hashOf(kBobPassword), {"10.1.1.1", "10.1.1.2"}}});
  // The account file changed, so bob's session ends at its next request.
  EXPECT_EQ(request("GET", bob.path, "", bob.cookieHeader())->status, 303);
  EXPECT_EQ(request("GET", second.path, "", second.cookieHeader())->status, 303);
  // first logged out; second and bob ended when their accounts changed.
  EXPECT_EQ(server_->sessions().size(), 0u);
  // The old password no longer logs in.
  EXPECT_EQ(logIn("alice", kAlicePassword)->status, 403);
  const Browser renewed = loggedIn("alice", "a new secret");
  // The last account removed: the server is open again, as without accounts.
  writeAccounts({});
  // With no accounts left, a session opened by a login is still served.
  EXPECT_EQ(request("GET", renewed.path, "", renewed.cookieHeader())->status, 200);
  const auto open = request("GET", "/");
  // An open server sends "/" to a new session path and sets no cookie.
  EXPECT_EQ(open->status, 303);
  EXPECT_EQ(open->header("set-cookie"), "");
  EXPECT_EQ(request("GET", open->header("location"))->status, 200);
}

TEST_F(LoginServer, AnAccountFileThatCannotBeReadIsNeverTakenForNoAccounts) {
  const Browser alice = loggedIn("alice", kAlicePassword);
  const std::string good = [] {
    std::ifstream in(webAccountsFile());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  // An empty file, the good file missing its last byte, and text that is no account list.
  for (const std::string& damaged : {std::string(), good.substr(0, good.size() - 1), std::string("garbage\n")}) {
    std::ofstream(webAccountsFile(), std::ios::trunc) << damaged;
    // An unreadable file stops the server from answering, instead of opening it as if there were
    // no accounts.
    EXPECT_EQ(request("GET", "/")->status, 503);
    const auto page = request("POST", alice.path, kRankingOk, alice.cookieHeader());
    EXPECT_EQ(page->status, 503);
    EXPECT_EQ(page->body.find("5,000"), std::string::npos);
    EXPECT_EQ(logIn("alice", kAlicePassword)->status, 503);
  }
  std::ofstream(webAccountsFile(), std::ios::trunc) << good;
  EXPECT_EQ(request("GET", "/")->status, 200);
  // Once the file reads again, the session opened before the damage still works.
  EXPECT_EQ(request("GET", alice.path, "", alice.cookieHeader())->status, 200) << "the account is as it was";
}

// The journal hears every login with its address, never the password, and
// what the account file says whenever that changes.
TEST_F(LoginServer, TheJournalHearsLoginsWithTheirAddressButNeverThePassword) {
  std::vector<std::string> lines;
  // A WebLogin built directly on the fixture's file writes its journal lines to the vector.
  WebLogin login(webAccountsFile(), [&](const std::string& line) { lines.push_back(line); });
  login.announce();
  EXPECT_EQ(lines, std::vector<std::string>{"2 web accounts: every page needs a login"});
  const auto at = WebLogin::Clock::now();
  EXPECT_EQ(login.logIn("alice", "wrong horse", "192.0.2.7", at).outcome, WebLogin::Attempt::Outcome::Refused);
  // A line break in a name is written as '?', so one attempt always makes one line.
  EXPECT_EQ(login.logIn("ev\nil", "x", "192.0.2.7", at).outcome, WebLogin::Attempt::Outcome::Refused);
  const auto right = login.logIn("alice", kAlicePassword, "192.0.2.8", at);
  EXPECT_EQ(right.outcome, WebLogin::Attempt::Outcome::LoggedIn);
  EXPECT_EQ(right.account.name, "alice");
  for (int i = 0; i < 3; ++i) login.logIn("bob", "wrong horse", "192.0.2.7", at);
  EXPECT_EQ(login.logIn("bob", kBobPassword, "192.0.2.7", at).outcome, WebLogin::Attempt::Outcome::Throttled);
  // Two throttled attempts write a single "refusing logins" line and no refused line each.
  EXPECT_EQ(login.logIn("bob", kBobPassword, "192.0.2.7", at).outcome, WebLogin::Attempt::Outcome::Throttled);
  writeAccounts({});
  login.accounts();
  // Reading the file twice after one change writes its new state once.
  login.accounts();
  const std::vector<std::string> expected = {
      "2 web accounts: every page needs a login",
      "login refused for \"alice\" from 192.0.2.7: wrong name or password",
      "login refused for \"ev?il\" from 192.0.2.7: wrong name or password",
      "login of \"alice\" from 192.0.2.8",
      "login refused for \"bob\" from 192.0.2.7: wrong name or password",
      "login refused for \"bob\" from 192.0.2.7: wrong name or password",
      "login refused for \"bob\" from 192.0.2.7: wrong name or password",
      "refusing logins: 5 failed logins within a minute from one address or for one name (its logins wait)",
      "no web accounts: the reports are open to everyone who reaches the port",
  };
  EXPECT_EQ(lines, expected);
  // No line holds the text of a wrong password.
  for (const std::string& line : lines) EXPECT_EQ(line.find("horse"), std::string::npos) << line;
}

// HTTPS with a test certificate: made by openssl, trusted by curl.
class HttpsServer : public LoginServer {
 protected:
  void SetUp() override {
    // Both tools are found through the shell; without them the test is skipped, not failed.
    if (std::system("command -v openssl >/dev/null && command -v curl >/dev/null") != 0) {
      GTEST_SKIP() << "openssl and curl make and check the test certificate (scripts/install-deps --test)";
    }
    makeCertificate("server");
    web_.httpsCertificate = dir_ / "server.crt";
    web_.httpsKey = dir_ / "server.key";
    LoginServer::SetUp();
  }
  void makeCertificate(const std::string& name) {
    const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                                "-subj /CN=localhost -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" +
                                (dir_ / (name + ".key")).string() + "' -out '" + (dir_ / (name + ".crt")).string() +
                                "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  testing::CommandResult curl(const std::string& arguments) {
    // -s -S hides progress but keeps errors, and 2>&1 puts them in output; the user agent is the
    // one HttpConnection sends.
    return testing::runShellCommand("curl -s -S --max-time 20 -A '" + std::string(HttpConnection::kBrowser) + "' " +
                                    arguments + " 2>&1");
  }
  std::string https(const std::string& path) const {
    return "'https://127.0.0.1:" + std::to_string(port_) + path + "'";
  }
};

TEST_F(HttpsServer, LoginsAndPagesTravelOverTlsWithSecureCookiesAndPlainHttpIsRefused) {
  const std::string trusted = "--cacert '" + (dir_ / "server.crt").string() + "' ";
  const testing::CommandResult start = curl(trusted + https("/"));
  EXPECT_EQ(start.exitCode, 0) << start.output;
  EXPECT_NE(start.output.find("action=\"/login\""), std::string::npos);
  // Without --cacert, curl does not trust the certificate and fails.
  EXPECT_NE(curl(https("/")).exitCode, 0) << "a certificate that curl does not trust";

  const std::string jar = (dir_ / "cookies").string();
  // -i puts the headers in the output, -c keeps the cookie in a jar, and the password is
  // form-encoded.
  const testing::CommandResult login = curl(trusted + "-i -c '" + jar + "' --data 'name=bob&password=bob%27s+secret%21' " + https("/login"));
  ASSERT_EQ(login.exitCode, 0) << login.output;
  std::smatch location;
  ASSERT_TRUE(std::regex_search(login.output, location, std::regex("Location: (/s/[0-9a-f]{32}/)")));
  // Over HTTPS the session cookie also carries Secure.
  EXPECT_NE(login.output.find("; HttpOnly; SameSite=Strict; Secure"), std::string::npos) << login.output;
  // The first event opens the WAN ranking, so the next one shows bob's 42 bytes.
  curl(trusted + "-b '" + jar + "' --data '" + kWanRanking + "' " + https(location[1]));
  const testing::CommandResult page = curl(trusted + "-b '" + jar + "' --data '" + kRankingOk + "' " + https(location[1]));
  EXPECT_NE(page.output.find("42.00"), std::string::npos) << page.output;
  const testing::CommandResult withoutCookie = curl(trusted + "-o /dev/null -w '%{http_code}' " + https(location[1]));
  // The session path without its cookie is sent to the login page.
  EXPECT_EQ(withoutCookie.output, "303");

  // Plain HTTP on the same port: the handshake fails and nothing is answered.
  EXPECT_NE(curl("http://127.0.0.1:" + std::to_string(port_) + "/").exitCode, 0);
  // A plain connection with a five-second limit, so a TLS server that waits for a handshake cannot
  // stall the test.
  HttpConnection plain(port_, "127.0.0.1", std::chrono::seconds(5));
  const auto reply = plain.request("GET", "/");
  // Either no reply at all or a reply with no HTTP status passes.
  EXPECT_FALSE(reply && reply->status != 0) << "an HTTP answer over plain HTTP";
}

TEST_F(HttpsServer, ACertificateAndKeyThatCannotServeStopTheStart) {
  makeCertificate("other");
  // Each case pairs a certificate and key with words that the start error must contain.
  const struct {
    std::filesystem::path certificate, key;
    const char* reason;
  } cases[] = {
      {dir_ / "server.crt", dir_ / "other.key", "cannot serve"},
      {dir_ / "server.crt", dir_ / "missing.key", "cannot read the HTTPS key"},
      {dir_ / "server.key", dir_ / "server.key", "cannot serve"},
  };
  for (const auto& c : cases) {
    WebSettings settings = web_;
    settings.httpsCertificate = c.certificate;
    settings.httpsKey = c.key;
    TIWServerController other(settings);
    try {
      other.start();
      ADD_FAILURE() << "started with " << c.certificate << " and " << c.key;
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    }
    // A failed start leaves the controller not running.
    EXPECT_FALSE(other.running());
  }
}

}  // namespace
}  // namespace qv
