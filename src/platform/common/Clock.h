#pragma once

#include <QDateTime>
#include <QElapsedTimer>

#include <atomic>

namespace tavrix {

// The program's one reading of the time: the local date and time that records are
// stamped with and files are named after, and a steady clock for the waits and rates that
// must not jump with the date. Every reading goes through here, so a test can put a clock
// of its own in for the whole program and move it by hand instead of sleeping.
//
// Measuring how long something took where no test needs to steer it (a QElapsedTimer held
// by the code that measures) does not need this.
class Clock {
public:
    Clock() = default;
    Clock(const Clock &) = delete;
    Clock &operator=(const Clock &) = delete;
    virtual ~Clock() = default;

    // The local date and time.
    static QDateTime now() { return current().wallNow(); }
    // Microseconds of a steady clock: they never go back and have no relation to the date.
    static qint64 steadyUs() { return current().steadyNowUs(); }
    static qint64 steadyMs() { return steadyUs() / 1000; }

    // Puts another clock in for the whole program (nullptr: the system's again). The
    // caller keeps it alive while it is in; tests only.
    static void install(Clock *clock) { s_installed.store(clock); }

protected:
    virtual QDateTime wallNow() const { return QDateTime::currentDateTime(); }
    virtual qint64 steadyNowUs() const
    {
        static const QElapsedTimer started = [] {
            QElapsedTimer timer;
            timer.start();
            return timer;
        }();
        return started.nsecsElapsed() / 1000;
    }

private:
    static const Clock &current()
    {
        static const Clock system;
        const Clock *installed = s_installed.load();
        return installed ? *installed : system;
    }

    // Read from any thread (the error log stamps its records where they happen).
    static inline std::atomic<Clock *> s_installed = nullptr;
};

} // namespace tavrix
