#include "core/logic/LogicTestFixture.h"
#include "core/logic/TestRecords.h"
#include "core/common/util/Toast.h"
#include "core/logic/DeferredLoads.h"
#include "core/logic/certificate/CertificateServiceLogic.h"
#include "core/logic/config/ConfigServiceLogic.h"
#include "core/logic/group/GroupServiceLogic.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/controller/hosts_page/AddLogic.h"
#include "core/controller/hosts_page/HostsLogic.h"
#include "platform/ping/PingPool.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"
#include "view/desktop/hosts/GroupColor.h"
#include "view/desktop/hosts/HostDialogs.h"
#include "view/desktop/hosts/HostEmpty.h"
#include "view/desktop/hosts/HostsPage.h"
#include "view/desktop/hosts/HostsTable.h"
#include "view/desktop/hosts/PingDisplay.h"
#include "view/desktop/hosts/SearchBar.h"
#include "view/desktop/hosts/SyncSwitch.h"
#include "view/desktop/hosts/add/AddPage.h"
#include "view/desktop/hosts/add/CertificateContent.h"
#include "view/desktop/hosts/add/ColorPicker.h"
#include "view/desktop/index/IndexPage.h"
#include "core/logic/index/IndexLogic.h"
#include "view/desktop/hosts/add/GroupsContent.h"
#include "support/TestKeys.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QCoroSignal>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QToolTip>
#include <QApplication>
#include <QHelpEvent>
#include <algorithm>
#include <cmath>

using namespace tavrix;
using namespace tavrix::test;

namespace {

// Holds back every ping until released() is emitted, which then answers with 42 ms all that are
// waiting. A ping started after that waits for the next emission.
class PingGate : public QObject {
    Q_OBJECT
public:
    // The addresses in the order their pings began. It is not cleared by a release, so its size
    // counts all the pings so far.
    QStringList started;
    std::shared_ptr<ping::PingPool> pool()
    {
        // The function keeps a bare pointer to this gate, so the gate must outlive each ping still
        // waiting in the pool; cleanup() keeps to that order.
        return std::make_shared<ping::PingPool>([this](QString address) -> QCoro::Task<Result<int>> {
            started.append(address);
            co_await qCoro(this, &PingGate::released);
            co_return 42;
        });
    }

Q_SIGNALS:
    void released();
};

// Answers each address's ping only when that address is named: the answers of one batch
// can arrive one by one.
class AddressGate : public QObject {
    Q_OBJECT
public:
    // Also tells a test which addresses to name, and in what order, when it emits answer().
    QStringList started;
    std::shared_ptr<ping::PingPool> pool()
    {
        // Room for every row in view at once, so all start together.
        return std::make_shared<ping::PingPool>(
            [this](QString address) -> QCoro::Task<Result<int>> {
                started.append(address);
                // An emission reaches every waiting ping. Each compares the name with its own
                // address and waits again when another was meant. With pings for A and B waiting,
                // answer(B) ends the second, and the first goes round the loop once more.
                for (;;) {
                    const QString named = co_await qCoro(this, &AddressGate::answer);
                    if (named == address)
                        break;
                }
                co_return 42;
            },
            64);
    }

Q_SIGNALS:
    void answer(const QString &address);
};

// Takes null so that callers can pass rows().value(i), which is null beyond the end; a missing row
// then fails a comparison instead of crashing.
QString cellText(const HostRow *row, HostRow::Cell cell)
{
    return row ? row->cellText(cell) : QStringLiteral("<missing>");
}

// Counts the paints of every widget it is installed on, each on its own.
class PaintCounter : public QObject {
public:
    // Keyed by the watched object. A widget has an entry only after its first paint, so isEmpty()
    // means that nothing at all was painted since the last clear().
    QHash<QObject *, int> paints;

    // The paints of all the widgets watched.
    int total() const
    {
        int sum = 0;
        for (const int count : paints)
            sum += count;
        return sum;
    }

    // Counts the paints of the rows and of every widget in them.
    void watchRowsAndTheirWidgets(const QList<HostRow *> &rows)
    {
        // A paint event goes to each widget separately, so the check boxes and buttons need the
        // filter as well as the row they sit in. Widgets added to a row later are not watched.
        for (HostRow *row : rows) {
            row->installEventFilter(this);
            for (QWidget *child : row->findChildren<QWidget *>())
                child->installEventFilter(this);
        }
    }

    // Counts and returns false, so the event goes on and the widget is painted as usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints[watched];
        return false;
    }
};

// The unnamed namespace holds the test class too: the class keeps the helpers above as
// members, and a class of external linkage must not hold a type of that namespace.

class TestHostsPage : public QObject {
    Q_OBJECT

    LogicTestFixture m_fixture;
    std::unique_ptr<QWidget> m_window;
    // Each entry is "title/text". The connection that fills the list is made once for the whole
    // run, so init() empties the list before each test.
    QStringList m_toasts;
    // The ids of the hosts for which a terminal was asked, in the order of the requests.
    QStringList m_opened;
    // Used by the ping pool through a bare pointer, so it is released last in cleanup().
    std::unique_ptr<PingGate> m_gate;

    std::shared_ptr<HostServiceLogic> hosts() { return ServiceContainer::instance().ensure<HostServiceLogic>(); }
    std::shared_ptr<HostsLogic> logic() { return ServiceContainer::instance().ensure<HostsLogic>(); }

    // The page belongs to m_window. It gets its size before rebuildNow(), because the number of
    // rows made depends on the height in view; after that call the rows can be read without
    // waiting.
    HostsPage *makePage()
    {
        auto *page = new HostsPage(m_window.get());
        page->resize(m_window->size());
        page->show();
        page->table()->rebuildNow();
        return page;
    }

    // Finds the first layer whether or not it is visible, so while a dialog closes the result can
    // be a hidden one; tests that wait for the closing check both.
    HostDialogLayer *hostDialog() { return m_window->findChild<HostDialogLayer *>(); }
    BlurredDialog *topDialog()
    {
        const auto dialogs = m_window->findChildren<BlurredDialog *>();
        // From the last child back, so a confirmation opened later is found before a dialog
        // beneath it. Hidden dialogs are passed over.
        for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it) {
            if ((*it)->isVisible())
                return *it;
        }
        return nullptr;
    }
    template<typename T>
    T *inDialog(QWidget *dialog, const char *name)
    {
        return dialog ? dialog->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    }

    // The expected lists and fixed names such as "id9999" in the tests below rest on this number,
    // and so does the padding of the names to five digits.
    static constexpr int ManyHosts = 10000;

    // Ten thousand hosts "host-00000" to "host-09999": groups by i % 3 (the third one a
    // group that does not exist), a remark on every thousandth, order 10000 - i, so the
    // table lists them backwards.
    void storeManyHosts()
    {
        auto groups = ServiceContainer::instance().ensure<GroupServiceLogic>();
        TVX_OK(groups->addGroup(makeGroup(QStringLiteral("g0"), QStringLiteral("开发"))));
        TVX_OK(groups->addGroup(makeGroup(QStringLiteral("g1"), QStringLiteral("生产"))));
        // No group with the id "gone" is stored, so every third host has to be shown in the
        // default group.
        static const char *const GroupIds[] = {"g0", "g1", "gone"};
        QList<std::shared_ptr<HostModel>> many;
        for (int i = 0; i < ManyHosts; ++i) {
            const QString name = QStringLiteral("host-%1").arg(i, 5, 10, QLatin1Char('0'));
            // The number is written in base 256, so each host has an address of its own and one
            // ping result belongs to one host.
            const QString address = QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg(i / 256 % 256).arg(i % 256);
            std::optional<QString> remark;
            if (i % 1000 == 0)
                remark = QStringLiteral("机房A");
            many.append(makeHost(QStringLiteral("id%1").arg(i), name, address, QString::fromLatin1(GroupIds[i % 3]),
                                 ManyHosts - i, remark));
        }
        // One call stores them all, in place of ten thousand separate ones.
        TVX_OK(hosts()->addHosts(many));
        QCOMPARE(hosts()->state->hosts.value().size(), ManyHosts);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LogicTestFixture::prepareProcess());
        // Passing `this` as context ends the connection together with the test object, so the
        // lambda cannot run on a destroyed one.
        connect(&ToastBus::instance(), &ToastBus::toastRequested, this,
                [this](const QString &title, const QString &text) { m_toasts.append(title + QLatin1Char('/') + text); });
    }

    void init()
    {
        QVERIFY(m_fixture.start());
        m_toasts.clear();
        m_opened.clear();
        // The callback is static and outlasts the fixture. It captures this object, so cleanup()
        // puts an empty one in its place.
        HostsLogic::setCreateTerm([this](const std::shared_ptr<HostModel> &host, int) { m_opened.append(host->id); });
        m_window = std::make_unique<QWidget>();
        m_window->resize(1300, 800);
        m_window->show();
        AppContext::setMainWindow(m_window.get());
        m_gate = std::make_unique<PingGate>();
        // Set before a test makes its page, so the first pings of the page already go through the
        // gate.
        logic()->setPingPool(m_gate->pool());
        TVX_OK(hosts()->initBox());
        TVX_OK(ServiceContainer::instance().ensure<GroupServiceLogic>()->initBox());
        TVX_OK(ServiceContainer::instance().ensure<CertificateServiceLogic>()->initBox());
    }

    void cleanup()
    {
        // The order matters: the page goes while its logics still exist, then the callback, then
        // the services. The gate comes last, as the pool's function still points to it until the
        // logic holding the pool is gone.
        m_window.reset();
        HostsLogic::setCreateTerm({});
        m_fixture.stop();
        m_gate.reset();
    }

    void pingTexts_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("color"); // "" for the ordinary text colour
        // No answer and an answer below one millisecond look alike: a dash in the ordinary colour.
        QTest::newRow("no reply") << -1 << "-"
                                  << "";
        QTest::newRow("below 1 ms") << 0 << "-"
                                    << "";
        // The rows sit on both sides of each limit: 60 is still green and 61 orange, 100 is still
        // orange and 101 red.
        QTest::newRow("1") << 1 << "1 ms" << PingDisplay::Green.name();
        QTest::newRow("60") << 60 << "60 ms" << PingDisplay::Green.name();
        QTest::newRow("61") << 61 << "61 ms" << PingDisplay::Orange.name();
        QTest::newRow("100") << 100 << "100 ms" << PingDisplay::Orange.name();
        QTest::newRow("101") << 101 << "101 ms" << PingDisplay::Red.name();
    }

    void pingTexts()
    {
        QFETCH(int, ms);
        QFETCH(QString, text);
        QFETCH(QString, color);
        const PingDisplay shown = PingDisplay::of(ms);
        QCOMPARE(shown.text, text);
        // A missing colour becomes a null QString, which Qt compares as equal to the "" of the
        // data rows.
        QCOMPARE(shown.color ? shown.color->name() : QString(), color);
    }

    void hexColourTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("argb"); // "" when refused
        // With this row and the next the leading "#" is shown to be optional. Each digit is
        // doubled, f0a to FF00AA, and a full alpha of FF goes in front.
        QTest::newRow("three digits doubled") << "#f0a"
                                              << "FFFF00AA";
        QTest::newRow("six digits opaque") << "2196F3"
                                           << "FF2196F3";
        // Eight digits are alpha first: 80 is the alpha and 2196f3 the colour. Lower case comes
        // back as upper case.
        QTest::newRow("eight digits") << "#802196f3"
                                      << "802196F3";
        QTest::newRow("not hex") << "zz0000"
                                 << "";
        QTest::newRow("wrong length") << "12345"
                                      << "";
    }

    void hexColourTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, argb);
        const auto parsed = ColorPicker::parseHex(text);
        // The parsed colour is turned back into text, so both directions are checked; a refused
        // text gives no colour and so the empty string.
        QCOMPARE(parsed ? groupColorToHex(*parsed) : QString(), argb);
    }

    void anEmptyStoreShowsTheEmptyViewEvenWithAKeyword()
    {
        // Set before the page is made, so the page has to pick up a keyword it did not see being
        // typed.
        logic()->state->searchController.set(QStringLiteral("web"));
        HostsPage *page = makePage();
        QVERIFY(page->emptyView()->isVisible());
        QVERIFY(!page->table()->isVisible());
        QCOMPARE(page->emptyView()->findChild<QLabel *>(QStringLiteral("emptyText"))->text(), QStringLiteral("暂无主机"));
        // The typed text is back in the field.
        QCOMPARE(page->searchBar()->keywordField()->text(), QStringLiteral("web"));

        // A host appears: the table replaces the empty view; a keyword matching none leaves the header alone.
        TVX_OK(hosts()->addHost(makeHost("h1", "db")));
        // Checked without waiting: the change of view must follow the stored host at once.
        QVERIFY(page->table()->isVisible());
        QVERIFY(!page->emptyView()->isVisible());
        page->table()->rebuildNow();
        // The keyword is still "web" and the host is called "db", so the list is empty, yet the
        // table stays. The empty view stands for an empty store, not for a search without matches.
        QCOMPARE(page->table()->rows().size(), 0);
        // The blanks around the word are dropped before it becomes the search keyword.
        page->searchBar()->keywordField()->setText(QStringLiteral(" db "));
        QCOMPARE(logic()->state->searchKeyword.value(), QStringLiteral("db"));
        QTRY_COMPARE(page->table()->rows().size(), 1);
        logic()->state->searchController.set(QString());
    }

    void rowsShowTheirCells()
    {
        auto groups = ServiceContainer::instance().ensure<GroupServiceLogic>();
        auto group = makeGroup(QStringLiteral("g1"), QStringLiteral("生产"));
        TVX_OK(groups->addGroup(group));
        auto connected = makeHost("a", "web", "10.0.0.1", "g1", 1, QStringLiteral("前端"));
        // The 59 seconds show that the minute is cut and not rounded: the cell must read 03:04,
        // not 03:05.
        connected->lastConnection = QDateTime(QDate(2025, 1, 2), QTime(3, 4, 59));
        TVX_OK(hosts()->addHost(connected));
        TVX_OK(hosts()->addHost(makeHost("b", "db", "10.0.0.2", "gone", 2)));
        HostsPage *page = makePage();
        const auto rows = page->table()->rows();
        QCOMPARE(rows.size(), 2);
        // U+2068 and U+2069 isolate the text direction, so a name written from right to left
        // cannot reorder what stands beside it. Comparisons with the painted name have to include
        // them.
        QCOMPARE(cellText(rows[0], HostRow::Cell::Name), QStringLiteral("\u2068web\u2069"));
        QCOMPARE(cellText(rows[0], HostRow::Cell::Address), QStringLiteral("10.0.0.1"));
        QCOMPARE(cellText(rows[0], HostRow::Cell::Remark), QStringLiteral("前端"));
        QCOMPARE(cellText(rows[0], HostRow::Cell::LastConnection), QStringLiteral("2025-01-02 03:04"));
        QCOMPARE(cellText(rows[0], HostRow::Cell::Group), QStringLiteral("生产"));
        // This host was made without a remark, which shows as a dash. A remark that is present but
        // empty shows as nothing, as a later test checks.
        QCOMPARE(cellText(rows[1], HostRow::Cell::Remark), QStringLiteral("-"));
        QCOMPARE(cellText(rows[1], HostRow::Cell::LastConnection), QStringLiteral("-"));
        QCOMPARE(cellText(rows[1], HostRow::Cell::Group), QStringLiteral("默认"));
        QCOMPARE(rows[0]->findChild<QToolButton *>(QStringLiteral("editButton"))->toolTip(), QStringLiteral("编辑"));
        QCOMPARE(rows[0]->findChild<QToolButton *>(QStringLiteral("deleteButton"))->toolTip(), QStringLiteral("删除"));

        // Deleting the group puts its host in the default group.
        TVX_OK(groups->deleteGroup(QStringLiteral("g1")));
        QTRY_COMPARE(cellText(page->table()->rows().value(0), HostRow::Cell::Group), QStringLiteral("默认"));
    }

    void oneAddressIsPingedOnceAndItsResultShownInColour()
    {
        // Both hosts share one address, so the expected list of pings started has one entry, and
        // the one result must reach both rows.
        TVX_OK(hosts()->addHost(makeHost("a", "one", "10.0.0.1", "default", 1)));
        TVX_OK(hosts()->addHost(makeHost("b", "two", "10.0.0.1", "default", 2)));
        HostsPage *page = makePage();
        // The ping starts once the rows are painted.
        QTRY_COMPARE(m_gate->started, QStringList({"10.0.0.1"}));
        QCOMPARE(cellText(page->table()->rows().value(0), HostRow::Cell::Ping), QStringLiteral("-"));
        Q_EMIT m_gate->released();
        QTRY_COMPARE(cellText(page->table()->rows().value(1), HostRow::Cell::Ping), QStringLiteral("42 ms"));
        QCOMPARE(cellText(page->table()->rows().value(0), HostRow::Cell::Ping), QStringLiteral("42 ms"));
        // Redraws find the result: no new ping.
        page->table()->rebuildNow();
        QCOMPARE(m_gate->started.size(), 1);

        // The refresh icon pings again, once for the shared address.
        page->table()->findChild<QToolButton *>(QStringLiteral("pingRefreshButton"))->click();
        // Two in total means one further ping; one for each host would make it three.
        QTRY_COMPARE(m_gate->started.size(), 2);
        // The refresh drops the old result first, so the rows go back to the dash while the new
        // ping waits for its release.
        QTRY_COMPARE(cellText(page->table()->rows().value(0), HostRow::Cell::Ping), QStringLiteral("-"));
        Q_EMIT m_gate->released();
        QTRY_COMPARE(cellText(page->table()->rows().value(0), HostRow::Cell::Ping), QStringLiteral("42 ms"));
        QCOMPARE(m_gate->started.size(), 2);
    }

    void aKeystrokeFiltersAtOnceAndPingsWaitForThePaint()
    {
        // Forty hosts on forty addresses, every other one named with an "x".
        for (int i = 0; i < 40; ++i) {
            // Even numbers give "x-0", "x-2" and so on, odd ones "y-1", "y-3", so typing x keeps
            // exactly twenty hosts.
            const QString name = QStringLiteral("%1-%2").arg(i % 2 == 0 ? QStringLiteral("x") : QStringLiteral("y")).arg(i);
            TVX_OK(hosts()->addHost(makeHost(QStringLiteral("h%1").arg(i), name, QStringLiteral("10.0.0.%1").arg(i + 1),
                                             QStringLiteral("default"), i)));
        }
        PaintCounter body;
        struct Start {
            QString address;
            int bodyPaints;
        };
        // This list and `body` are captured by reference in the pool's function. The pool is
        // therefore replaced at the end of the test, before both go out of scope.
        QList<Start> starts;
        // Every ping answers at once; each start notes how often the rows were painted by then.
        logic()->setPingPool(std::make_shared<ping::PingPool>([&starts, &body](QString address) -> QCoro::Task<Result<int>> {
            // Notes the paint count at the moment the ping starts, which is the evidence for the
            // order of painting and pinging.
            starts.append({address, body.total()});
            co_return 42;
        }));
        HostsPage *page = makePage();
        // The filter sits on the body alone, so the paints of the rows and of their child widgets
        // are not in this count.
        page->table()->findChild<QWidget *>(QStringLiteral("tableBody"))->installEventFilter(&body);
        // Looks at the rows the table holds now, so the same check serves before and after the
        // keystroke, for different hosts.
        const auto everyRowPinged = [&] {
            for (const HostRow *row : page->table()->rows()) {
                if (!logic()->state->pingResults.contains(row->address()))
                    return false;
            }
            return true;
        };
        QTRY_VERIFY(everyRowPinged());
        // Marks where the new pings begin in the list. The paint count is cleared next, so any
        // value above zero later on means a paint after the keystroke.
        const qsizetype before = starts.size();
        body.paints.clear();

        QTest::keyClick(page->searchBar()->keywordField(), 'x');
        // The rows follow the keystroke before the event loop turns.
        QCOMPARE(page->table()->hosts().size(), 20);
        QVERIFY(page->table()->rows().size() > 2);
        // The hosts left are h0, h2, h4 and so on in their stored order, so the second row must be
        // h2.
        QCOMPARE(page->table()->rows().at(1)->hostId(), QStringLiteral("h2"));
        // The rows now in view bring new addresses; their pings start after the rows are painted.
        QCOMPARE(starts.size(), before);
        QTRY_VERIFY(everyRowPinged());
        QVERIFY(starts.size() > before);
        // Goes through the new pings alone; each must have found at least one paint of the body
        // before it began.
        for (qsizetype i = before; i < starts.size(); ++i)
            QVERIFY2(starts.at(i).bodyPaints > 0, qPrintable(starts.at(i).address));
        // Back to the gate that lives as long as the fixture, as the function set above refers to
        // local variables.
        logic()->setPingPool(m_gate->pool());
        logic()->state->searchController.set(QString());
    }

    void pingsStartedTogetherAreShownTogether_data()
    {
        QTest::addColumn<bool>("oneNeverAnswers");
        QTest::newRow("all answer") << false;
        QTest::newRow("one never answers") << true;
    }

    // The rows a keystroke brings into view are pinged together; the answers come one by
    // one, and the ping column changes once, when the last has come (or, for a ping that
    // does not answer, once the batch's bound has passed), each row repainted once.
    void pingsStartedTogetherAreShownTogether()
    {
        // Both rows of data run through the same steps; they differ in how many answers are sent
        // and in what ends the batch.
        QFETCH(bool, oneNeverAnswers);
        for (int i = 0; i < 30; ++i) {
            TVX_OK(hosts()->addHost(makeHost(QStringLiteral("h%1").arg(i), QStringLiteral("host-%1").arg(i),
                                             QStringLiteral("10.0.1.%1").arg(i + 1), QStringLiteral("default"), i)));
        }
        // A local object, so the pool that points to it is exchanged at the end of the test.
        AddressGate gate;
        logic()->setPingPool(gate.pool());
        HostsPage *page = makePage();
        // Only the answers end the batch here, however slowly a loaded machine runs the
        // test; the row that lacks one ends it below.
        page->table()->setPingBatchLatestMs(60 * 60 * 1000);
        // The same row widgets are followed to the end; the ping results must change what they
        // show without replacing them.
        const QList<HostRow *> rows = page->table()->rows();
        QVERIFY(rows.size() > 5);
        QTRY_COMPARE(gate.started.size(), qsizetype(rows.size()));
        // Lets paints asked for earlier land first, so the counter installed next starts from
        // nothing.
        QVERIFY(passLoopTurns());

        PaintCounter counter;
        for (HostRow *row : rows)
            row->installEventFilter(&counter);

        const QStringList started = gate.started;
        // With twenty rows, for example, this is twenty when all answer, or nineteen when the last
        // address started stays silent.
        const qsizetype answering = oneNeverAnswers ? started.size() - 1 : started.size();
        for (qsizetype i = 0; i < answering; ++i) {
            if (i == answering - 1) {
                // Nothing of the batch is shown before its end.
                QVERIFY(passLoopTurns());
                for (const HostRow *row : rows)
                    QCOMPARE(cellText(row, HostRow::Cell::Ping), QStringLiteral("-"));
                // Stronger than the dashes checked before it: until the last answer, no row may
                // have been painted even once.
                QVERIFY(counter.paints.isEmpty());
            }
            Q_EMIT gate.answer(started.at(i));
            QVERIFY(passLoopTurns());
        }
        // A row whose address comes before `answering` in the starting order must show 42 ms, and
        // the silent one must still show its dash.
        const auto answeredShown = [&] {
            for (const HostRow *row : rows) {
                const bool answered = started.indexOf(row->address()) < answering;
                if (cellText(row, HostRow::Cell::Ping) != (answered ? QStringLiteral("42 ms") : QStringLiteral("-")))
                    return false;
            }
            return true;
        };
        // Without the last answer the batch waits for its bound: it passes now.
        if (oneNeverAnswers)
            page->table()->setPingBatchLatestMs(0);
        // The wait is derived from the table's own default bound, so it grows along with it.
        QTRY_VERIFY_WITH_TIMEOUT(answeredShown(), HostsTable::PingBatchLatestMs * 10);
        QVERIFY(passLoopTurns());
        // A row below the view's edge is made but never painted.
        for (HostRow *row : rows) {
            const bool answered = started.indexOf(row->address()) < answering;
            // One paint for a row that got its answer and can be seen; none for a row outside the
            // view or for the one without an answer. A count of two would mean that the results
            // were shown in pieces.
            QCOMPARE(counter.paints.value(row), answered && !row->visibleRegion().isEmpty() ? 1 : 0);
        }
        // The late one still lands, on its own.
        if (oneNeverAnswers) {
            // The batch is over by now, so this answer has to be shown without the company of
            // others.
            Q_EMIT gate.answer(started.last());
            QTRY_VERIFY(std::all_of(rows.cbegin(), rows.cend(), [](const HostRow *row) {
                return row->cellText(HostRow::Cell::Ping) == QStringLiteral("42 ms");
            }));
        }
        logic()->setPingPool(m_gate->pool());
    }

    void storedHostsReadAfterThePageIsMadeNeverShowTheEmptyView()
    {
        // Stored before the logics are dropped, so the new ones have something to read.
        TVX_OK(hosts()->addHost(makeHost("a", "web", "10.0.0.1", "default", 1)));
        TVX_OK(hosts()->addHost(makeHost("b", "db", "10.0.0.2", "default", 2)));
        // A start: the logics are registered anew while start-up holds back their reading.
        ServiceContainer::instance().clear();
        // Must come after clear() and before the first hosts() or logic() call, since that call
        // creates the service which would otherwise read its hosts.
        DeferredLoads::hold();
        // Releases the hold even when a check returns early from the test; otherwise the tests
        // after it would run with loading still held. On the normal path release() is thus called
        // twice.
        struct Released {
            ~Released() { DeferredLoads::release(); }
        } released;
        // The pool set in init() went with the old logic, so the new one is given it again.
        logic()->setPingPool(m_gate->pool());
        QVERIFY(!hosts()->state->loaded.value());
        QVERIFY(hosts()->state->hosts.isEmpty());
        // Counts the show events, so even a view that appears for a moment and is hidden again is
        // caught; looking at isVisible() afterwards would miss it.
        struct ShowCount : QObject {
            int shows = 0;
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Show)
                    ++shows;
                return false;
            }
        } empty;
        // Built by hand instead of with makePage(), because the filter has to be in place before
        // show() and no rebuild may be forced.
        auto *page = new HostsPage(m_window.get());
        page->emptyView()->installEventFilter(&empty);
        page->resize(m_window->size());
        page->show();
        QCoreApplication::processEvents();
        // Neither "暂无主机" nor an empty table while the hosts are not read.
        QVERIFY(!page->emptyView()->isVisible());
        QVERIFY(!page->table()->isVisible());

        DeferredLoads::release();
        // Not awaited: the hosts must have been read by the time release() returns.
        QVERIFY(hosts()->state->loaded.value());
        QVERIFY(page->table()->isVisible());
        QTRY_COMPARE(page->table()->rows().size(), 2);
        QCOMPARE(page->table()->rows().at(0)->hostId(), QStringLiteral("a"));
        QCOMPARE(empty.shows, 0);
        QVERIFY(!page->emptyView()->isVisible());
    }

    void manyHostsSearchFilterAndOrder_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QList<int>>("shown"); // host numbers in table order
        QList<int> all;
        // The hosts of group g0, which are the multiples of three: 9999, 9996 and on down to 0.
        QList<int> first;
        for (int i = ManyHosts - 1; i >= 0; --i) {
            all.append(i);
            if (i % 3 == 0)
                first.append(i);
        }
        QTest::newRow("every host, by order") << ""
                                              << "all" << all;
        QTest::newRow("one group") << ""
                                   << "g0" << first;
        // Nine characters of the padded name leave the last digit open, so 420 to 429 match,
        // listed from the highest down because a higher number has a lower order.
        QTest::newRow("name part") << "host-0042"
                                   << "all" << QList<int>{429, 428, 427, 426, 425, 424, 423, 422, 421, 420};
        // Of these ten, 427, 424 and 421 leave the remainder 1 when divided by three, which puts
        // them in g1.
        QTest::newRow("name part in a group") << "host-0042"
                                              << "g1" << QList<int>{427, 424, 421};
        QTest::newRow("address") << "10.0.3.7"
                                 << "all" << QList<int>{847, 846, 845, 844, 843, 842, 841, 840, 839, 838, 775};
        // Every thousandth host has the remark, which makes ten, none of them found through its
        // name.
        QTest::newRow("remark") << "机房A"
                                << "all" << QList<int>{9000, 8000, 7000, 6000, 5000, 4000, 3000, 2000, 1000, 0};
        QTest::newRow("none") << "nothing"
                              << "all" << QList<int>{};
    }

    void manyHostsSearchFilterAndOrder()
    {
        QFETCH(QString, keyword);
        QFETCH(QString, group);
        QFETCH(QList<int>, shown);
        storeManyHosts();
        HostsPage *page = makePage();
        // Filter and keyword are set one after the other, and a single rebuild then has to take
        // both into account.
        logic()->state->groupFilter.set(group);
        page->searchBar()->keywordField()->setText(keyword);
        page->table()->rebuildNow();

        QList<int> listed;
        // Drops the five characters "host-" and reads the rest as a number: "host-00429" gives
        // 429.
        for (const auto &host : page->table()->hosts())
            listed.append(host->name.mid(5).toInt());
        QCOMPARE(listed, shown);
        // Only the rows in view exist, the first hosts of the list, in its order.
        const QList<HostRow *> rows = page->table()->rows();
        QVERIFY2(rows.size() <= 30, qPrintable(QString::number(rows.size())));
        // There are no rows exactly when nothing matches; a list with hosts must have made at
        // least one row.
        QCOMPARE(rows.size() == 0, shown.isEmpty());
        for (qsizetype i = 0; i < rows.size(); ++i)
            QCOMPARE(cellText(rows[i], HostRow::Cell::Name), QStringLiteral("\u2068host-%1\u2069").arg(shown.at(i), 5, 10, QLatin1Char('0')));
        if (!rows.isEmpty()) {
            // The last one scrolled into view is made as it comes, its group shown ("默认" for one that is gone).
            page->table()->scrollToRow(int(shown.size() - 1));
            HostRow *last = page->table()->rows().constLast();
            const int number = shown.constLast();
            QCOMPARE(last->hostId(), QStringLiteral("id%1").arg(number));
            QCOMPARE(cellText(last, HostRow::Cell::Group), number % 3 == 0 ? QStringLiteral("开发") : number % 3 == 1 ? QStringLiteral("生产")
                                                                                                                      : QStringLiteral("默认"));
            QVERIFY(last->isVisible());
            // isVisible() is true even for a row scrolled out of sight; the visible region shows
            // that some of it really lies within the view.
            QVERIFY(last->visibleRegion().boundingRect().height() > 0);
        }
        logic()->state->groupFilter.set(QStringLiteral("all"));
        logic()->state->searchController.set(QString());
    }

    // Signing in puts the host list in the place of the log-in page; the rows then reach
    // down to the bottom of the table, as they do when the list is the first page.
    void manyHostsFillThePageThatReplacesAnother()
    {
        storeManyHosts();
        HostsPage::registerRoute();
        IndexPage::registerRoute(QStringLiteral("/signIn"), [] { return new QLabel(QStringLiteral("sign in")); });
        // Gives the navigator the whole window without margins, so the height the list gets is
        // decided by the navigator's pages alone.
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto *index = new IndexPage(new QLabel(QStringLiteral("menu")));
        layout->addWidget(index);
        auto navigator = ServiceContainer::instance().ensure<IndexLogic>();
        navigator->navigate(QStringLiteral("/signIn"));
        QTRY_VERIFY(qobject_cast<QLabel *>(index->currentPage()));
        // Turns null when the page is deleted, which is how the test sees that the old page is
        // gone and not merely hidden.
        const QPointer<QWidget> signIn = index->currentPage();
        navigator->navigate(QStringLiteral("/hosts"));
        // Read without waiting: the new page must be the current one as soon as navigate()
        // returns.
        auto *page = qobject_cast<HostsPage *>(index->currentPage());
        QVERIFY(page);
        QWidget *viewport = page->table()->findChild<QScrollArea *>()->viewport();
        // The page replaced is gone and the host list alone has the navigator's height.
        QTRY_VERIFY(signIn.isNull());
        // More than half of the window's 800 pixels, which would be out of reach if the replaced
        // page still took an equal share of the height.
        QTRY_VERIFY(viewport->height() > m_window->height() / 2);
        // bottom() is the last pixel line of the row, one less than top plus height. Reaching the
        // viewport's height therefore means that the row covers the lower edge completely.
        const auto coversViewport = [&] {
            const QList<HostRow *> rows = page->table()->rows();
            return !rows.isEmpty() && rows.constLast()->geometry().bottom() >= viewport->height();
        };
        QTRY_VERIFY2(coversViewport(), qPrintable(QStringLiteral("%1 rows for a viewport of %2 px")
                                                      .arg(page->table()->rows().size())
                                                      .arg(viewport->height())));
    }

    void aPingResultRepaintsItsRowOnly()
    {
        storeManyHosts();
        HostsPage *page = makePage();
        // The pings wanted start together, once the rows are painted.
        QTRY_VERIFY_WITH_TIMEOUT(!m_gate->started.isEmpty(), 30000);
        QVERIFY(passLoopTurns());
        // Only the addresses in view are pinged, not ten thousand.
        QVERIFY2(!m_gate->started.isEmpty() && m_gate->started.size() <= 30, qPrintable(QString::number(m_gate->started.size())));
        const QList<HostRow *> rows = page->table()->rows();
        QVERIFY(rows.size() > 5);

        PaintCounter counter;
        // Walks up the parents, so a paint of a check box or button is counted for the row that
        // holds it. Gives null for an object outside the rows.
        auto rowOf = [&](QObject *o) {
            for (; o; o = o->parent()) {
                if (auto *row = qobject_cast<HostRow *>(o))
                    return row;
            }
            return static_cast<HostRow *>(nullptr);
        };
        counter.watchRowsAndTheirWidgets(rows);
        // Paints already asked for land before the count starts.
        QVERIFY(passLoopTurns());
        // The filter may have counted paints that were pending when it was installed; these do not
        // belong to the result inserted next.
        counter.paints.clear();

        HostRow *target = rows.at(3);
        const QString address = hosts()->getHostById(target->hostId())->ipAddress;
        // Written straight into the state, past the pool. The pings started earlier are still held
        // by the gate, so this is the one result that can cause a repaint.
        logic()->state->pingResults.insert(address, 42);
        QTRY_COMPARE(cellText(target, HostRow::Cell::Ping), QStringLiteral("42 ms"));
        // Waits for at least one paint; without it the loop below could run over an empty hash and
        // prove nothing.
        QTRY_VERIFY(!counter.paints.isEmpty());
        // Every paint the result asked for has landed by this marker.
        QVERIFY(passLoopTurns());
        // Covers the row and its child widgets alike: whatever was painted must lie in the target
        // row.
        for (auto it = counter.paints.cbegin(); it != counter.paints.cend(); ++it)
            QCOMPARE(rowOf(it.key()), target);
        QCOMPARE(cellText(rows.at(2), HostRow::Cell::Ping), QStringLiteral("-"));
        // The list was not read again: the rows are the same widgets.
        QCOMPARE(page->table()->rows(), rows);
    }

    // A keystroke repaints the cells of the rows that now show other hosts; their check
    // boxes and buttons, alike for every host, are not repainted.
    void aKeystrokeRepaintsTheRowsCellsNotTheirWidgets()
    {
        storeManyHosts();
        HostsPage *page = makePage();
        QVERIFY(passLoopTurns());
        const QList<HostRow *> rows = page->table()->rows();
        QVERIFY(rows.size() > 5);
        PaintCounter counter;
        counter.watchRowsAndTheirWidgets(rows);
        QVERIFY(passLoopTurns());
        counter.paints.clear();

        const QString firstName = rows.first()->cellText(HostRow::Cell::Name);
        QTest::keyClicks(page->searchBar()->keywordField(), QStringLiteral("7"));
        // The first row shows another host now.
        QVERIFY(!firstName.contains(QLatin1Char('7')));
        QVERIFY(rows.first()->cellText(HostRow::Cell::Name) != firstName);
        QTRY_VERIFY(!counter.paints.isEmpty());
        // Every paint the keystroke asked for has landed by this marker.
        QVERIFY(passLoopTurns());
        // A key that is not a HostRow is a child widget that was painted; its class name goes into
        // the message.
        for (auto it = counter.paints.cbegin(); it != counter.paints.cend(); ++it)
            QVERIFY2(qobject_cast<HostRow *>(it.key()), it.key()->metaObject()->className());
        QVERIFY(counter.paints.contains(rows.first()));
    }

    // The rows are reused as a search changes the list: each must show, ping, connect,
    // select, edit and delete the host now at its index, not the one it showed before.
    void afterASearchEveryRowActsOnItsOwnHost()
    {
        storeManyHosts();
        HostsPage *page = makePage();
        // Takes the address from the store, so the expected value does not come from the rows
        // under test.
        const auto addressOf = [&](int number) {
            return hosts()->getHostById(QStringLiteral("id%1").arg(number))->ipAddress;
        };
        // Put in before the search, while these two hosts are far from the rows in view. The
        // search later brings them to the rows 2 and 4.
        logic()->state->pingResults.insert(addressOf(427), 42);
        logic()->state->pingResults.insert(addressOf(425), 150);
        // The rows of the full list, kept to find those that the short list has no more use for.
        const QList<HostRow *> before = page->table()->rows();
        QVERIFY(before.size() > 10);

        QTest::keyClicks(page->searchBar()->keywordField(), QStringLiteral("host-0042"));
        // Read right after the last key, without a turn of the event loop, so the rows must follow
        // the typing directly.
        const QList<HostRow *> rows = page->table()->rows();
        QCOMPARE(rows.size(), 10);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // The ten matches run from 429 down to 420, so row i holds host 429 - i: row 3 is 426
            // and row 8 is 421. The numbers further down follow from this.
            const int number = 429 - int(i);
            const QString id = QStringLiteral("id%1").arg(number);
            QCOMPARE(rows[i]->index(), int(i));
            QCOMPARE(rows[i]->hostId(), id);
            // Rows stand one below another with no gap, so a reused row must also be moved to the
            // place of its new index.
            QCOMPARE(rows[i]->geometry().top(), int(i) * HostsTable::RowHeight);
            QVERIFY(rows[i]->isVisible());
            QCOMPARE(cellText(rows[i], HostRow::Cell::Name), QStringLiteral("\u2068host-%1\u2069").arg(number, 5, 10, QLatin1Char('0')));
            QCOMPARE(cellText(rows[i], HostRow::Cell::Address), addressOf(number));
            QCOMPARE(cellText(rows[i], HostRow::Cell::Group),
                     number % 3 == 0 ? QStringLiteral("开发") : number % 3 == 1 ? QStringLiteral("生产")
                                                                                : QStringLiteral("默认"));
        }
        // Rows beyond the shorter list are hidden, not left showing their old hosts.
        for (HostRow *row : before) {
            if (!rows.contains(row))
                QVERIFY(!row->isVisible());
        }
        QCOMPARE(cellText(rows[2], HostRow::Cell::Ping), QStringLiteral("42 ms"));
        QCOMPARE(rows[2]->pingColor(), std::optional<QColor>(PingDisplay::Green));
        QCOMPARE(cellText(rows[4], HostRow::Cell::Ping), QStringLiteral("150 ms"));
        // 150 is above 100 and so red, while 42 is green. Reading the colour as well as the text
        // catches a row that kept the colour of its former host.
        QCOMPARE(rows[4]->pingColor(), std::optional<QColor>(PingDisplay::Red));
        QCOMPARE(cellText(rows[0], HostRow::Cell::Ping), QStringLiteral("-"));
        QCOMPARE(rows[0]->pingColor(), std::nullopt);
        // A result arriving now lands in the row of its address only.
        logic()->state->pingResults.insert(addressOf(421), 70);
        QTRY_COMPARE(cellText(rows[8], HostRow::Cell::Ping), QStringLiteral("70 ms"));
        QCOMPARE(rows[8]->pingColor(), std::optional<QColor>(PingDisplay::Orange));
        QCOMPARE(cellText(rows[7], HostRow::Cell::Ping), QStringLiteral("-"));

        // The cell positions depend on the width, so the click below needs the row laid out first.
        QTRY_VERIFY(rows[3]->width() > 600);
        // The address cell holds neither the check box nor a button, so the click goes to the row
        // itself and opens host 426.
        QTest::mouseClick(rows[3], Qt::LeftButton, {}, rows[3]->cellRect(HostRow::Cell::Address).center());
        QCOMPARE(m_opened, QStringList({"id426"}));
        // Row 5 is host 424. The selection is kept by id, and the check box in the neighbouring
        // row must stay unchecked.
        rows[5]->findChild<QCheckBox *>(QStringLiteral("selectBox"))->click();
        QCOMPARE(logic()->state->selectedHosts.value(), QList<QString>({"id424"}));
        QVERIFY(rows[5]->findChild<QCheckBox *>(QStringLiteral("selectBox"))->isChecked());
        QVERIFY(!rows[4]->findChild<QCheckBox *>(QStringLiteral("selectBox"))->isChecked());

        // Row 1 is host 428; the name in the form shows which host the button handed over.
        rows[1]->findChild<QToolButton *>(QStringLiteral("editButton"))->click();
        HostDialogLayer *dialog = hostDialog();
        QVERIFY(dialog);
        QCOMPARE(inDialog<QLineEdit>(dialog, "nameField")->text(), QStringLiteral("host-00428"));
        // The point lies near the corner of the layer, outside the form, and a click there closes
        // the dialog.
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
        // The logic of the form is unregistered when the dialog closes. Waiting for this keeps the
        // old dialog from interfering with the deletion that follows.
        QTRY_VERIFY(!ServiceContainer::instance().isRegistered<AddLogic>());

        // Row 6 is host 423. That 424 still exists afterwards shows that the host selected in row
        // 5 was not taken instead.
        rows[6]->findChild<QToolButton *>(QStringLiteral("deleteButton"))->click();
        inDialog<QPushButton>(topDialog(), "confirmButton")->click();
        QTRY_VERIFY(!hosts()->getHostById(QStringLiteral("id423")));
        QVERIFY(hosts()->getHostById(QStringLiteral("id424")));
        // The list closes up over the deleted host.
        QTRY_COMPARE(page->table()->rows().size(), 9);
        // The hosts below the deleted one move up by one, so row 6 now belongs to 422, and its
        // painted name must have changed too.
        QCOMPARE(page->table()->rows().at(6)->hostId(), QStringLiteral("id422"));
        QCOMPARE(cellText(page->table()->rows().at(6), HostRow::Cell::Name), QStringLiteral("\u2068host-00422\u2069"));

        // Back to the whole list: the first rows show its first hosts again.
        page->searchBar()->keywordField()->setText(QString());
        QVERIFY(page->table()->rows().size() > 10);
        QCOMPARE(page->table()->rows().at(0)->hostId(), QStringLiteral("id9999"));
        // This row showed 42 ms for host 427 during the search. It now stands for another host
        // without a result and must not keep the old text.
        QCOMPARE(cellText(page->table()->rows().at(2), HostRow::Cell::Ping), QStringLiteral("-"));
        logic()->state->selectedHosts.clear();
    }

    // The row paints its texts itself: they sit under the header's columns, are cut to
    // their cell, show the whole text as a tip where the table promises one, and are
    // painted in the colours the row holds.
    void paintedCellsLineUpAreCutAndTipped()
    {
        auto groups = ServiceContainer::instance().ensure<GroupServiceLogic>();
        auto group = makeGroup(QStringLiteral("g1"), QStringLiteral("生产"));
        // The text is alpha, red, green, blue, so this is the opaque colour 4C AF 50 that is
        // looked for in the pixels at the end.
        group->color = QStringLiteral("FF4CAF50");
        TVX_OK(groups->addGroup(group));
        const QString longName = QStringLiteral("a very long host name that needs cutting at its end");
        const QString longRemark = QStringLiteral("备注很长很长很长很长很长很长很长很长很长很长很长很长很长");
        TVX_OK(hosts()->addHost(makeHost("a", longName, "10.0.0.1", "g1", 1, longRemark)));
        // An empty remark is something other than no remark: it is shown as an empty cell without
        // a tip, not as a dash.
        TVX_OK(hosts()->addHost(makeHost("b", "db", "10.0.0.2", "g1", 2, QString())));
        // Inserted before the page exists, so the first paint already shows the result, in green
        // as 12 is not above 60.
        logic()->state->pingResults.insert(QStringLiteral("10.0.0.1"), 12);
        HostsPage *page = makePage();
        HostRow *row = page->table()->rows().value(0);
        QVERIFY(row);
        QTRY_VERIFY(row->width() > 600);

        auto *header = page->table()->findChild<QWidget *>(QStringLiteral("tableHeader"));
        QList<QWidget *> titles;
        for (QObject *child : header->children()) {
            if (auto *w = qobject_cast<QWidget *>(child))
                titles.append(w);
        }
        // children() gives the order of creation, so the titles are sorted by their position to
        // match the columns from left to right.
        std::sort(titles.begin(), titles.end(), [](QWidget *a, QWidget *b) { return a->x() < b->x(); });
        // By position these are the first column with check box and name, then address, remark,
        // last connection and ping, then the group, and last the column of the buttons.
        QCOMPARE(titles.size(), 7);
        QCOMPARE(header->width(), row->width());
        QCOMPARE(row->findChild<QCheckBox *>(QStringLiteral("selectBox"))->x(), titles[0]->x());
        QCOMPARE(titles[0]->width(), HostsTable::FirstColumnWidth);
        // These four cells must match their titles exactly. They begin at the second title, hence
        // the i + 1 below: Address with titles[1], Ping with titles[4].
        const HostRow::Cell shared[] = {HostRow::Cell::Address, HostRow::Cell::Remark, HostRow::Cell::LastConnection,
                                        HostRow::Cell::Ping};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(row->cellRect(shared[i]).left(), titles[i + 1]->x());
            QCOMPARE(row->cellRect(shared[i]).width(), titles[i + 1]->width());
        }
        // The group text starts to the right of its title because the coloured dot is painted
        // before it. Its end must still stay clear of the buttons.
        QVERIFY(row->cellRect(HostRow::Cell::Group).left() > titles[5]->x());
        QVERIFY(row->cellRect(HostRow::Cell::Group).right() < titles[6]->x());
        QCOMPARE(row->findChild<QToolButton *>(QStringLiteral("editButton"))->x(), titles[6]->x());

        // Cut with an ellipsis to the cell.
        for (const HostRow::Cell cell : {HostRow::Cell::Name, HostRow::Cell::Remark}) {
            const QString shown = row->shownText(cell);
            // U+2026 is the single ellipsis character, not three dots.
            QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
            // The shortened text including its ellipsis is measured in the row's own font and must
            // fit the cell.
            QVERIFY(row->fontMetrics().horizontalAdvance(shown) <= row->cellRect(cell).width());
        }
        QCOMPARE(row->shownText(HostRow::Cell::Address), QStringLiteral("10.0.0.1"));

        // Tips: the whole text of IP, remark, last connection and ping; none on the name
        // and the group, none for an empty remark.
        const auto at = [](const HostRow *r, HostRow::Cell cell) { return r->cellRect(cell).center(); };
        QCOMPARE(row->toolTipAt(at(row, HostRow::Cell::Address)), QStringLiteral("10.0.0.1"));
        QCOMPARE(row->toolTipAt(at(row, HostRow::Cell::Remark)), longRemark);
        QCOMPARE(row->toolTipAt(at(row, HostRow::Cell::LastConnection)), QStringLiteral("-"));
        QCOMPARE(row->toolTipAt(at(row, HostRow::Cell::Ping)), QStringLiteral("12 ms"));
        QCOMPARE(row->toolTipAt(at(row, HostRow::Cell::Name)), QString());
        QCOMPARE(row->toolTipAt(at(row, HostRow::Cell::Group)), QString());
        HostRow *second = page->table()->rows().value(1);
        QCOMPARE(cellText(second, HostRow::Cell::Remark), QString());
        QCOMPARE(second->toolTipAt(at(second, HostRow::Cell::Remark)), QString());
        // Sends a real tip event as well, since toolTipAt() alone would not show that the row
        // answers one.
        QHelpEvent help(QEvent::ToolTip, at(row, HostRow::Cell::Remark), row->mapToGlobal(at(row, HostRow::Cell::Remark)));
        QApplication::sendEvent(row, &help);
        QTRY_COMPARE(QToolTip::text(), longRemark);
        // The tip is global to the application, so it is put away before the picture is taken.
        QToolTip::hideText();

        // The ping in its colour, the dot in the group's colour, the address in the text colour.
        const QImage picture = row->grab().toImage();
        // The picture is in device pixels but the cell rectangles are in logical ones. At a ratio
        // of 2, a cell starting at x = 100 has to be searched from pixel 200.
        const qreal scale = picture.devicePixelRatio();
        const auto holds = [&](const QRect &area, const QColor &wanted) {
            const QRect pixels(QPoint(int(area.left() * scale), int(area.top() * scale)),
                               QPoint(int(area.right() * scale), int(area.bottom() * scale)));
            for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
                for (int x = pixels.left(); x <= pixels.right(); ++x) {
                    // The edges of text are smoothed, so a near match is enough: the differences
                    // of the three channels must add up to less than 40. Against 4C AF 50, a pixel
                    // off by 10 in each channel gives 30 and counts; one off by 15 in each gives
                    // 45 and does not.
                    const QColor c = picture.pixelColor(x, y);
                    if (std::abs(c.red() - wanted.red()) + std::abs(c.green() - wanted.green())
                            + std::abs(c.blue() - wanted.blue())
                        < 40)
                        return true;
                }
            }
            return false;
        };
        QVERIFY(holds(row->cellRect(HostRow::Cell::Ping), PingDisplay::Green));
        // The opposite check: it would fail if the search were so generous that it found green
        // anywhere, or if the ping colour leaked into other cells.
        QVERIFY(!holds(row->cellRect(HostRow::Cell::Address), PingDisplay::Green));
        QVERIFY(holds(row->cellRect(HostRow::Cell::Address), row->palette().color(row->foregroundRole())));
        QCOMPARE(row->groupColor(), QColor(0x4C, 0xAF, 0x50));
        // The dot is looked for in a strip 8 pixels wide and 10 high that begins 12 pixels to the
        // left of the group text.
        QVERIFY(holds(QRect(row->cellRect(HostRow::Cell::Group).left() - 12, 20, 8, 10), QColor(0x4C, 0xAF, 0x50)));
    }

    void aRowClickConnectsAndTheCheckBoxSelects()
    {
        TVX_OK(hosts()->addHost(makeHost("a", "one", "10.0.0.1", "default", 1)));
        TVX_OK(hosts()->addHost(makeHost("b", "two", "10.0.0.2", "default", 2)));
        HostsPage *page = makePage();
        QVERIFY(!page->table()->batchButton()->isVisible());
        HostRow *first = page->table()->rows().value(0);
        // The click on the check box must not reach the row beneath it, or a terminal would be
        // opened as well.
        first->findChild<QCheckBox *>(QStringLiteral("selectBox"))->click();
        QVERIFY(m_opened.isEmpty());
        QCOMPARE(logic()->state->selectedHosts.value(), QList<QString>({"a"}));
        // The batch button depends on the selection: hidden at first, it appears with the first
        // host chosen.
        QVERIFY(page->table()->batchButton()->isVisible());
        QCOMPARE(page->table()->batchButton()->toolTip(), QStringLiteral("批量连接"));

        HostRow *second = page->table()->rows().value(1);
        // The fixed point used next, at x = 600, has to lie inside the row.
        QTRY_VERIFY(second->width() > 600);
        QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(600, 25));
        QCOMPARE(m_opened, QStringList({"b"}));

        page->table()->batchButton()->click();
        // The batch adds the selected host "a" alone; "b" was opened by the click on its row and
        // is not opened a second time. The selection is emptied afterwards.
        QCOMPARE(m_opened, QStringList({"b", "a"}));
        QVERIFY(logic()->state->selectedHosts.isEmpty());
    }

    void deleteAsksFirst()
    {
        TVX_OK(hosts()->addHost(makeHost("a")));
        HostsPage *page = makePage();
        page->table()->rows().value(0)->findChild<QToolButton *>(QStringLiteral("deleteButton"))->click();
        BlurredDialog *confirm = topDialog();
        QVERIFY(confirm);
        // Cancelling must leave the host in the store. The row is then looked up again for the
        // second try, not kept from the first.
        inDialog<QPushButton>(confirm, "cancelButton")->click();
        QVERIFY(hosts()->getHostById(QStringLiteral("a")));

        page->table()->rows().value(0)->findChild<QToolButton *>(QStringLiteral("deleteButton"))->click();
        inDialog<QPushButton>(topDialog(), "confirmButton")->click();
        QTRY_VERIFY(!hosts()->getHostById(QStringLiteral("a")));
        // The last host is gone, so the page has to go back from the table to the empty view.
        QTRY_VERIFY(page->emptyView()->isVisible());
    }

    void addingAHostThroughTheDialog()
    {
        HostsPage *page = makePage();
        page->addButton()->click();
        HostDialogLayer *dialog = hostDialog();
        QVERIFY(dialog);
        // The logic behind the form exists as long as the dialog does; its registration is used
        // below to tell whether the dialog has closed.
        QVERIFY(ServiceContainer::instance().isRegistered<AddLogic>());
        QCOMPARE(dialog->content()->geometry().size(), QSize(650, 720));

        // A blank address is refused and the dialog stays.
        inDialog<QPushButton>(dialog, "saveButton")->click();
        // The whole list is compared, so exactly one toast may have been shown, with its title
        // before the slash.
        QTRY_COMPARE(m_toasts, QStringList({"参数校验异常/请输入IP地址"}));
        QVERIFY(hostDialog());
        QVERIFY(hosts()->state->hosts.isEmpty());

        inDialog<QLineEdit>(dialog, "addressField")->setText(QStringLiteral("127.0.0.1"));
        // Switching tabs keeps what was typed.
        auto *addPage = dialog->findChild<AddPage *>();
        // Away to another tab and back, so the address has to come from the state of the form and
        // not from a field that happened to survive.
        addPage->menuEntry(AddLogic::TermTab)->click();
        addPage->menuEntry(AddLogic::BasicInfoTab)->click();
        // The field is looked up again through the dialog: the pointer from before the change of
        // tabs may belong to a widget that no longer exists.
        QTRY_COMPARE(inDialog<QLineEdit>(hostDialog(), "addressField")->text(), QStringLiteral("127.0.0.1"));
        inDialog<QPushButton>(hostDialog(), "saveConnectButton")->click();
        QTRY_COMPARE(hosts()->state->hosts.size(), 1);
        // Accepts a dialog that is deleted and one that is hidden but not deleted yet.
        QTRY_VERIFY(!hostDialog() || !hostDialog()->isVisible());
        QVERIFY(!ServiceContainer::instance().isRegistered<AddLogic>());
        // The id is read from the store, since it is given to the host on saving and cannot be
        // known beforehand.
        QCOMPARE(m_opened, QStringList({hosts()->state->hosts.at(0)->id}));
    }

    void editingFillsTheFormAndATapOutsideDiscardsIt()
    {
        TVX_OK(hosts()->addHost(makeHost("a", "web", "10.0.0.1")));
        HostsPage *page = makePage();
        page->table()->rows().value(0)->findChild<QToolButton *>(QStringLiteral("editButton"))->click();
        HostDialogLayer *dialog = hostDialog();
        QVERIFY(dialog);
        auto *name = inDialog<QLineEdit>(dialog, "nameField");
        QCOMPARE(name->text(), QStringLiteral("web"));
        // Changes the text in the form only; nothing may reach the store without a press on a save
        // button.
        name->setText(QStringLiteral("changed"));
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
        // Once the logic of the form is gone the dialog is closed, so comparing the stored name
        // afterwards is meaningful.
        QTRY_VERIFY(!ServiceContainer::instance().isRegistered<AddLogic>());
        QCOMPARE(hosts()->getHostById(QStringLiteral("a"))->name, QStringLiteral("web"));
    }

    void groupsTabStoresThePickedColour()
    {
        auto groups = ServiceContainer::instance().ensure<GroupServiceLogic>();
        HostDialogLayer *dialog = openHostDialog();
        ServiceContainer::instance().find<AddLogic>()->changeTab(AddLogic::GroupsTab);
        auto *tab = dialog->findChild<GroupsContent *>();
        QVERIFY(tab);
        // Untouched, a new group takes the start blue.
        tab->showAddGroupDialog();
        // topDialog() is asked anew for each step, as every add or edit opens a dialog of its own.
        inDialog<QLineEdit>(topDialog(), "groupNameField")->setText(QStringLiteral("测试"));
        inDialog<QPushButton>(topDialog(), "groupConfirmButton")->click();
        QTRY_COMPARE(groups->state->groups.size(), 1);
        // The stored text has the alpha in front: FF and then the blue 2196F3.
        QCOMPARE(groups->state->groups.at(0)->color, QStringLiteral("FF2196F3"));
        QCOMPARE(groups->state->groups.at(0)->name, QStringLiteral("测试"));
        QTRY_COMPARE(tab->findChildren<QWidget *>(QStringLiteral("groupRow")).size(), 1);

        // Editing a red group and cancelling leaves the picker at red for the next add.
        auto red = makeGroup(QStringLiteral("r"), QStringLiteral("red"));
        // Half transparent on purpose, so that a picker or a save which drops the alpha is
        // noticed.
        red->color = QStringLiteral("80FF0000");
        TVX_OK(groups->addGroup(red));
        tab->showEditGroupDialog(groups->getGroupById(QStringLiteral("r")));
        inDialog<QPushButton>(topDialog(), "groupCancelButton")->click();
        // rgba() packs the colour as 0xAARRGGBB, the same order as the stored text 80FF0000.
        QCOMPARE(tab->pickedColor().rgba(), 0x80FF0000u);
        tab->showAddGroupDialog();
        QCOMPARE(inDialog<ColorPicker>(topDialog(), "groupColorPicker")->color().rgba(), 0x80FF0000u);
        inDialog<QPushButton>(topDialog(), "groupCancelButton")->click();

        // Saving an edit renames, keeps the alpha and raises the version.
        tab->showEditGroupDialog(groups->getGroupById(QStringLiteral("r")));
        inDialog<QLineEdit>(topDialog(), "groupNameField")->setText(QStringLiteral("红"));
        inDialog<QPushButton>(topDialog(), "groupConfirmButton")->click();
        QTRY_COMPARE(groups->getGroupById(QStringLiteral("r"))->name, QStringLiteral("红"));
        // The edit changed the name alone; the colour has passed through the picker and back
        // without loss.
        QCOMPARE(groups->getGroupById(QStringLiteral("r"))->color, QStringLiteral("80FF0000"));
        QCOMPARE(groups->getGroupById(QStringLiteral("r"))->version, 2);
        dialog->closeDialog();
    }

    void certificatesShowTheirKeyLength()
    {
        auto keys = ServiceContainer::instance().ensure<CertificateServiceLogic>();
        HostDialogLayer *dialog = openHostDialog();
        ServiceContainer::instance().find<AddLogic>()->changeTab(AddLogic::CertificatesTab);
        auto *tab = dialog->findChild<CertificateContent *>();
        QVERIFY(tab);
        // A 2048-bit RSA key in PEM is 1675 or 1679 characters; blank lines after it, as a
        // paste may bring, make it 1679.
        TestKeys made;
        QString key = made.text(TestKeys::Kind::RsaPkcs1Plain);
        if (key.isEmpty())
            QSKIP(qPrintable(made.errorString()));
        QVERIFY(key.size() <= 1679);
        // Fills up to exactly 1679 characters: a key of 1675 gets four line breaks, one of 1679
        // gets none. The check before it keeps the number from going below zero.
        key.append(QString(1679 - key.size(), QLatin1Char('\n')));
        tab->showAddCertificateDialog();
        inDialog<QLineEdit>(topDialog(), "certificateNameField")->setText(QStringLiteral("部署密钥"));
        inDialog<QPlainTextEdit>(topDialog(), "privateKeyField")->setPlainText(key);
        inDialog<QPushButton>(topDialog(), "certificateConfirmButton")->click();
        QTRY_COMPARE(keys->state->certificates.size(), 1);
        const auto stored = keys->state->certificates.at(0);
        QCOMPARE(stored->length, 1679);
        // The phrase field was left empty, which is stored as no phrase at all and not as an empty
        // one.
        QVERIFY(!stored->privateKeyPassword);
        QTRY_COMPARE(tab->findChild<QLabel *>(QStringLiteral("certificateLength"))->text(), QStringLiteral("证书长度: 1679"));

        // An edit with a longer key keeps the record's length and raises the version by one;
        // the list counts the key text stored.
        tab->showEditCertificateDialog(stored);
        // Twice 1679 is 3358 characters, a length that cannot be confused with the first.
        inDialog<QPlainTextEdit>(topDialog(), "privateKeyField")->setPlainText(key + key);
        inDialog<QLineEdit>(topDialog(), "passPhraseField")->setText(QStringLiteral("secret"));
        inDialog<QPushButton>(topDialog(), "certificateConfirmButton")->click();
        // The version is awaited first, because it shows that the edit has been stored; the
        // comparisons after it read the same record without waiting.
        QTRY_COMPARE(keys->state->certificates.at(0)->version, 2);
        // The length field of the record stays at its first value, so the label has to be counted
        // from the key text, as the last comparison shows.
        QCOMPARE(keys->state->certificates.at(0)->length, 1679);
        QCOMPARE(keys->state->certificates.at(0)->privateKey.size(), 3358);
        QCOMPARE(keys->state->certificates.at(0)->privateKeyPassword.value_or(QString()), QStringLiteral("secret"));
        QTRY_COMPARE(tab->findChild<QLabel *>(QStringLiteral("certificateLength"))->text(), QStringLiteral("证书长度: 3358"));
        dialog->closeDialog();
    }

    void theAutoSyncNoticeShowsAtMostTwicePerPage()
    {
        auto config = ServiceContainer::instance().ensure<ConfigServiceLogic>();
        // init() does not open the box of this service, so the test does it before the switch
        // saves its setting.
        TVX_OK(config->initBox());
        logic()->state->autoSyncEnabled.set(false);
        HostsPage *page = makePage();
        // Three rounds of on and off, one more than the notice may be shown, so a missing limit
        // would give a count of three.
        for (int i = 0; i < 3; ++i) {
            page->syncSwitch()->click();
            // The switch takes effect after a delay, so each click waits until the state has
            // followed; otherwise the next click could meet the old state.
            QTRY_VERIFY(logic()->state->autoSyncEnabled.value());
            page->syncSwitch()->click();
            QTRY_VERIFY(!logic()->state->autoSyncEnabled.value());
        }
        QCOMPARE(page->autoSyncToastCount(), 2);
        // Counts the toasts that were really sent, independent of the counter the page keeps for
        // itself.
        QCOMPARE(m_toasts.count(QStringLiteral("自动同步已开启/主机、笔记、命令等相关信息将会根据设置中的配置自动加密同步")), 2);
        // waitFor() runs the event loop until the coroutine is finished and so makes the loading
        // usable in a plain test function.
        auto stored = QCoro::waitFor(config->loadConfig(QStringLiteral("open_sync")));
        QVERIFY(stored.ok() && stored.value());
        // The last click switched it off, so false must be in the store. The check before it makes
        // sure that the record exists and that this is not merely a default.
        QCOMPARE(stored.value()->value.toBool(), false);
    }
};

} // namespace

// Stands outside the unnamed namespace but can still name the class, as both are in the same
// source file. The .moc include is needed for the Q_OBJECT classes defined here.
QTEST_MAIN(TestHostsPage)
#include "tst_hostspage.moc"
