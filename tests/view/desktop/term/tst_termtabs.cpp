/*
 * Drives the tab operations of TermLogic directly and checks the state they leave behind: the keys
 * and current key of the main and split rows, the right panel, the left menu, the clipboard and
 * the font family. Before each test or data row, init starts the fixture and makes one unreachable
 * host. Tests about existing tabs put them into the rows by hand through tab and fillMain, while
 * those about copying, splitting and opening let the logic make the tab. Stored settings are
 * written through the config box before the operation that reads them.
 */
#include "support/TestSupport.h"
#include "TermTestFixture.h"
#include "core/logic/index/IndexLogic.h"
#include "core/model/config_models/ConfigItem.h"
#include "platform/terminal/TerminalController.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>

using namespace tavrix;
using namespace tavrix::test;

// Makes the optional known to the meta-type system, so a data column can hold it and QFETCH can
// read it back. The empty optional stands for a setting with no stored record, which is a
// different case from false.
Q_DECLARE_METATYPE(std::optional<bool>)

// The tab operations on the two rows. Tabs made here are not connected; the operations
// that open a host again point it at a closed port, so their openings fail at once.
class TestTermTabs : public QObject {
    Q_OBJECT

    TermTestFixture fixture;
    // Made anew by init and used by every tab that tab() builds, so the tabs of one test differ by
    // key and not by host.
    std::shared_ptr<HostModel> host;

    // Puts a ready-made tab straight into a row, bypassing the opening code. The new tab also
    // becomes the current one of its row, so after several calls the last key is current; a test
    // that needs another one must set it afterwards.
    std::shared_ptr<TermModel> tab(int group, const QString &key)
    {
        // The controller takes the raw pointer before the terminal is moved into the model. Moving
        // the unique_ptr does not move the terminal itself, so that pointer stays valid; after the
        // move, terminal.get() would be null.
        auto terminal = std::make_unique<TerminalModel>();
        auto controller = std::make_unique<TerminalController>(terminal.get());
        auto model = std::make_shared<TermModel>(std::move(terminal), host, key, std::move(controller), nullptr);
        fixture.term->state->row(group).insert(key, model);
        fixture.term->state->rowCurrentKey(group).set(key);
        return model;
    }

    // Fills the main row in the given order, which is also the age order that closeTerm goes by.
    void fillMain(const QStringList &keys, const QString &current)
    {
        for (const QString &key : keys)
            tab(TermLogic::MainRow, key);
        // Has to come after the loop, since each tab() call has made its own key current. With
        // keys a, b, c and current "a", the key would otherwise be left at "c".
        fixture.term->state->currentKey.set(current);
    }

    // The keys come in the order the tabs were added, not sorted; the copy test relies on this
    // when it takes the new tab from position 1.
    QStringList mainKeys() const { return fixture.term->state->terms.keys(); }

    // Gives a setting one of three states: true, false, or no record at all for an empty value. It
    // must run before the operation under test reads the setting.
    void storeSwitch(const QString &name, std::optional<bool> value)
    {
        auto box = m_box();
        if (!value) {
            TVX_OK(box.remove(name));
            return;
        }
        // A value is set by changing the record already in the box, so the setting must exist by
        // then. Its name and type stay as they were.
        auto item = box.get(name);
        QVERIFY(item);
        item->value = *value;
        TVX_OK(fixture.configs->saveConfig(item));
    }

    // Blocks until the coroutine has opened the box, running the event loop meanwhile, so tests
    // can use the store as if it were synchronous.
    Box<ConfigItem> m_box() { return QCoro::waitFor(RecordStoreHelper::instance().openBox<ConfigItem>("configs")).value(); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(LogicTestFixture::prepareProcess()); }

    // Runs before every test function and every data row, so tabs, widths and settings changed by
    // one row are set up again for the next.
    void init()
    {
        QVERIFY(fixture.start());
        host = fixture.addUnreachableHost();
        QVERIFY(host);
    }

    void cleanup() { fixture.stop(); }

    // A tab key is a lower-case version 4 UUID without braces, then "&&", then a part taken from
    // the host. The "4" and the [89ab] in the pattern are the version and variant digits that such
    // a UUID has at these places.
    void tabKeyFormat()
    {
        const QString key = TermLogic::makeTabKey(*host);
        static const QRegularExpression format(QStringLiteral(
            "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}&&h1_ops$"));
        QVERIFY2(format.match(key).hasMatch(), qPrintable(key));
        // Two keys for the same host must differ, because the rows are maps by key: an equal key
        // would replace the first tab when the host is opened twice.
        QVERIFY(key != TermLogic::makeTabKey(*host));
    }

    // Asking the container for TermLogic again must give the running instance. A second instance
    // would start with empty rows and lose sight of the open tabs.
    void secondRegistrationFindsTheFirst()
    {
        tab(TermLogic::MainRow, QStringLiteral("k1"));
        const auto again = ServiceContainer::instance().ensure<TermLogic>();
        QCOMPARE(again.get(), fixture.term.get());
        QCOMPARE(again->state->terms.keys(), QStringList{"k1"});
    }

    // Each row gives the tabs, the current key, the key to close, and what must be left. The
    // current key changes just when the current tab is closed and others remain, and then it goes
    // to the oldest one: closing c out of a, b, c, d selects a, not b or d.
    void closeTerm_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("closed");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QString>("currentAfter");
        QTest::newRow("current, oldest becomes current, not the neighbour")
            << QStringList{"a", "b", "c", "d"} << "c"
            << "c" << QStringList{"a", "b", "d"} << "a";
        QTest::newRow("oldest current") << QStringList{"a", "b", "c"} << "a"
                                        << "a" << QStringList{"b", "c"} << "b";
        QTest::newRow("not current") << QStringList{"a", "b", "c"} << "b"
                                     << "c" << QStringList{"a", "b"} << "b";
        // With no tab left there is nothing to select, so the current key keeps the name of the
        // closed tab. Code that reads the key must therefore expect it to be missing from the row.
        QTest::newRow("last tab keeps its key") << QStringList{"a"} << "a"
                                                << "a" << QStringList{} << "a";
        // A key found in no row changes nothing. The test has no model to look at in this case.
        QTest::newRow("unknown key") << QStringList{"a", "b"} << "b"
                                     << "zz" << QStringList{"a", "b"} << "b";
    }
    void closeTerm()
    {
        QFETCH(QStringList, keys);
        QFETCH(QString, current);
        QFETCH(QString, closed);
        QFETCH(QStringList, left);
        QFETCH(QString, currentAfter);
        fillMain(keys, current);
        // Fetched before the close, which takes the tab out of the row. The shared pointer keeps
        // the model alive, so that isClosed can still be asked afterwards; for an unknown key it
        // is null.
        const auto model = fixture.term->state->terms.value(closed);
        fixture.term->closeTerm(closed);
        QCOMPARE(mainKeys(), left);
        QCOMPARE(fixture.term->state->currentKey.value(), currentAfter);
        if (model)
            QVERIFY(model->isClosed());
    }

    // closeTerm takes just a key and finds the row by itself. Each row then picks its own next
    // current tab, by the same oldest-first rule.
    void closingInTheSplitRow()
    {
        fillMain({"m1"}, "m1");
        tab(TermLogic::SplitRow, "s1");
        tab(TermLogic::SplitRow, "s2");
        tab(TermLogic::SplitRow, "s3");
        // s3 was added last and so is the current tab of the split row. Closing it selects s1, the
        // oldest, and not the neighbour s2.
        fixture.term->closeTerm("s3");
        QCOMPARE(fixture.term->state->splitTerms.keys(), (QStringList{"s1", "s2"}));
        QCOMPARE(fixture.term->state->splitCurrentKey.value(), QStringLiteral("s1"));
        QCOMPARE(fixture.term->state->currentKey.value(), QStringLiteral("m1"));

        // The main row's last tab goes; the split row stays as it was.
        fixture.term->closeTerm("m1");
        QVERIFY(fixture.term->state->terms.isEmpty());
        QCOMPARE(fixture.term->state->currentKey.value(), QStringLiteral("m1"));
        QCOMPARE(fixture.term->state->splitTerms.keys(), (QStringList{"s1", "s2"}));
        QCOMPARE(fixture.term->state->splitCurrentKey.value(), QStringLiteral("s1"));
    }

    // Closing the others keeps the named tab and makes it current even if it was not before: here
    // "a" is current and "b" is kept. The split row is not counted among the others.
    void closeOtherTerms()
    {
        fillMain({"a", "b", "c"}, "a");
        tab(TermLogic::SplitRow, "s1");
        fixture.term->closeOtherTerms("b");
        QCOMPARE(mainKeys(), QStringList{"b"});
        QCOMPARE(fixture.term->state->currentKey.value(), QStringLiteral("b"));
        QCOMPARE(fixture.term->state->splitTerms.keys(), QStringList{"s1"});
    }

    // next and previous are both counted from current, not one after the other. The order wraps at
    // both ends, so with a single tab both lead back to it.
    void switching_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("previous");
        QTest::newRow("middle") << QStringList{"a", "b", "c"} << "b"
                                << "c"
                                << "a";
        QTest::newRow("last wraps to first") << QStringList{"a", "b", "c"} << "c"
                                             << "a"
                                             << "b";
        QTest::newRow("first wraps to last") << QStringList{"a", "b", "c"} << "a"
                                             << "b"
                                             << "c";
        QTest::newRow("single tab") << QStringList{"a"} << "a"
                                    << "a"
                                    << "a";
    }
    void switching()
    {
        QFETCH(QStringList, keys);
        QFETCH(QString, current);
        QFETCH(QString, next);
        QFETCH(QString, previous);
        fillMain(keys, current);
        // Adds a tab in the other row to show that it neither joins the cycle nor loses its place
        // as the split row's current tab.
        tab(TermLogic::SplitRow, "s1");
        fixture.term->switchToNextTerm();
        QCOMPARE(fixture.term->state->currentKey.value(), next);
        // Puts the starting key back, as the step forward has moved it. Without this, the step
        // back would just return to where the test began.
        fixture.term->state->currentKey.set(current);
        fixture.term->switchToPreviousTerm();
        QCOMPARE(fixture.term->state->currentKey.value(), previous);
        // Only the main row ever switches.
        QCOMPARE(fixture.term->state->splitCurrentKey.value(), QStringLiteral("s1"));
    }

    // The main row is empty and the current key names no tab, as after the last tab was closed.
    // Both switches must leave the key alone instead of looking for a neighbour in an empty row.
    void switchingWithoutTabs()
    {
        fixture.term->state->currentKey.set("gone");
        fixture.term->switchToNextTerm();
        fixture.term->switchToPreviousTerm();
        QCOMPARE(fixture.term->state->currentKey.value(), QStringLiteral("gone"));
    }

    // A width of 0 means the panel is closed and 300 that it is open. The same index toggles the
    // width, while another index on a closed panel selects that view and opens it at once. Another
    // index on an open panel takes two steps and has its own test below.
    void openRight_data()
    {
        QTest::addColumn<int>("shown");
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("indexAfter");
        QTest::addColumn<double>("widthAfter");
        QTest::newRow("same view open closes") << 0 << 300.0 << 0 << 0 << 0.0;
        QTest::newRow("same view closed opens") << 1 << 0.0 << 1 << 1 << 300.0;
        QTest::newRow("other view, closed panel") << 0 << 0.0 << 2 << 2 << 300.0;
    }
    void openRight()
    {
        QFETCH(int, shown);
        QFETCH(double, width);
        QFETCH(int, index);
        QFETCH(int, indexAfter);
        QFETCH(double, widthAfter);
        // The values are written to the state directly, so each row starts from an exact pair of
        // view and width.
        auto &state = *fixture.term->state;
        state.rightPanelIndex.set(shown);
        state.rightPanelWidth.set(width);
        fixture.term->openRight(index);
        QCOMPARE(state.rightPanelIndex.value(), indexAfter);
        QCOMPARE(state.rightPanelWidth.value(), widthAfter);
    }

    // Asking for another view while the panel is open closes it first and changes the view later.
    // A view swapped at once would show up in the panel while it is still closing.
    void openRightSwitchesAfterThePanelClosed()
    {
        auto &state = *fixture.term->state;
        state.rightPanelIndex.set(0);
        state.rightPanelWidth.set(300);
        fixture.term->openRight(1);
        // Right after the call the width is already 0 but the index is still the old 0; this is
        // the state between the two steps.
        QCOMPARE(state.rightPanelWidth.value(), 0.0);
        QCOMPARE(state.rightPanelIndex.value(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(state.rightPanelIndex.value(), 1, 10000);
        // Compared without waiting: by the time the new index can be seen, the panel must already
        // be open again.
        QCOMPARE(state.rightPanelWidth.value(), 300.0);
        // A second call with the same view closes it, a third opens it again.
        fixture.term->openRight(1);
        QCOMPARE(state.rightPanelWidth.value(), 0.0);
        fixture.term->openRight(1);
        QCOMPARE(state.rightPanelWidth.value(), 300.0);
    }

    // An unknown key must leave the clipboard as it is, not empty it. The text "before" makes the
    // difference visible.
    void copyIp()
    {
        fillMain({"a"}, "a");
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        fixture.term->copyIp("missing");
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        fixture.term->copyIp("a");
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("127.0.0.1"));
    }

    // Copying a tab opens its host again under a new key at the end of the main row, and makes the
    // copy current. The record of the host is updated as well, with the time of its last
    // connection and a higher version.
    void copyTermOpensTheHostAgainInTheMainRow()
    {
        fillMain({"a"}, "a");
        // Read before the copy, so that the rise by exactly one can be measured: a second save of
        // the host would show as version + 2.
        const qint64 version = host->version;
        fixture.term->copyTerm("a");
        QCOMPARE(mainKeys().size(), 2);
        const QString added = mainKeys().at(1);
        QCOMPARE(fixture.term->state->currentKey.value(), added);
        QVERIFY(added.endsWith(QStringLiteral("&&h1_ops")));
        // The connection time is already set when copyTerm returns, while the version may rise
        // later and is therefore waited for.
        QVERIFY(host->lastConnection);
        QTRY_COMPARE(host->version, version + 1);
        // The closed port fails the opening: status 2 and the reason in its terminal.
        const auto copy = fixture.term->state->terms.value(added);
        QTRY_COMPARE_WITH_TIMEOUT(copy->termStatus.value(), TermModel::StatusFailed, SshTimeoutMs);
        QVERIFY(terminalLines(*copy).join(u'\n').contains(QStringLiteral("Connect fail: ")));
        // A failed opening must leave no client behind, as callers test sshClient() to tell
        // whether the tab has a connection.
        QVERIFY(!copy->sshClient());
    }

    // Splitting opens the host of a main-row tab again in the split row. It closes the left menu
    // by itself, whatever the setting for the menu says, and leaves the main row's current tab
    // alone.
    void splitTermCollapsesTheMenuAndKeepsThePanel()
    {
        fillMain({"a"}, "a");
        auto index = ServiceContainer::instance().ensure<IndexLogic>()->state;
        index->leftMenuWidth.set(IndexState::MenuOpenWidth);
        // Both switches are set against the expected result. If this opening obeyed them, the
        // panel would go from 0 to 300 and the menu would open again, so the final widths tell
        // whether they were left out.
        storeSwitch("term_auto_open_panel", true);
        storeSwitch("term_auto_close_menu", false);
        fixture.term->state->rightPanelWidth.set(0);
        // An unknown key must stop before the menu is touched, so the menu is still open here and
        // the split row empty.
        fixture.term->splitTerm("missing");
        QCOMPARE(index->leftMenuWidth.value(), IndexState::MenuOpenWidth);
        QVERIFY(fixture.term->state->splitTerms.isEmpty());

        fixture.term->splitTerm("a");
        QCOMPARE(index->leftMenuWidth.value(), IndexState::MenuClosedWidth);
        QCOMPARE(fixture.term->state->splitTerms.size(), 1);
        const QString key = fixture.term->state->splitTerms.firstKey();
        QCOMPARE(fixture.term->state->splitCurrentKey.value(), key);
        QCOMPARE(fixture.term->state->currentKey.value(), QStringLiteral("a"));
        // Waits for the opening to end before the widths are compared. Checked earlier, a late
        // change by the opening would go unnoticed.
        QTRY_COMPARE_WITH_TIMEOUT(fixture.term->state->splitTerms.value(key)->termStatus.value(),
                                  TermModel::StatusFailed, SshTimeoutMs);
        // The split row had a tab when the opening read its settings: widths untouched.
        QCOMPARE(fixture.term->state->rightPanelWidth.value(), 0.0);
        QCOMPARE(index->leftMenuWidth.value(), IndexState::MenuClosedWidth);
    }

    // For each pair of switches, the widths expected after an opening. A missing record is not the
    // same as false: false sets the panel to 0 and the menu to 250, while no record leaves both as
    // they were.
    void openingWidthsFollowTheSettings_data()
    {
        QTest::addColumn<std::optional<bool>>("openPanel");
        QTest::addColumn<std::optional<bool>>("closeMenu");
        QTest::addColumn<double>("panel");
        QTest::addColumn<double>("menu");
        QTest::newRow("open panel, close menu") << std::optional<bool>(true) << std::optional<bool>(true) << 300.0 << 0.0;
        QTest::newRow("closed panel, open menu") << std::optional<bool>(false) << std::optional<bool>(false) << 0.0
                                                 << 250.0;
        QTest::newRow("not stored: unchanged") << std::optional<bool>() << std::optional<bool>() << 123.0 << 77.0;
    }
    void openingWidthsFollowTheSettings()
    {
        QFETCH(std::optional<bool>, openPanel);
        QFETCH(std::optional<bool>, closeMenu);
        QFETCH(double, panel);
        QFETCH(double, menu);
        storeSwitch("term_auto_open_panel", openPanel);
        storeSwitch("term_auto_close_menu", closeMenu);
        auto index = ServiceContainer::instance().ensure<IndexLogic>()->state;
        // 77 and 123 are widths that neither switch produces, so "unchanged" cannot be mistaken
        // for a width that was set.
        index->leftMenuWidth.set(77);
        fixture.term->state->rightPanelWidth.set(123);
        // The host is unreachable, which does not matter here: the widths follow the settings even
        // though the connection fails.
        const auto model = fixture.open(host);
        QVERIFY(model);
        QCOMPARE(fixture.term->state->rightPanelWidth.value(), panel);
        QCOMPARE(index->leftMenuWidth.value(), menu);
    }

    // The stored word for the default becomes an empty family name, any other name is taken as it
    // is, and a missing record leaves the family untouched.
    void fontFamily_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QString>("family");
        QTest::newRow("default") << std::optional<QString>("默认") << QString();
        QTest::newRow("named") << std::optional<QString>("Fira Code") << QStringLiteral("Fira Code");
        QTest::newRow("not stored leaves it") << std::optional<QString>() << QStringLiteral("before");
    }
    void fontFamily()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QString, family);
        auto box = m_box();
        if (stored) {
            auto item = box.get("font_family_term");
            QVERIFY(item);
            item->value = *stored;
            TVX_OK(fixture.configs->saveConfig(item));
        } else {
            TVX_OK(box.remove("font_family_term"));
        }
        // Set before the load, so the row without a record can show that nothing was written: an
        // empty result there would mean the default had been applied.
        fixture.term->state->fontFamilyTerm.set(QStringLiteral("before"));
        QCoro::waitFor(fixture.term->loadFontFamilyTerm());
        QCOMPARE(fixture.term->state->fontFamilyTerm.value(), family);
    }
};

// Starts the tests with a GUI application, which the clipboard needs. The moc include after it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestTermTabs)
#include "tst_termtabs.moc"
