/*
 * Puts a status bar over tabs without a connection and checks what it shows and what its items do.
 * Tests set a tab's observable values by hand and read the labels by object name straight away, so
 * an update must reach the bar before set() returns. Clicks are judged by the shared terminal
 * state, by callbacks that count or record, and by the dialogs and menus that appear in the
 * window. The bar follows one tab at a time, which setTermModel() swaps, and the tunnel icon also
 * depends on the forwards stored for that tab's host.
 */
#include "PageTestFixture.h"
#include "core/logic/forward/ForwardServiceLogic.h"
#include "core/sftp/WatchFiles.h"
#include "view/common/BreathingIcon.h"
#include "view/common/DialogHelper.h"
#include "view/desktop/term/SupervisoryControl.h"
#include "view/desktop/term/TunnelWidget.h"
#include "view/desktop/term/editor/TermEditor.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QToolButton>

using namespace tavrix;
using namespace tavrix::test;

// Lets values of these types travel through QVariant, as the columns of the data tables do.
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(NetworkStatModel)

// The status bar: the figures it shows from a tab's collected values, the buttons and
// figures that open the side panel, reconnecting, and the slots others fill.
class TestSupervisoryControl : public QObject {
    Q_OBJECT

    PageTestFixture fixture;

    static QString text(SupervisoryControl *bar, const char *name)
    {
        auto *label = bar->findChild<QLabel *>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<none>");
    }

    // The window is the bar's parent and owns it. The size is fixed so that places can be compared
    // within a test.
    SupervisoryControl *bar(const std::shared_ptr<TermModel> &model)
    {
        auto *control = new SupervisoryControl(model, fixture.window);
        control->setGeometry(0, 600, 1000, 40);
        control->show();
        return control;
    }

    // Clicks the middle, which lies inside the item whatever its size. The check catches a
    // findChild() that found nothing.
    static void tap(QWidget *item)
    {
        QVERIFY(item);
        QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(item->width() / 2, item->height() / 2));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(LogicTestFixture::prepareProcess()); }
    void init() { QVERIFY(fixture.start()); }
    void cleanup() { fixture.stop(); }

    void freshTab()
    {
        SupervisoryControl *control = bar(fixture.tab(TermLogic::MainRow, QStringLiteral("a")));
        // CPU and disk show a dash until a report arrives, while memory and the rates start from
        // zero and show it as a figure.
        QCOMPARE(text(control, "cpuFigure"), QStringLiteral("-"));
        QCOMPARE(text(control, "memoryFigure"), QStringLiteral("0 %"));
        QCOMPARE(text(control, "diskFigure"), QStringLiteral("-"));
        QCOMPARE(text(control, "txFigure"), QStringLiteral("0 B/s"));
        QCOMPARE(text(control, "rxFigure"), QStringLiteral("0 B/s"));
    }

    void memory_data()
    {
        QTest::addColumn<std::optional<qint64>>("total");
        QTest::addColumn<std::optional<qint64>>("used");
        QTest::addColumn<QString>("shown");
        // The percentage is cut off, not rounded: 1000 of 3000 is 33.3 and shows 33, 999 of 1000
        // is 99.9 and shows 99. So 100 is not shown before the memory is full.
        QTest::newRow("a third, truncated") << std::optional<qint64>(3000) << std::optional<qint64>(1000) << "33 %";
        QTest::newRow("just under a whole") << std::optional<qint64>(1000) << std::optional<qint64>(999) << "99 %";
        QTest::newRow("all") << std::optional<qint64>(8) << std::optional<qint64>(8) << "100 %";
        // A missing, zero or negative total cannot be divided by, and a missing used value counts
        // as nothing; all of them show "0 %".
        QTest::newRow("no total") << std::optional<qint64>() << std::optional<qint64>(5) << "0 %";
        QTest::newRow("total 0") << std::optional<qint64>(0) << std::optional<qint64>(5) << "0 %";
        QTest::newRow("no used") << std::optional<qint64>(100) << std::optional<qint64>() << "0 %";
        // 9e18 times 100 does not fit in 64 bits, so multiplying first in integers would overflow.
        // A share above the whole is held at 100.
        QTest::newRow("used 9e18") << std::optional<qint64>(1000) << std::optional<qint64>(9000000000000000000) << "100 %";
        QTest::newRow("negative total") << std::optional<qint64>(-1000) << std::optional<qint64>(5) << "0 %";
    }
    void memory()
    {
        QFETCH(std::optional<qint64>, total);
        QFETCH(std::optional<qint64>, used);
        QFETCH(QString, shown);
        MemoryModel memory = MemoryModel::zero();
        memory.total = total;
        memory.used = used;
        QCOMPARE(SupervisoryControl::memoryText(memory), shown);
    }

    void network_data()
    {
        QTest::addColumn<NetworkStatModel>("network");
        QTest::addColumn<QString>("tx");
        QTest::addColumn<QString>("rx");
        // Has no name, so its large rate must be passed over although it comes first in the list.
        const NetworkStat unnamed{std::nullopt, 1, 1, {{900000, 900000}}};
        // A sample holds the received rate first and the sent rate second, the reverse of the tx
        // and rx columns below.
        const NetworkStat eth0{QStringLiteral("eth0"), 1, 1, {{10, 20}, {512.7, 1536.9}}};
        const NetworkStat eth1{QStringLiteral("eth1"), 1, 1, {{3e9, 3e9}}};
        QTest::newRow("none") << NetworkStatModel{} << "0 B/s"
                              << "0 B/s";
        // The last sample of eth0 counts: 1536.9 / 1024 is 1.50 KB/s sent, and 512.7 received
        // stays below 1024 and is cut to 512 B/s.
        QTest::newRow("last sample of the first named one")
            << NetworkStatModel{{unnamed, eth0, eth1}} << "1.50 KB/s"
            << "512 B/s";
        // The first named interface is taken even when it has no samples: the bar shows zeros and
        // does not move on to eth1.
        QTest::newRow("named one without samples")
            << NetworkStatModel{{NetworkStat{QStringLiteral("lo"), 0, 0, {}}, eth1}} << "0 B/s"
            << "0 B/s";
        // 3e9 / 1024³ is 2.794, shown with two decimals.
        QTest::newRow("gigabytes") << NetworkStatModel{{eth1}} << "2.79 GB/s"
                                   << "2.79 GB/s";
    }
    void network()
    {
        QFETCH(NetworkStatModel, network);
        QFETCH(QString, tx);
        QFETCH(QString, rx);
        const auto model = fixture.tab(TermLogic::MainRow, QStringLiteral("a"));
        SupervisoryControl *control = bar(model);
        // Set after the bar was built, so the figures can only come from following the change.
        model->networkStat.set(network);
        QCOMPARE(text(control, "txFigure"), tx);
        QCOMPARE(text(control, "rxFigure"), rx);
    }

    void figuresFollowTheTab()
    {
        const auto first = fixture.tab(TermLogic::MainRow, QStringLiteral("a"));
        const auto second = fixture.tab(TermLogic::MainRow, QStringLiteral("b"));
        SupervisoryControl *control = bar(first);
        // The entry "cpu" is shown, 37, and not the 90 of "cpu0".
        first->cpuReport.set(CpuReport{{CpuData{QStringLiteral("cpu"), 37}, CpuData{QStringLiteral("cpu0"), 90}}});
        // The disk figure is that of the file system mounted at "/", so 41% is shown although the
        // tmpfs entry with 3% comes first.
        first->fileSystemData.set(FileSystemData{{FileSystemInfo{"tmpfs", "tmpfs", 1, 1, "3%", "/run"},
                                                  FileSystemInfo{"/dev/sda1", "ext4", 1, 1, "41%", "/"}}});
        MemoryModel memory = MemoryModel::zero();
        memory.total = 4;
        memory.used = 1;
        first->memoryModel.set(memory);
        QCOMPARE(text(control, "cpuFigure"), QStringLiteral("37%"));
        QCOMPARE(text(control, "diskFigure"), QStringLiteral("41%"));
        QCOMPARE(text(control, "memoryFigure"), QStringLiteral("25 %"));

        // The second tab has no values yet, so the bar must fall back to dashes and not keep the
        // first tab's figures.
        control->setTermModel(second);
        QCOMPARE(text(control, "cpuFigure"), QStringLiteral("-"));
        QCOMPARE(text(control, "diskFigure"), QStringLiteral("-"));
        // The first tab's values no longer reach the bar.
        first->cpuReport.set(CpuReport{{CpuData{QStringLiteral("cpu"), 55}}});
        QCOMPARE(text(control, "cpuFigure"), QStringLiteral("-"));
        second->cpuReport.set(CpuReport{{CpuData{QStringLiteral("cpu"), 12}}});
        QCOMPARE(text(control, "cpuFigure"), QStringLiteral("12%"));
    }

    // Every item keeps its place while the figures go from none to their widest.
    void itemsStayInPlaceAsFiguresChange()
    {
        const auto model = fixture.tab(TermLogic::MainRow, QStringLiteral("a"));
        SupervisoryControl *control = bar(model);
        // Lets the pending layout run, so that the places measured first are the settled ones.
        QCoreApplication::processEvents();
        const QStringList items{QStringLiteral("tunnelButton"), QStringLiteral("highlightButton"),
                                QStringLiteral("cpuMemoryItem"), QStringLiteral("diskItem"),
                                QStringLiteral("cpuFigure"), QStringLiteral("memoryFigure"),
                                QStringLiteral("txFigure"), QStringLiteral("rxFigure")};
        const auto places = [&] {
            QList<QRect> out;
            for (const QString &name : items) {
                QWidget *w = control->findChild<QWidget *>(name);
                // The place is mapped into the bar's coordinates, because geometry() would be
                // relative to whatever widget holds the item.
                out.append(w ? QRect(w->mapTo(control, QPoint()), w->size()) : QRect());
            }
            return out;
        };
        const QList<QRect> before = places();

        model->cpuReport.set(CpuReport{{CpuData{QStringLiteral("cpu"), 100}}});
        MemoryModel memory = MemoryModel::zero();
        memory.total = 8;
        memory.used = 8;
        model->memoryModel.set(memory);
        model->fileSystemData.set(FileSystemData{{FileSystemInfo{"/dev/sda1", "ext4", 1, 1, "100%", "/"}}});
        // One byte per second below the next unit gives the longest text: 1048575 / 1024 is
        // 1023.999, which stays in KB/s but rounds to "1024.00". 1073741823 does the same in MB/s.
        model->networkStat.set(NetworkStatModel{{NetworkStat{QStringLiteral("eth0"), 1, 1, {{1048575, 1073741823}}}}});
        QCOMPARE(text(control, "txFigure"), QStringLiteral("1024.00 MB/s"));
        QCOMPARE(text(control, "rxFigure"), QStringLiteral("1024.00 KB/s"));
        QCoreApplication::processEvents();
        QCOMPARE(places(), before);

        for (const char *name : {"txFigure", "rxFigure"}) {
            auto *rate = control->findChild<QLabel *>(QString::fromLatin1(name));
            // The label keeps room for the widest rate and aligns to the right, so a shorter text
            // leaves its gap on the left and moves nothing.
            QVERIFY(rate->width() >= 70);
            QVERIFY(rate->alignment() & Qt::AlignRight);
            // The widest text still fits whole.
            QVERIFY(rate->fontMetrics().horizontalAdvance(rate->text()) <= rate->width());
        }
    }

    void tooltips()
    {
        SupervisoryControl *control = bar(fixture.tab(TermLogic::MainRow, QStringLiteral("a")));
        QStringList tips;
        // Looks at all descendants, whatever widget carries the tip; a failure prints the tips
        // that were found.
        for (QWidget *w : control->findChildren<QWidget *>()) {
            if (!w->toolTip().isEmpty())
                tips << w->toolTip();
        }
        for (const char *tip : {"当前暂无文件在编辑", "SSH隧道", "自定义高亮", "快捷命令", "快捷键", "重连终端", "Cpu数据",
                                "内存数据", "文件管理"})
            QVERIFY2(tips.contains(QString::fromUtf8(tip)), qPrintable(tips.join(u'|')));
    }

    void opensTheSidePanel_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("view");
        // The number is the rightPanelIndex that the item selects.
        QTest::newRow("CPU and memory") << "cpuMemoryItem" << 0;
        QTest::newRow("disk") << "diskItem" << 1;
        QTest::newRow("snippets") << "snippetsButton" << 2;
    }
    void opensTheSidePanel()
    {
        QFETCH(QString, item);
        QFETCH(int, view);
        SupervisoryControl *control = bar(fixture.tab(TermLogic::MainRow, QStringLiteral("a")));
        const auto state = fixture.term->state;
        // Starts on another view, so the first tap opens the panel on this one.
        state->rightPanelIndex.set(view == 0 ? 1 : 0);
        // A tap on a view that is not the current one selects it and sets the panel's width to
        // 300; a tap on the view already open sets the width to 0.
        tap(control->findChild<QWidget *>(item));
        QCOMPARE(state->rightPanelIndex.value(), view);
        QCOMPARE(state->rightPanelWidth.value(), 300.0);
        // The same view again closes it.
        tap(control->findChild<QWidget *>(item));
        QCOMPARE(state->rightPanelWidth.value(), 0.0);
    }

    void pressingTheMemoryFigureOpensMonitoring()
    {
        SupervisoryControl *control = bar(fixture.tab(TermLogic::MainRow, QStringLiteral("a")));
        // Starts on the snippets view, so index 0 afterwards can only come from the press.
        fixture.term->state->rightPanelIndex.set(2);
        // The click goes to the label itself and not to "cpuMemoryItem", so the figure must not
        // swallow it.
        tap(control->findChild<QLabel *>(QStringLiteral("memoryFigure")));
        QCOMPARE(fixture.term->state->rightPanelIndex.value(), 0);
        QCOMPARE(fixture.term->state->rightPanelWidth.value(), 300.0);
    }

    void callbacks()
    {
        SupervisoryControl *control = bar(fixture.tab(TermLogic::MainRow, QStringLiteral("a")));
        auto *highlight = control->findChild<QToolButton *>(QStringLiteral("highlightButton"));
        auto *shortcuts = control->findChild<QToolButton *>(QStringLiteral("shortcutsButton"));
        // Unset: nothing happens.
        highlight->click();
        shortcuts->click();
        int highlights = 0, overlays = 0;
        control->setOpenHighlightRules([&] { ++highlights; });
        control->setShowShortcutOverlay([&] { ++overlays; });
        highlight->click();
        // Each button calls its own callback and leaves the other one's count alone.
        QCOMPARE(highlights, 1);
        QCOMPARE(overlays, 0);
        shortcuts->click();
        QCOMPARE(overlays, 1);
    }

    void leadingWidget()
    {
        SupervisoryControl *control = bar(fixture.tab(TermLogic::MainRow, QStringLiteral("a")));
        // Made without a parent: setLeadingWidget() takes it over and makes the bar its parent, so
        // the test does not delete it.
        auto *box = new QWidget;
        box->setFixedSize(42, 35);
        control->setLeadingWidget(box);
        QCOMPARE(control->leadingWidget(), box);
        QCOMPARE(box->parentWidget(), control);
        // A child added to a parent that is already on screen may be shown only in a later turn of
        // the event loop.
        QTRY_VERIFY(box->isVisible());
        // Left of every button and figure.
        for (QToolButton *button : control->findChildren<QToolButton *>())
            QVERIFY(box->geometry().right() < button->geometry().left());
        QPointer<QWidget> old = box;
        auto *next = new QWidget;
        // Replacing the leading widget deletes the old one. The QPointer is polled because the
        // deletion may wait for the event loop, while leadingWidget() has to name the new one by
        // then.
        control->setLeadingWidget(next);
        QTRY_VERIFY(old.isNull());
        QCOMPARE(control->leadingWidget(), next);
    }

    void tunnelIconFollowsTheForwardList()
    {
        auto forwards = ServiceContainer::instance().ensure<ForwardServiceLogic>();
        // The list of forwards has to be loaded before forwards are added and the icon is read.
        QVERIFY(QCoro::waitFor(forwards->initBox()).ok());
        SupervisoryControl *control = bar(fixture.tab(TermLogic::MainRow, QStringLiteral("a")));
        auto *icon = control->findChild<BreathingIcon *>(QStringLiteral("tunnelButton"));
        QVERIFY(icon);
        QVERIFY(!icon->isActive());
        QVERIFY(!icon->isPulsing());
        // The forwards made here differ in their id and host alone; the host id is what decides
        // whether the icon lights up.
        const auto forwardOf = [](const QString &hostId) {
            auto f = std::make_shared<ForwardModel>();
            f->uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
            f->hostUUID = hostId;
            f->type = QStringLiteral("0");
            f->localIP = f->remoteHost = QStringLiteral("127.0.0.1");
            f->localPort = f->remotePort = QStringLiteral("3307");
            return f;
        };
        // Another host's forward does not count.
        TVX_OK(forwards->addForward(forwardOf(QStringLiteral("other"))));
        QVERIFY(!icon->isActive());
        // Two forwards of the shown host: deleting the first must leave the icon pulsing, and only
        // deleting the second stops it. The icon therefore has to look at what remains in the
        // list, not just at the last change.
        const auto first = forwardOf(fixture.host->id), second = forwardOf(fixture.host->id);
        TVX_OK(forwards->addForward(first));
        QVERIFY(icon->isActive());
        QVERIFY(icon->isPulsing());
        TVX_OK(forwards->addForward(second));
        TVX_OK(forwards->deleteForward(first->uuid));
        QVERIFY(icon->isPulsing());
        TVX_OK(forwards->deleteForward(second->uuid));
        QVERIFY(!icon->isActive());
        QVERIFY(!icon->isPulsing());
        // A tab of a host with forwards pulses as soon as the bar shows it.
        TVX_OK(forwards->addForward(forwardOf(QStringLiteral("h2"))));
        // The forward of "h2" was added while the bar still showed another host. No list change
        // follows, so setTermModel() has to look the forwards up itself.
        auto otherHost = fixture.addUnreachableHost(QStringLiteral("h2"));
        control->setTermModel(fixture.tab(TermLogic::MainRow, QStringLiteral("b"), otherHost));
        QVERIFY(icon->isActive());
    }

    // A tab whose connection ended shows none of the figures it last had, and its
    // forward button stops; both come back when the tab is live again.
    void droppedTabShowsNoLiveFigures()
    {
        auto forwards = ServiceContainer::instance().ensure<ForwardServiceLogic>();
        QVERIFY(QCoro::waitFor(forwards->initBox()).ok());
        auto forward = std::make_shared<ForwardModel>();
        forward->uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        forward->hostUUID = fixture.host->id;
        forward->type = QStringLiteral("0");
        forward->localIP = forward->remoteHost = QStringLiteral("127.0.0.1");
        forward->localPort = forward->remotePort = QStringLiteral("3307");
        // The forward is stored before the bar exists, so the icon has to be active from the
        // start.
        TVX_OK(forwards->addForward(forward));

        const auto model = fixture.tab(TermLogic::MainRow, QStringLiteral("a"));
        SupervisoryControl *control = bar(model);
        auto *icon = control->findChild<BreathingIcon *>(QStringLiteral("tunnelButton"));
        QVERIFY(icon);
        model->cpuReport.set(CpuReport{{CpuData{QStringLiteral("cpu"), 37}}});
        MemoryModel memory = MemoryModel::zero();
        memory.total = 4;
        memory.used = 1;
        model->memoryModel.set(memory);
        model->fileSystemData.set(FileSystemData{{FileSystemInfo{"/dev/sda1", "ext4", 1, 1, "41%", "/"}}});
        // 2048 bytes per second sent is 2.00 KB/s, a figure that cannot be mistaken for the empty
        // form.
        model->networkStat.set(NetworkStatModel{{NetworkStat{QStringLiteral("eth0"), 1, 1, {{1024, 2048}}}}});
        QCOMPARE(text(control, "cpuFigure"), QStringLiteral("37%"));
        QCOMPARE(text(control, "txFigure"), QStringLiteral("2.00 KB/s"));
        QVERIFY(icon->isActive());

        // The status alone clears the figures. The values stay in the tab untouched, which the
        // last part of the test relies on.
        model->termStatus.set(TermModel::StatusFailed);
        QCOMPARE(text(control, "cpuFigure"), QStringLiteral("-"));
        QCOMPARE(text(control, "memoryFigure"), QStringLiteral("0 %"));
        QCOMPARE(text(control, "diskFigure"), QStringLiteral("-"));
        QCOMPARE(text(control, "txFigure"), QStringLiteral("0 B/s"));
        QCOMPARE(text(control, "rxFigure"), QStringLiteral("0 B/s"));
        QVERIFY(!icon->isActive());
        QVERIFY(!icon->isPulsing());
        // A value arriving late from the ended connection changes nothing.
        model->cpuReport.set(CpuReport{{CpuData{QStringLiteral("cpu"), 55}}});
        QCOMPARE(text(control, "cpuFigure"), QStringLiteral("-"));
        // Showing the tab again keeps the empty form.
        control->setTermModel(model);
        QCOMPARE(text(control, "diskFigure"), QStringLiteral("-"));
        QVERIFY(!icon->isActive());

        model->termStatus.set(TermModel::StatusOk);
        // 55 and not the earlier 37: the late report was kept in the tab while nothing was shown,
        // and the bar reads the tab's present values on its return.
        QCOMPARE(text(control, "cpuFigure"), QStringLiteral("55%"));
        QCOMPARE(text(control, "memoryFigure"), QStringLiteral("25 %"));
        QCOMPARE(text(control, "diskFigure"), QStringLiteral("41%"));
        QVERIFY(icon->isActive());
        TVX_OK(forwards->deleteForward(forward->uuid));
    }

    void tunnelIconOpensTheDialog()
    {
        SupervisoryControl *control = bar(fixture.tab(TermLogic::MainRow, QStringLiteral("a")));
        tap(control->findChild<BreathingIcon *>(QStringLiteral("tunnelButton")));
        auto *dialog = shownIn<TunnelWidget>(fixture.window);
        QVERIFY(dialog);
        // The dialog works on the tab that the bar shows, not on a copy or on another current tab.
        QCOMPARE(dialog->termModel, control->termModel());
        BlurredDialog *box = nullptr;
        // The content sits somewhere inside the dialog frame, so the parents are climbed until the
        // frame is found; its box must take the width that the content asks for.
        for (QWidget *w = dialog; w && !box; w = w->parentWidget())
            box = qobject_cast<BlurredDialog *>(w);
        QVERIFY(box);
        QCOMPARE(box->boxRect().width(), TunnelWidget::Width);
    }

    void noEditedFilesNoMenu()
    {
        SupervisoryControl *control = bar(fixture.tab(TermLogic::MainRow, QStringLiteral("a")));
        auto *icon = control->findChild<BreathingIcon *>(QStringLiteral("editedFilesButton"));
        QVERIFY(icon);
        QCOMPARE(icon->toolTip(), QStringLiteral("当前暂无文件在编辑"));
        QVERIFY(!icon->isActive());
        // With no edited files the function returns null and does not build an empty menu.
        QVERIFY(!control->editedFilesMenu());
        // A press without a release is enough, since the menu opens on the press.
        QTest::mousePress(icon, Qt::LeftButton, {}, QPoint(4, 4));
        // A menu the press had queued is open by then.
        QVERIFY(passLoopTurns());
        QVERIFY(!QApplication::activePopupWidget());
        // Not even a hidden menu may have been created under the bar.
        QVERIFY(control->findChildren<QMenu *>().isEmpty());
    }

    void editedFilesMenuOpensEachCopy()
    {
        QTemporaryDir dir;
        const QString external = dir.filePath(QStringLiteral("nginx.conf"));
        // The ampersand is there for the menu text: Qt reads a single one as the mark of a
        // shortcut letter, so the entry must double it to show the name as it is.
        const QString internal = dir.filePath(QStringLiteral("a&b.txt"));
        for (const QString &path : {external, internal}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("text\n");
        }
        SupervisoryControl *control = bar(fixture.tab(TermLogic::MainRow, QStringLiteral("a")));
        QStringList opened;
        // Records the path in place of starting a program, so the test opens nothing outside
        // itself.
        control->setOpenWithDefaultProgram([&](const QString &path) { opened << path; });
        auto &files = fixture.term->state->watchFiles;
        // The number after the local path decides who opens the copy: 0 goes to the default
        // program, 1 to the built-in editor.
        files.append(std::make_shared<WatchFiles>(WatchFiles{QStringLiteral("/etc/nginx.conf"), external, 0, {}}));
        files.append(std::make_shared<WatchFiles>(WatchFiles{QStringLiteral("/srv/a&b.txt"), internal, 1, {}}));
        auto *icon = control->findChild<BreathingIcon *>(QStringLiteral("editedFilesButton"));
        QCOMPARE(icon->toolTip(), QStringLiteral("文本编辑器"));
        // Files being edited change the tooltip but do not light the icon.
        QVERIFY(!icon->isActive());

        QMenu *menu = control->editedFilesMenu();
        QVERIFY(menu);
        const QList<QAction *> entries = menu->actions();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(0)->text(), QStringLiteral("nginx.conf"));
        QCOMPARE(entries.at(1)->text(), QStringLiteral("a&&b.txt"));
        entries.at(0)->trigger();
        QCOMPARE(opened, QStringList{external});
        // The first entry must not open the editor as well; the short limit of 200 keeps this wait
        // for nothing brief.
        QVERIFY(!shownIn<TermEditor>(fixture.window, 200));
        entries.at(1)->trigger();
        auto *editor = shownIn<TermEditor>(fixture.window);
        QVERIFY(editor);
        QCOMPARE(editor->filePath(), internal);
        // Still only the first path: the built-in editor did not go through the default program
        // too.
        QCOMPARE(opened.size(), 1);
        // The caller owns the menu it asked for. It goes before the press below, which brings up a
        // menu of its own.
        delete menu;

        // A press opens the menu by the pointer.
        QTest::mousePress(icon, Qt::LeftButton, {}, QPoint(4, 4));
        // The press only queues the menu, so the popup is polled for instead of being expected at
        // once.
        QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
        QApplication::activePopupWidget()->close();
    }

    void reconnectConnectsTheSameTab()
    {
        // A stored host on a closed port: the attempt fails and says so in the tab.
        auto environment = std::make_shared<TermEnvironment>();
        // fixture.tab() gives its tabs no environment, so this test builds a tab with one of its
        // own in order to connect.
        environment->prompter = fixture.prompter;
        auto terminal = std::make_unique<TerminalModel>();
        // Made before the terminal is moved into the tab. The raw pointer stays good, as moving a
        // unique_ptr hands over the object without relocating it.
        auto controller = std::make_unique<TerminalController>(terminal.get());
        const auto tab = std::make_shared<TermModel>(std::move(terminal), fixture.host, QStringLiteral("r"),
                                                     std::move(controller), environment);
        // Put into the main row under its own key, which is looked up again at the end.
        fixture.term->state->terms.insert(tab->tabKey, tab);
        SupervisoryControl *control = bar(tab);
        control->findChild<QToolButton *>(QStringLiteral("reconnectButton"))->click();
        // The attempt runs in the event loop, so the terminal's lines are searched again and again
        // until the failure message appears or SshTimeoutMs has passed.
        QVERIFY(QTest::qWaitFor([&] {
            for (const QString &line : terminalLines(*tab)) {
                if (line.startsWith(QStringLiteral("Connect fail: ")))
                    return true;
            }
            return false;
        },
                                SshTimeoutMs));
        // Compares the pointers: reconnecting works on the tab that is there and does not put a
        // new one in its place.
        QCOMPARE(fixture.term->state->terms.value(QStringLiteral("r")), tab);
    }
};

QTEST_MAIN(TestSupervisoryControl)
#include "tst_supervisorycontrol.moc"
