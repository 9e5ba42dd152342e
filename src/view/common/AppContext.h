#pragma once

#include "core/common/theme/CustomAppTheme.h"
#include "core/reactive/Observable.h"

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

    // The theme in force; the app root replaces it when the theme changes, and every
    // replacement is announced by themeChanged().
    static const AppTheme &theme();
    static void setTheme(const AppTheme &theme);
    // Puts the theme on the whole application as the user's choice does: its font family,
    // the palette for what the style sheet does not reach (check boxes, tool tips, item
    // views), the style sheet, and last the theme itself, so that the widgets that restyle
    // themselves on the change do it over the new style sheet and palette.
    static void applyToApplication(const AppTheme &theme);
    static ObservableBase &themeChanged();

    // Runs `apply` now and again after every theme change for as long as `context` lives.
    // What a widget takes from the theme once (a tinted icon, its own style sheet, a
    // palette) is not redone by the application's new style sheet: the user switches the
    // theme while pages are open, so each such widget takes its colours through this.
    template<typename Apply>
    static void followTheme(QObject *context, Apply apply)
    {
        apply();
        QObject::connect(&themeChanged(), &ObservableBase::changed, context, std::move(apply));
    }
};

} // namespace tavrix
