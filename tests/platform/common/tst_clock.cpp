#include "platform/common/Clock.h"
#include "support/TestClock.h"

#include <QtTest>

#include <thread>

using namespace tavrix;

class TestClockSeam : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Without a clock put in, both readings are the system's: the date is the local time
    // and the steady reading never goes back.
    void theSystemsClockByDefault()
    {
        const QDateTime before = QDateTime::currentDateTime();
        const QDateTime now = Clock::now();
        const QDateTime after = QDateTime::currentDateTime();
        QVERIFY(before <= now && now <= after);
        QCOMPARE(now.timeSpec(), Qt::LocalTime);

        const qint64 first = Clock::steadyUs();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const qint64 second = Clock::steadyUs();
        QVERIFY2(second - first >= 2000, qPrintable(QString::number(second - first)));
        QVERIFY(Clock::steadyMs() >= second / 1000);
    }

    // A test clock answers every reading of the program while it lives, moves only when
    // the test moves it, and gives the system's clock back when it ends.
    void aTestClockIsTheProgramsWhileItLives()
    {
        const QDateTime start(QDate(2024, 3, 7), QTime(23, 59, 59, 999));
        {
            TestClock clock(start, TestClock::Steady::ByHand, 5000);
            QCOMPARE(Clock::now(), start);
            QCOMPARE(Clock::steadyUs(), qint64(5000));
            QCOMPARE(Clock::steadyMs(), qint64(5));
            clock.advanceUs(500);
            clock.advanceUs(500);
            // Microseconds add up on the date too, not lost to rounding one by one.
            QCOMPARE(Clock::now(), start.addMSecs(1));
            QCOMPARE(Clock::now().date(), QDate(2024, 3, 8));
            QCOMPARE(Clock::steadyUs(), qint64(6000));
            clock.setNow(start);
            QCOMPARE(Clock::now(), start);
            QCOMPARE(Clock::steadyUs(), qint64(6000));
        }
        QVERIFY(qAbs(Clock::now().msecsTo(QDateTime::currentDateTime())) < 60 * 1000);
        QVERIFY(Clock::steadyUs() != 6000);
    }

    // A fixed date with the real steady time: the program's waits still run out.
    void aFixedDateWithRealWaits()
    {
        const QDateTime start(QDate(2024, 3, 7), QTime(9, 5));
        TestClock clock(start, TestClock::Steady::Real);
        const qint64 first = Clock::steadyUs();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        QVERIFY(Clock::steadyUs() - first >= 2000);
        QCOMPARE(Clock::now(), start);
    }
};

QTEST_GUILESS_MAIN(TestClockSeam)
#include "tst_clock.moc"
