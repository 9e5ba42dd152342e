/*
 * Sends synthetic mouse and key events to a terminal view and checks what its handlers make of
 * them: clipboard contents, bytes for the shell, context menu, questions and the followed
 * directory. The fixture joins model, controller, view and handlers, and answers the handlers'
 * environment calls from its own fields, so a test sets a field, acts on the view and compares.
 * Output from the model gathers in one buffer that is emptied on reading. The clipboard belongs to
 * the whole process, so a test fills it after building its fixture, which clears it.
 */
#include "platform/terminal/TerminalController.h"
#include "platform/terminal/TerminalModel.h"
#include "view/desktop/term/widgets/TerminalView.h"
#include "view/desktop/term/widgets/TerminalViewHandlers.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QTest>

using namespace tavrix;

namespace {

// A view with its handlers and a settings store the test can change between clicks.
struct HandlersFixture {
    QWidget window;
    TerminalModel model{40, 10};
    TerminalController controller{&model};
    // The window owns the view as its Qt child, so nothing here deletes it.
    TerminalView *view = new TerminalView(&window);
    TerminalViewHandlers *handlers = nullptr;
    QByteArray sent;
    bool selectCopy = false;
    int rightClickFunc = 2;
    QStringList questions;
    QString currentPath = QStringLiteral("/home");
    QStringList checked;
    bool exists = true;

    HandlersFixture()
    {
        // The bytes are copied because a QByteArrayView does not own what it points to.
        model.setOutputHandler([this](QByteArrayView b) { sent.append(b.data(), b.size()); });
        window.resize(500, 300);
        view->setGeometry(10, 10, 480, 280);
        // Keeps the grid at 40 by 10 whatever the widget's pixel size; menuSelectsTheScreen counts
        // on both numbers.
        view->setAutoResize(false);
        view->setTerminal(&model, &controller);
        TerminalViewHandlers::Environment env;
        // The lambdas read the fields at each call, so a change made after construction takes
        // effect on the next click. They capture this, so the fixture has to stay where it was
        // built.
        env.selectCopy = [this] { return selectCopy; };
        env.rightClickFunc = [this] { return rightClickFunc; };
        env.askAi = [this](const QString &q) { questions.append(q); };
        env.currentPath = [this] { return currentPath; };
        env.setCurrentPath = [this](const QString &p) { currentPath = p; };
        // Records the path before answering, so a test sees which path was looked up even when the
        // answer is false.
        env.pathExists = [this](const QString &p) -> QCoro::Task<bool> {
            checked.append(p);
            co_return exists;
        };
        env.homeDirectory = [] { return QStringLiteral("/home/bob"); };
        handlers = new TerminalViewHandlers(view, env);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        view->setFocus();
        QGuiApplication::clipboard()->clear();
    }
    // Returns the bytes since the last call and leaves the buffer empty, so consecutive checks do
    // not see each other's output.
    QByteArray take() { return std::exchange(sent, {}); }
    // Gives a point one pixel inside the left edge of the column and halfway down the row. With
    // cells of 8 by 16 pixels, cell(5, 0) is x = 20 + 40 + 1 = 61 and y = 10 + 8 = 18.
    QPoint cell(int col, int row) const
    {
        return QPoint(int(20 + col * view->cellSize().width() + 1), int(10 + (row + 0.5) * view->cellSize().height()));
    }
    // Both ends lie at the left edge of their column, so toCol itself is not selected: drag(0, 5,
    // 0) over "hello world" takes columns 0 to 4, "hello".
    void drag(int fromCol, int toCol, int row)
    {
        QTest::mousePress(view, Qt::LeftButton, {}, cell(fromCol, row));
        QTest::mouseMove(view, cell(toCol, row));
        QTest::mouseRelease(view, Qt::LeftButton, {}, cell(toCol, row));
    }
    // Sends the press alone, without a release. The result is null when the click pasted instead
    // of opening a menu.
    QMenu *rightClick()
    {
        QTest::mousePress(view, Qt::RightButton, {}, cell(1, 1));
        return handlers->contextMenu();
    }
    // Finds the item by its data, not its translated label, and fires it without a click on the
    // menu. The menu must not be null.
    void trigger(QMenu *menu, const QString &value)
    {
        for (QAction *action : menu->actions()) {
            if (action->data().toString() == value) {
                action->trigger();
                return;
            }
        }
        QFAIL("no such item");
    }
};

} // namespace

class TestTerminalViewHandlers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void copyOnSelectFollowsTheSetting_data();
    void copyOnSelectFollowsTheSetting();
    void rightClickPastes();
    void rightClickPasteWithEmptyClipboardDoesNothing();
    void rightClickOpensTheMenu_data();
    void rightClickOpensTheMenu();
    void menuCopiesTheBufferWithoutSelection();
    void menuAsksWithTheSelection();
    void menuSelectsTheScreen();
    void enterFollowsCd_data();
    void enterFollowsCd();
    void keypadEnterIsAnOrdinaryKey();
};

void TestTerminalViewHandlers::copyOnSelectFollowsTheSetting_data()
{
    QTest::addColumn<bool>("on");
    QTest::newRow("on") << true;
    QTest::newRow("off") << false;
}

void TestTerminalViewHandlers::copyOnSelectFollowsTheSetting()
{
    QFETCH(bool, on);
    HandlersFixture f;
    f.selectCopy = on;
    // A known text to compare with: if nothing is copied, it is still there afterwards.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    f.model.write(QStringLiteral("hello world"));
    f.drag(0, 5, 0);
    QCOMPARE(QGuiApplication::clipboard()->text(), on ? QStringLiteral("hello") : QStringLiteral("before"));
    // A click never copies.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::mouseClick(f.view, Qt::LeftButton, {}, f.cell(3, 0));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

void TestTerminalViewHandlers::rightClickPastes()
{
    HandlersFixture f;
    f.rightClickFunc = 1;
    QGuiApplication::clipboard()->setText(QStringLiteral("ls\r\npwd\r\n"));
    QVERIFY(!f.rightClick());
    // Each CR LF pair of the clipboard arrives as a single LF.
    QCOMPARE(f.take(), QByteArray("ls\npwd\n"));
    // This sequence turns on bracketed paste, so the same clipboard text now comes wrapped in
    // ESC[200~ and ESC[201~.
    f.model.write(QStringLiteral("\x1b[?2004h"));
    QVERIFY(!f.rightClick());
    QCOMPARE(f.take(), QByteArray("\x1b[200~ls\npwd\n\x1b[201~"));
}

void TestTerminalViewHandlers::rightClickPasteWithEmptyClipboardDoesNothing()
{
    HandlersFixture f;
    f.rightClickFunc = 1;
    QVERIFY(!f.rightClick());
    QCOMPARE(f.take(), QByteArray());
    // findChild searches the whole widget tree, so this also rules out a menu that was created but
    // not returned.
    QVERIFY(!f.window.findChild<QMenu *>());
}

void TestTerminalViewHandlers::rightClickOpensTheMenu_data()
{
    QTest::addColumn<int>("setting");
    QTest::newRow("menu") << 2;
    // Stands for values without a meaning of their own: they open the menu just as 2 does.
    QTest::newRow("any other value") << 7;
}

void TestTerminalViewHandlers::rightClickOpensTheMenu()
{
    QFETCH(int, setting);
    HandlersFixture f;
    f.rightClickFunc = setting;
    int resets = 0;
    // Set after construction, through the handlers' own environment; the hook has to run once for
    // one opening.
    f.handlers->environment().beforeContextMenu = [&] { ++resets; };
    QMenu *menu = f.rightClick();
    QVERIFY(menu);
    QCOMPARE(resets, 1);
    QStringList texts, values;
    for (QAction *action : menu->actions()) {
        texts.append(action->text());
        values.append(action->data().toString());
    }
    // Comparing whole lists fixes the order and number of the items as well as their labels.
    QCOMPARE(texts, (QStringList{QStringLiteral("复制"), QStringLiteral("粘贴"), QStringLiteral("全选"),
                                 QStringLiteral("问问小T助手")}));
    QCOMPARE(values, (QStringList{QStringLiteral("copy"), QStringLiteral("paste"), QStringLiteral("select_all"),
                                  QStringLiteral("ai")}));
    QTRY_VERIFY(menu->isVisible());
    // cell() counts from the view's corner, and the view sits at (10, 10) in the window, hence the
    // added offset before mapping to the screen.
    const QPoint expected = f.window.mapToGlobal(f.cell(1, 1) + QPoint(10, 10));
    QVERIFY2((menu->pos() - expected).manhattanLength() <= 2, "the menu opens at the pointer");
    QCOMPARE(f.take(), QByteArray());
    menu->close();
}

void TestTerminalViewHandlers::menuCopiesTheBufferWithoutSelection()
{
    HandlersFixture f;
    f.model.write(QStringLiteral("one\r\ntwo"));
    f.trigger(f.rightClick(), QStringLiteral("copy"));
    // With no selection the whole buffer is copied; trimming drops the blank rest of the screen
    // below the text.
    QCOMPARE(QGuiApplication::clipboard()->text().trimmed(), QStringLiteral("one\ntwo"));
    // Positions are line, then column, with the end column left out: columns 0 and 1 of "two" give
    // "tw".
    f.controller.setSelection({{1, 0}, {1, 2}});
    f.trigger(f.rightClick(), QStringLiteral("copy"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("tw"));
}

void TestTerminalViewHandlers::menuAsksWithTheSelection()
{
    HandlersFixture f;
    f.model.write(QStringLiteral("error: disk full"));
    f.trigger(f.rightClick(), QStringLiteral("ai"));
    // "disk full" starts at column 7 and has 9 characters, so the end is 7 + 9 = 16. The earlier
    // click, without a selection, asks the plain greeting instead.
    f.controller.setSelection({{0, 7}, {0, 16}});
    f.trigger(f.rightClick(), QStringLiteral("ai"));
    QCOMPARE(f.questions, (QStringList{QStringLiteral("你好"), QStringLiteral("disk full")}));
}

void TestTerminalViewHandlers::menuSelectsTheScreen()
{
    HandlersFixture f;
    for (int i = 0; i < 30; ++i)
        f.model.write(QStringLiteral("line %1\r\n").arg(i));
    f.trigger(f.rightClick(), QStringLiteral("select_all"));
    const TerminalRange range = *f.controller.selection();
    QCOMPARE(range.begin, (TerminalPosition{f.model.lineCount() - 10, 0}));
    // Column 40 is one past the last column, 39, so the last row is covered in full.
    QCOMPARE(range.end, (TerminalPosition{f.model.lineCount() - 1, 40}));
    QVERIFY(f.controller.selectedText().startsWith(QStringLiteral("line 21\n")));
}

void TestTerminalViewHandlers::enterFollowsCd_data()
{
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<QString>("after");
    QTest::newRow("existing directory") << "[bob@h ~]$ cd /var/log" << true << "/var/log"
                                        << "/var/log";
    // A relative path is resolved against the current "/home" before the lookup; as it is missing,
    // the current path stays.
    QTest::newRow("missing directory") << "[bob@h ~]$ cd nothere" << false << "/home/nothere"
                                       << "/home";
    // The tilde becomes the home directory the fixture reports, "/home/bob", not the current path.
    QTest::newRow("home of the login") << "[bob@h ~]$ cd ~/src" << true << "/home/bob/src"
                                       << "/home/bob/src";
    QTest::newRow("no cd") << "[bob@h ~]$ ls" << true << ""
                           << "/home";
}

void TestTerminalViewHandlers::enterFollowsCd()
{
    QFETCH(QString, prompt);
    QFETCH(bool, exists);
    QFETCH(QString, checked);
    QFETCH(QString, after);
    HandlersFixture f;
    f.exists = exists;
    // The prompt goes straight into the model as if the shell had echoed it; no shell runs here.
    f.model.write(prompt);
    QTest::keyClick(f.view, Qt::Key_Return);
    // An empty column means that no lookup may happen at all, not a lookup of an empty path.
    // Nothing has to be awaited, as the fixture's pathExists finishes without suspending.
    QCOMPARE(f.checked, checked.isEmpty() ? QStringList() : QStringList{checked});
    QCOMPARE(f.currentPath, after);
    QCOMPARE(f.take(), QByteArray("\r")); // the Enter still reaches the shell
}

void TestTerminalViewHandlers::keypadEnterIsAnOrdinaryKey()
{
    HandlersFixture f;
    f.model.write(QStringLiteral("$ cd /tmp"));
    // The line holds a valid cd, so it is the key alone, Key_Enter in place of Key_Return, that
    // keeps the lookup from happening.
    QTest::keyClick(f.view, Qt::Key_Enter, Qt::KeypadModifier);
    QVERIFY(f.checked.isEmpty());
    QCOMPARE(f.take(), QByteArray("\r"));
}

QTEST_MAIN(TestTerminalViewHandlers)
#include "tst_terminalviewhandlers.moc"
