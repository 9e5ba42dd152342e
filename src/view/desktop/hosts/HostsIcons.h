#pragma once

#include <QColor>
#include <QIcon>

namespace tavrix::hosts_icons {

// The few line icons of the host screens, drawn in one colour so they follow the theme.
enum class Glyph { Plus,
                   Search,
                   Edit,
                   Delete,
                   Refresh,
                   Filter,
                   Sync,
                   Close,
                   Connect,
                   Download,
                   Upload };

QIcon icon(Glyph glyph, const QColor &color, int size = 16);

} // namespace tavrix::hosts_icons
