#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <filesystem>
#include <functional>

#include "config_store.h"

namespace qv {

// The settings window: log path, UDP port, language, client list and mail
// settings, loaded from setconfig.ini when the window is created and saved
// to setconfig.ini and the registry on OK. OK and Cancel both close it.
class TfmConfigsyslog : public QDialog {
 public:
  // Shows an error to the administrator; the standard one is a message box.
  using ErrorBox = std::function<void(QWidget* window, const QString& message)>;
  static void standardErrorBox(QWidget* window, const QString& message);

  explicit TfmConfigsyslog(const std::filesystem::path& programDirectory, ErrorBox errorBox = standardErrorBox);

  void okBtnClick();
  void CancelBtnClick();
  void SpeedButton1Click();
  void p4addBtnClick();
  void p4delBtnClick();
  void sendmailCheckClick();
  void userCheckClick();
  void mailreportCheckClick();
  void mailalertsCheckClick();

  // The controls, by the names administrators and tests know them by.
  QFrame* LeftPanel;
  QTabWidget* PageControl;
  QWidget *Page1, *Page2, *Page3, *Page4, *Page5, *page6;
  QGroupBox *GroupBox1, *GroupBox2, *GroupBox3, *GroupBox4, *GroupBox5;
  QLabel* iplb;
  QLineEdit* PathEdit;
  QToolButton* SpeedButton1;
  QLabel* p2Message1;
  QLineEdit* PortEdit;
  QComboBox* LanCombox;
  QLineEdit* p4ipEdit;
  QListWidget* clientipList;
  QPushButton *p4addBtn, *p4delBtn;
  QCheckBox *sendmailCheck, *userCheck;
  QLabel *StaticText1, *StaticText2, *StaticText3, *StaticText4, *StaticText5;
  QLineEdit *smtpipEdit, *userEdit, *passwordEdit, *smailEdit, *pmailEdit;
  // What the mail service sends, when, and the CA file of the mail server.
  QCheckBox *mailreportCheck, *mailalertsCheck;
  QLabel *StaticText6, *StaticText7, *StaticText8, *StaticText9, *StaticText10;
  QLineEdit *reporthourEdit, *silenceminutesEdit, *mergefailminutesEdit, *alertsperhourEdit, *mailcafileEdit;
  QTableWidget* DBGrid;
  QWidget* rvNavigator;
  QString navigatorDeleteConfirmation;
  QFrame* ButtonPanel;
  QPushButton *okBtn, *CancelBtn;

 private:
  void buildControls();
  void FormCreate();
  ConfigValues valuesOfControls() const;
  void showValues(const ConfigValues& values);

  std::filesystem::path programDirectory_;
  ErrorBox errorBox_;
  ConfigStore store_;
  ConfigValues loaded_;  // as the window was created with them
};

}  // namespace qv
