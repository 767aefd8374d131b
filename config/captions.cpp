/*
 * Fills a Qt window's texts from a language file's [caption] section. Each control tagged by
 * setCaptionKey gets the text of its key as button text, group box title or label text, and each
 * tagged page of a tab widget names its tab.
 */
#include "captions.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>

namespace qv {

void setCaptionKey(QWidget* control, int key) { control->setProperty(kCaptionKeyProperty, key); }

QString captionText(const IniFile& language, int key) {
  return QString::fromStdString(language.readString("caption", std::to_string(key)));
}

void applyCaptions(QWidget* window, const IniFile& language, int titleKey) {
  window->setWindowTitle(captionText(language, titleKey));
  for (QWidget* control : window->findChildren<QWidget*>()) {
    const QVariant key = control->property(kCaptionKeyProperty);
    // Controls without the property keep their design text.
    if (!key.isValid()) continue;
    const QString caption = captionText(language, key.toInt());
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
      button->setText(caption);
    } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
      group->setTitle(caption);
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
      label->setText(caption);
    }
  }
  // A page's tab text belongs to its tab widget, not to the page, so tabs are named in a second
  // pass by index.
  for (QTabWidget* pages : window->findChildren<QTabWidget*>()) {
    for (int index = 0; index < pages->count(); ++index) {
      const QVariant key = pages->widget(index)->property(kCaptionKeyProperty);
      if (key.isValid()) pages->setTabText(index, captionText(language, key.toInt()));
    }
  }
}

}  // namespace qv
