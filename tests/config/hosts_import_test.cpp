// Reading hosts files: good lines in both forms, and each kind of bad line.
#include <gtest/gtest.h>

#include "hosts_import.h"

namespace qv {
namespace {

// Each case pairs one hosts-file text with the address/name pairs and the problem lines
// parseHostsFile should give for it, covering comment lines, a leading byte-order mark, CR LF
// endings, blank lines, commas or whitespace between fields, extra trailing fields, a later line
// replacing an earlier one for the same address, and IPv6 addresses written differently that end
// up as one.
TEST(HostsFile, ReadsBothFormsAndNamesEachBadLine) {
  const struct {
    std::string text;
    std::vector<std::pair<std::string, std::string>> names;
    std::vector<std::string> problems;
  } cases[] = {
      {"192.168.1.5 alice-pc alice\n", {{"192.168.1.5", "alice-pc"}}, {}},
      {"\xEF\xBB\xBF# leases\r\n192.168.1.5\talice-pc # desk\r\n\r\n", {{"192.168.1.5", "alice-pc"}}, {}},
      {"192.168.1.7,printer,extra\n 10.0.0.1 , gateway \n",
       {{"192.168.1.7", "printer"}, {"10.0.0.1", "gateway"}}, {}},
      {"192.168.1.5 old\n192.168.1.5 new\n", {{"192.168.1.5", "new"}}, {}},
      {"192.168.1.5 主機名稱\n", {{"192.168.1.5", "主機名稱"}}, {}},
      // IPv6 addresses in any form, kept as the reports show them.
      {"fe80::1 link-local\n2001:DB8:0:0::0005,v6-pc\n::ffff:192.168.1.5 alice-pc\n",
       {{"fe80::1", "link-local"}, {"2001:db8::5", "v6-pc"}, {"192.168.1.5", "alice-pc"}}, {}},
      {"2001:db8::5 old\n2001:0db8::0005 new\n", {{"2001:db8::5", "new"}}, {}},
      {"fe80::1%eth0 router\n", {}, {"line 1: \"fe80::1%eth0\" is not an IPv4 or IPv6 address"}},
      {"ok 1\n192.168.1.5\n", {}, {"line 1: \"ok\" is not an IPv4 or IPv6 address", "line 2: no host name after 192.168.1.5"}},
      {"192.168.1.5,\n", {}, {"line 1: no host name after 192.168.1.5"}},
      {"10.0.0.1 " + std::string(101, 'x') + "\n", {}, {"line 1: the host name is longer than 100 characters"}},
  };
  for (const auto& c : cases) {
    const HostsFile file = parseHostsFile(c.text);
    std::vector<std::pair<std::string, std::string>> names;
    // The parsed HostName records are reduced to address/name pairs so they compare directly with
    // the expected table, order included.
    for (const HostName& host : file.names) names.emplace_back(host.address, host.name);
    // Streaming c.text into the message names the case that failed.
    EXPECT_EQ(names, c.names) << c.text;
    EXPECT_EQ(file.problems, c.problems) << c.text;
  }
  // This is the edge of the length rule: a name of exactly 100 characters draws no problem, while
  // the 101-character case above does.
  EXPECT_EQ(parseHostsFile(std::string(100, 'x').insert(0, "10.0.0.1 ")).problems.size(), 0u);
}

}  // namespace
}  // namespace qv
