#include "Snackbar.h"

#include "AppContext.h"

#include <QLabel>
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
    bar->setMaximumWidth(std::max(200, host->width() - 80));
    bar->adjustSize();
    bar->move((host->width() - bar->width()) / 2, host->height() - bar->height() - 32);
    bar->show();
    bar->raise();
    QTimer::singleShot(durationMs, bar, &QObject::deleteLater);
    return bar;
}

} // namespace tavrix
