#pragma once

// What the programs that render a screen to PNG files share: the command line (output
// folder, "light" for the light theme), the theme applied to the whole application, and
// a picture taken once the event loop has drawn what is pending.

#include "core/common/theme/CustomAppTheme.h"
#include "view/common/AppContext.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

namespace tavrix::test {

struct ScreenshotRun {
    QString out; // the folder the pictures go to (made if missing)
    bool light = false;
    AppTheme theme;

    // argv[1] the folder (default: the current one), argv[2] "light" for the light theme;
    // the theme is applied to the application at once.
    ScreenshotRun(QApplication &app, int argc, char *argv[])
        : out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath())
        , light(argc > 2 && QString::fromLocal8Bit(argv[2]) == QLatin1String("light"))
        , theme(light ? CustomAppTheme::lightTheme() : CustomAppTheme::darkTheme())
    {
        QDir().mkpath(out);
        AppContext::setTheme(theme);
        app.setStyleSheet(theme.styleSheet());
        app.setFont(QFont(theme.fontFamily, 10));
    }

    // The theme's colours as the application palette too, for screens whose widgets read
    // the palette rather than the style sheet (the side menu and what opens from it): the
    // program's own theme switch.
    void applyPalette(QApplication &) const { AppContext::applyToApplication(theme); }
};

// Runs the event loop for that long, so that animations and deferred layouts finish.
inline void settle(int ms = 500)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

inline void shoot(QWidget *window, const QString &path, int settleMs = 600)
{
    settle(settleMs);
    window->grab().save(path);
    qInfo().noquote() << "wrote" << path;
}

} // namespace tavrix::test
