#include "TermTestFixture.h"
#include "core/session/TermOutputBroadcast.h"

#include <QSignalSpy>

using namespace tavrix;
using namespace tavrix::test;

// The host's encoding between a real shell and the terminal, both ways.
class TestTermEncoding : public QObject {
    Q_OBJECT

    SshdPeer peer;
    TermTestFixture fixture;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LogicTestFixture::prepareProcess());
        QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    }

    void init() { QVERIFY(fixture.start()); }
    void cleanup() { fixture.stop(); }

    // Bytes printed by the server (octal escapes of the shell's printf) as the tab shows
    // them.
    void serverOutput_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("printed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("gbk") << "gbk (compatible with GB-2312)"
                             << "\\304\\343\\272\\303" << QStringLiteral("你好");
        QTest::newRow("iso-8859-16") << "Latin 16 / ISO 8859-16"
                                     << "\\252\\241\\275" << QStringLiteral("ȘĄœ");
        QTest::newRow("cp-1251") << "Windows-1251 / cp-1251"
                                 << "\\317\\360\\350" << QStringLiteral("При");
        QTest::newRow("utf-8 malformed byte") << "utf-8"
                                              << "a\\377b" << QStringLiteral("a\uFFFDb");
    }
    void serverOutput()
    {
        QFETCH(QString, encoding);
        QFETCH(QString, printed);
        QFETCH(QString, shown);
        const auto model = fixture.open(fixture.addHost(peer, encoding));
        QCOMPARE(model->termStatus.value(), TermModel::StatusOk);
        typeLine(*model, QStringLiteral("printf 'out:") + printed + QStringLiteral("\\n'"));
        QVERIFY2(waitForLine(*model, QStringLiteral("out:") + shown), qPrintable(terminalLines(*model).join(u'\n')));
    }

    // Typed Cyrillic reaches a cp-1251 server as one byte per letter; od on the server
    // shows the bytes the shell was sent.
    void typedTextIsEncoded_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("bytes");
        QTest::newRow("cp-1251") << "Windows-1251 / cp-1251" << QStringLiteral("Привет")
                                 << QStringLiteral("cf f0 e8 e2 e5 f2 0a");
        QTest::newRow("gbk") << "gbk (compatible with GB-2312)" << QStringLiteral("你好")
                             << QStringLiteral("c4 e3 ba c3 0a");
        QTest::newRow("cp-1251 replaces what it cannot hold") << "Windows-1251 / cp-1251" << QStringLiteral("я你")
                                                              << QStringLiteral("ff 3f 0a");
    }
    void typedTextIsEncoded()
    {
        QFETCH(QString, encoding);
        QFETCH(QString, typed);
        QFETCH(QString, bytes);
        const auto model = fixture.open(fixture.addHost(peer, encoding));
        QCOMPARE(model->termStatus.value(), TermModel::StatusOk);
        // od reads the line from the terminal, so the shell's line editor never sees it;
        // once READY shows, the shell has handed the terminal over.
        typeLine(*model, QStringLiteral("echo READY; od -An -tx1"));
        QVERIFY(waitForLine(*model, QStringLiteral("READY")));
        typeLine(*model, typed);
        model->terminal()->textInput(QStringView(u"\x04"));
        QVERIFY2(waitForLine(*model, bytes), qPrintable(terminalLines(*model).join(u'\n')));
    }

    void announcementsByEncoding()
    {
        QSignalSpy events(&fixture.term->onDataWritten(), &TermOutputBroadcast::written);
        const auto gbk = fixture.open(fixture.addHost(peer, QStringLiteral("gbk (compatible with GB-2312)")));
        typeLine(*gbk, QStringLiteral("printf 'gbk:\\304\\343\\n'"));
        QVERIFY(waitForLine(*gbk, QStringLiteral("gbk:你")));
        QTRY_VERIFY(std::any_of(events.begin(), events.end(), [&](const QList<QVariant> &event) {
            const QStringList list = event.at(0).toStringList();
            return list.size() == 2 && list.at(0) == gbk->tabKey && list.at(1).contains(QStringLiteral("你"));
        }));

        events.clear();
        const auto utf8 = fixture.open(fixture.addHost(peer));
        typeLine(*utf8, QStringLiteral("echo plain"));
        QVERIFY(waitForLine(*utf8, QStringLiteral("plain")));
        QTRY_VERIFY(!events.isEmpty());
        // Output of the UTF-8 tab comes as empty lists; the GBK tab may still announce.
        QVERIFY(std::any_of(events.begin(), events.end(),
                            [](const QList<QVariant> &event) { return event.at(0).toStringList().isEmpty(); }));
        for (const auto &event : events) {
            const QStringList list = event.at(0).toStringList();
            QVERIFY(list.isEmpty() || list.at(0) == gbk->tabKey);
        }
    }
};

QTEST_MAIN(TestTermEncoding)
#include "tst_termencoding.moc"
