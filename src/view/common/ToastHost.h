#pragma once

#include "core/common/util/Toast.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QTimer>

namespace tavrix {

// One toast: icon colour by kind, a heading and a description, minimal style without a
// border; it closes itself when its time is up.
class ToastWidget : public QFrame {
    Q_OBJECT
public:
    ToastWidget(const QString &title, const QString &description, ToastKind kind, int durationMs, QWidget *parent);

    ToastKind kind() const { return m_kind; }
    QString title() const { return m_title; }
    QString description() const { return m_description; }
    int durationMs() const { return m_timer.interval(); }

Q_SIGNALS:
    void expired();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ToastKind m_kind;
    QString m_title;
    QString m_description;
    QTimer m_timer;
};

// Shows the toasts that logics request on the toast bus, stacked at the top right of the
// host window. Several may be visible at once; each closes on its own time.
class ToastHost : public QObject {
    Q_OBJECT
public:
    explicit ToastHost(QWidget *host);

    QList<ToastWidget *> visibleToasts() const;

    // Keeps the toasts off a control near the window's top edge (a panel's path field):
    // while it is shown where they would lie, they start below it. Until it goes.
    static void keepClear(QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void show(const QString &title, const QString &description, ToastKind kind, int durationMs);
    void layoutToasts();

    QPointer<QWidget> m_host;
    QList<QPointer<ToastWidget>> m_toasts;
};

} // namespace tavrix
