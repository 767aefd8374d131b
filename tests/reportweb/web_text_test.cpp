/*
 * Checks the small text helpers of the report pages against exact expected strings: HTML and
 * JavaScript string escaping, flow numbers with grouping and two decimals, the mapping of user
 * agents to browser families and which families each support level accepts, the shape and spread
 * of new session ids, and the exact SQL lines of the WAN ranking and hourly statements.
 */
#include <set>

#include <gtest/gtest.h>

#include "browser_family.h"
#include "html.h"
#include "report_statements.h"
#include "session_store.h"

namespace qv {
namespace {

TEST(Html, EveryTextIsEscaped) {
  EXPECT_EQ(escapeHtml("<script>alert('x')</script> & \"q\""),
            "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;q&quot;");
  EXPECT_EQ(javascriptString("a\"b\\c</script>\n"), "\"a\\\"b\\\\c\\u003c/script\\u003e\\u000a\"");
  // Non-ASCII text passes through unescaped, only wrapped in quotes.
  EXPECT_EQ(javascriptString("資料庫錯誤"), "\"資料庫錯誤\"");
}

TEST(Html, FlowsShowGroupedWithTwoDecimals) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{0, "0.00"},           {7.03125, "7.03"},          {2, "2.00"},     {999.999, "1,000.00"},
               {1234567.891, "1,234,567.89"}, {5000, "5,000.00"}, {-1234.5, "-1,234.50"}, {4294967296.0, "4,294,967,296.00"}};
  // 999.999 rounds to 1,000.00, so rounding carries into a new thousands group; the minus sign
  // stands before the grouped digits, and 2^32 shows in full without overflow.
  for (const auto& c : cases) EXPECT_EQ(formatFlow(c.value), c.text) << c.value;
}

// Trident/7.0 without "MSIE" is still Internet Explorer; Chrome, HeadlessChrome and Edge agents
// map to Opera, Firefox to Netscape, and a Safari agent without Chrome to Safari; bots, curl and
// an empty agent are Unknown.
TEST(BrowserFamily, UserAgentsMapToTheFourFamiliesOrNone) {
  const struct {
    const char* agent;
    BrowserFamily family;
  } cases[] = {
      {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", BrowserFamily::InternetExplorer},
      {"Mozilla/5.0 (Windows NT 10.0; Trident/7.0; rv:11.0) like Gecko", BrowserFamily::InternetExplorer},
      {"Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0", BrowserFamily::Netscape},
      {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Safari/537.36",
       BrowserFamily::Opera},
      {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) HeadlessChrome/156.0 Safari/537.36",
       BrowserFamily::Opera},
      {"Mozilla/5.0 (Windows NT 10.0) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Safari/537.36 Edg/126.0",
       BrowserFamily::Opera},
      {"Opera/9.80 (Windows NT 6.1) Presto/2.12.388 Version/12.18", BrowserFamily::Opera},
      {"Mozilla/5.0 (Macintosh) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Safari/605.1.15",
       BrowserFamily::Safari},
      {"curl/8.5.0", BrowserFamily::Unknown},
      {"Googlebot/2.1 (+http://www.google.com/bot.html)", BrowserFamily::Unknown},
      {"", BrowserFamily::Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(browserFamilyOf(c.agent), c.family) << c.agent;

  // Safari is accepted for the application but not for the report pages, and Unknown is refused
  // even for the application.
  EXPECT_TRUE(browserAccepted(BrowserFamily::Safari, BrowserSupport::Application));
  EXPECT_FALSE(browserAccepted(BrowserFamily::Safari, BrowserSupport::ReportPages));
  EXPECT_TRUE(browserAccepted(BrowserFamily::Netscape, BrowserSupport::ReportPages));
  EXPECT_FALSE(browserAccepted(BrowserFamily::Unknown, BrowserSupport::Application));
}

// 1000 ids, each 32 lowercase hex digits, must all differ.
TEST(SessionIds, Are128RandomBitsInHex) {
  std::set<std::string> ids;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = newSessionId();
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 1000u);
}

TEST(WanStatements, FilterTheDirectionAndBindTheLink) {
  // Position -1 maps to Upload like 1, so in these cases only 0 selects Download.
  EXPECT_EQ(directionOfPosition(0), Direction::Download);
  EXPECT_EQ(directionOfPosition(1), Direction::Upload);
  EXPECT_EQ(directionOfPosition(-1), Direction::Upload);
  // The statements are compared line by line; the second line carries the direction filter, and
  // the hourly one takes the link as the bound parameter :wan rather than as text.
  EXPECT_EQ(wanRanking(Direction::Download).overRows,
            (std::vector<std::string>{"Select  sum(mlen) as inflow, wan From logdbtbl",
                                      " Where handle ='ACCEPT' and dir ='in'", " group by wan",
                                      " order by sum(mlen) desc, wan"}));
  EXPECT_EQ(wanRanking(Direction::Upload).overRows[1], " Where handle ='ACCEPT' and dir ='out'");
  EXPECT_EQ(wanHourly(Direction::Upload).overRows,
            (std::vector<std::string>{"Select  sum(mlen) as inflow, rech From logdbtbl",
                                      " Where handle ='ACCEPT' and dir ='out'", " and wan = :wan", " group by rech",
                                      " order by rech"}));
}

}  // namespace
}  // namespace qv
