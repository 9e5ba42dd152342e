#pragma once

#include <QColor>
#include <QIcon>

namespace tavrix::note_editor_icons {

// The notes screens' own line icons; plus, pencil and bin come from the host screens.
QIcon backArrow(const QColor &color, int size = 22);
QIcon moreDots(const QColor &color, int size = 18);

} // namespace tavrix::note_editor_icons
