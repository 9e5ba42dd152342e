/*
 * Follows the terminal's key bindings from the default list through the JSON text in the setting
 * "shortcuts" to the list and key map in the terminal state, and back to the setting after an
 * edit. The loading tests let the first start finish, put their own text in the setting, and then
 * load it with a second TermLogic. Where the load should fail, createShortcutsModel is called
 * directly so that its result can be read. Key maps are compared as one line of text made by
 * describe.
 */
#include "ShortcutFixture.h"

#include "view/desktop/term/intent/KeyLabels.h"

using namespace tavrix;
using namespace tavrix::test;

// Makes the type known to Qt's meta type system, as lists of bindings are used as a column of test
// data.
Q_DECLARE_METATYPE(tavrix::ShortcutModel)

namespace {

// The flags come in the order Ctrl, Shift, Alt, which is also the order in which describe prints
// them. The description simply repeats the name.
ShortcutModel binding(const QString &name, bool ctrl, bool shift, bool alt, const QString &key)
{
    ShortcutModel b;
    b.name = name;
    b.description = name;
    b.isCtrlEnabled = ctrl;
    b.isShiftEnabled = shift;
    b.isAltEnabled = alt;
    b.targetKey = key;
    return b;
}

// Writes a whole map as one line, entries in map order with a space between, so one comparison
// covers order, modifiers, keys and intents. Keys are printed through labelOf, so a binding stored
// with "v" shows as "V". The "=" key gives a doubled sign: "Ctrl+==FontAddIntent" is that key,
// then the separator.
QString describe(const ShortcutKeyMap &map)
{
    QStringList out;
    for (const ShortcutKeyEntry &e : map) {
        // All five texts go into a single arg call, so a label that holds a percent sign, such as
        // the "%" key, is not taken for a placeholder.
        out.append(QStringLiteral("%1%2%3%4=%5")
                       .arg(e.keys.ctrl ? QStringLiteral("Ctrl+") : QString(),
                            e.keys.shift ? QStringLiteral("Shift+") : QString(),
                            e.keys.alt ? QStringLiteral("Alt+") : QString(), KeyLabels::labelOf(e.keys.key),
                            intentClassName(e.intent)));
    }
    return out.join(u' ');
}

} // namespace

// The key bindings of the terminal: their defaults, how they are stored and loaded, and
// the key map built from them.
class TestShortcutBindings : public QObject {
    Q_OBJECT

    ShortcutFixture fixture;

    // A fresh terminal controller on the settings as they are stored now, as at the next
    // start of the program.
    std::shared_ptr<TermLogic> restartTermLogic()
    {
        // The old controller has to leave the container first, so that ensure makes a new one.
        ServiceContainer::instance().remove<TermLogic>();
        // The fixture must point at the new controller, because waitForKeyMap looks at the state
        // of fixture.term; with the old one it would find a full map and return at once. The new
        // one may still be loading when this returns, so callers wait.
        fixture.term = ServiceContainer::instance().ensure<TermLogic>();
        return fixture.term;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(LogicTestFixture::prepareProcess()); }
    void init() { QVERIFY(fixture.start()); }
    void cleanup() { fixture.stop(); }

    void firstStartStoresTheDefaultsExactly()
    {
        // The setting is written some time after the start, hence the polling. Comparing the text
        // itself also fixes the order of the items and of the fields in each item.
        QTRY_COMPARE_WITH_TIMEOUT(fixture.stored(QStringLiteral("shortcuts")).toString(), defaultShortcutsJson(), 20000);
        // The list and the map are read only after this wait, as the load runs on its own after
        // the start.
        QVERIFY(fixture.waitForKeyMap());
        QCOMPARE(fixture.term->state->shortcutModels.value(), TermLogic::defaultShortcutModels());
        QCOMPARE(describe(fixture.term->state->shortcutMap.value()),
                 QStringLiteral("Ctrl+F1=OpenHelpIntent Ctrl+Shift+C=CopyIntent Ctrl+Shift+V=PasteIntent "
                                "Ctrl+A=AllSelectIntent Ctrl+R=AiIntent Ctrl+N=CopyTermIntent Alt+Tab=NextTermIntent "
                                "Alt+Q=PreviousTermIntent Ctrl+W=CloseTermIntent Ctrl+==FontAddIntent "
                                "Ctrl+-=FontMiniIntent"));
    }

    // The settings merge of a first start may not have written "shortcuts" yet when the
    // bindings load: the defaults must be stored all the same.
    void defaultsAreStoredWhenTheSettingIsNotWrittenYet()
    {
        // Lets the first load finish, so that it is not mistaken for the one under test.
        QVERIFY(fixture.waitForKeyMap());
        // With the setting gone, stored gives an invalid value and so an empty text. The
        // comparison below can then succeed only after a new write.
        TVX_OK(fixture.configBox().remove(QStringLiteral("shortcuts")));
        auto logic = restartTermLogic();
        QTRY_COMPARE_WITH_TIMEOUT(fixture.stored(QStringLiteral("shortcuts")).toString(), defaultShortcutsJson(), 20000);
        QVERIFY(fixture.waitForKeyMap());
        // Eleven is the length of the default list.
        QCOMPARE(logic->state->shortcutModels.size(), 11);
    }

    void storedBindingsAreTakenAsTheyAre()
    {
        QVERIFY(fixture.waitForKeyMap());
        // Only two of the eleven bindings, both changed: copy without Shift, and paste on Alt with
        // a small "v".
        const QList<ShortcutModel> stored{binding(QStringLiteral("copy"), true, false, false, QStringLiteral("C")),
                                          binding(QStringLiteral("paste"), false, false, true, QStringLiteral("v"))};
        // store changes only a setting that already exists and returns false otherwise, which ends
        // the test here.
        QVERIFY(fixture.store(QStringLiteral("shortcuts"), ShortcutModel::listToJson(stored)));
        auto logic = restartTermLogic();
        QVERIFY(fixture.waitForKeyMap());
        QCOMPARE(logic->state->shortcutModels.value(), stored);
        // The list above keeps the small "v" as stored; the map holds the key itself, which prints
        // as "V". Two entries also show that the other nine defaults were not filled in.
        QCOMPARE(describe(logic->state->shortcutMap.value()), QStringLiteral("Ctrl+C=CopyIntent Alt+V=PasteIntent"));
        // Nothing is completed from the defaults or written back.
        QCOMPARE(fixture.stored(QStringLiteral("shortcuts")).toString(), ShortcutModel::listToJson(stored));
    }

    void unknownNameOnAKnownKeyStopsTheKeyMap()
    {
        QVERIFY(fixture.waitForKeyMap());
        // The first binding is valid on purpose: the empty map below then shows that one unknown
        // name discards the whole map and not just its own entry.
        const QList<ShortcutModel> stored{binding(QStringLiteral("copy"), true, true, false, QStringLiteral("C")),
                                          binding(QStringLiteral("zoom"), true, false, false, QStringLiteral("Z"))};
        const QString text = ShortcutModel::listToJson(stored);
        QVERIFY(fixture.store(QStringLiteral("shortcuts"), text));
        // Drops the controller of the first start, so that the one made below does the load under
        // test.
        ServiceContainer::instance().remove<TermLogic>();
        // Made outside the container, so that its start can be awaited and its failure read.
        auto logic = std::make_shared<TermLogic>();
        const auto result = QCoro::waitFor(logic->createShortcutsModel());
        QVERIFY(!result.ok());
        // The message names the binding that stopped the load.
        QCOMPARE(result.error().message, QStringLiteral("Unknown shortcut name: zoom"));
        // The key editor still lists the bindings; no shortcut fires; nothing is repaired.
        QCOMPARE(logic->state->shortcutModels.value(), stored);
        QVERIFY(logic->state->shortcutMap.value().isEmpty());
        QCOMPARE(fixture.stored(QStringLiteral("shortcuts")).toString(), text);
    }

    void unknownNameWithoutAKeyIsSkipped()
    {
        QVERIFY(fixture.waitForKeyMap());
        // An item without a key is passed over before its name can matter; with a key, the same
        // "zoom" fails the load. It stands first, so the entry for copy proves that the items
        // after it are still handled.
        const QList<ShortcutModel> stored{binding(QStringLiteral("zoom"), true, false, false, QString()),
                                          binding(QStringLiteral("copy"), true, true, false, QStringLiteral("C"))};
        QVERIFY(fixture.store(QStringLiteral("shortcuts"), ShortcutModel::listToJson(stored)));
        auto logic = restartTermLogic();
        QVERIFY(fixture.waitForKeyMap());
        QCOMPARE(describe(logic->state->shortcutMap.value()), QStringLiteral("Ctrl+Shift+C=CopyIntent"));
    }

    void textThatIsNotAListLoadsNothing_data()
    {
        QTest::addColumn<QString>("text");
        // The rows go from text that cannot be parsed, through valid JSON of the wrong shape, to
        // an object that lacks the required name.
        QTest::newRow("not JSON") << QStringLiteral("[{");
        QTest::newRow("an object") << QStringLiteral("{\"name\":\"copy\"}");
        QTest::newRow("an item that is no object") << QStringLiteral("[1]");
        QTest::newRow("a binding without a name") << QStringLiteral("[{\"description\":\"x\"}]");
    }
    void textThatIsNotAListLoadsNothing()
    {
        QFETCH(QString, text);
        QVERIFY(fixture.waitForKeyMap());
        QVERIFY(fixture.store(QStringLiteral("shortcuts"), text));
        ServiceContainer::instance().remove<TermLogic>();
        auto logic = std::make_shared<TermLogic>();
        const auto result = QCoro::waitFor(logic->createShortcutsModel());
        QVERIFY(!result.ok());
        // Unlike the case of an unknown name, the list stays empty too, since no bindings could be
        // read from the text.
        QVERIFY(logic->state->shortcutModels.isEmpty());
        QVERIFY(logic->state->shortcutMap.value().isEmpty());
        // The text is left as it was; the defaults do not replace it.
        QCOMPARE(fixture.stored(QStringLiteral("shortcuts")).toString(), text);
    }

    void getIntent_data()
    {
        QTest::addColumn<QString>("name");
        // An empty intent marks a row in which the name must be refused.
        QTest::addColumn<QString>("intent");
        QTest::newRow("open_help") << QStringLiteral("open_help") << QStringLiteral("OpenHelpIntent");
        QTest::newRow("copy") << QStringLiteral("copy") << QStringLiteral("CopyIntent");
        QTest::newRow("paste") << QStringLiteral("paste") << QStringLiteral("PasteIntent");
        QTest::newRow("all_select") << QStringLiteral("all_select") << QStringLiteral("AllSelectIntent");
        QTest::newRow("ai") << QStringLiteral("ai") << QStringLiteral("AiIntent");
        QTest::newRow("copy_term") << QStringLiteral("copy_term") << QStringLiteral("CopyTermIntent");
        QTest::newRow("next_term") << QStringLiteral("next_term") << QStringLiteral("NextTermIntent");
        QTest::newRow("previous_term") << QStringLiteral("previous_term") << QStringLiteral("PreviousTermIntent");
        QTest::newRow("close_term") << QStringLiteral("close_term") << QStringLiteral("CloseTermIntent");
        QTest::newRow("font_add_term") << QStringLiteral("font_add_term") << QStringLiteral("FontAddIntent");
        QTest::newRow("font_miniSh_term") << QStringLiteral("font_miniSh_term") << QStringLiteral("FontMiniIntent");
        QTest::newRow("unknown") << QStringLiteral("zoom") << QString();
        // Names are matched exactly, while key labels are found in either case.
        QTest::newRow("case matters") << QStringLiteral("Copy") << QString();
    }
    void getIntent()
    {
        QFETCH(QString, name);
        QFETCH(QString, intent);
        const auto result = TermLogic::getIntent(name);
        if (intent.isEmpty()) {
            // An unknown name is an error that carries the name, not an empty intent.
            QVERIFY(!result.ok());
            QCOMPARE(result.error().message, QStringLiteral("Unknown shortcut name: ") + name);
        } else {
            QVERIFY(result.ok());
            QCOMPARE(intentClassName(result.value()), intent);
        }
    }

    void generateShortcuts_data()
    {
        QTest::addColumn<QList<ShortcutModel>>("bindings");
        QTest::addColumn<QString>("map");
        // The default list spells this key "TAB"; both spellings lead to the same entry.
        QTest::newRow("Tab as the editor stores it") << QList{binding("next_term", false, false, true, "Tab")}
                                                     << QStringLiteral("Alt+Tab=NextTermIntent");
        // The missing key costs only its own entry and is no error: the result is still ok and
        // holds paste.
        QTest::newRow("no key, no entry") << QList{binding("copy", true, true, false, ""),
                                                   binding("paste", true, true, false, "V")}
                                          << QStringLiteral("Ctrl+Shift+V=PasteIntent");
        // A label that finds no key is dropped in the same quiet way, unlike an unknown name. The
        // "r" after it is found and prints as "R".
        QTest::newRow("a key that is not found") << QList{binding("copy", true, false, false, "Hyper"),
                                                          binding("ai", true, false, false, "r")}
                                                 << QStringLiteral("Ctrl+R=AiIntent");
        // Nothing is merged or refused: both entries stay, in the order of the list.
        QTest::newRow("same combination twice keeps both, in order")
            << QList{binding("paste", true, false, false, "A"), binding("all_select", true, false, false, "A")}
            << QStringLiteral("Ctrl+A=PasteIntent Ctrl+A=AllSelectIntent");
        // No modifier flag is set, because Control is the key itself here. The map holds no side,
        // so describe prints the left label, and "Control Right" would read the same.
        QTest::newRow("a modifier key of its own") << QList{binding("ai", false, false, false, "Control Left")}
                                                   << QStringLiteral("Control Left=AiIntent");
    }
    void generateShortcuts()
    {
        QFETCH(QList<ShortcutModel>, bindings);
        QFETCH(QString, map);
        // A static call on the given list alone, so there is no load to wait for.
        const auto result = TermLogic::generateShortcuts(bindings);
        QVERIFY(result.ok());
        QCOMPARE(describe(result.value()), map);
    }

    void updateShortcutModelChangesListKeyMapAndSetting()
    {
        QVERIFY(fixture.waitForKeyMap());
        // Refers to the state of the first controller. restartTermLogic replaces that controller,
        // so this reference must not be used after it.
        auto &state = *fixture.term->state;
        int listChanges = 0, mapChanges = 0;
        // Counts the change signals, to show that one edit announces the list and the map once
        // each.
        QObject::connect(&state.shortcutModels, &ObservableBase::changed, &state.shortcutModels, [&] { ++listChanges; });
        QObject::connect(&state.shortcutMap, &ObservableBase::changed, &state.shortcutMap, [&] { ++mapChanges; });
        // Index 1 is copy in the default list; without Shift, Ctrl+Shift+C becomes Ctrl+C.
        ShortcutModel copy = state.shortcutModels.at(1);
        copy.isShiftEnabled = false;
        fixture.term->updateShortcutModel(1, copy);
        // Read straight after the call: the list and the map have changed by the time it returns,
        // and only the write to the setting comes later.
        QCOMPARE(listChanges, 1);
        QCOMPARE(mapChanges, 1);
        QCOMPARE(state.shortcutModels.at(1), copy);
        // The spaces on both sides require a neighbour before and after, so the changed entry has
        // not moved to either end of the map.
        QVERIFY(describe(state.shortcutMap.value()).contains(QStringLiteral(" Ctrl+C=CopyIntent ")));
        // Must be through before the restart below, or the new controller could load the old text.
        QTRY_COMPARE_WITH_TIMEOUT(fixture.stored(QStringLiteral("shortcuts")).toString(),
                                  ShortcutModel::listToJson(state.shortcutModels.value()), 20000);
        // The new key works at the next start too.
        auto logic = restartTermLogic();
        QVERIFY(fixture.waitForKeyMap());
        // Read from the new controller, so the edit has made the whole way through the setting and
        // back.
        QCOMPARE(logic->state->shortcutModels.at(1), copy);
    }

    void updateOutsideTheListChangesNothing()
    {
        QVERIFY(fixture.waitForKeyMap());
        const auto before = fixture.term->state->shortcutModels.value();
        // The eleven bindings have the indexes 0 to 10, so 11 is the first one past the end and -1
        // lies just before the start.
        fixture.term->updateShortcutModel(11, binding("copy", true, false, false, "X"));
        fixture.term->updateShortcutModel(-1, binding("copy", true, false, false, "X"));
        QCOMPARE(fixture.term->state->shortcutModels.value(), before);
    }
};

QTEST_MAIN(TestShortcutBindings)
#include "tst_shortcutbindings.moc"
