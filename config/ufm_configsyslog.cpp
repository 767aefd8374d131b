/*
 * Builds the settings window by hand with fixed geometry, fills it from the config store and
 * writes it back on OK. The constructor runs buildControls, which creates every control and
 * connects the click handlers, and then FormCreate. FormCreate applies the captions of the chosen
 * language, loads the values and sets which controls are enabled. loaded_ keeps the values as
 * loaded, so fields the window does not show are saved unchanged. Every error reaches the
 * administrator through the errorBox_ callback, which can be replaced in place of the message box.
 */
#include "ufm_configsyslog.h"

#include <QApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QScreen>
#include <stdexcept>

#include "captions.h"
#include "language_files.h"
#include "local_ip.h"
#include "mail_settings.h"
#include "ufm_selectfolder.h"

namespace qv {
namespace {

// Creates a child control with its object name and geometry; only a caption key of 0 or more is
// attached, and the default -1 attaches none.
template <typename Control>
Control* make(QWidget* parent, const char* name, QRect geometry, int captionKey = -1) {
  auto* control = new Control(parent);
  control->setObjectName(name);
  control->setGeometry(geometry);
  if (captionKey >= 0) setCaptionKey(control, captionKey);
  return control;
}

// The tab is added under its object name, and the caption key is attached to the page widget.
QWidget* makePage(QTabWidget* pages, const char* name, int captionKey) {
  auto* page = new QWidget;
  page->setObjectName(name);
  setCaptionKey(page, captionKey);
  pages->addTab(page, name);
  return page;
}

std::string text(const QLineEdit* edit) { return edit->text().toStdString(); }

}  // namespace

void TfmConfigsyslog::standardErrorBox(QWidget* window, const QString& message) {
  QMessageBox::critical(window, window->windowTitle(), message);
}

// A top-level window with a title bar, system menu, minimise and close buttons but no maximise
// button.
TfmConfigsyslog::TfmConfigsyslog(const std::filesystem::path& programDirectory, ErrorBox errorBox)
    : QDialog(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      programDirectory_(programDirectory),
      errorBox_(std::move(errorBox)),
      store_(programDirectory) {
  setObjectName("fmConfigsyslog");
  buildControls();
  // Centred on its screen; this runs after buildControls, because rect() has the final size only
  // once setFixedSize has run.
  move(screen()->availableGeometry().center() - rect().center());
  FormCreate();
}

void TfmConfigsyslog::buildControls() {
  setFixedSize(652, 327);

  LeftPanel = make<QFrame>(this, "LeftPanel", {0, 0, 97, 327});
  LeftPanel->setFrameShape(QFrame::Panel);
  LeftPanel->setFrameShadow(QFrame::Raised);

  // The pages fill the area right of LeftPanel, and ButtonPanel later covers their bottom 45
  // pixels (282 + 45 = 327).
  PageControl = make<QTabWidget>(this, "PageControl", {97, 0, 555, 327});
  Page1 = makePage(PageControl, "Page1", 10020);
  Page2 = makePage(PageControl, "Page2", 10021);
  Page3 = makePage(PageControl, "Page3", 10022);
  Page4 = makePage(PageControl, "Page4", 10023);
  Page5 = makePage(PageControl, "Page5", 10108);
  page6 = makePage(PageControl, "page6", 10116);

  GroupBox1 = make<QGroupBox>(Page1, "GroupBox1", {12, 10, 525, 62}, 10030);
  iplb = make<QLabel>(GroupBox1, "iplb", {14, 26, 300, 24}, 0);
  GroupBox2 = make<QGroupBox>(Page1, "GroupBox2", {12, 82, 525, 68}, 10031);
  PathEdit = make<QLineEdit>(GroupBox2, "PathEdit", {14, 28, 460, 25});
  SpeedButton1 = make<QToolButton>(GroupBox2, "SpeedButton1", {480, 28, 30, 25});
  SpeedButton1->setText("...");

  p2Message1 = make<QLabel>(Page2, "p2Message1", {12, 12, 525, 24}, 10040);
  p2Message1->setText("更改此設定必需重心開機或重新啟動服務");
  GroupBox3 = make<QGroupBox>(Page2, "GroupBox3", {12, 44, 200, 62}, 10041);
  GroupBox3->setTitle("Port");
  PortEdit = make<QLineEdit>(GroupBox3, "PortEdit", {14, 26, 170, 25});

  GroupBox4 = make<QGroupBox>(Page3, "GroupBox4", {12, 10, 300, 62}, 10045);
  LanCombox = make<QComboBox>(GroupBox4, "LanCombox", {14, 26, 270, 25});
  // Editable, so a saved language name with no matching file can still be shown and saved.
  LanCombox->setEditable(true);

  GroupBox5 = make<QGroupBox>(Page4, "GroupBox5", {12, 6, 525, 226}, 10050);
  p4ipEdit = make<QLineEdit>(GroupBox5, "p4ipEdit", {14, 24, 220, 25});
  clientipList = make<QListWidget>(GroupBox5, "clientipList", {14, 56, 220, 160});
  clientipList->setSelectionMode(QAbstractItemView::SingleSelection);
  // With sorting off, clients keep the order they were loaded or added, which is the order
  // valuesOfControls saves.
  clientipList->setSortingEnabled(false);
  p4addBtn = make<QPushButton>(GroupBox5, "p4addBtn", {246, 22, 96, 28}, 10051);
  p4addBtn->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
  p4delBtn = make<QPushButton>(GroupBox5, "p4delBtn", {246, 56, 96, 28}, 10052);
  p4delBtn->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));

  // The mail page: the server and addresses on the left, what is sent and
  // when on the right, the CA file below.
  sendmailCheck = make<QCheckBox>(Page5, "sendmailCheck", {12, 8, 320, 22}, 10109);
  StaticText1 = make<QLabel>(Page5, "StaticText1", {12, 38, 130, 22}, 10110);
  smtpipEdit = make<QLineEdit>(Page5, "smtpipEdit", {150, 36, 180, 24});
  // Shown greyed while empty, in every language: the port is optional.
  smtpipEdit->setPlaceholderText("host[:port]");
  userCheck = make<QCheckBox>(Page5, "userCheck", {12, 66, 320, 22}, 10111);
  userCheck->setChecked(true);
  StaticText2 = make<QLabel>(Page5, "StaticText2", {12, 96, 130, 22}, 10112);
  userEdit = make<QLineEdit>(Page5, "userEdit", {150, 94, 180, 24});
  StaticText3 = make<QLabel>(Page5, "StaticText3", {12, 124, 130, 22}, 10113);
  passwordEdit = make<QLineEdit>(Page5, "passwordEdit", {150, 122, 180, 24});
  passwordEdit->setEchoMode(QLineEdit::Password);
  StaticText4 = make<QLabel>(Page5, "StaticText4", {12, 152, 130, 22}, 10114);
  smailEdit = make<QLineEdit>(Page5, "smailEdit", {150, 150, 180, 24});
  StaticText5 = make<QLabel>(Page5, "StaticText5", {12, 180, 130, 22}, 10115);
  pmailEdit = make<QLineEdit>(Page5, "pmailEdit", {150, 178, 180, 24});
  mailreportCheck = make<QCheckBox>(Page5, "mailreportCheck", {345, 8, 200, 22}, 10118);
  StaticText6 = make<QLabel>(Page5, "StaticText6", {345, 38, 140, 22}, 10119);
  reporthourEdit = make<QLineEdit>(Page5, "reporthourEdit", {490, 36, 50, 24});
  mailalertsCheck = make<QCheckBox>(Page5, "mailalertsCheck", {345, 66, 200, 22}, 10120);
  StaticText7 = make<QLabel>(Page5, "StaticText7", {345, 96, 140, 22}, 10121);
  silenceminutesEdit = make<QLineEdit>(Page5, "silenceminutesEdit", {490, 94, 50, 24});
  StaticText8 = make<QLabel>(Page5, "StaticText8", {345, 124, 140, 22}, 10122);
  mergefailminutesEdit = make<QLineEdit>(Page5, "mergefailminutesEdit", {490, 122, 50, 24});
  StaticText9 = make<QLabel>(Page5, "StaticText9", {345, 152, 140, 22}, 10123);
  alertsperhourEdit = make<QLineEdit>(Page5, "alertsperhourEdit", {490, 150, 50, 24});
  StaticText10 = make<QLabel>(Page5, "StaticText10", {12, 212, 130, 22}, 10124);
  mailcafileEdit = make<QLineEdit>(Page5, "mailcafileEdit", {150, 210, 390, 24});
  // An empty number box means the default, which it shows greyed.
  const std::pair<QLineEdit*, const MailNumberSetting*> numbers[] = {{reporthourEdit, &kReportHour},
                                                                     {silenceminutesEdit, &kSilenceMinutes},
                                                                     {mergefailminutesEdit, &kMergeFailMinutes},
                                                                     {alertsperhourEdit, &kAlertsPerHour}};
  for (const auto& [edit, setting] : numbers) edit->setPlaceholderText(QString::number(setting->byDefault));

  // The port-flow page is never shown and its grid never bound to a file.
  DBGrid = make<QTableWidget>(page6, "DBGrid", {8, 8, 420, 190});
  // Three columns, headed in FormCreate with captions 10104, 10105 and 10117; column 1 keeps its
  // default width.
  DBGrid->setColumnCount(3);
  DBGrid->setColumnWidth(0, 75);
  DBGrid->setColumnWidth(2, 106);
  rvNavigator = make<QWidget>(page6, "rvNavigator", {8, 204, 270, 25});
  const char* const navigatorButtons[] = {"first", "prior", "next", "last", "insert", "delete", "edit", "post", "cancel"};
  int x = 0;
  // Nine disabled buttons placed 30 pixels apart fill the 270-pixel navigator exactly.
  for (const char* name : navigatorButtons) {
    auto* button = make<QToolButton>(rvNavigator, name, {x, 0, 30, 25});
    button->setEnabled(false);
    x += 30;
  }

  ButtonPanel = make<QFrame>(this, "ButtonPanel", {97, 282, 555, 45});
  okBtn = make<QPushButton>(ButtonPanel, "okBtn", {360, 8, 88, 30}, 10002);
  okBtn->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
  CancelBtn = make<QPushButton>(ButtonPanel, "CancelBtn", {456, 8, 88, 30}, 10003);
  CancelBtn->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));

  connect(okBtn, &QPushButton::clicked, this, [this] { okBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
  connect(p4addBtn, &QPushButton::clicked, this, [this] { p4addBtnClick(); });
  connect(p4delBtn, &QPushButton::clicked, this, [this] { p4delBtnClick(); });
  connect(sendmailCheck, &QCheckBox::clicked, this, [this] { sendmailCheckClick(); });
  connect(userCheck, &QCheckBox::clicked, this, [this] { userCheckClick(); });
  connect(mailreportCheck, &QCheckBox::clicked, this, [this] { mailreportCheckClick(); });
  connect(mailalertsCheck, &QCheckBox::clicked, this, [this] { mailalertsCheckClick(); });

  // The design's active page; creation makes the log path page active.
  PageControl->setCurrentWidget(page6);
}

void TfmConfigsyslog::FormCreate() {
  // Captions are applied before windowTitle() is read below for the application display name.
  const IniFile language = chosenLanguageFile(programDirectory_);
  applyCaptions(this, language, 99999);
  DBGrid->setHorizontalHeaderLabels(
      {captionText(language, 10104), captionText(language, 10105), captionText(language, 10117)});
  navigatorDeleteConfirmation = QString::fromStdString(language.readString("Message", "10004"));
  QApplication::setApplicationDisplayName(windowTitle());

  ConfigValues& values = loaded_;
  try {
    store_.load(values);
  } catch (const std::exception& error) {
    // On a failed load, whatever was loaded before the failure is still shown, unless nothing was.
    // The error is then reported and the rest of the setup is skipped, so page6 stays current, the
    // enabled states are not set from the values, and page6 and Page3 stay visible.
    if (store_.stage() != LoadStage::Nothing) showValues(values);
    errorBox_(this, QString::fromStdString(error.what()));
    return;
  }
  showValues(values);
  // A problem the store reports with the mail password is shown after the values, without stopping
  // setup.
  if (const auto& problem = store_.mailPasswordProblem()) errorBox_(this, QString::fromStdString(*problem));
  PageControl->setCurrentWidget(Page1);
  // The handlers set enabled states from the loaded checkboxes. Order matters: sendmailCheckClick
  // sets every mail control, and the report and alert handlers that follow narrow their own boxes
  // when their switch is off.
  sendmailCheckClick();
  userCheckClick();
  mailreportCheckClick();
  mailalertsCheckClick();
  // The mail page is shown: the mail service sends what it sets.
  for (QWidget* hidden : {page6, Page3}) PageControl->setTabVisible(PageControl->indexOf(hidden), false);
}

void TfmConfigsyslog::showValues(const ConfigValues& values) {
  PathEdit->setText(QString::fromStdString(values.logpath));
  PortEdit->setText(QString::fromStdString(values.udpport));
  LanCombox->clear();
  // The language list is rebuilt on every call from the files found in the folder at that moment.
  for (const std::string& name : listLanguageFiles(languageFolder(programDirectory_))) {
    LanCombox->addItem(QString::fromStdString(name));
  }
  // Set as edit text, so the saved name shows even when no listed file matches it.
  LanCombox->setEditText(QString::fromStdString(values.lan));
  sendmailCheck->setChecked(values.sendmail);
  userCheck->setChecked(values.checkmailuser);
  smtpipEdit->setText(QString::fromStdString(values.smtpip));
  userEdit->setText(QString::fromStdString(values.mailusername));
  passwordEdit->setText(QString::fromStdString(values.mailpassword));
  smailEdit->setText(QString::fromStdString(values.smail));
  pmailEdit->setText(QString::fromStdString(values.pmail));
  mailreportCheck->setChecked(values.mailreport);
  mailalertsCheck->setChecked(values.mailalerts);
  reporthourEdit->setText(QString::fromStdString(values.reporthour));
  silenceminutesEdit->setText(QString::fromStdString(values.silenceminutes));
  mergefailminutesEdit->setText(QString::fromStdString(values.mergefailminutes));
  alertsperhourEdit->setText(QString::fromStdString(values.alertsperhour));
  mailcafileEdit->setText(QString::fromStdString(values.mailcafile));
  iplb->setText(QString::fromStdString(localIpAddress()));
  // The client list is replaced only after a complete load; after a partial load it is left as it
  // was.
  if (store_.stage() != LoadStage::Complete) return;
  clientipList->clear();
  for (const std::string& client : values.clients) clientipList->addItem(QString::fromStdString(client));
}

// Reads every control back into a fresh ConfigValues, taking the clients in list order.
ConfigValues TfmConfigsyslog::valuesOfControls() const {
  ConfigValues values;
  values.logpath = text(PathEdit);
  values.udpport = text(PortEdit);
  values.lan = LanCombox->currentText().toStdString();
  values.sendmail = sendmailCheck->isChecked();
  values.checkmailuser = userCheck->isChecked();
  values.smtpip = text(smtpipEdit);
  values.mailusername = text(userEdit);
  values.mailpassword = text(passwordEdit);
  values.smail = text(smailEdit);
  values.pmail = text(pmailEdit);
  values.mailreport = mailreportCheck->isChecked();
  values.mailalerts = mailalertsCheck->isChecked();
  values.reporthour = text(reporthourEdit);
  values.silenceminutes = text(silenceminutesEdit);
  values.mergefailminutes = text(mergefailminutesEdit);
  values.alertsperhour = text(alertsperhourEdit);
  values.mailcafile = text(mailcafileEdit);
  // The window shows no retention values: they are written back as loaded.
  values.keepdays = loaded_.keepdays;
  values.minfreemb = loaded_.minfreemb;
  for (int row = 0; row < clientipList->count(); ++row) values.clients.push_back(clientipList->item(row)->text().toStdString());
  return values;
}

void TfmConfigsyslog::okBtnClick() {
  try {
    store_.save(valuesOfControls());
  } catch (const std::exception& error) {
    errorBox_(this, QString::fromStdString(error.what()));
  }
  // The window closes with accept even when saving failed, after the error has been shown.
  accept();
}

void TfmConfigsyslog::CancelBtnClick() { reject(); }

void TfmConfigsyslog::SpeedButton1Click() {
  // Owned by the window, released with it.
  auto* picker = new TfmSelectfolder(programDirectory_, this);
  // Only an accepted picker changes the path; one accepted with no folder current sets it to
  // empty.
  if (picker->exec() == QDialog::Accepted) PathEdit->setText(picker->selectedPath());
}

// addClientEntry works on a copy of the list's texts; when it returns true, the list shows the
// entry in the form addClientEntry left at the end of the copy.
void TfmConfigsyslog::p4addBtnClick() {
  std::vector<std::string> clients;
  for (int row = 0; row < clientipList->count(); ++row) clients.push_back(clientipList->item(row)->text().toStdString());
  try {
    if (addClientEntry(clients, text(p4ipEdit))) clientipList->addItem(QString::fromStdString(clients.back()));
  } catch (const std::invalid_argument& refused) {
    errorBox_(this, QString::fromStdString(refused.what()));
    return;
  }
  // Reached after an add or when addClientEntry returns false; a refused entry returns above and
  // stays in the box to be corrected.
  p4ipEdit->clear();
}

void TfmConfigsyslog::p4delBtnClick() {
  // Deletes an item only when it is both current and selected; deleting a QListWidgetItem removes
  // it from its list.
  if (QListWidgetItem* selected = clientipList->currentItem(); selected && selected->isSelected()) delete selected;
}

// Sets all mail controls together, including the report and alert boxes that their own switches
// also govern.
void TfmConfigsyslog::sendmailCheckClick() {
  const bool on = sendmailCheck->isChecked();
  for (QWidget* control : std::initializer_list<QWidget*>{
           userCheck, smtpipEdit, userEdit, passwordEdit, smailEdit, pmailEdit, mailreportCheck, reporthourEdit,
           mailalertsCheck, silenceminutesEdit, mergefailminutesEdit, alertsperhourEdit, mailcafileEdit}) {
    control->setEnabled(on);
  }
}

void TfmConfigsyslog::mailreportCheckClick() {
  // The hour box is enabled only when both sending and the daily report are switched on.
  reporthourEdit->setEnabled(sendmailCheck->isChecked() && mailreportCheck->isChecked());
}

void TfmConfigsyslog::mailalertsCheckClick() {
  const bool on = sendmailCheck->isChecked() && mailalertsCheck->isChecked();
  for (QWidget* control : {silenceminutesEdit, mergefailminutesEdit, alertsperhourEdit}) control->setEnabled(on);
}

// Unlike the report and alert handlers, this one does not look at sendmailCheck.
void TfmConfigsyslog::userCheckClick() {
  const bool on = userCheck->isChecked();
  userEdit->setEnabled(on);
  passwordEdit->setEnabled(on);
}

}  // namespace qv
