#pragma once

#include "core/common/theme/CustomAppTheme.h"

#include <QPointer>
#include <QWidget>

namespace tavrix {

// The box of the caption buttons (minimise, maximise, close) in the main window's top-right
// corner. It lies over the pages, so a page keeps its own controls out of it.
inline constexpr int CaptionBoxWidth = 138;
inline constexpr int CaptionBoxHeight = 30;

// The window that dialogs, toasts and overlays belong to. The app root sets it once; a
// test sets its own host widget.
class AppContext {
public:
    static void setMainWindow(QWidget *window);
    static QWidget *mainWindow();

    // The theme in force; the app root replaces it when the theme changes.
    static const AppTheme &theme();
    static void setTheme(const AppTheme &theme);
};

} // namespace tavrix
