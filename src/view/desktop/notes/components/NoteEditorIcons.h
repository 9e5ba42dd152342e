#pragma once

#include <QColor>
#include <QIcon>

namespace tavrix::note_editor_icons {

// The notes screens' own line icons; plus, pencil and bin come from the host screens.
QIcon backArrow(const QColor &color, int size = 22);
QIcon moreDots(const QColor &color, int size = 18);
// The rich-text toolbar's buttons that no character draws well.
QIcon bulletList(const QColor &color, int size = 18);
QIcon link(const QColor &color, int size = 18);
QIcon copy(const QColor &color, int size = 18);
QIcon paste(const QColor &color, int size = 18);

} // namespace tavrix::note_editor_icons
