// The window and the command-line form store alike: the same edits leave the
// same settings (as the tool loads them back: the command line writes only
// the keys it changes), registry values and client list.
#include <sys/wait.h>

#include <QTest>
#include <regex>

#include "config/program_folder.h"
#include "config_store.h"
#include "mail_password.h"
#include "ufm_configsyslog.h"

namespace qv {
namespace {

class BothForms : public testing::ProgramFolder {
 protected:
  struct Saved {
    std::string settings, registry, clients;
  };
  // What a save left, with each sealed password replaced by what it seals.
  Saved saved() {
    // One match is the prefix "sealed:" followed by a run of base64 characters.
    const std::regex sealed("sealed:[A-Za-z0-9+/=]+");
    auto opened = [&](std::string text) {
      std::smatch match;
      // Each match is replaced where it stands and the search starts again from the front, so the
      // loop ends once no sealed text is left. A value that cannot be opened shows as "<?>", so
      // the two saves compare by the passwords they hold rather than by their sealed text.
      while (std::regex_search(text, match, sealed)) {
        text.replace(match.position(), match.length(), "<" + openMailPassword(match.str()).value_or("?") + ">");
      }
      return text;
    };
    ConfigValues loaded;
    // The settings are read back through the same load the tool uses, so a key the command line
    // left unwritten compares by the value the tool gives it.
    ConfigStore(program_).load(loaded, ConfigStore::Purpose::Show);
    // The two flags are written side by side as digits: sendmail true and checkmailuser false give
    // "10".
    const std::string settings = loaded.logpath + "|" + loaded.udpport + "|" + loaded.lan + "|" +
                                 std::to_string(loaded.sendmail) + std::to_string(loaded.checkmailuser) + "|" +
                                 loaded.smtpip + "|" + loaded.mailusername + "|" + loaded.mailpassword + "|" +
                                 loaded.smail + "|" + loaded.pmail + "|" + loaded.keepdays + "|" + loaded.minfreemb;
    return {settings,
            opened(fileText(registryRoot() / "HKEY_LOCAL_MACHINE/Software/QuorvelNet/varizevazave/1.0/values.reg")),
            fileText(program_ / "Clientip.dat")};
  }
  // Clears every place a save writes, then writes the usual settings again, so both forms start
  // from the same state.
  void startAfresh() {
    std::filesystem::remove(program_ / "setconfig.ini");
    std::filesystem::remove(program_ / "Clientip.dat");
    std::filesystem::remove_all(registryRoot() / "HKEY_LOCAL_MACHINE");
    std::filesystem::remove_all(logRoot_);
    std::filesystem::create_directories(logRoot_);
    writeUsualSettings();
  }
};

TEST_F(BothForms, SaveIdenticalSettings) {
  startAfresh();
  {
    // The callback turns any message the window would show into a test failure.
    TfmConfigsyslog window(program_, [](QWidget*, const QString& message) { FAIL() << message.toStdString(); });
    window.PortEdit->setText("5514");
    window.smtpipEdit->setText("mail.example.test");
    window.passwordEdit->setText("pw");
    window.sendmailCheck->setChecked(true);
    for (const char* client : {"10.1.1.1", "10.1.1.2"}) {
      window.p4ipEdit->setText(client);
      window.p4addBtnClick();
    }
    // The window is destroyed at the closing brace, before saved() reads what it stored.
    window.okBtnClick();
  }
  const Saved byWindow = saved();

  startAfresh();
  std::filesystem::copy_file(QV_LOGCONFIG_PATH, program_ / "logconfig");
  // The key is spelled "mailpasseord" here, the same name the registry check at the end looks for.
  const std::string command = "ASAN_OPTIONS=verify_asan_link_order=0 '" + (program_ / "logconfig").string() +
                              "' --set udpport=5514 --set smtpip=mail.example.test --set mailpasseord=pw"
                              " --set sendmail=1 --add-client 10.1.1.1 --add-client 10.1.1.2";
  const int status = std::system(command.c_str());
  // A nonzero exit or a death by signal stops the test before any comparison.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const Saved byCommandLine = saved();

  EXPECT_EQ(byWindow.settings, byCommandLine.settings);
  EXPECT_EQ(byWindow.registry, byCommandLine.registry);
  EXPECT_EQ(byWindow.clients, byCommandLine.clients);
  // Beyond the two forms agreeing, this checks that the password sits under that value name and
  // opens to the text typed.
  EXPECT_NE(byWindow.registry.find("\"mailpasseord\"=\"<pw>\""), std::string::npos) << byWindow.registry;
}

}  // namespace
}  // namespace qv
