/*
 * Checks which terminal cells are coloured by the highlight rules when output arrives. Tabs
 * without a connection are placed in the main or split row of TermLogic; text is written straight
 * into a tab's TerminalModel and then announced through onDataWritten, which leads the attached
 * TermHighlighter to run a pass. Since passes run later, the tests poll the cells' foreground or
 * the highlighter's pass counter. The fixture must be running before TermLogic is taken from the
 * service container, and TermLogic is released before the fixture stops.
 */
#include "core/logic/LogicTestFixture.h"
#include "core/logic/highlight/HighlightServiceLogic.h"
#include "core/logic/term_highlight/TermHighlighter.h"
#include "platform/terminal/TerminalController.h"
#include "platform/terminal/TerminalModel.h"
#include "view/common/AppContext.h"
#include "view/desktop/term/highlight/KeywordHighlighting.h"
#include "view/desktop/term/logic/TermLogic.h"

#include <QUuid>
#include <QWidget>
#include <QtTest>

using namespace tavrix;
using namespace tavrix::test;

namespace {

// The colour the seeded default rule gives to addresses. Cells are compared with it exactly.
const TerminalColor IpForeground = TerminalColor::rgb(85, 169, 211);
// An upper limit in milliseconds. The waits end as soon as their condition holds, so the length
// matters only when a test fails.
constexpr int Timeout = 20000;

// The text of the cells of a line drawn in the colour.
QString colouredText(const TerminalModel &terminal, int line, TerminalColor color)
{
    // A position in the text need not be a column of the screen; cells maps one to the other.
    // Matching pieces are joined without a separator, so two coloured words come out as one
    // string.
    const TerminalLineText text = terminal.lineText(line);
    QString out;
    for (qsizetype i = 0; i < text.text.size(); ++i) {
        if (terminal.foreground(line, text.cells.at(i)) == color)
            out.append(text.text.at(i));
    }
    return out;
}

} // namespace

class TestKeywordHighlighting : public QObject {
    Q_OBJECT

    LogicTestFixture m_fixture;
    std::shared_ptr<TermLogic> m_logic;

    // A tab without a connection, put into a row; the first of a row becomes current.
    std::shared_ptr<TermModel> addTab(int group)
    {
        auto host = std::make_shared<HostModel>();
        host->id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        host->username = QStringLiteral("root");
        auto terminal = std::make_unique<TerminalModel>(80, 24);
        // The controller keeps working on the same terminal after the tab takes ownership, because
        // moving the unique_ptr does not move the object. It has to be built before that move,
        // while get() still returns the terminal.
        auto controller = std::make_unique<TerminalController>(terminal.get());
        auto tab = std::make_shared<TermModel>(std::move(terminal), host, TermLogic::makeTabKey(*host),
                                               std::move(controller), nullptr);
        TermRow &row = m_logic->state->row(group);
        row.insert(tab->tabKey, tab);
        // Tested after the insertion, so a size of 1 means that this tab is the first of its row.
        // Later tabs leave the current key alone.
        if (row.size() == 1)
            m_logic->state->rowCurrentKey(group).set(tab->tabKey);
        attachKeywordHighlighting(*m_logic, *tab);
        return tab;
    }

    // Output reaching a tab, announced as the connection does.
    void output(TermModel &tab, const QString &text)
    {
        tab.terminal()->write(text);
        // The announcement names no tab. Which tab is recoloured therefore depends on the current
        // one, not on where the text was written.
        m_logic->onDataWritten().add({});
    }

    // Waits until a pass has run on the tab, announcing output until one does.
    void settle(TermModel &tab)
    {
        auto *highlighter = tab.findChild<TermHighlighter *>();
        // Read before any further announcement, so that only a pass run from now on ends the wait.
        const quint64 before = highlighter->passCount();
        QVERIFY(QTest::qWaitFor([&] {
            if (highlighter->passCount() > before)
                return true;
            // Announced again at each poll, so the wait does not hang on a single announcement
            // leading to a pass.
            m_logic->onDataWritten().add({});
            return false;
        },
                                Timeout));
    }

    // Delivers the announcements made so far.
    static void deliver()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(LogicTestFixture::prepareProcess()); }

    void init()
    {
        QVERIFY(m_fixture.start());
        m_logic = ServiceContainer::instance().ensure<TermLogic>();
    }

    void cleanup()
    {
        // The tabs go first, while TermLogic and the services behind it still exist.
        for (const QString &key : m_logic->state->terms.keys())
            m_logic->state->terms.remove(key);
        for (const QString &key : m_logic->state->splitTerms.keys())
            m_logic->state->splitTerms.remove(key);
        m_logic.reset();
        m_fixture.stop();
    }

    void defaultRuleColoursAddresses()
    {
        auto tab = addTab(TermLogic::MainRow);
        // The first tab registered the highlight service, which seeds its rule.
        auto service = ServiceContainer::instance().find<HighlightServiceLogic>();
        QVERIFY(service);
        // The rule is seeded asynchronously; output announced before it is there would find
        // nothing to colour.
        QTRY_COMPARE_WITH_TIMEOUT(service->state->highlights.size(), 1, Timeout);
        output(*tab, QStringLiteral("ssh 10.0.0.5:22 from 192.168.1.10 v1.2.3\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(colouredText(*tab->terminal(), 0, IpForeground),
                                  QStringLiteral("10.0.0.5:22192.168.1.10"), Timeout);
        QCOMPARE(tab->terminal()->foreground(0, 0), TerminalColor());
    }

    void nothingIsColouredWhileTheSplitRowHasTabs()
    {
        auto service = ServiceContainer::instance().ensure<HighlightServiceLogic>();
        QTRY_COMPARE_WITH_TIMEOUT(service->state->highlights.size(), 1, Timeout);
        auto main = addTab(TermLogic::MainRow);
        output(*main, QStringLiteral("before 10.0.0.1\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(colouredText(*main->terminal(), 0, IpForeground), QStringLiteral("10.0.0.1"),
                                  Timeout);

        auto split = addTab(TermLogic::SplitRow);
        output(*main, QStringLiteral("during 10.0.0.2\r\n"));
        output(*split, QStringLiteral("split 10.0.0.3\r\n"));
        auto *highlighter = main->findChild<TermHighlighter *>();
        // Taken before the queued announcements are delivered, so a pass caused by either output
        // would raise the count.
        const quint64 passes = highlighter->passCount();
        deliver();
        // While the split row has tabs the announcements run no pass.
        QCOMPARE(highlighter->passCount(), passes);
        QCOMPARE(colouredText(*main->terminal(), 1, IpForeground), QString());
        QCOMPARE(colouredText(*split->terminal(), 0, IpForeground), QString());
        // Coloured earlier, it keeps its colour.
        QCOMPARE(colouredText(*main->terminal(), 0, IpForeground), QStringLiteral("10.0.0.1"));

        // The split row empty again: the next output colours the whole buffer.
        m_logic->state->splitTerms.remove(split->tabKey);
        output(*main, QStringLiteral("after\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(colouredText(*main->terminal(), 1, IpForeground), QStringLiteral("10.0.0.2"),
                                  Timeout);
        // The split row's own tab is never highlighted.
        QCOMPARE(colouredText(*split->terminal(), 0, IpForeground), QString());
    }

    void outputOfABackgroundTabRecoloursTheCurrentTab()
    {
        auto service = ServiceContainer::instance().ensure<HighlightServiceLogic>();
        QTRY_COMPARE_WITH_TIMEOUT(service->state->highlights.size(), 1, Timeout);
        auto current = addTab(TermLogic::MainRow);
        auto background = addTab(TermLogic::MainRow);
        QCOMPARE(m_logic->state->currentKey.value(), current->tabKey);
        // Written without an announcement, so the colour can come only from the one made for the
        // background tab.
        current->terminal()->write(QStringLiteral("current 10.0.0.7\r\n"));
        output(*background, QStringLiteral("background 10.0.0.8\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(colouredText(*current->terminal(), 0, IpForeground), QStringLiteral("10.0.0.7"),
                                  Timeout);
        // One more full pass gives the background tab a further chance to be coloured before the
        // checks that it was not.
        settle(*current);
        QCOMPARE(colouredText(*background->terminal(), 0, IpForeground), QString());
        QCOMPARE(background->findChild<TermHighlighter *>()->passCount(), quint64(0));
    }

    void laterRuleWinsAndRuleChangesApplyToTheNextOutput()
    {
        auto service = ServiceContainer::instance().ensure<HighlightServiceLogic>();
        QTRY_COMPARE_WITH_TIMEOUT(service->state->highlights.size(), 1, Timeout);
        auto port = std::make_shared<HighlightModel>();
        port->id = QStringLiteral("zzzz-port"); // listed after the default rule
        port->name = QStringLiteral("port");
        port->regex = QStringLiteral(":\\d+");
        // The short form doubles each digit: "#F00" is "#FF0000", the rgb(255, 0, 0) looked for
        // below.
        port->color = QStringLiteral("#F00");
        port->createdAt = QDateTime::currentDateTime();
        TVX_OK(service->addHighlight(port));
        // Being last in the list is the precondition of this test, since later rules are painted
        // over earlier ones.
        QCOMPARE(service->state->highlights.value().last()->id, port->id);

        auto tab = addTab(TermLogic::MainRow);
        output(*tab, QStringLiteral("10.0.0.5:22\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(colouredText(*tab->terminal(), 0, TerminalColor::rgb(255, 0, 0)),
                                  QStringLiteral(":22"), Timeout);
        QCOMPARE(colouredText(*tab->terminal(), 0, IpForeground), QStringLiteral("10.0.0.5"));
    }

    void attachingTwiceKeepsOneHighlighter()
    {
        auto tab = addTab(TermLogic::MainRow);
        TermHighlighter *first = tab->findChild<TermHighlighter *>();
        // addTab has attached one already, so this second call must hand back the existing object
        // instead of adding another that would repeat the work.
        QCOMPARE(attachKeywordHighlighting(*m_logic, *tab), first);
        QCOMPARE(tab->findChildren<TermHighlighter *>().size(), 1);
    }
};

QTEST_MAIN(TestKeywordHighlighting)
#include "tst_keywordhighlighting.moc"
