// logconfig's command-line form as a real process, copied into a temporary
// program folder (its program directory is where the executable lies).

#include <fstream>
#include <regex>

#include "config/program_folder.h"
#include "support/shell_command.h"
#include "db/query.h"
#include "mail_password.h"
#include "support/smtp_server.h"

namespace qv {
namespace {

using testing::CommandResult;

// Each test runs the real logconfig as a child process from a copy inside the test's own program
// folder, so every file it reads or writes (setconfig.ini, Clientip.dat, the registry tree, the
// log root) lies under that test's temporary directory.
class CommandLine : public testing::ProgramFolder {
 protected:
  void SetUp() override {
    // The base SetUp runs first so that program_ names the fresh folder before the tool is copied
    // into it; QV_LOGCONFIG_PATH holds the path of the built tool.
    ProgramFolder::SetUp();
    std::filesystem::copy_file(QV_LOGCONFIG_PATH, program_ / "logconfig");
  }
  CommandResult run(const std::string& arguments) {
    const std::string command = "env -u DISPLAY -u QT_QPA_PLATFORM ASAN_OPTIONS=verify_asan_link_order=0 '" +
                                (program_ / "logconfig").string() + "' " + arguments + " 2>&1";
    return testing::runShellCommand(command);
  }
  std::filesystem::path valuesFile() const {
    // The registry values as one file under the registry root; tests compare it whole before and
    // after a refused run and rewrite it with regular expressions to stand for a hand edit.
    return registryRoot() / "HKEY_LOCAL_MACHINE/Software/QuorvelNet/varizevazave/1.0/values.reg";
  }
};

TEST_F(CommandLine, ShowingWritesNothing) {
  // On a folder with no settings at all, --show prints the default log path (the program folder's
  // log subfolder) and an empty udpport, and must create none of the settings file, the client
  // list or the registry directory.
  const CommandResult shown = run("--show");
  EXPECT_EQ(shown.exitCode, 0) << shown.output;
  EXPECT_NE(shown.output.find("logpath=" + program_.string() + "/log\n"), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find("udpport=\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(program_ / "setconfig.ini"));
  EXPECT_FALSE(std::filesystem::exists(program_ / "Clientip.dat"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "registry"));

  // Another copy of the tool shows its settings: the services' program folder stays.
  writeUsualSettings();
  // The registry's apppath is set to another folder, and a second --show must leave it as it is,
  // whereas opening the settings window rewrites apppath at every start.
  registry_.WriteValue("apppath", "/opt/running/");
  EXPECT_EQ(run("--show").exitCode, 0);
  EXPECT_EQ(registryValue("apppath"), "/opt/running/");
}

TEST_F(CommandLine, AMailPasswordThatCannotBeOpenedIsKeptAndSaidOnce) {
  writeUsualSettings();
  // The first run seals "pw" into both places; `sealed` keeps that exact text to compare after the
  // key file is removed, which leaves the sealed text impossible to open.
  ASSERT_EQ(run("--set mailpasseord=pw").exitCode, 0);
  const std::string sealed = setting("mailpasseord");
  std::filesystem::remove(registryRoot() / "mailpassword.key");
  // An unrelated change must still exit 0, say something about the mail password, and keep the
  // sealed text unchanged in the settings file and the registry rather than blank it.
  const CommandResult result = run("--set smtpip=10.0.0.25");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("mail password"), std::string::npos) << result.output;
  EXPECT_EQ(setting("mailpasseord"), sealed);
  EXPECT_EQ(registryValue("mailpasseord"), sealed);
}

TEST_F(CommandLine, ChangesAreAppliedInOrderWithTheWindowsRulesAndSaved) {
  writeUsualSettings();
  const CommandResult result = run("--set udpport=5514 --add-client 10.1.1.1 --add-client 10.1.1.2 --add-client 10.1.1.1 "
                         "--add-client 10.1.1.3 --remove-client 10.1.1.2 --set mailpasseord=pw --show");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("\"10.1.1.1\" is already listed"), std::string::npos) << result.output;
  // Searching for "pw\n" catches any output line that ends with the password, such as a value line
  // mailpasseord=pw.
  EXPECT_EQ(result.output.find("pw\n"), std::string::npos) << "the password is never printed";
  EXPECT_EQ(fileText(program_ / "Clientip.dat"), "10.1.1.1\r\n10.1.1.3\r\n");
  EXPECT_EQ(registryValue("udpport"), "5514");
  EXPECT_EQ(setting("udpport"), "5514");
  EXPECT_TRUE(std::filesystem::exists(logRoot_ / "10.1.1.3" / "dnsname.xxx"));
  EXPECT_FALSE(std::filesystem::exists(logRoot_ / "10.1.1.2"));
  // The registry holds sealed text that openMailPassword turns back into the typed password.
  EXPECT_EQ(openMailPassword(registryValue("mailpasseord")), "pw");
}

// Both retention values accept 0 and an empty value, unlike udpport, where both are refused in
// RefusalsAndUsageErrorsSaveNothing.
TEST_F(CommandLine, TheRetentionSettingsAreSavedAndShown) {
  writeUsualSettings();
  CommandResult result = run("--set keepdays=30 --set minfreemb=500");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(registryValue("keepdays"), "30");
  EXPECT_EQ(registryValue("minfreemb"), "500");
  EXPECT_EQ(setting("keepdays"), "30");
  result = run("--show");
  // --show prints keepdays directly followed by minfreemb.
  EXPECT_NE(result.output.find("keepdays=30\nminfreemb=500\n"), std::string::npos) << result.output;
  // An empty keepdays is stored as empty text and minfreemb=0 as "0"; the run exits 0.
  result = run("--set keepdays= --set minfreemb=0");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(registryValue("keepdays"), "");
  EXPECT_EQ(registryValue("minfreemb"), "0");
}

TEST_F(CommandLine, TheSilenceThresholdIsSavedAndShown) {
  writeUsualSettings();
  CommandResult result = run("--show");
  // Unset, silentminutes shows as an empty value; the "unset: 15" text appears only in a failure
  // message. It is a setting apart from silenceminutes, whose range is 10 to 10080.
  EXPECT_NE(result.output.find("\nsilentminutes=\n"), std::string::npos) << "unset: 15, " << result.output;
  result = run("--set silentminutes=60");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(registryValue("silentminutes"), "60");
  EXPECT_EQ(setting("silentminutes"), "60");
  result = run("--show");
  EXPECT_NE(result.output.find("\nsilentminutes=60\n"), std::string::npos) << result.output;
  // Each refused value exits 1 with the range message: 0 and 525601 fall just outside 1 to 525600,
  // -5 carries a sign and 15m a unit.
  for (const char* refused : {"0", "-5", "15m", "525601"}) {
    result = run(std::string("--set silentminutes=") + refused);
    EXPECT_EQ(result.exitCode, 1) << refused;
    EXPECT_NE(result.output.find("silentminutes must be a whole number from 1 to 525600"), std::string::npos)
        << result.output;
  }
  // After the four refusals the registry still holds the 60 saved before them.
  EXPECT_EQ(registryValue("silentminutes"), "60") << "a refused value changes nothing";
  // An empty value is accepted and clears the setting.
  result = run("--set silentminutes=");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(registryValue("silentminutes"), "");
}

TEST_F(CommandLine, TheMailSettingsAreSavedShownAndATestMailSaysWhatCameOfIt) {
  writeUsualSettings();
  // A local SMTP server that requires TLS and accepts only the login mailer with that password;
  // the tool reaches it through smtpip and trusts it through mailcafile, set to the server's
  // certificate.
  testing::SmtpTestServer smtp(dir_ / "smtp", {.tls = true, .login = "mailer:Pa55-right"});
  CommandResult result =
      run("--set sendmail=1 --set smtpip=" + smtp.address() +
          " --set checkmailuser=1 --set mailusername=mailer --set mailpasseord=Pa55-right"
          " --set smail=varizevazave@example.com --set 'pmail=admin@example.com; night@example.com'"
          " --set mailcafile=" + smtp.certificate().string() + " --set mailreport=0 --set reporthour=6 --test-mail");
  EXPECT_EQ(result.exitCode, 0) << result.output << smtp.log();
  // The tool prints the recipients and the server's own reply, here the queue answer of the test
  // server.
  EXPECT_NE(result.output.find("test mail sent to admin@example.com; night@example.com; the server answered: "
                               "250 2.0.0 Ok: queued as test-1"),
            std::string::npos)
      << result.output;
  ASSERT_EQ(smtp.count(), 1u);
  EXPECT_EQ(smtp.part(1, "subject"), "varizevazave test mail");
  EXPECT_EQ(smtp.part(1, "login"), "mailer");
  EXPECT_EQ(smtp.part(1, "tls"), "1");
  // The two recipients in pmail, separated by "; ", arrive as two separate addresses.
  EXPECT_EQ(smtp.part(1, "to"), "admin@example.com\nnight@example.com");
  EXPECT_NE(smtp.part(1, "text").find("Daily report (mailreport): off"), std::string::npos) << smtp.part(1, "text");
  EXPECT_EQ(registryValue("reporthour"), "6");
  EXPECT_EQ(setting("mailreport"), "0");
  result = run("--show");
  // --show prints the mail values in this fixed order; silenceminutes, mergefailminutes and
  // alertsperhour, never set here, show empty.
  EXPECT_NE(result.output.find("mailreport=0\nmailalerts=1\nreporthour=6\nsilenceminutes=\nmergefailminutes=\n"
                               "alertsperhour=\nmailcafile=" + smtp.certificate().string() + "\n"),
            std::string::npos)
      << result.output;

  // Each failure in its own words, with the exit code 1; never the password.
  const std::vector<std::pair<std::string, std::string>> failures{
      {"--set mailpasseord=Wr0ng-Secret --test-mail", "refused the login of \"mailer\""},
      {"--set smtpip=127.0.0.1:1 --test-mail", "cannot reach the mail server 127.0.0.1 port 1"},
      {"--set mailcafile= --set smtpip=" + smtp.address() + " --test-mail", "certificate"},
  };
  for (const auto& [arguments, said] : failures) {
    result = run(arguments);
    EXPECT_EQ(result.exitCode, 1) << arguments << ": " << result.output;
    EXPECT_NE(result.output.find("logconfig: the test mail was not sent: "), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(said), std::string::npos) << arguments << ": " << result.output;
    // The wrong password must appear nowhere in the output, not even inside the server's refusal.
    EXPECT_EQ(result.output.find("Wr0ng-Secret"), std::string::npos) << result.output;
  }
  // None of the failed attempts delivered a mail: the server still counts only the first.
  EXPECT_EQ(smtp.count(), 1u);
}

// The cases cover address forms the list refuses (paths, a trailing blank, three octets, an octet
// of 256, a host name, a zone suffix, nine IPv6 groups), ports outside 1 to 65535 including empty
// and signed text, and each named setting's own range or form message.
TEST_F(CommandLine, RefusalsAndUsageErrorsSaveNothing) {
  writeUsualSettings();
  const struct {
    const char* arguments;
    int exitCode;
    const char* message;
  } cases[] = {
      {"--add-client ../etc", 1, "not an IPv4 or IPv6 address"},
      {"--add-client a/b", 1, "not an IPv4 or IPv6 address"},
      {"--add-client '10.1.1.1 '", 1, "not an IPv4 or IPv6 address"},
      {"--add-client 10.1.1", 1, "not an IPv4 or IPv6 address"},
      {"--add-client 10.1.1.256", 1, "not an IPv4 or IPv6 address"},
      {"--add-client gateway", 1, "not an IPv4 or IPv6 address"},
      {"--add-client fe80::1%eth0", 1, "not an IPv4 or IPv6 address"},
      {"--add-client 1:2:3:4:5:6:7:8:9", 1, "not an IPv4 or IPv6 address"},
      {"--set udpport=0", 1, "from 1 to 65535"},
      {"--set udpport=65536", 1, "from 1 to 65535"},
      {"--set udpport=51x", 1, "from 1 to 65535"},
      {"--set udpport=", 1, "from 1 to 65535"},
      {"--set 'udpport= 514'", 1, "from 1 to 65535"},
      {"--set udpport=-514", 1, "from 1 to 65535"},
      {"--set keepdays=-1", 1, "keepdays must be a whole number from 0"},
      {"--set keepdays=30d", 1, "keepdays must be a whole number from 0"},
      {"--set minfreemb=1.5", 1, "minfreemb must be a whole number from 0"},
      {"--set minfreemb=99999999999", 1, "minfreemb must be a whole number from 0"},
      {"--set silenceminutes=5", 1, "silenceminutes must be a whole number from 10 to 10080"},
      {"--set reporthour=24", 1, "reporthour must be a whole number from 0 to 23"},
      {"--set alertsperhour=0", 1, "alertsperhour must be a whole number from 1 to 1000"},
      {"--set mergefailminutes=5m", 1, "mergefailminutes must be a whole number"},
      {"--set smtpip=mail.example.com/x", 1, "no part of a host name"},
      {"--set smtpip=mail.example.com:0", 1, "from 1 to 65535"},
      {"--set smail=admin", 1, "no mail address"},
      {"--set 'pmail=admin@example.com, night'", 1, "\"night\" is no mail address"},
      {"--set mailcafile=ca.pem", 1, "absolute path"},
      {"--set mailcafile=/nonexistent/ca.pem", 1, "absolute path"},
      {"--remove-client 10.9.9.9", 1, "not in the client list"},
      {"--set colour=red", 1, "unknown setting"},
      {"--set udpport", 1, "NAME=VALUE"},
      {"--bogus", 2, "usage:"},
  };
  for (const auto& c : cases) {
    // Every case starts with --set udpport=1, a valid change, so if any part of a refused command
    // were saved, udpport would read 1 instead of the 514 from writeUsualSettings; refused values
    // exit 1, an unknown option exits 2 with a usage text.
    const CommandResult result = run(std::string("--set udpport=1 ") + c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments << ": " << result.output;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << c.arguments << ": " << result.output;
    EXPECT_EQ(setting("udpport"), "514") << c.arguments;
    // The client list file never appears, whichever argument was refused.
    EXPECT_FALSE(std::filesystem::exists(program_ / "Clientip.dat"));
  }
}

// A value with a line break would add lines of its own to setconfig.ini
// (and the next save would copy them into the registry): it is refused
// before anything is written, in either place.
TEST_F(CommandLine, AValueWithALineBreakIsRefusedBeforeAnythingIsWritten) {
  writeUsualSettings();
  // A first clean run gives a settings file, a registry file and a one-entry list to compare
  // against.
  ASSERT_EQ(run("--set udpport=5514 --add-client 10.1.1.1").exitCode, 0);
  const std::string settingsBefore = fileText(program_ / "setconfig.ini"), registryBefore = fileText(valuesFile());
  // Each assignment holds a line feed, a lone carriage return or both, including one where the
  // break is the whole value (logpath=\n); inside single quotes the shell passes the breaks on as
  // part of the argument.
  for (const char* assignment : {"lan=English.lan\nlogpath=/srv/elsewhere\nudpport=1", "smtpip=mail.example.test\r",
                                 "mailusername=admin\r\nudpport=1", "logpath=\n"}) {
    const CommandResult refused = run(std::string("--add-client 10.1.1.2 --set '") + assignment + "'");
    EXPECT_EQ(refused.exitCode, 1) << assignment;
    EXPECT_NE(refused.output.find("holds a line break"), std::string::npos) << refused.output;
    EXPECT_EQ(fileText(program_ / "setconfig.ini"), settingsBefore) << assignment;
    EXPECT_EQ(fileText(valuesFile()), registryBefore) << assignment;
    EXPECT_EQ(fileText(program_ / "Clientip.dat"), "10.1.1.1\r\n") << assignment;
  }
  // A later clean save still writes the original logpath and udpport, so nothing from the refused
  // runs waits to be saved.
  ASSERT_EQ(run("--add-client 10.1.1.2").exitCode, 0);
  EXPECT_EQ(registryValue("logpath"), logRoot_.string());
  EXPECT_EQ(registryValue("udpport"), "5514");
}

// The command line writes only what it changes: a value edited by hand in
// the registry (the services' copy) stays, and --show says where the copies
// differ. The window's OK writes every value, as ever.
TEST_F(CommandLine, HandEditsOfTheRegistryStayUnlessTheCommandChangesThatValue) {
  writeUsualSettings();
  // Settings file and registry both hold udpport 5514 before the hand edits.
  ASSERT_EQ(run("--set udpport=5514").exitCode, 0);
  // Rewrites the udpport and keepdays entries straight in the registry file; [^\"]* matches
  // whatever value the entry holds, so the edit works again after each case, and the ASSERTs
  // confirm the tool's reading of the registry sees the new values.
  const auto editByHand = [&] {
    std::string text = fileText(valuesFile());
    text = std::regex_replace(text, std::regex("\"udpport\"=\"[^\"]*\""), "\"udpport\"=\"6000\"");
    text = std::regex_replace(text, std::regex("\"keepdays\"=\"[^\"]*\""), "\"keepdays\"=\"7\"");
    // The whole file is overwritten with the edited text.
    std::ofstream(valuesFile(), std::ios::binary | std::ios::trunc) << text;
    ASSERT_EQ(registryValue("udpport"), "6000");
    ASSERT_EQ(registryValue("keepdays"), "7");
  };
  // Only --set udpport=5515 replaces the hand-edited 6000 and only --set keepdays=30 the 7; adding
  // or removing a client or changing other values leaves both edits in place.
  const struct {
    const char* arguments;
    const char* udpport;   // in the registry, then in the settings file
    const char* settingsUdpport;
    const char* keepdays;  // in the registry
  } cases[] = {
      {"--add-client 10.0.0.9", "6000", "5514", "7"},
      {"--remove-client 10.0.0.9", "6000", "5514", "7"},
      {"--set smtpip=mail.example.test --set sendmail=1", "6000", "5514", "7"},
      {"--set lan=English.lan", "6000", "5514", "7"},
      {"--set keepdays=30", "6000", "5514", "30"},
      {"--set udpport=5515", "5515", "5515", "7"},
  };
  for (const auto& c : cases) {
    editByHand();
    const CommandResult result = run(c.arguments);
    ASSERT_EQ(result.exitCode, 0) << c.arguments << ": " << result.output;
    EXPECT_EQ(registryValue("udpport"), c.udpport) << c.arguments;
    EXPECT_EQ(setting("udpport"), c.settingsUdpport) << c.arguments;
    EXPECT_EQ(registryValue("keepdays"), c.keepdays) << c.arguments;
    // Puts udpport back to 5514 in both places so the next case starts like the first; this run's
    // result is not checked.
    run("--set udpport=5514");
  }
  // The third case's mail values stay saved through the later cases.
  EXPECT_EQ(registryValue("smtpip"), "mail.example.test");
  EXPECT_EQ(setting("sendmail"), "1");

  editByHand();
  const CommandResult shown = run("--show");
  // --show prints the settings file's value, then lists, indented, each registry value that
  // differs, udpport before keepdays.
  EXPECT_NE(shown.output.find("udpport=5514\n"), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find("different in the registry, which the services read:\n  udpport=6000\n  keepdays=7\n"),
            std::string::npos)
      << shown.output;

  // A client goes where the services look: under the registry's log root.
  const auto elsewhere = dir_ / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  // The registry's logpath now points elsewhere while the settings file still names logRoot_; the
  // new client is provisioned under the registry's path only.
  registry_.WriteValue("logpath", elsewhere.string());
  ASSERT_EQ(run("--add-client 10.0.0.10").exitCode, 0);
  EXPECT_TRUE(std::filesystem::exists(elsewhere / "10.0.0.10" / "dnsname.xxx"));
  EXPECT_FALSE(std::filesystem::exists(logRoot_ / "10.0.0.10"));
}

// As the package's first configuration does it: the values the command does
// not change come from the settings file where the registry has none yet.
TEST_F(CommandLine, AFirstConfigurationLeavesNoRegistryValueUnset) {
  // Only lan is in the settings file and the registry starts empty.
  writeSettings("[varizevazave]\nlan=TraditionalChinese.lan\n");
  ASSERT_EQ(run("--set logpath=" + logRoot_.string() + " --set udpport=514").exitCode, 0);
  // lan is taken from the settings file, sendmail gets "0" and apppath the program folder with a
  // trailing slash; the remaining names only need to exist, whatever their value.
  EXPECT_EQ(registryValue("lan"), "TraditionalChinese.lan");
  EXPECT_EQ(registryValue("udpport"), "514");
  EXPECT_EQ(registryValue("sendmail"), "0");
  EXPECT_EQ(registryValue("apppath"), program_.string() + "/");
  for (const char* name : {"smtpip", "mailusername", "mailpasseord", "smail", "pmail", "keepdays", "minfreemb"}) {
    EXPECT_TRUE(registry_.ValueExists(name)) << name;
  }
}

TEST_F(CommandLine, AMissingLogRootEndsTheSaveWithAnErrorAfterTheSettingsAndList) {
  writeUsualSettings();
  // The log root does not exist; the run exits 1 with a logconfig: message, yet the registry
  // already holds the new logpath and Clientip.dat the new client, so the failure comes after both
  // are written.
  const CommandResult result = run("--set logpath=" + (dir_ / "nowhere").string() + " --add-client 10.1.1.1");
  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_NE(result.output.find("logconfig: "), std::string::npos);
  EXPECT_EQ(registryValue("logpath"), (dir_ / "nowhere").string());
  EXPECT_EQ(fileText(program_ / "Clientip.dat"), "10.1.1.1\r\n");
}

TEST_F(CommandLine, WithoutADisplayTheWindowFormPointsToTheCommandLine) {
  // An empty argument list asks for the window; with DISPLAY removed by run(), the tool exits 1
  // and names --help instead.
  const CommandResult result = run("");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.output.find("--help"), std::string::npos) << result.output;
}

// The names a client's host-name database holds, "address=name" sorted.
std::vector<std::string> hostNames(const std::filesystem::path& database) {
  DbConnection connection(database);
  DbQuery query(connection);
  query.setSql({"Select srcip, dhostname from dnsdbtbl order by srcip"});
  query.open();
  std::vector<std::string> names;
  for (query.first(); !query.eof(); query.next()) {
    std::string address = query.fieldAsText("srcip"), name = query.fieldAsText("dhostname");
    // Trailing blanks are cut from both columns before comparing; on a value of blanks only,
    // find_last_not_of gives npos, npos + 1 wraps to 0 and the whole value is erased.
    address.erase(address.find_last_not_of(' ') + 1);
    name.erase(name.find_last_not_of(' ') + 1);
    names.push_back(address + "=" + name);
  }
  return names;
}

TEST_F(CommandLine, HostNamesAreImportedIntoEveryClientOrOneAndABadFileWritesNothing) {
  writeUsualSettings();
  ASSERT_EQ(run("--add-client 10.1.1.1 --add-client 10.1.1.2").exitCode, 0);
  const auto first = logRoot_ / "10.1.1.1" / "dnsname.xxx";
  const auto second = logRoot_ / "10.1.1.2" / "dnsname.xxx";
  // The file mixes a comment line, a blank line, a tab separator with a trailing comment, a comma
  // separator and a second name after the first (alice); only the first name on each line is
  // expected.
  std::ofstream(dir_ / "leases.txt") << "# from the DHCP server\n192.168.1.5 alice-pc alice\n\n"
                                        "192.168.1.6\tbob-pc # desk 2\n192.168.1.7,printer\n";
  CommandResult result = run("--import-hosts '" + (dir_ / "leases.txt").string() + "'");
  ASSERT_EQ(result.exitCode, 0) << result.output;
  for (const auto& database : {first, second}) {
    EXPECT_EQ(hostNames(database),
              (std::vector<std::string>{"192.168.1.5=alice-pc", "192.168.1.6=bob-pc", "192.168.1.7=printer"}));
  }

  // Names of listed addresses are replaced, the others kept; one client only.
  std::ofstream(dir_ / "update.txt") << "192.168.1.6 bob-laptop\n10.0.0.1 gateway\n";
  result = run("--import-hosts '" + (dir_ / "update.txt").string() + "' --client 10.1.1.2");
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(hostNames(second), (std::vector<std::string>{"10.0.0.1=gateway", "192.168.1.5=alice-pc",
                                                         "192.168.1.6=bob-laptop", "192.168.1.7=printer"}));
  EXPECT_EQ(hostNames(first).size(), 3u);

  std::ofstream(dir_ / "bad.txt") << "192.168.1.9 ok-name\n192.168.1.300 x\n192.168.1.10\n" << "10.0.0.2 "
                                   << std::string(101, 'n') << "\n";
  result = run("--import-hosts '" + (dir_ / "bad.txt").string() + "'");
  EXPECT_EQ(result.exitCode, 1);
  // All three problems are reported in the one run, each with its line number.
  for (const char* problem : {"line 2: \"192.168.1.300\" is not an IPv4 or IPv6 address", "line 3: no host name",
                              "line 4: the host name is longer than 100 characters"}) {
    EXPECT_NE(result.output.find(problem), std::string::npos) << result.output;
  }
  // Even the valid first line is not written.
  EXPECT_EQ(hostNames(first).size(), 3u) << "nothing of a file with errors is written";
  // --client naming an address not in the list exits 1; --import-hosts together with --show is a
  // usage error, exit 2.
  EXPECT_EQ(run("--import-hosts '" + (dir_ / "update.txt").string() + "' --client 10.9.9.9").exitCode, 1);
  EXPECT_EQ(run("--import-hosts x --show").exitCode, 2);
}

// A firewall that sends over IPv6 is listed, and its directory named, by the
// one text of its address, which the collector names its datagrams' sender by.
TEST_F(CommandLine, Ipv6ClientsAreListedByTheOneTextOfTheirAddress) {
  writeUsualSettings();
  CommandResult result = run("--add-client 2001:DB8:0::0001 --add-client 2001:db8::1 --add-client ::ffff:10.1.1.1");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("\"2001:db8::1\" is already listed"), std::string::npos) << result.output;
  EXPECT_EQ(fileText(program_ / "Clientip.dat"), "2001:db8::1\r\n10.1.1.1\r\n");
  EXPECT_TRUE(std::filesystem::exists(logRoot_ / "2001:db8::1" / "dnsname.xxx"));
  EXPECT_TRUE(std::filesystem::exists(logRoot_ / "10.1.1.1" / "dnsname.xxx"));

  std::ofstream(dir_ / "hosts.txt") << "2001:db8:10::25 alice-v6\n192.168.1.5 alice-pc\n";
  // --client given as 2001:0DB8::1 finds the client listed as 2001:db8::1.
  result = run("--import-hosts '" + (dir_ / "hosts.txt").string() + "' --client 2001:0DB8::1");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  // Both address families land in the same database, sorted as text.
  EXPECT_EQ(hostNames(logRoot_ / "2001:db8::1" / "dnsname.xxx"),
            (std::vector<std::string>{"192.168.1.5=alice-pc", "2001:db8:10::25=alice-v6"}));

  // Removal accepts another spelling of the address too.
  result = run("--remove-client 2001:0db8::1 --show");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(fileText(program_ / "Clientip.dat"), "10.1.1.1\r\n");
}

// A save provisions the clients it adds, not every listed one, so an addition
// costs the same on a list of any length; a save that moves the services' log
// root provisions every listed client under the new root.
TEST_F(CommandLine, ASaveProvisionsTheClientsItAddsAndEveryClientWhenTheLogRootMoves) {
  writeUsualSettings();
  ASSERT_EQ(run("--add-client 10.2.0.1 --add-client 10.2.0.2").exitCode, 0);
  // Directories the administrator removed by hand stay removed until a save needs them.
  std::filesystem::remove_all(logRoot_ / "10.2.0.1");
  std::filesystem::remove_all(logRoot_ / "10.2.0.2");
  const struct {
    const char* arguments;
    std::vector<const char*> provisioned;
  } cases[] = {
      {"--set keepdays=30", {}},
      {"--remove-client 10.2.0.2", {}},
      {"--add-client 10.2.0.1", {}},  // already listed: nothing to add
      {"--add-client 10.2.0.3 --add-client 10.2.0.4 --remove-client 10.2.0.4", {"10.2.0.3"}},
  };
  for (const auto& c : cases) {
    const CommandResult result = run(c.arguments);
    ASSERT_EQ(result.exitCode, 0) << c.arguments << ": " << result.output;
    std::vector<std::string> present;
    // Collects each directory under the log root that holds a host-name database; at most one is
    // expected per case, so the unspecified iteration order does not matter.
    for (const auto& entry : std::filesystem::directory_iterator(logRoot_)) {
      if (std::filesystem::exists(entry.path() / "dnsname.xxx")) present.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(present, std::vector<std::string>(c.provisioned.begin(), c.provisioned.end())) << c.arguments;
    // Empties the log root so each case sees only what it provisioned.
    for (const auto& entry : std::filesystem::directory_iterator(logRoot_)) std::filesystem::remove_all(entry);
  }
  EXPECT_EQ(fileText(program_ / "Clientip.dat"), "10.2.0.1\r\n10.2.0.3\r\n");

  const auto moved = dir_ / "moved";
  std::filesystem::create_directories(moved);
  ASSERT_EQ(run("--set logpath=" + moved.string()).exitCode, 0);
  EXPECT_TRUE(std::filesystem::exists(moved / "10.2.0.1" / "dnsname.xxx"));
  EXPECT_TRUE(std::filesystem::exists(moved / "10.2.0.3" / "dnsname.xxx"));
}

}  // namespace
}  // namespace qv
