/*
 * Shows a short notice as a child widget of the given window, or of the main window when none is
 * given. One overload fills a single label, the other a frame with a title above a message. The
 * bar gets its style, width limits and size before it is moved, because its place is worked out
 * from its final size. The window owns the bar and a timer deletes it, so the returned pointer is
 * good only until then.
 */
#include "Snackbar.h"

#include "AppContext.h"

#include <algorithm>

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>
#include <QTimer>

namespace tavrix {

QWidget *showSnackbar(const QString &message, QWidget *window, int durationMs)
{
    QWidget *host = window ? window : AppContext::mainWindow();
    if (!host)
        return nullptr;
    auto *bar = new QLabel(message, host);
    bar->setObjectName(QStringLiteral("snackbar"));
    bar->setWordWrap(true);
    bar->setAlignment(Qt::AlignCenter);
    bar->setStyleSheet(QStringLiteral("QLabel#snackbar { background: rgba(40, 42, 46, 235); color: white;"
                                      " border-radius: 8px; padding: 12px 20px; font-size: 14px; }"));
    // Leaves 40 pixels on either side, down to a width of 200: a window 1000 wide gives 920, one
    // 240 wide gives 200.
    bar->setMaximumWidth(std::max(200, host->width() - 80));
    bar->adjustSize();
    bar->move((host->width() - bar->width()) / 2, host->height() - bar->height() - 32);
    bar->show();
    bar->raise();
    // With the bar as the timer's context, the call is dropped if the window has already deleted
    // the bar.
    QTimer::singleShot(durationMs, bar, &QObject::deleteLater);
    return bar;
}

QWidget *showSnackbar(const QString &title, const QString &message, QWidget *window, int durationMs)
{
    QWidget *host = window ? window : AppContext::mainWindow();
    if (!host)
        return nullptr;
    auto *bar = new QFrame(host);
    bar->setObjectName(QStringLiteral("snackbar"));
    bar->setStyleSheet(QStringLiteral("QFrame#snackbar { background: rgba(40, 42, 46, 235); border-radius: 8px; }"
                                      " QFrame#snackbar QLabel { color: white; background: transparent; }"));
    auto *heading = new QLabel(title, bar);
    heading->setObjectName(QStringLiteral("snackbarTitle"));
    heading->setTextFormat(Qt::PlainText);
    heading->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: bold;"));
    auto *text = new QLabel(message, bar);
    text->setObjectName(QStringLiteral("snackbarText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("font-size: 13px;"));
    auto *column = new QVBoxLayout(bar);
    column->setContentsMargins(20, 10, 20, 12);
    column->setSpacing(2);
    column->addWidget(heading);
    column->addWidget(text);
    // The minimum cannot pass the maximum set next: a window 1000 wide allows 360 to 920, one 300
    // wide exactly 220.
    bar->setMinimumWidth(std::min(360, std::max(200, host->width() - 80)));
    bar->setMaximumWidth(std::max(200, host->width() - 80));
    bar->adjustSize();
    bar->move((host->width() - bar->width()) / 2, host->height() - bar->height() - 32);
    bar->show();
    bar->raise();
    QTimer::singleShot(durationMs, bar, &QObject::deleteLater);
    return bar;
}

} // namespace tavrix
