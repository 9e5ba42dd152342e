#include "ScintillaIdleHold.h"

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QPointer>
#include <QTimer>

#include <utility>

namespace tavrix {

namespace {

// Sees every timer of the window's thread while something holds; the editors' idle
// timers it stops as they fire, and starts again when the last holder goes.
class IdleFilter : public QObject {
public:
    using QObject::QObject;

    int holders = 0;

    void release()
    {
        qApp->removeEventFilter(this);
        const QList<QPointer<QTimer>> held = std::exchange(m_held, {});
        for (const QPointer<QTimer> &timer : held) {
            if (timer)
                timer->start();
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Timer)
            return false;
        // The idle timer fires whenever the event loop has nothing else to do; a timer
        // of the editor's with an interval (none so far) is left alone.
        auto *timer = qobject_cast<QTimer *>(watched);
        if (!timer || timer->interval() != 0 || !timer->parent()
            || qstrcmp(timer->parent()->metaObject()->className(), "QsciScintillaQt") != 0)
            return false;
        // The editor still counts its idle work as under way, so it does not start the
        // timer again by itself; it is started again on release.
        timer->stop();
        if (!m_held.contains(timer))
            m_held.append(timer);
        return true;
    }

private:
    QList<QPointer<QTimer>> m_held;
};

IdleFilter *filter(bool make)
{
    static QPointer<IdleFilter> the;
    if (!the && make && qApp)
        the = new IdleFilter(qApp);
    return the;
}

} // namespace

ScintillaIdleHold::ScintillaIdleHold()
{
    IdleFilter *f = filter(true);
    if (f && f->holders++ == 0)
        qApp->installEventFilter(f);
}

ScintillaIdleHold::~ScintillaIdleHold()
{
    IdleFilter *f = filter(false);
    if (f && --f->holders == 0)
        f->release();
}

bool ScintillaIdleHold::holding()
{
    const IdleFilter *f = filter(false);
    return f && f->holders > 0;
}

} // namespace tavrix
