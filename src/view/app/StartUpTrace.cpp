/*
 * Turns start-up steps and first paints into debug lines on one log category. Paints come through
 * an event filter on the application object, which hands each new name to markStartUp(), so both
 * kinds share one clock and one starting point.
 */
#include "StartUpTrace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QSet>
#include <QWidget>

#include <ctime>

Q_LOGGING_CATEGORY(lcStartUp, "tavrix.startup", QtInfoMsg)

namespace tavrix {

namespace {

double monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Tells the first paint of each window and each named page once.
class PaintWatch : public QObject {
public:
    using QObject::QObject;

    // It returns false on every path, so the event still reaches its widget.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        const auto *widget = static_cast<const QWidget *>(watched);
        const QString name = widget->isWindow() ? QStringLiteral("window ") + widget->objectName() : widget->objectName();
        // An unnamed child is skipped, but an unnamed window still yields "window ", so all such
        // windows share one entry.
        if (name.isEmpty() || m_seen.contains(name))
            return false;
        m_seen.insert(name);
        markStartUp(qPrintable(QStringLiteral("first paint of ") + name));
        return false;
    }

private:
    QSet<QString> m_seen;
};

} // namespace

void markStartUp(const char *step)
{
    if (!lcStartUp().isDebugEnabled())
        return;
    // Set by the first call that gets past the check above, and read before `now`, so the
    // difference cannot be negative.
    static const double first = monotonicMs();
    const double now = monotonicMs();
    qCDebug(lcStartUp, "%s at %.1f ms (+%.1f ms)", step, now, now - first);
}

void traceStartUpPaints()
{
    if (!lcStartUp().isDebugEnabled() || !QCoreApplication::instance())
        return;
    QCoreApplication::instance()->installEventFilter(new PaintWatch(QCoreApplication::instance()));
}

} // namespace tavrix
