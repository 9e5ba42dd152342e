#pragma once

#include "core/sftp/FileItem.h"

#include <QColor>
#include <QIcon>

namespace tavrix::sftp_icons {

// The pictures of the SFTP panel: one per file type, and the tool row's buttons; line
// glyphs on a 24 x 24 grid in one colour.
QIcon fileIcon(FileIcon icon, const QColor &color, int size = 24);

enum class Tool { NewFolder,
                  Refresh,
                  Transfers };
QIcon toolIcon(Tool tool, const QColor &color, int size = 18);

} // namespace tavrix::sftp_icons
