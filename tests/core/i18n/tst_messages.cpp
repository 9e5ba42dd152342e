#include "core/i18n/Messages.h"

#include <QtTest>

using namespace tavrix;

class TestMessages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lookups_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("shown");
        QTest::newRow("en hosts") << Messages::EnUs << QStringLiteral("主机列表") << QStringLiteral("Hosts");
        QTest::newRow("en quit") << Messages::EnUs << QStringLiteral("确定要退出Tavrix吗？")
                                 << QStringLiteral("Are you sure you want to quit Tavrix?");
        QTest::newRow("zh keeps key") << Messages::ZhCn << QStringLiteral("主机列表") << QStringLiteral("主机列表");
        QTest::newRow("not a key") << Messages::EnUs << QStringLiteral("没有这个") << QStringLiteral("没有这个");
        QTest::newRow("unknown locale falls back") << QStringLiteral("fr_FR") << QStringLiteral("设置") << QStringLiteral("设置");
    }
    void lookups()
    {
        QFETCH(QString, locale);
        QFETCH(QString, key);
        QFETCH(QString, shown);
        Messages::setCurrentLocale(locale);
        QCOMPARE(Messages::translate(key), shown);
        Messages::setCurrentLocale(Messages::ZhCn);
    }
};

QTEST_GUILESS_MAIN(TestMessages)
#include "tst_messages.moc"
