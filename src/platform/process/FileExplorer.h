#pragma once

#include <QString>

namespace tavrix {

// Shows a local file or folder selected in the system's file manager, without waiting:
// on Linux through org.freedesktop.FileManager1.ShowItems on the session bus; where no
// file manager answers there, the folder that holds it is opened instead.
void showInFileExplorer(const QString &path);

} // namespace tavrix
