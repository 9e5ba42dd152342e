#include "core/session/TermIoRoute.h"
#include "view/desktop/term/TermTestFixture.h"
#include "view/desktop/term/input_box/ExpandableInputBox.h"

#include <QLineEdit>

using namespace tavrix;
using namespace tavrix::test;

// The input box against real shells: three tabs of the local sshd, two in the main row
// and one in the split row.
class TestSendToAll : public QObject {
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

    void reachesEveryShellOnceMainRowFirst()
    {
        const auto host = fixture.addHost(peer);
        QVERIFY(host);
        const QList<std::shared_ptr<TermModel>> tabs{fixture.open(host, TermLogic::MainRow),
                                                     fixture.open(host, TermLogic::SplitRow),
                                                     fixture.open(host, TermLogic::MainRow)};
        QStringList reached;
        for (const auto &tab : tabs) {
            QVERIFY(tab);
            QCOMPARE(tab->termStatus.value(), TermModel::StatusOk);
            // Each shell is at its prompt before the line is sent.
            QCOMPARE(ask(*tab, QStringLiteral("echo ready")), QStringLiteral("ready"));
            // The tab's own route to its shell, with a note of the order tabs are reached in.
            TermIoRoute *route = tab->ioRoute();
            QVERIFY(route);
            tab->terminal()->setOutputHandler([&reached, route, key = tab->tabKey](QByteArrayView bytes) {
                reached.append(key);
                route->sendInput(bytes);
            });
        }

        ExpandableInputBox box(fixture.term->state, fixture.window);
        box.field()->setText(QStringLiteral("echo sent-$((40+2))"));
        box.sendAllIterm();
        QCOMPARE(reached, (QStringList{tabs.at(0)->tabKey, tabs.at(2)->tabKey, tabs.at(1)->tabKey}));

        for (const auto &tab : tabs) {
            // A shell with bracketed paste on holds the pasted line until Enter; one that
            // already ran it just shows another prompt.
            typeLine(*tab, QString());
            QVERIFY2(waitForLine(*tab, QStringLiteral("sent-42")), qPrintable(terminalLines(*tab).join(u'\n')));
            // Everything the line caused has arrived once this answer shows.
            QCOMPARE(ask(*tab, QStringLiteral("echo after")), QStringLiteral("after"));
            QCOMPARE(terminalLines(*tab).count(QStringLiteral("sent-42")), 1);
        }
    }
};

QTEST_MAIN(TestSendToAll)
#include "tst_sendtoall.moc"
