#pragma once

#include "platform/common/Clock.h"

namespace tavrix {

// A clock the test moves by hand, in for the whole program while it lives. The date starts
// where the test says; the steady reading starts where the test says and moves with
// advance…() alone, or, for a test that only needs a fixed date, goes on with the real
// time so that the program's waits still run out. A test then never sleeps for "a later
// millisecond" or for a wait to pass.
class TestClock final : public Clock {
public:
    enum class Steady { ByHand,
                        Real };

    explicit TestClock(QDateTime start = QDateTime(QDate(2024, 3, 7), QTime(9, 5)), Steady steady = Steady::ByHand,
                       qint64 steadyUs = 0)
        : m_base(std::move(start))
        , m_steady(steady)
        , m_steadyUs(steadyUs)
    {
        Clock::install(this);
    }
    ~TestClock() override { Clock::install(nullptr); }

    void advanceMs(qint64 ms) { advanceUs(ms * 1000); }
    void advanceUs(qint64 us)
    {
        m_steadyUs += us;
        m_sinceBaseUs += us;
    }
    // Sets the date alone; the steady reading stays where it is, as on the real clock.
    void setNow(const QDateTime &now)
    {
        m_base = now;
        m_sinceBaseUs = 0;
    }

protected:
    QDateTime wallNow() const override { return m_base.addMSecs(m_sinceBaseUs / 1000); }
    qint64 steadyNowUs() const override { return m_steady == Steady::Real ? Clock::steadyNowUs() : m_steadyUs; }

private:
    QDateTime m_base;
    qint64 m_sinceBaseUs = 0;
    const Steady m_steady;
    qint64 m_steadyUs;
};

} // namespace tavrix
