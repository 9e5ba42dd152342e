/*
 * Checks how a terminal view attached to a tab follows the settings, and how the tab deals with
 * folders on the server. One sshd serves the whole run, while the fixture is started and stopped
 * around each test. The number test works on a bare ConfigState and needs no connection; the
 * others open a tab to the sshd, and two of them bind a view to it with setTerminal and then
 * TermWidget::attach. Changes then arrive through the fixture's state or through keys typed at the
 * view.
 */
#include "TermTestFixture.h"
#include "view/desktop/term/TermWidget.h"
#include "view/desktop/term/widgets/TerminalView.h"

#include <QDir>
#include <QFile>

using namespace tavrix;
using namespace tavrix::test;

namespace {

// Builds a setting in memory without storing it. The type is always "number", even when the value
// is text, which is how the tests feed in text that may or may not parse.
std::shared_ptr<ConfigItem> setting(const QString &name, QVariant value)
{
    auto item = std::make_shared<ConfigItem>();
    item->name = name;
    item->type = QStringLiteral("number");
    item->value = std::move(value);
    return item;
}

} // namespace

// What a tab's view gets on the page, against a real sshd.
class TestTermWidget : public QObject {
    Q_OBJECT

    SshdPeer peer;
    // Declared after the peer and so destroyed before it: whatever the fixture still holds goes
    // while the server object exists.
    TermTestFixture fixture;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LogicTestFixture::prepareProcess());
        QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    }

    void init() { QVERIFY(fixture.start()); }
    void cleanup() { fixture.stop(); }

    // A size of -1 stands for "no number". Numbers are held between 6 and 72, so 2 becomes 6 and
    // "200" becomes 72. Text is accepted with blanks around it, but "inf" is refused and not cut
    // down to 72.
    void storedFontSize_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<double>("size");
        QTest::newRow("whole") << QVariant(20) << 20.0;
        QTest::newRow("text with a fraction") << QVariant(QStringLiteral(" 17.5 ")) << 17.5;
        QTest::newRow("too small") << QVariant(2) << 6.0;
        QTest::newRow("too large") << QVariant(QStringLiteral("200")) << 72.0;
        QTest::newRow("not a number") << QVariant(QStringLiteral("big")) << -1.0;
        QTest::newRow("infinite") << QVariant(QStringLiteral("inf")) << -1.0;
    }
    void storedFontSize()
    {
        QFETCH(QVariant, value);
        QFETCH(double, size);
        ConfigState configs;
        configs.configs.set({setting(ConfigKeys::termFontSize(), value)});
        const std::optional<double> stored = configs.number(ConfigKeys::termFontSize());
        if (size < 0)
            QVERIFY(!stored);
        else
            QCOMPARE(stored, std::optional<double>(size));
        // A state without the setting gives an empty result too, so callers need one fallback for
        // both a missing and an unreadable value.
        QVERIFY(!ConfigState{}.number(ConfigKeys::termFontSize()));
    }

    // The view follows the setting while it lives; a value that is no number keeps the size.
    void theViewFollowsTheFontSize()
    {
        const auto model = fixture.open(fixture.addHost(peer));
        QVERIFY(model);
        // Lives on the stack although the window is its parent. It is destroyed at the end of the
        // test, which removes it from the window before cleanup stops the fixture.
        TerminalView view(fixture.window);
        view.setTerminal(model->terminal(), model->terminalController());
        TermWidget::attach(&view, model);
        auto &configs = fixture.configs->state->configs;
        // The item is kept, because the second step changes this same object and sets the list
        // again.
        auto size = setting(QStringLiteral("term_font_size"), 30);
        configs.set({size});
        // Compared without waiting: the view takes over the new size during the set call itself.
        QCOMPARE(view.textStyle().fontSize, 30.0);
        size->value = QStringLiteral("oops");
        configs.set({size});
        QCOMPARE(view.textStyle().fontSize, 30.0);
        // The font family reaches the view from the state of TermLogic, not from the config list
        // as the size does.
        fixture.term->state->fontFamilyTerm.set(QStringLiteral("DejaVu Sans Mono"));
        QCOMPARE(view.textStyle().fontFamily, QStringLiteral("DejaVu Sans Mono"));
    }

    // The folder test runs the typed path as one quoted word, never as shell text.
    void checkServerPathExist_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("exists");
        QTest::newRow("a folder") << QStringLiteral("/tmp") << true;
        // The path exists but is no folder, so the answer is false: the test asks for a folder,
        // not for anything at that path.
        QTest::newRow("a file") << QStringLiteral("/etc/hostname") << false;
        QTest::newRow("missing") << QStringLiteral("/no/such/folder") << false;
        QTest::newRow("blanks") << QStringLiteral("/tmp/a folder with blanks") << true;
        // Put between single quotes as it stands, this path would end the quoted word at x and run
        // touch. Properly quoted, it is just the name of a folder that does not exist.
        QTest::newRow("quote and command") << QStringLiteral("/tmp/x'; touch /tmp/PWNED-MARK; echo '0") << false;
        QTest::newRow("command substitution") << QStringLiteral("/tmp/$(touch /tmp/PWNED-MARK)") << false;
    }
    void checkServerPathExist()
    {
        QFETCH(QString, path);
        QFETCH(bool, exists);
        // Prepares both sides on this machine's disk, which the sshd shares. The folder must exist
        // for the row with blanks, and a marker left by an earlier run would make the last check
        // fail.
        QDir().mkpath(QStringLiteral("/tmp/a folder with blanks"));
        QFile::remove(QStringLiteral("/tmp/PWNED-MARK"));
        const auto model = fixture.open(fixture.addHost(peer));
        QVERIFY(model);
        const auto answer = await(model->checkServerPathExist(path), SshTimeoutMs);
        // An answer must have arrived within the time limit before it is read: no answer is a
        // failure of its own and not the same as false.
        QVERIFY(answer);
        QCOMPARE(*answer, exists);
        // The answer alone would not show that a command ran, as it may be false either way. The
        // missing marker file shows that touch was not executed.
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/PWNED-MARK")));
    }

    // "cd" typed and sent with Enter moves the tab's folder once the server confirms it;
    // "~" is the login's own folder.
    void cdIsFollowed()
    {
        const auto model = fixture.open(fixture.addHost(peer));
        QVERIFY(model);
        // The login folder becomes known some time after the tab is open. It is the folder that
        // "cd ~" must lead to later.
        QTRY_COMPARE_WITH_TIMEOUT(model->loginFolder(), SshdPeer::homeDir(), SshTimeoutMs);
        TerminalView view(fixture.window);
        view.resize(800, 400);
        view.setTerminal(model->terminal(), model->terminalController());
        TermWidget::attach(&view, model);
        view.show();
        // Keys are sent to the view once its window is really on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        // The Enter reads the command from the screen: the prompt must be there before the
        // keys, and their echo before the Enter.
        QVERIFY2(waitForPrompt(*model), qPrintable(terminalLines(*model).join(u'\n')));
        QTest::keyClicks(&view, QStringLiteral("cd /tmp"));
        QTRY_VERIFY_WITH_TIMEOUT(terminalLines(*model).join(u'\n').contains(QStringLiteral("cd /tmp")), SshTimeoutMs);
        QTest::keyClick(&view, Qt::Key_Return);
        // The folder changes only after the server's reply, so it is waited for and not compared
        // right after the Enter.
        QTRY_COMPARE_WITH_TIMEOUT(model->currentPath.value(), QStringLiteral("/tmp"), SshTimeoutMs);

        // The second command needs a new prompt first. Keys typed while the shell is still busy
        // with the first one could land on a line without a prompt.
        QVERIFY2(waitForPrompt(*model), qPrintable(terminalLines(*model).join(u'\n')));
        QTest::keyClicks(&view, QStringLiteral("cd ~"));
        QTRY_VERIFY_WITH_TIMEOUT(terminalLines(*model).join(u'\n').contains(QStringLiteral("cd ~")), SshTimeoutMs);
        QTest::keyClick(&view, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(model->currentPath.value(), SshdPeer::homeDir(), SshTimeoutMs);
    }
};

QTEST_MAIN(TestTermWidget)
#include "tst_termwidget.moc"
