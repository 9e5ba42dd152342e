/*
 * Drives a row of tabs through insertion, replacement and removal, checking after the steps what
 * its keys and first key are and how often it signals a change. The values are null throughout, so
 * the results rest on the keys alone.
 */
#include "core/session/TermRow.h"

#include <QSignalSpy>
#include <QtTest>

using namespace tavrix;

// The rows key their tabs by random UUIDs, so their order must be the order of opening,
// never the order of the keys.
class TestTermRow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keepsOpeningOrder()
    {
        TermRow row;
        // Inserted out of alphabetical order on purpose: a container sorted by key would give a,
        // b, c and fail here.
        for (const char *key : {"c", "a", "b"})
            row.insert(QString::fromLatin1(key), nullptr);
        QCOMPARE(row.keys(), (QList<QString>{"c", "a", "b"}));
        QCOMPARE(row.firstKey(), QStringLiteral("c"));
    }

    void replacingKeepsThePlace()
    {
        TermRow row;
        row.insert("c", nullptr);
        row.insert("a", nullptr);
        QSignalSpy changed(&row, &ObservableBase::changed);
        row.insert("c", nullptr);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(row.keys(), (QList<QString>{"c", "a"}));
    }

    void removingTheOldestMakesTheNextOneFirst()
    {
        TermRow row;
        row.insert("c", nullptr);
        row.insert("a", nullptr);
        row.insert("b", nullptr);
        QSignalSpy changed(&row, &ObservableBase::changed);
        QVERIFY(row.remove("c"));
        QCOMPARE(row.firstKey(), QStringLiteral("a"));
        QVERIFY(!row.remove("zzz"));
        // Still 1 after two calls, because the removal of an absent key must not signal.
        QCOMPARE(changed.size(), 1);
        QVERIFY(row.remove("a"));
        QVERIFY(row.remove("b"));
        QVERIFY(row.isEmpty());
        QCOMPARE(row.firstKey(), QString());
    }
};

QTEST_GUILESS_MAIN(TestTermRow)
#include "tst_termrow.moc"
