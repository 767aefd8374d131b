#pragma once

#include <QString>
#include <QWidget>
#include <string>

#include "ini_file.h"

namespace qv {

// A control carries its caption key (the language file's [caption] key) as
// this property, as the original controls carried it in their Tag.
inline constexpr const char* kCaptionKeyProperty = "captionKey";

void setCaptionKey(QWidget* control, int key);

// The [caption] text of a key; "" when the key, its section or the file is missing.
QString captionText(const IniFile& language, int key);

// Sets the window title from [caption] `titleKey`, then the caption of every
// control of the window that carries a caption key: buttons, group boxes,
// static texts, check boxes and the pages of tab widgets (whose tab text is
// their caption). A missing key gives an empty caption, never the design text.
void applyCaptions(QWidget* window, const IniFile& language, int titleKey);

}  // namespace qv
