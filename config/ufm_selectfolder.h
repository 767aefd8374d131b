#pragma once

#include <QDialog>
#include <QFileSystemModel>
#include <QPushButton>
#include <QTreeView>
#include <filesystem>

namespace qv {

// The folder picker: a modal dialog with a tree of the file system's folders.
// After OK the caller reads selectedPath(): the full path of the selected
// folder, or "" when none is selected. No folder is preselected.
class TfmSelectfolder : public QDialog {
 public:
  TfmSelectfolder(const std::filesystem::path& programDirectory, QWidget* parent);

  QString selectedPath() const;

  QTreeView* ShellTreeView1;
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;

 private:
  void FormCreate(const std::filesystem::path& programDirectory);

  QFileSystemModel* folders_;
};

}  // namespace qv
