// The settings window as a real Qt window on the offscreen platform, over a
// temporary program folder, registry root and log root.
#include "ufm_configsyslog.h"

#include <QApplication>
#include <algorithm>
#include <optional>
#include <QFileSystemModel>
#include <QTest>
#include <QTimer>

#include "config/program_folder.h"
#include "db/connection.h"
#include "db/query.h"
#include "language_files.h"
#include "mail_password.h"
#include "ufm_selectfolder.h"

namespace qv {
namespace {

// Each test builds the window over its own program folder; open() passes an error callback that
// records each message in errors_ instead of showing it, so tests can count how often an error was
// reported and read its text.
class ConfigWindow : public testing::ProgramFolder {
 protected:
  std::unique_ptr<TfmConfigsyslog> open() {
    auto window = std::make_unique<TfmConfigsyslog>(
        program_, [this](QWidget*, const QString& message) { errors_.push_back(message.toStdString()); });
    window->show();
    // Waits until the offscreen platform reports the window exposed, so clicks and sizes apply to
    // a shown window.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return window;
  }
  static bool tabShown(TfmConfigsyslog& window, QWidget* page) {
    return window.PageControl->isTabVisible(window.PageControl->indexOf(page));
  }
  static void addClient(TfmConfigsyslog& window, const QString& text) {
    // Types the address and presses Add as a user would; accepted and refused addresses both go
    // through the button's handler.
    window.p4ipEdit->setText(text);
    QTest::mouseClick(window.p4addBtn, Qt::LeftButton);
  }
  static QStringList clients(TfmConfigsyslog& window) {
    QStringList entries;
    for (int row = 0; row < window.clientipList->count(); ++row) entries << window.clientipList->item(row)->text();
    return entries;
  }
  void ok(TfmConfigsyslog& window) {
    // OK must hide the window even when the save ends with an error, as in
    // SavingWithAMissingLogRootWritesSettingsAndListThenStopsWithAnError.
    QTest::mouseClick(window.okBtn, Qt::LeftButton);
    EXPECT_FALSE(window.isVisible()) << "OK closes the window";
  }

  std::vector<std::string> errors_;
};

TEST_F(ConfigWindow, FirstStartWithoutSettingsFile) {
  auto window = open();
  // Without a settings file the log path defaults to the program folder's log subfolder, and
  // opening the window already writes it to the settings file.
  const std::string defaultLogPath = program_.string() + "/log";
  EXPECT_EQ(window->PathEdit->text().toStdString(), defaultLogPath);
  EXPECT_EQ(setting("logpath"), defaultLogPath) << "written before anything is pressed";
  EXPECT_TRUE(window->PortEdit->text().isEmpty());
  EXPECT_TRUE(window->LanCombox->currentText().isEmpty());
  // No language chosen: every caption is empty, the local address still shows.
  EXPECT_TRUE(window->windowTitle().isEmpty());
  EXPECT_TRUE(window->okBtn->text().isEmpty());
  EXPECT_TRUE(window->GroupBox2->title().isEmpty());
  EXPECT_TRUE(window->PageControl->tabText(0).isEmpty());
  EXPECT_FALSE(window->iplb->text().isEmpty());
  EXPECT_EQ(registryValue("apppath"), program_.string() + "/");
  // Page1 is current; of the six pages the third and sixth have hidden tabs.
  EXPECT_EQ(window->PageControl->currentWidget(), window->Page1);
  EXPECT_TRUE(tabShown(*window, window->Page1));
  EXPECT_TRUE(tabShown(*window, window->Page2));
  EXPECT_TRUE(tabShown(*window, window->Page4));
  EXPECT_TRUE(tabShown(*window, window->Page5)) << "the mail page: what it sets is sent";
  for (QWidget* hidden : {window->Page3, window->page6}) EXPECT_FALSE(tabShown(*window, hidden));
  EXPECT_TRUE(errors_.empty());
  // The window keeps its design size, 652 by 327.
  EXPECT_EQ(window->size(), QSize(652, 327));
}

TEST_F(ConfigWindow, CaptionsComeFromTheChosenLanguageFileByKey) {
  writeUsualSettings("TraditionalChinese.lan");
  auto window = open();
  // Captions are looked up by key in the chosen language file; GroupBox3 must read "Port".
  EXPECT_EQ(window->windowTitle(), QString::fromUtf8("防火牆記錄系統設定"));
  EXPECT_EQ(window->okBtn->text(), QString::fromUtf8("確定"));
  EXPECT_EQ(window->p2Message1->text(), QString::fromUtf8("更改此設定必需重心開機或重新啟動服務"));
  EXPECT_EQ(window->GroupBox3->title(), "Port");
  EXPECT_EQ(window->DBGrid->horizontalHeaderItem(0)->text(), QString::fromUtf8("協定"));
  EXPECT_EQ(window->navigatorDeleteConfirmation, QString::fromUtf8("是否確定刪除?"));
  // The "..." button's caption is not looked up at all.
  EXPECT_EQ(window->SpeedButton1->text(), "...") << "a speed button keeps its design caption";
  // The application's display name follows the translated title.
  EXPECT_EQ(QApplication::applicationDisplayName(), window->windowTitle());
  EXPECT_EQ(window->LanCombox->currentText(), "TraditionalChinese.lan");
  // The language box lists two files and selects the one named in the settings.
  EXPECT_EQ(window->LanCombox->count(), 2);
}

TEST_F(ConfigWindow, AFileWithOnlyTheTitleBlanksEveryOtherCaptionInAnyLetterCase) {
  // Section names are written [CAPTION] and [message] here, in different letter case, and the file
  // holds only the title key 99999 and the message key 10004.
  std::ofstream(program_ / "language" / "Title.lan") << "[CAPTION]\n99999=Only a title\n[message]\n10004=Sure?\n";
  writeUsualSettings("Title.lan");
  auto window = open();
  EXPECT_EQ(window->windowTitle(), "Only a title");
  // Each caption whose key is missing becomes empty, buttons and tab texts included.
  EXPECT_TRUE(window->okBtn->text().isEmpty());
  EXPECT_TRUE(window->CancelBtn->text().isEmpty());
  EXPECT_TRUE(window->p2Message1->text().isEmpty()) << "a missing key blanks even a design text";
  EXPECT_TRUE(window->PageControl->tabText(window->PageControl->indexOf(window->Page4)).isEmpty());
  // The message section is still read: key 10004 becomes the delete confirmation.
  EXPECT_EQ(window->navigatorDeleteConfirmation, "Sure?");
}

TEST_F(ConfigWindow, AddingAndDeletingClients) {
  writeUsualSettings();
  auto window = open();
  addClient(*window, "10.1.1.1");
  // A second identical address adds nothing and raises no error, but still clears the box.
  addClient(*window, "10.1.1.1");
  EXPECT_TRUE(window->p4ipEdit->text().isEmpty()) << "cleared after a duplicate too";
  addClient(*window, "10.1.1.1 ");
  addClient(*window, "");
  EXPECT_EQ(clients(*window), (QStringList{"10.1.1.1", "10.1.1.1 "}));
  EXPECT_TRUE(errors_.empty());

  // "../etc" is refused with exactly one error and stays in the box.
  addClient(*window, "../etc");
  EXPECT_EQ(clients(*window).size(), 2);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(window->p4ipEdit->text(), "../etc") << "kept for correction";

  // Deleting works on the current row, here row 0.
  window->clientipList->setCurrentRow(0);
  QTest::mouseClick(window->p4delBtn, Qt::LeftButton);
  EXPECT_EQ(clients(*window), (QStringList{"10.1.1.1 "}));
}

TEST_F(ConfigWindow, AnIpv6ClientIsListedAndItsDirectoryNamedByTheOneTextOfItsAddress) {
  writeUsualSettings();
  auto window = open();
  // The window writes addresses as the command line does: 2001:DB8:0::0001 becomes 2001:db8::1,
  // making the next entry a duplicate, and the IPv4-mapped address becomes 10.1.1.1.
  addClient(*window, "2001:DB8:0::0001");
  addClient(*window, "2001:db8::1");
  addClient(*window, "::ffff:10.1.1.1");
  EXPECT_EQ(clients(*window), (QStringList{"2001:db8::1", "10.1.1.1"}));
  // OK writes the list with Windows line endings and provisions the IPv6 client's directory under
  // its short form.
  ok(*window);
  EXPECT_EQ(fileText(program_ / "Clientip.dat"), "2001:db8::1\r\n10.1.1.1\r\n");
  EXPECT_TRUE(std::filesystem::exists(logRoot_ / "2001:db8::1" / "dnsname.xxx"));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(ConfigWindow, CancelAfterEditsLeavesTheClientListAsItWas) {
  writeUsualSettings();
  std::ofstream(program_ / "Clientip.dat") << "10.1.1.1\r\n10.1.1.2\r\n";
  auto window = open();
  EXPECT_EQ(clients(*window), (QStringList{"10.1.1.1", "10.1.1.2"}));
  // An addition and a deletion, then Cancel: Clientip.dat is unchanged and no logpath reaches the
  // registry, which holds only the apppath written at opening.
  addClient(*window, "10.1.1.3");
  window->clientipList->setCurrentRow(0);
  QTest::mouseClick(window->p4delBtn, Qt::LeftButton);
  QTest::mouseClick(window->CancelBtn, Qt::LeftButton);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(fileText(program_ / "Clientip.dat"), "10.1.1.1\r\n10.1.1.2\r\n");
  EXPECT_EQ(registryValue("logpath"), "") << "nothing saved";
  EXPECT_EQ(registryValue("apppath"), program_.string() + "/") << "written at every start";
}

TEST_F(ConfigWindow, OkSavesEverythingToBothPlacesAndProvisionsTheClients) {
  writeUsualSettings();
  auto window = open();
  addClient(*window, "10.1.1.1");
  addClient(*window, "10.1.1.2");
  // The port box is emptied before OK.
  window->PortEdit->setText("");
  ok(*window);

  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(fileText(program_ / "Clientip.dat"), "10.1.1.1\r\n10.1.1.2\r\n");
  // Each named value must be equal in the settings file and the registry.
  for (const char* name : {"logpath", "udpport", "lan", "sendmail", "checkmailuser", "smtpip", "smail", "pmail"}) {
    EXPECT_EQ(setting(name), registryValue(name)) << name;
  }
  // Unlike the command line, which refuses an empty udpport, the window stores the empty text.
  EXPECT_EQ(registryValue("udpport"), "") << "an empty port box stores empty text";
  EXPECT_EQ(registryValue("lan"), "English.lan") << "the hidden language page's value is written back";
  EXPECT_EQ(registryValue("sendmail"), "0");
  // The log path is unchanged, so no port-flow template is copied into the log root.
  EXPECT_FALSE(std::filesystem::exists(logRoot_ / "peltrane.xxx")) << "the log path did not change";
  // Each new client's host-name database opens and answers a query on dnsdbtbl, with no row for
  // 10.0.0.1.
  for (const char* client : {"10.1.1.1", "10.1.1.2"}) {
    DbConnection hostNames(logRoot_ / client / "dnsname.xxx");
    DbQuery query(hostNames);
    query.addSqlLine("Select dhostname from dnsdbtbl where srcip = :srcip");
    query.setParameter("srcip", std::string("10.0.0.1"));
    query.open();
    EXPECT_TRUE(query.eof()) << client;
  }
}

TEST_F(ConfigWindow, AChangedLogPathGetsThePortFlowTemplateOnce) {
  writeUsualSettings();
  // The new root exists before OK; the template peltrane.xxx is copied into it by the save that
  // changes the path.
  const auto newRoot = dir_ / "newlog";
  std::filesystem::create_directories(newRoot);
  {
    auto window = open();
    window->PathEdit->setText(QString::fromStdString(newRoot.string()));
    ok(*window);
  }
  ASSERT_TRUE(std::filesystem::exists(newRoot / "peltrane.xxx"));
  // The copy is removed, and a second OK with the same path must not put it back.
  std::filesystem::remove(newRoot / "peltrane.xxx");
  {
    auto window = open();
    ok(*window);
  }
  EXPECT_FALSE(std::filesystem::exists(newRoot / "peltrane.xxx")) << "same path again: nothing copied";
}

TEST_F(ConfigWindow, SavingWithAMissingLogRootWritesSettingsAndListThenStopsWithAnError) {
  writeUsualSettings();
  auto window = open();
  const auto missingRoot = dir_ / "nowhere";
  // The log root named here does not exist.
  window->PathEdit->setText(QString::fromStdString(missingRoot.string()));
  addClient(*window, "10.1.1.1");
  addClient(*window, "10.1.1.2");
  ok(*window);

  // Exactly one error; logpath, the mail values and the client list are saved before it, and the
  // missing root is not created.
  EXPECT_EQ(errors_.size(), 1u);
  EXPECT_EQ(registryValue("logpath"), missingRoot.string());
  EXPECT_EQ(registryValue("sendmail"), "0") << "mail values come before provisioning";
  EXPECT_EQ(fileText(program_ / "Clientip.dat"), "10.1.1.1\r\n10.1.1.2\r\n");
  EXPECT_FALSE(std::filesystem::exists(missingRoot));
}

TEST_F(ConfigWindow, AValueWithALineBreakEndsTheSaveBeforeAnythingIsWritten) {
  writeUsualSettings();
  auto window = open();
  const std::string settingsBefore = fileText(program_ / "setconfig.ini");
  // The server box gets a line break followed by a logpath line.
  window->smtpipEdit->setText("mail.example.test\nlogpath=/srv/elsewhere");
  addClient(*window, "10.1.1.1");
  ok(*window);

  // One error mentions the line break; the settings file is unchanged, the registry has no logpath
  // and no client list file exists, although a client was added.
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("holds a line break"), std::string::npos) << errors_[0];
  EXPECT_EQ(fileText(program_ / "setconfig.ini"), settingsBefore);
  EXPECT_FALSE(registry_.ValueExists("logpath"));
  EXPECT_FALSE(std::filesystem::exists(program_ / "Clientip.dat"));
}

TEST_F(ConfigWindow, AnExistingHostNameDatabaseIsLeftUntouched) {
  writeUsualSettings();
  std::filesystem::create_directories(logRoot_ / "10.1.1.1");
  {
    // Builds a host-name database with one row before the window opens; the block ends the
    // connection's lifetime before the window uses the file.
    DbConnection database;
    createDatabaseFile(logRoot_ / "10.1.1.1" / "dnsname.xxx");
    database.open(logRoot_ / "10.1.1.1" / "dnsname.xxx");
    database.execute(kCreateHostNameTable);
    database.execute("Insert into dnsdbtbl Values('10.0.0.1', 'gateway')");
  }
  std::ofstream(program_ / "Clientip.dat") << "10.1.1.1\r\n";
  auto window = open();
  ok(*window);
  DbConnection database(logRoot_ / "10.1.1.1" / "dnsname.xxx");
  DbQuery query(database);
  query.addSqlLine("Select dhostname from dnsdbtbl");
  query.open();
  // OK leaves the existing database with its single row; only the first seven characters are
  // compared, in case the stored name carries trailing padding.
  EXPECT_EQ(query.recordCount(), 1u);
  EXPECT_EQ(query.fieldAsText("dhostname").substr(0, 7), "gateway");
}

TEST_F(ConfigWindow, TheMailPasswordIsNeverStoredInClear) {
  writeUsualSettings();
  const std::string password = "s3cret-Pa55";
  {
    auto window = open();
    window->passwordEdit->setText(QString::fromStdString(password));
    // The box shows the password masked.
    EXPECT_EQ(window->passwordEdit->echoMode(), QLineEdit::Password);
    ok(*window);
  }
  // Every regular file under the test directory, searched recursively after OK, must lack the
  // password text.
  for (const auto& file : std::filesystem::recursive_directory_iterator(dir_.path())) {
    if (file.is_regular_file()) {
      EXPECT_EQ(fileText(file.path()).find(password), std::string::npos) << file.path();
    }
  }
  // The settings file holds a value starting with "sealed:", and the key file under the registry
  // root has exactly owner read and write permissions, nothing for group or others.
  EXPECT_TRUE(setting("mailpasseord").starts_with("sealed:"));
  EXPECT_EQ(std::filesystem::status(registryRoot() / "mailpassword.key").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // A new window opens the sealed value and shows the password again.
  auto reopened = open();
  EXPECT_EQ(reopened->passwordEdit->text().toStdString(), password);
}

TEST_F(ConfigWindow, AMailPasswordThatCannotBeOpenedIsKeptAndSaidOnce) {
  writeUsualSettings();
  {
    auto window = open();
    window->passwordEdit->setText("s3cret-Pa55");
    ok(*window);
  }
  // The sealed text saved by the first window, kept to compare after the key is gone.
  const std::string sealed = setting("mailpasseord");
  // The key is lost (another registry root, another user would be the same).
  std::filesystem::remove(registryRoot() / "mailpassword.key");
  {
    auto window = open();
    // With the key gone the box opens empty and exactly one error, about the mail password, is
    // reported.
    EXPECT_TRUE(window->passwordEdit->text().isEmpty());
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_NE(errors_[0].find("mail password"), std::string::npos) << errors_[0];
    // OK with the empty box raises no second error and keeps the sealed text in both places
    // instead of saving an empty password.
    ok(*window);
  }
  EXPECT_EQ(errors_.size(), 1u) << "said once";
  EXPECT_EQ(setting("mailpasseord"), sealed);
  EXPECT_EQ(registryValue("mailpasseord"), sealed);

  // A password typed anew replaces it.
  auto window = open();
  // A newly typed password replaces the old sealed value with one the current key opens.
  window->passwordEdit->setText("new-Pa55");
  ok(*window);
  EXPECT_NE(setting("mailpasseord"), sealed);
  EXPECT_EQ(openMailPassword(setting("mailpasseord")), "new-Pa55");
}

TEST_F(ConfigWindow, AnErrorWhileCreatingSkipsTheRemainingSteps) {
  writeUsualSettings();
  std::ofstream(program_ / "Clientip.dat") << "10.1.1.1\r\n";
  // A registry root that is a file: apppath cannot be written.
  std::ofstream(dir_ / "not-a-directory") << "x";
  // QV_REGISTRY_ROOT points at a plain file, so the registry value apppath cannot be written when
  // the window opens.
  setenv("QV_REGISTRY_ROOT", (dir_ / "not-a-directory").c_str(), 1);
  auto window = open();
  ASSERT_EQ(errors_.size(), 1u);
  // The window reports exactly this text once; the path box was filled before the failure, the
  // client list was never loaded, and the mail page's tab still shows.
  EXPECT_EQ(errors_[0], "Error: Value not Created");
  EXPECT_EQ(window->PathEdit->text().toStdString(), logRoot_.string()) << "steps before the error were done";
  EXPECT_EQ(window->clientipList->count(), 0) << "the client list is not loaded";
  EXPECT_EQ(window->PageControl->currentWidget(), window->page6) << "the design's active page";
  EXPECT_TRUE(tabShown(*window, window->Page5));
}

TEST_F(ConfigWindow, MailEnablingRules) {
  // sendmail on, the login check off and the daily report off.
  writeSettings("[varizevazave]\nsendmail=1\ncheckmailuser=0\nmailreport=0\n");
  auto window = open();
  EXPECT_TRUE(window->smtpipEdit->isEnabled());
  // The server box and the login checkbox follow sendmail; user name and password stay disabled
  // while checkmailuser is 0.
  EXPECT_TRUE(window->userCheck->isEnabled());
  EXPECT_FALSE(window->userEdit->isEnabled());
  EXPECT_FALSE(window->passwordEdit->isEnabled());
  EXPECT_FALSE(window->reporthourEdit->isEnabled()) << "no report, no report hour";
  EXPECT_TRUE(window->silenceminutesEdit->isEnabled());
  // mailalerts starts checked; clicking it clears it and disables the three alert settings.
  window->mailalertsCheck->click();
  for (QWidget* control : {window->silenceminutesEdit, window->mergefailminutesEdit, window->alertsperhourEdit}) {
    EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
  }
  window->mailreportCheck->click();
  EXPECT_TRUE(window->reporthourEdit->isEnabled());
  // setChecked(false) followed by a direct call of the click handler; every mail control then ends
  // disabled, including the report hour just enabled.
  window->sendmailCheck->setChecked(false);
  window->sendmailCheckClick();
  for (QWidget* control : std::initializer_list<QWidget*>{window->smtpipEdit, window->pmailEdit, window->mailreportCheck,
                                                          window->reporthourEdit, window->mailcafileEdit}) {
    EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
  }
}

TEST_F(ConfigWindow, TheMailPageRoundTripsItsValues) {
  writeUsualSettings();
  {
    auto window = open();
    // mailreport and mailalerts start checked without settings for them, and empty boxes show
    // their defaults as placeholder text, 30 and 0.
    EXPECT_TRUE(window->mailreportCheck->isChecked()) << "on unless switched off";
    EXPECT_TRUE(window->mailalertsCheck->isChecked());
    EXPECT_TRUE(window->silenceminutesEdit->text().isEmpty());
    EXPECT_EQ(window->silenceminutesEdit->placeholderText(), "30") << "an empty box shows its default";
    EXPECT_EQ(window->reporthourEdit->placeholderText(), "0");
    window->PageControl->setCurrentWidget(window->Page5);
    window->sendmailCheck->click();
    window->userCheck->click();
    // keyClicks sends key events, so each box is filled as by a user.
    QTest::keyClicks(window->smtpipEdit, "mail.example.com:587");
    QTest::keyClicks(window->userEdit, "mailer");
    QTest::keyClicks(window->passwordEdit, "Pa55");
    QTest::keyClicks(window->smailEdit, "varizevazave@example.com");
    QTest::keyClicks(window->pmailEdit, "admin@example.com; night@example.com");
    QTest::keyClicks(window->reporthourEdit, "7");
    window->mailreportCheck->click();  // off: the hour stays as typed
    QTest::keyClicks(window->silenceminutesEdit, "45");
    QTest::keyClicks(window->mergefailminutesEdit, "10");
    QTest::keyClicks(window->alertsperhourEdit, "4");
    QTest::keyClicks(window->mailcafileEdit, "/etc/ssl/private-ca.pem");
    ok(*window);
  }
  EXPECT_TRUE(errors_.empty());
  // Each of these values must be stored identically in the settings file and the registry.
  const std::vector<std::pair<const char*, const char*>> stored{
      {"sendmail", "1"},       {"checkmailuser", "1"},      {"smtpip", "mail.example.com:587"},
      {"mailusername", "mailer"}, {"smail", "varizevazave@example.com"}, {"pmail", "admin@example.com; night@example.com"},
      {"mailreport", "0"},     {"mailalerts", "1"},         {"reporthour", "7"},
      {"silenceminutes", "45"}, {"mergefailminutes", "10"},  {"alertsperhour", "4"},
      {"mailcafile", "/etc/ssl/private-ca.pem"}};
  for (const auto& [name, text] : stored) {
    EXPECT_EQ(setting(name), text) << name;
    EXPECT_EQ(registryValue(name), text) << name;
  }
  // The registry's mailpasseord opens to the typed password.
  EXPECT_EQ(openMailPassword(registryValue("mailpasseord")), "Pa55");

  // A new window shows every value as saved, the password opened again.
  auto reopened = open();
  EXPECT_TRUE(reopened->sendmailCheck->isChecked());
  EXPECT_FALSE(reopened->mailreportCheck->isChecked());
  EXPECT_TRUE(reopened->mailalertsCheck->isChecked());
  EXPECT_EQ(reopened->smtpipEdit->text(), "mail.example.com:587");
  EXPECT_EQ(reopened->passwordEdit->text(), "Pa55");
  EXPECT_EQ(reopened->pmailEdit->text(), "admin@example.com; night@example.com");
  EXPECT_EQ(reopened->reporthourEdit->text(), "7");
  EXPECT_EQ(reopened->silenceminutesEdit->text(), "45");
  EXPECT_EQ(reopened->mergefailminutesEdit->text(), "10");
  EXPECT_EQ(reopened->alertsperhourEdit->text(), "4");
  EXPECT_EQ(reopened->mailcafileEdit->text(), "/etc/ssl/private-ca.pem");
}

TEST_F(ConfigWindow, OkKeepsTheRetentionValuesItDoesNotShow) {
  // The window has no boxes for keepdays and minfreemb; OK must keep the settings file's values
  // and copy them into the registry.
  writeSettings("[varizevazave]\nlogpath=" + logRoot_.string() + "\nkeepdays=30\nminfreemb=500\n");
  auto window = open();
  ok(*window);
  EXPECT_EQ(setting("keepdays"), "30");
  EXPECT_EQ(registryValue("keepdays"), "30");
  EXPECT_EQ(registryValue("minfreemb"), "500");
}

class FolderPicker : public ConfigWindow {
 protected:
  // Presses "..." and, inside the modal picker, selects `folder` (when given)
  // and presses OK or Cancel.
  void pick(TfmConfigsyslog& window, const std::optional<std::filesystem::path>& folder, bool accept) {
    bool seen = false;
    // The zero-delay timer runs once the event loop turns, which happens while the picker opened
    // by the click on "..." below is showing; seen shows afterward that the lambda found and drove
    // the picker, and a failed ASSERT inside the lambda returns only from the lambda.
    QTimer::singleShot(0, [&] {
      auto* picker = dynamic_cast<TfmSelectfolder*>(QApplication::activeModalWidget());
      ASSERT_NE(picker, nullptr);
      seen = true;
      // The picker has its design size and no folder selected at first.
      EXPECT_EQ(picker->size(), QSize(321, 276));
      EXPECT_FALSE(picker->ShellTreeView1->currentIndex().isValid()) << "nothing preselected";
      if (folder) {
        auto* model = static_cast<QFileSystemModel*>(picker->ShellTreeView1->model());
        // Selects the folder through the tree's QFileSystemModel, as a click in the tree would.
        picker->ShellTreeView1->setCurrentIndex(model->index(QString::fromStdString(folder->string())));
      }
      QTest::mouseClick(accept ? picker->BitBtn1 : picker->BitBtn2, Qt::LeftButton);
    });
    QTest::mouseClick(window.SpeedButton1, Qt::LeftButton);
    EXPECT_TRUE(seen);
  }
};

TEST_F(FolderPicker, OkTakesTheSelectedFolderOrNothingAndCancelChangesNothing) {
  writeUsualSettings("TraditionalChinese.lan");
  auto window = open();
  // Cancel with a folder selected keeps the path; OK with the program folder takes it; OK with
  // nothing selected empties the path box.
  pick(*window, dir_ / "log", false);
  EXPECT_EQ(window->PathEdit->text().toStdString(), logRoot_.string());
  pick(*window, dir_ / "program", true);
  EXPECT_EQ(window->PathEdit->text().toStdString(), program_.string());
  pick(*window, std::nullopt, true);
  EXPECT_TRUE(window->PathEdit->text().isEmpty());
}

TEST(LanguageList, AFolderNamedLikeALanguageFileIsSearchedNotListed) {
  testing::TempDir dir;
  std::ofstream(dir / "English.lan") << "";
  std::ofstream(dir / "notes.txt") << "";
  std::filesystem::create_directories(dir / "more.lan");
  std::ofstream(dir / "more.lan" / "Deutsch.lan") << "";
  // A folder named more.lan is searched and its Deutsch.lan listed, while the folder itself and
  // notes.txt are not; the result order is not fixed, so it is sorted before comparing.
  auto names = listLanguageFiles(dir.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Deutsch.lan", "English.lan"}));
}

TEST(LanguageList, LinksToFoldersAreNotFollowedSoALoopEnds) {
  testing::TempDir dir;
  std::ofstream(dir / "English.lan") << "";
  // loop.lan links back to the folder itself and is not followed, so the search ends; Alias.lan, a
  // link to a file, is listed.
  std::filesystem::create_directory_symlink(dir.path(), dir / "loop.lan");
  std::filesystem::create_symlink(dir / "English.lan", dir / "Alias.lan");
  auto names = listLanguageFiles(dir.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Alias.lan", "English.lan"}));
}

}  // namespace
}  // namespace qv
