/*
 * Checks both directions between Qt key codes and the text labels of key bindings. labelOf turns a
 * key, with an optional native code, or a whole key event into a label; keyFor turns a label back
 * into a key. The way back is looser: letter case does not matter, and the left and right label of
 * a modifier lead to the same key. The last test joins the two by sending a wide set of keys
 * through labelOf and then keyFor.
 */
#include "view/desktop/term/intent/KeyLabels.h"

#include <QKeyEvent>
#include <QTest>

using namespace tavrix;

Q_DECLARE_METATYPE(Qt::Key)

// The labels that bindings are stored under, and the keys they find again.
class TestKeyLabels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void labelOfKey_data()
    {
        // Plain int, because some rows use codes that have no Qt::Key name, such as 0x0436.
        QTest::addColumn<int>("key");
        // Zero stands for no native code; a modifier is then labelled as the left one.
        QTest::addColumn<quint32>("native");
        QTest::addColumn<QString>("label");
        QTest::newRow("letter") << int(Qt::Key_C) << 0u << QStringLiteral("C");
        QTest::newRow("equals") << int(Qt::Key_Equal) << 0u << QStringLiteral("=");
        QTest::newRow("minus") << int(Qt::Key_Minus) << 0u << QStringLiteral("-");
        QTest::newRow("digit") << int(Qt::Key_7) << 0u << QStringLiteral("7");
        QTest::newRow("latin-1 letter") << int(Qt::Key_Adiaeresis) << 0u << QStringLiteral("Ä");
        // The code is that of the small letter, the label is the capital, as with Latin letters.
        QTest::newRow("cyrillic, lower code point") << int(0x0436) << 0u << QStringLiteral("Ж");
        QTest::newRow("F1") << int(Qt::Key_F1) << 0u << QStringLiteral("F1");
        QTest::newRow("F5") << int(Qt::Key_F5) << 0u << QStringLiteral("F5");
        QTest::newRow("tab") << int(Qt::Key_Tab) << 0u << QStringLiteral("Tab");
        // Qt reports Shift+Tab as a key of its own. Under the shared label, the binding is found
        // again as Tab.
        QTest::newRow("shift+tab is still tab") << int(Qt::Key_Backtab) << 0u << QStringLiteral("Tab");
        QTest::newRow("enter") << int(Qt::Key_Return) << 0u << QStringLiteral("Enter");
        // Kept apart from the main Enter key, so that each label leads back to its own key.
        QTest::newRow("keypad enter") << int(Qt::Key_Enter) << 0u << QStringLiteral("Numpad Enter");
        QTest::newRow("arrow up") << int(Qt::Key_Up) << 0u << QStringLiteral("Arrow Up");
        QTest::newRow("escape") << int(Qt::Key_Escape) << 0u << QStringLiteral("Escape");
        QTest::newRow("control, no native key") << int(Qt::Key_Control) << 0u << QStringLiteral("Control Left");
        // Qt has one Key_Control for both sides; only the native code tells them apart, here
        // 0xffe3 for left and 0xffe4 for right.
        QTest::newRow("control left (X11)") << int(Qt::Key_Control) << 0xffe3u << QStringLiteral("Control Left");
        QTest::newRow("control right (X11)") << int(Qt::Key_Control) << 0xffe4u << QStringLiteral("Control Right");
        // The rows are not tied to a platform: X11 and Windows codes must both be understood in
        // the same build.
        QTest::newRow("shift right (Windows)") << int(Qt::Key_Shift) << 0xA1u << QStringLiteral("Shift Right");
        QTest::newRow("alt left") << int(Qt::Key_Alt) << 0xffe9u << QStringLiteral("Alt Left");
        QTest::newRow("page down") << int(Qt::Key_PageDown) << 0u << QStringLiteral("Page Down");
        // An empty label is the answer for a key that cannot be named.
        QTest::newRow("dead key has none") << int(Qt::Key_Dead_Acute) << 0u << QString();
        QTest::newRow("unknown key has none") << int(Qt::Key_unknown) << 0u << QString();
    }
    void labelOfKey()
    {
        QFETCH(int, key);
        QFETCH(quint32, native);
        QFETCH(QString, label);
        QCOMPARE(KeyLabels::labelOf(key, native), label);
    }

    void labelOfEvent()
    {
        // The fifth argument is the native key code, the same 0xffe4 as in the table above. If the
        // event overload did not pass it on, the label would fall back to the left side.
        const QKeyEvent ctrlRight(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, 105, 0xffe4, 0);
        QCOMPARE(KeyLabels::labelOf(ctrlRight), QStringLiteral("Control Right"));
        // Shift changes the key Qt reports only where the layout does; a letter stays a
        // letter and is recorded without the modifier.
        const QKeyEvent shiftedC(QEvent::KeyPress, Qt::Key_C, Qt::ShiftModifier, QStringLiteral("C"));
        QCOMPARE(KeyLabels::labelOf(shiftedC), QStringLiteral("C"));
    }

    void keyForLabel_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("key");
        // The default bindings spell it "TAB" while labelOf gives "Tab", so both spellings have to
        // work.
        QTest::newRow("TAB") << QStringLiteral("TAB") << int(Qt::Key_Tab);
        QTest::newRow("Tab") << QStringLiteral("Tab") << int(Qt::Key_Tab);
        QTest::newRow("tab") << QStringLiteral("tab") << int(Qt::Key_Tab);
        QTest::newRow("F1") << QStringLiteral("F1") << int(Qt::Key_F1);
        QTest::newRow("f12") << QStringLiteral("f12") << int(Qt::Key_F12);
        QTest::newRow("C") << QStringLiteral("C") << int(Qt::Key_C);
        QTest::newRow("lower-case c") << QStringLiteral("c") << int(Qt::Key_C);
        QTest::newRow("=") << QStringLiteral("=") << int(Qt::Key_Equal);
        QTest::newRow("-") << QStringLiteral("-") << int(Qt::Key_Minus);
        QTest::newRow("ARROW UP") << QStringLiteral("ARROW UP") << int(Qt::Key_Up);
        QTest::newRow("Control Left") << QStringLiteral("Control Left") << int(Qt::Key_Control);
        // The side is lost on the way back: left and right both give Key_Control.
        QTest::newRow("Control Right") << QStringLiteral("Control Right") << int(Qt::Key_Control);
        // Gives Key_Return, not Key_Enter, which belongs to "Numpad Enter".
        QTest::newRow("Enter") << QStringLiteral("Enter") << int(Qt::Key_Return);
        QTest::newRow("ж") << QStringLiteral("ж") << 0x0416;
    }
    void keyForLabel()
    {
        QFETCH(QString, label);
        QFETCH(int, key);
        const auto found = KeyLabels::keyFor(label);
        // Ends the test here when nothing was found, before the result is dereferenced.
        QVERIFY(found);
        QCOMPARE(int(*found), key);
    }

    void unknownLabelsFindNothing_data()
    {
        QTest::addColumn<QString>("label");
        QTest::newRow("empty") << QString();
        QTest::newRow("made-up name") << QStringLiteral("Hyper Key");
        // Only a single character may stand for itself; anything longer has to be a known name.
        QTest::newRow("two characters") << QStringLiteral("AB");
        // One character is not enough either: it must be printable.
        QTest::newRow("control character") << QStringLiteral("\x01");
    }
    void unknownLabelsFindNothing()
    {
        QFETCH(QString, label);
        QVERIFY(!KeyLabels::keyFor(label));
    }

    // Whatever the editor records must find its key again when the key map is built.
    void everyLabelFindsItsKeyAgain()
    {
        // Key_Backtab is left out on purpose, since it shares its label with Tab and would come
        // back as Key_Tab.
        QList<int> keys{Qt::Key_Space, Qt::Key_Tab, Qt::Key_Backspace, Qt::Key_Return, Qt::Key_Enter,
                        Qt::Key_Escape, Qt::Key_Insert, Qt::Key_Delete, Qt::Key_Home, Qt::Key_End,
                        Qt::Key_Left, Qt::Key_Up, Qt::Key_Right, Qt::Key_Down, Qt::Key_PageUp,
                        Qt::Key_PageDown, Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_Meta,
                        Qt::Key_CapsLock, Qt::Key_Menu};
        for (int k = Qt::Key_F1; k <= Qt::Key_F24; ++k)
            keys.append(k);
        // Printable ASCII from "!" to "~", where Qt's key codes equal the character codes; the
        // space is in the list above.
        for (int k = 0x21; k < 0x7f; ++k)
            keys.append(k);
        for (const int key : keys) {
            const QString label = KeyLabels::labelOf(key);
            QVERIFY2(!label.isEmpty(), qPrintable(QString::number(key, 16)));
            const auto found = KeyLabels::keyFor(label);
            QVERIFY2(found, qPrintable(label));
            // Lower-case letters are not keys of their own in Qt: they come as the letter key.
            const int expected = (key >= 'a' && key <= 'z') ? key - 0x20 : key;
            QCOMPARE(int(*found), expected);
        }
    }
};

QTEST_MAIN(TestKeyLabels)
#include "tst_keylabels.moc"
