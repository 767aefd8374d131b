/*
 * A fixed-size folder picker: a tree of the file system's folders from "/", with OK and Cancel
 * buttons. Only the name column is shown, and a left or right click on a folder makes it current.
 * selectedPath gives that folder's full path, or an empty string when none is current. Button
 * captions come from the chosen language file.
 */
#include "ufm_selectfolder.h"

#include <QHeaderView>
#include <QScreen>

#include "captions.h"
#include "language_files.h"

namespace qv {

TfmSelectfolder::TfmSelectfolder(const std::filesystem::path& programDirectory, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("fmSelectfolder");
  setFixedSize(321, 276);
  move(screen()->availableGeometry().center() - rect().center());

  folders_ = new QFileSystemModel(this);
  // Only folders are listed, without the . and .. entries; Drives adds root entries on platforms
  // that have any.
  folders_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  folders_->setRootPath("/");

  ShellTreeView1 = new QTreeView(this);
  ShellTreeView1->setObjectName("ShellTreeView1");
  ShellTreeView1->setGeometry(8, 8, 305, 222);
  ShellTreeView1->setModel(folders_);
  // Rooted at "/", so the top level lists its folders directly.
  ShellTreeView1->setRootIndex(folders_->index("/"));
  ShellTreeView1->setRootIsDecorated(false);
  ShellTreeView1->setHeaderHidden(true);
  // Columns after 0 hold size, type and date; hiding them leaves only the names.
  for (int column = 1; column < folders_->columnCount(); ++column) ShellTreeView1->hideColumn(column);
  ShellTreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
  // A right click selects the folder under the pointer.
  connect(ShellTreeView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
    const QModelIndex index = ShellTreeView1->indexAt(point);
    if (index.isValid()) ShellTreeView1->setCurrentIndex(index);
  });

  BitBtn1 = new QPushButton(this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
  BitBtn1->setGeometry(150, 240, 78, 28);
  setCaptionKey(BitBtn1, 10002);
  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

  BitBtn2 = new QPushButton(this);
  BitBtn2->setObjectName("BitBtn2");
  BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
  BitBtn2->setGeometry(235, 240, 78, 28);
  setCaptionKey(BitBtn2, 10003);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

  FormCreate(programDirectory);
}

void TfmSelectfolder::FormCreate(const std::filesystem::path& programDirectory) {
  applyCaptions(this, chosenLanguageFile(programDirectory), 99998);
}

QString TfmSelectfolder::selectedPath() const {
  const QModelIndex index = ShellTreeView1->currentIndex();
  return index.isValid() ? folders_->filePath(index) : QString();
}

}  // namespace qv
